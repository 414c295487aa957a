import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Velloran

// The full page that confirms a paid plan order: a check mark, the plan with its period and
// traffic, the order reference, the community links and "Start Using". It closes only with the
// result true, once: by the button, or by any back action (Escape, the mouse's back button),
// which the route refuses and turns into the same finish.
FocusScope {
    id: root
    objectName: "order-success-screen"
    property string planName: ""
    property real planTransferEnable: 0
    property string periodKey: ""
    property string orderRef: ""
    // Set by the Navigator's host when the page is a route: it then pops itself.
    property int routeId: -1
    // Called with the result once the page may close, instead of popping its route.
    property var closeRoute: null

    readonly property bool narrow: width < 640
    readonly property real sideMargin: narrow ? 20 : 32
    readonly property real topMargin: narrow ? 72 : 80
    readonly property bool dark: Theme.tokens.isDark
    readonly property color successColor: dark ? "#5FD39B" : "#0D8F57"
    readonly property color successContainer: dark ? "#173A2B" : "#E8F8EF"

    focus: true

    OrderSuccessScreenState {
        id: screenState
        periodKey: root.periodKey
        transferEnable: root.planTransferEnable
        onPopRequested: function (result) {
            if (typeof root.closeRoute === "function") root.closeRoute(result)
            else if (root.routeId >= 0) Navigator.close(root.routeId, result)
        }
    }

    // The frame after finish(): then the page asks to close. The window draws only when
    // something changes, so the page asks for that frame itself.
    Connections {
        target: root.Window.window
        enabled: screenState.finishing
        function onFrameSwapped() { screenState.frameAfterFinish() }
    }
    Connections {
        target: screenState
        function onChanged() { if (screenState.finishing && root.Window.window) root.Window.window.update() }
    }

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            screenState.refusedPop()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.canvas
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: screenState.refusedPop()
    }

    Flickable {
        id: scroller
        objectName: "order-success-scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: root.topMargin + content.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: contentBox
            objectName: "order-success-content"
            x: Math.max(root.sideMargin, (scroller.width - width) / 2)
            y: root.topMargin
            width: Math.min(720, scroller.width - 2 * root.sideMargin)
            height: content.height

            // Entrance: fade, a slight rise of the content's own height and a scale.
            property real progress: 0
            readonly property real eased: WebMotionPolicy.houseCurveAt(progress)
            opacity: eased
            transform: [
                Scale {
                    origin.x: contentBox.width / 2
                    origin.y: contentBox.height / 2
                    xScale: 0.985 + 0.015 * contentBox.eased
                    yScale: xScale
                },
                Translate { y: 0.025 * contentBox.height * (1 - contentBox.eased) }
            ]

            NumberAnimation {
                id: entrance
                target: contentBox
                property: "progress"
                from: 0
                to: 1
                duration: 280
            }

            Column {
                id: content
                width: parent.width
                spacing: 24

                Column {
                    objectName: "order-success-heading"
                    width: parent.width
                    spacing: 12
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 76
                        height: 76
                        radius: 38
                        color: root.successContainer
                        border.width: 1
                        border.color: Theme.withAlpha(root.successColor, 0.24)
                        AppIcon {
                            anchors.centerIn: parent
                            name: "check"
                            size: 36
                            strokeWidth: 2.4
                            color: root.successColor
                        }
                    }
                    AppText {
                        objectName: "order-success-title"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.texts.orderSuccessTitle ?? "Payment successful"
                        textStyle: Theme.data.headlineSmall
                        weight: Font.Bold
                        color: Theme.tokens.textPrimary
                    }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.texts.orderSuccessSubtitle ?? "Your subscription is now active"
                        textStyle: Theme.data.bodyLarge
                        color: Theme.tokens.textSecondary
                    }
                }

                TelegramCommunityEntry {
                    anchors.horizontalCenter: parent.horizontalCenter
                }

                VelloranSurface {
                    objectName: "order-success-card"
                    width: parent.width
                    radius: 16
                    hoverable: false
                    selected: false
                    interactive: false

                    Column {
                        id: card
                        width: parent.width
                        spacing: 16

                        RowLayout {
                            width: parent.width
                            spacing: 12
                            Column {
                                Layout.fillWidth: true
                                spacing: 4
                                AppText {
                                    width: parent.width
                                    text: L10n.texts.orderSuccessPlanCaption ?? "Purchased plan"
                                    textStyle: Theme.data.labelMedium
                                    color: Theme.tokens.textSecondary
                                }
                                AppText {
                                    objectName: "order-success-plan"
                                    width: parent.width
                                    text: root.planName
                                    textStyle: Theme.data.titleLarge
                                    weight: Font.Bold
                                    color: Theme.tokens.textPrimary
                                }
                            }
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: periodText.implicitWidth + 20
                                implicitHeight: periodText.implicitHeight + 10
                                radius: 10
                                color: root.successContainer
                                AppText {
                                    id: periodText
                                    objectName: "order-success-period"
                                    anchors.centerIn: parent
                                    text: screenState.periodLabel
                                    textStyle: Theme.data.labelMedium
                                    weight: Font.Bold
                                    color: root.successColor
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.tokens.border
                        }

                        OrderSuccessDetailRow {
                            width: parent.width
                            icon: "dataUsage"
                            label: L10n.texts.orderSuccessTraffic ?? "Traffic"
                            value: screenState.trafficText
                            valueKey: "order-success-traffic"
                        }
                        OrderSuccessDetailRow {
                            width: parent.width
                            icon: "receipt"
                            label: L10n.texts.orderSuccessOrder ?? "Order ID"
                            value: root.orderRef
                            valueKey: "order-success-ref"
                            selectable: true
                        }
                    }
                }

                AppButton {
                    id: startButton
                    objectName: "order-success-start-using"
                    width: parent.width
                    height: 48
                    kind: "filled"
                    text: L10n.texts.orderSuccessStartUsing ?? "Start using"
                    onClicked: screenState.finish()
                    contentItem: Item {
                        implicitWidth: startRow.implicitWidth
                        implicitHeight: startRow.implicitHeight
                        Row {
                            id: startRow
                            anchors.centerIn: parent
                            spacing: 8
                            AppText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: startButton.text
                                textStyle: Theme.data.labelLarge
                                color: startButton.foreground
                                wrapMode: Text.NoWrap
                            }
                            AppIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: "arrowForward"
                                size: 18
                                color: startButton.foreground
                            }
                        }
                    }
                }
            }
        }
    }

    DesktopWindowCloseButton {
        objectName: "order-success-close"
        tone: DesktopWindowControlTone.Dark
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
    }

    Component.onCompleted: {
        if (!screenState.startEntrance()) return
        if (WebMotionPolicy.reduceMotion) contentBox.progress = 1
        else entrance.start()
        root.forceActiveFocus()
    }
}
