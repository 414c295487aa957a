import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Velloran

// The sign-in page: one card whose fields follow the mode (login, register, reset), over the
// animated backdrop. The page keeps its own fixed palette; only the card surface is themed.
// All decisions live in AuthScreenState; this file binds and animates.
Rectangle {
    id: root
    objectName: "auth-root-stack"
    color: colors.page

    // Raised 100 ms after a sign-in or registration stored its session.
    signal signedIn()

    readonly property alias state: form
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    // A bottom view inset (an on-screen keyboard) never occurs on the desktop.
    property bool compact: false

    QtObject {
        id: colors
        readonly property color page: "#FF0B0B0B"
        readonly property color amber: "#FFF3B52B"
        readonly property color ink: "#FF17130A"
        readonly property color grey: "#FFAAA79C"
        readonly property color title: "#FFF1EFE7"
        readonly property color brand: "#FF242018"
        readonly property color errorRed: "#FFFF7B6F"
        readonly property color success: "#FF5FD39B"
        readonly property color fill: "#FF20201E"
        readonly property color border: "#FF2D2C29"
    }
    readonly property var easeOutCubic: [0.215, 0.61, 0.355, 1, 1, 1]
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    readonly property var easeInOutCubic: [0.645, 0.045, 0.355, 1, 1, 1]

    AuthScreenState {
        id: form
        objectName: "auth-screen-state"
        chinese: L10n.chinese
        onSignedIn: root.signedIn()
        onFocusRequested: field => {
            const target = ({ email: emailField, inviteCode: inviteField, emailCode: codeField,
                              password: passwordField, newPassword: newPasswordField })[field]
            if (target) target.input.forceActiveFocus()
        }
    }

    // Entrance (1050 ms): backdrop over the whole run, brand 42–82 %, card 50–100 %.
    property real backdropIn: reduce ? 1 : 0
    property real brandIn: reduce ? 1 : 0
    property real cardIn: reduce ? 1 : 0
    property real ripple: 0
    ParallelAnimation {
        id: entrance
        NumberAnimation { target: root; property: "backdropIn"; from: 0; to: 1; duration: 1050; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut }
        SequentialAnimation {
            PauseAnimation { duration: 441 }
            NumberAnimation { target: root; property: "brandIn"; from: 0; to: 1; duration: 420; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOutCubic }
        }
        SequentialAnimation {
            PauseAnimation { duration: 525 }
            NumberAnimation { target: root; property: "cardIn"; from: 0; to: 1; duration: 525; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOutCubic }
        }
    }
    NumberAnimation {
        id: rippleLoop
        target: root; property: "ripple"; from: 0; to: 1; duration: 24000; loops: Animation.Infinite
    }
    function applyMotion() {
        if (reduce) {
            entrance.stop()
            backdropIn = 1; brandIn = 1; cardIn = 1
            rippleLoop.stop()
            ripple = 0
        } else {
            if (cardIn === 0 && !entrance.running) entrance.start()
            if (!rippleLoop.running) rippleLoop.start()
            // The backdrop's loop waits while nobody sees the page (behind the shell, a hidden window).
            rippleLoop.paused = !root.MotionGate.running
        }
    }
    onReduceChanged: applyMotion()
    MotionGate.onRunningChanged: applyMotion()
    Component.onCompleted: applyMotion()

    AuthUntitledGradientBackground {
        id: backdrop
        anchors.fill: parent
        progress: root.ripple
        opacity: root.backdropIn
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: 24
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight)
        clip: true

        Column {
            id: content
            width: scroller.width
            y: Math.max(0, (scroller.height - implicitHeight) / 2)

            Item { width: 1; height: root.compact ? 16 : 32; Behavior on height { NumberAnimation { duration: root.reduce ? 0 : 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } } }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.compact ? 64 : 96
                height: width
                Behavior on width { NumberAnimation { duration: root.reduce ? 0 : 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOutCubic } }
                AuthBrandLogo { id: logo; anchors.centerIn: parent; size: parent.width }
            }
            Item { width: 1; height: root.compact ? 8 : 16; Behavior on height { NumberAnimation { duration: root.reduce ? 0 : 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } } }
            Text {
                objectName: "auth-brand-entrance"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Velloran"
                color: colors.brand
                font.bold: true
                font.pixelSize: root.compact ? 24 : 30
                font.letterSpacing: 0
                opacity: root.brandIn
                transform: Translate { y: (1 - root.brandIn) * 0.32 * 36 }
                Behavior on font.pixelSize { NumberAnimation { duration: root.reduce ? 0 : 200 } }
            }
            Item { width: 1; height: root.compact ? 20 : 32; Behavior on height { NumberAnimation { duration: root.reduce ? 0 : 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } } }

            Item {
                id: cardEntrance
                objectName: "auth-card-entrance"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(460, content.width)
                height: sizeTransition.height
                opacity: root.cardIn
                transform: Translate { y: (1 - root.cardIn) * 0.1 * cardEntrance.height }

                Item {
                    id: sizeTransition
                    objectName: "auth-card-size-transition"
                    width: parent.width
                    height: card.implicitHeight
                    clip: false
                    Behavior on height { NumberAnimation { duration: root.reduce ? 0 : 520; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeInOutCubic } }

                    Item {
                        id: modeTween
                        objectName: "auth-card-" + form.mode
                        width: parent.width
                        height: card.implicitHeight
                        property real t: 1
                        scale: t
                        transformOrigin: Item.Top
                        opacity: 0.84 + 0.16 * Math.max(0, Math.min(1, (t - 0.97) / 0.03))
                        NumberAnimation { id: modeAnim; target: modeTween; property: "t"; from: 0.97; to: 1; duration: 440; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOutCubic }
                        Connections {
                            target: form
                            function onModeChanged() {
                                if (root.reduce) { modeTween.t = 1; return }
                                modeAnim.restart()
                                titleFade.restart()
                            }
                        }

                        GradientCard {
                            id: card
                            width: parent.width
                            padding: 28
                            borderRadius: 20
                            blurSigma: 8
                            surfaceOpacity: 0.92
                            backdrop: backdrop

                            Column {
                                width: card.width - 56
                                spacing: 0

                                Text {
                                    id: title
                                    objectName: "auth-title"
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    // The card surface follows the theme; on its light form the
                                    // page's light title colour would vanish.
                                    color: Theme.dark ? colors.title : colors.brand
                                    font.bold: true
                                    font.pixelSize: 24
                                    text: form.mode === "register" ? (L10n.chinese ? "创建账号" : "Create Account")
                                        : form.mode === "reset" ? (L10n.chinese ? "重置密码" : "Reset Password")
                                        : (L10n.chinese ? "欢迎回来" : "Welcome Back")
                                    NumberAnimation on opacity { id: titleFade; running: false; from: 0; to: 1; duration: 440 }
                                }
                                Item { width: 1; height: 28 }

                                Column {
                                    width: parent.width
                                    spacing: 16

                                    AuthField {
                                        id: emailField
                                        objectName: "auth-field-email"
                                        hint: L10n.chinese ? "邮箱" : "Email"
                                        iconName: "mail"
                                        text: form.email
                                        onEdited: value => form.email = value
                                        errorText: form.emailError
                                        inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                                        onSubmitted: form.emailSubmitted()
                                    }
                                    AuthField {
                                        id: inviteField
                                        objectName: "auth-field-invite"
                                        visible: form.mode === "register"
                                        hint: (L10n.chinese ? "邀请码" : "Invite Code") + " (" + (L10n.chinese ? "可选" : "Optional") + ")"
                                        iconName: "gift"
                                        text: form.inviteCode
                                        onEdited: value => form.inviteCode = value
                                        onSubmitted: form.inviteCodeSubmitted()
                                    }
                                    AuthField {
                                        id: codeField
                                        objectName: "auth-field-code"
                                        visible: form.mode !== "login"
                                        hint: L10n.chinese ? "验证码" : "Verification Code"
                                        iconName: "verified"
                                        text: form.emailCode
                                        onEdited: value => form.emailCode = value
                                        errorText: form.emailCodeError
                                        suffixWidth: 104
                                        onSubmitted: form.emailCodeSubmitted()

                                        T.AbstractButton {
                                            id: sendButton
                                            objectName: "auth-send-code-button"
                                            anchors.centerIn: parent
                                            implicitWidth: Math.max(88, sendContent.implicitWidth + 16)
                                            implicitHeight: 44
                                            enabled: form.canSendCode
                                            onClicked: form.sendVerify()
                                            background: Rectangle { radius: 10; color: sendButton.hovered ? Qt.rgba(0.95, 0.71, 0.17, 0.10) : "transparent" }
                                            contentItem: Item {
                                                id: sendContent
                                                implicitWidth: Math.max(sendText.implicitWidth, countText.implicitWidth, 18)
                                                implicitHeight: 20
                                                VelloranLoader {
                                                    objectName: "loading"
                                                    anchors.centerIn: parent
                                                    visible: form.sendingCode
                                                    size: 18
                                                    color: colors.grey
                                                }
                                                Text {
                                                    id: countText
                                                    objectName: "count_" + form.countdown
                                                    anchors.centerIn: parent
                                                    visible: !form.sendingCode && form.countdown >= 1
                                                    text: form.countdown + "s"
                                                    color: colors.grey
                                                    font.pixelSize: 13
                                                    font.weight: Font.Medium
                                                }
                                                Text {
                                                    id: sendText
                                                    objectName: "send"
                                                    anchors.centerIn: parent
                                                    visible: !form.sendingCode && form.countdown < 1
                                                    text: L10n.chinese ? "发送验证码" : "Send Code"
                                                    color: sendButton.enabled ? colors.amber : colors.grey
                                                    font.pixelSize: 13
                                                    font.weight: Font.DemiBold
                                                }
                                            }
                                        }
                                    }
                                    AuthField {
                                        id: passwordField
                                        objectName: "auth-field-password"
                                        visible: form.mode !== "reset"
                                        hint: L10n.chinese ? "密码" : "Password"
                                        iconName: "lock"
                                        obscured: !form.passwordVisible
                                        text: form.password
                                        onEdited: value => form.password = value
                                        errorText: form.passwordError
                                        onSubmitted: form.submit()
                                        PasswordToggle { anchors.centerIn: parent }
                                    }
                                    AuthField {
                                        id: newPasswordField
                                        objectName: "auth-field-new-password"
                                        visible: form.mode === "reset"
                                        hint: L10n.chinese ? "新密码" : "New Password"
                                        iconName: "lock"
                                        obscured: !form.passwordVisible
                                        text: form.newPassword
                                        onEdited: value => form.newPassword = value
                                        errorText: form.newPasswordError
                                        onSubmitted: form.submit()
                                        PasswordToggle { anchors.centerIn: parent }
                                    }
                                }
                                Item { width: 1; height: 28 }

                                Text {
                                    objectName: "auth-message"
                                    visible: form.message.length > 0
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                    text: form.message
                                    color: form.messageIsError ? colors.errorRed : colors.success
                                    font.pixelSize: 13
                                    Accessible.role: Accessible.AlertMessage
                                    Accessible.name: text
                                }
                                Item { width: 1; height: 16; visible: form.message.length > 0 }

                                T.Button {
                                    id: submitButton
                                    objectName: "auth-submit-button"
                                    width: parent.width
                                    height: 48
                                    enabled: !form.isSubmitting
                                    onClicked: form.submit()
                                    Accessible.name: submitLabel.text
                                    background: Rectangle {
                                        radius: 10
                                        color: colors.amber
                                        opacity: submitButton.enabled ? (submitButton.down ? 0.86 : 1) : 0.34
                                    }
                                    contentItem: Item {
                                        Text {
                                            id: submitLabel
                                            anchors.centerIn: parent
                                            visible: !form.isSubmitting
                                            color: colors.ink
                                            font.bold: true
                                            font.pixelSize: 16
                                            text: form.mode === "register" ? (L10n.chinese ? "注册" : "Register")
                                                : form.mode === "reset" ? (L10n.chinese ? "重置密码" : "Reset Password")
                                                : (L10n.chinese ? "登录" : "Login")
                                        }
                                        VelloranLoader {
                                            objectName: "auth-submit-loader"
                                            anchors.centerIn: parent
                                            visible: form.isSubmitting
                                            size: 24
                                            color: colors.ink
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 24 }
            Flow {
                id: links
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitLinksWidth, content.width)
                readonly property real implicitLinksWidth: {
                    let w = 0
                    for (let i = 0; i < children.length; ++i) if (children[i].visible) w += children[i].implicitWidth + (w > 0 ? 8 : 0)
                    return w
                }
                spacing: 8
                AuthLink {
                    objectName: "auth-link-register"
                    visible: form.mode === "login"
                    label: L10n.chinese ? "立即注册" : "Register now"
                    onClicked: form.mode = "register"
                }
                AuthLink {
                    objectName: "auth-link-forgot"
                    visible: form.mode === "login"
                    label: L10n.chinese ? "忘记密码？" : "Forgot Password?"
                    secondary: true
                    onClicked: form.mode = "reset"
                }
                AuthLink {
                    objectName: "auth-link-login"
                    visible: form.mode === "register"
                    prefix: (L10n.chinese ? "已有账号？" : "Already have an account?") + " "
                    label: L10n.chinese ? "登录" : "Login"
                    onClicked: form.mode = "login"
                }
                AuthLink {
                    objectName: "auth-link-back"
                    visible: form.mode === "reset"
                    label: L10n.chinese ? "返回登录" : "Back to Login"
                    onClicked: form.mode = "login"
                }
            }
            Item { width: 1; height: 32 }
        }
    }

    // Dragging the top strip moves the frameless window.
    MouseArea {
        objectName: "auth-drag-strip"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        onPressed: if (root.Window.window) root.Window.window.startSystemMove()
    }

    DesktopWindowCloseButton {
        tone: DesktopWindowControlTone.Light
        anchors { top: parent.top; right: parent.right; topMargin: 18; rightMargin: 18 }
    }

    // One text field of the card: hint inside the box, prefix icon, optional suffix, and the
    // error text under it.
    component AuthField: Column {
        id: fieldRoot
        width: parent ? parent.width : 0
        spacing: 4
        property string hint
        property string iconName
        property string text
        property string errorText
        property bool obscured: false
        property int inputHints: Qt.ImhNoPredictiveText
        property real suffixWidth: 48
        default property alias suffix: suffixBox.data
        readonly property alias input: field
        signal edited(string value)
        signal submitted()

        T.TextField {
            id: field
            width: parent.width
            height: 52
            text: fieldRoot.text
            onTextEdited: fieldRoot.edited(text)
            onAccepted: fieldRoot.submitted()
            echoMode: fieldRoot.obscured ? TextInput.Password : TextInput.Normal
            inputMethodHints: fieldRoot.inputHints | (fieldRoot.obscured ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : 0)
            color: colors.title
            selectionColor: Qt.rgba(0.95, 0.71, 0.17, 0.35)
            selectedTextColor: colors.title
            font.pixelSize: 15
            leftPadding: 48
            rightPadding: suffixBox.children.length > 0 ? fieldRoot.suffixWidth + 4 : 16
            verticalAlignment: TextInput.AlignVCenter
            placeholderText: fieldRoot.hint
            placeholderTextColor: Qt.rgba(0.667, 0.655, 0.612, 0.58)
            cursorDelegate: Rectangle { width: 1.5; color: colors.amber; visible: field.cursorVisible }
            Accessible.role: Accessible.EditableText
            Accessible.name: fieldRoot.hint
            readonly property bool hasError: fieldRoot.errorText.length > 0
            background: Rectangle {
                radius: 12
                color: Qt.rgba(0.125, 0.125, 0.118, 0.72)
                border.width: field.activeFocus ? 1.6 : 1
                border.color: field.hasError ? (field.activeFocus ? colors.errorRed : Qt.rgba(1, 0.482, 0.435, 0.84))
                                             : field.activeFocus ? colors.amber : Qt.rgba(0.176, 0.173, 0.161, 0.92)
            }
            Text {
                objectName: fieldRoot.objectName + "-hint"
                x: field.leftPadding
                width: field.width - field.leftPadding - field.rightPadding
                anchors.verticalCenter: parent.verticalCenter
                visible: field.length === 0 && field.preeditText.length === 0
                text: field.placeholderText
                color: field.placeholderTextColor
                font.pixelSize: 15
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: fieldRoot.iconName
                size: 20
                color: colors.grey
                strokeWidth: 1.8
            }
            Item {
                id: suffixBox
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: fieldRoot.suffixWidth
                height: 48
            }
        }
        Text {
            objectName: fieldRoot.objectName + "-error"
            visible: fieldRoot.errorText.length > 0
            width: parent.width
            leftPadding: 12
            text: fieldRoot.errorText
            color: colors.errorRed
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    component PasswordToggle: T.AbstractButton {
        id: toggle
        objectName: "auth-password-toggle"
        implicitWidth: 40
        implicitHeight: 40
        focusPolicy: Qt.NoFocus
        readonly property string tip: form.passwordVisible ? (L10n.chinese ? "隐藏密码" : "Hide password")
                                                           : (L10n.chinese ? "显示密码" : "Show password")
        Accessible.name: tip
        onClicked: form.passwordVisible = !form.passwordVisible
        contentItem: AppIcon { name: form.passwordVisible ? "eyeOff" : "eye"; size: 20; color: colors.grey; strokeWidth: 1.8 }
        background: Rectangle { radius: 10; color: toggle.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent" }
    }

    component AuthLink: T.AbstractButton {
        id: link
        property string prefix: ""
        property string label
        property bool secondary: false
        implicitWidth: Math.max(44, row.implicitWidth + 16)
        implicitHeight: 44
        Accessible.name: prefix + label
        contentItem: Item {
            Row {
                id: row
                anchors.centerIn: parent
                Text { text: link.prefix; visible: link.prefix.length > 0; color: colors.grey; font.pixelSize: 14 }
                Text {
                    text: link.label
                    color: link.secondary ? colors.grey : Qt.rgba(0.953, 0.71, 0.169, 0.92)
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
        }
        background: Rectangle { radius: 10; color: link.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent" }
    }
}
