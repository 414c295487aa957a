import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// The gift-card dialog: a code field and the redeem button on a card that blurs the page
// behind it (also under reduced motion). While a redemption runs nothing closes it.
FocusScope {
    id: root
    objectName: "redeem-gift-dialog"
    property int dialogId: -1
    property RedeemGiftDialogState state: null
    // The page behind the card (the dialog host sets it).
    property Item backdropSource: null

    readonly property bool dark: Theme.tokens.isDark
    readonly property bool submitting: state ? state.submitting : false

    width: card.width + 48
    height: card.height
    implicitWidth: width
    implicitHeight: height
    focus: true

    Keys.onEscapePressed: function (event) {
        event.accepted = true
        if (root.state) root.state.dismiss()
    }

    Connections {
        target: root.state
        function onFocusRequested() { field.forceActiveFocus() }
    }
    Component.onCompleted: field.forceActiveFocus()

    DropShadow {
        anchors.fill: card
        source: cardShape
        horizontalOffset: 0
        verticalOffset: 20
        radius: 40
        samples: 81
        transparentBorder: true
        cached: true
        color: Qt.rgba(0, 0, 0, root.dark ? 0.42 : 0.18)
    }
    Rectangle {
        id: cardShape
        anchors.fill: card
        radius: 28
        visible: false
    }

    Item {
        id: card
        objectName: "redeem-gift-dialog-card"
        x: 24
        width: 340
        height: column.implicitHeight + 56

        // What lies behind the card, blurred with sigma 10 and clipped to its corners.
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: root.backdropSource
            live: true
            readonly property point origin: root.backdropSource ? card.mapToItem(root.backdropSource, 0, 0) : Qt.point(0, 0)
            sourceRect: Qt.rect(origin.x, origin.y, card.width, card.height)
        }
        GaussianBlur {
            id: blurred
            anchors.fill: parent
            visible: false
            source: behind
            deviation: 10
            radius: 20
            samples: 41
        }
        OpacityMask {
            objectName: "redeem-gift-dialog-blur"
            anchors.fill: parent
            visible: root.backdropSource !== null
            source: blurred
            maskSource: cardShape
        }
        Rectangle {
            anchors.fill: parent
            radius: 28
            color: Theme.withAlpha(Theme.tokens.surface, root.dark ? 0.96 : 0.98)
            border.width: 1.2
            border.color: Theme.tokens.border
        }

        Column {
            id: column
            x: 28
            y: 28
            width: parent.width - 56

            Item {
                width: parent.width
                height: header.implicitHeight
                Column {
                    id: header
                    width: parent.width
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 64
                        height: 64
                        radius: 32
                        color: Theme.tokens.iconSurface
                        border.width: 1
                        border.color: Theme.tokens.selectedBorder
                        AppIcon {
                            anchors.centerIn: parent
                            name: "giftCard"
                            size: 32
                            color: Theme.tokens.accentStrong
                        }
                    }
                    Item { width: 1; height: 20 }
                    AppText {
                        objectName: "redeem-gift-title"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.texts.redeemGiftCard ?? "Redeem Gift Card"
                        textStyle: Theme.data.titleLarge
                    }
                    Item { width: 1; height: 8 }
                    AppText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.texts.redeemEnterCode ?? "Enter your gift card code"
                        textStyle: Theme.data.bodyMedium
                        color: Theme.tokens.textSecondary
                    }
                }
                AppIconButton {
                    objectName: "redeem-gift-close-button"
                    anchors.right: parent.right
                    anchors.rightMargin: -12
                    y: -12
                    iconName: "close"
                    iconSize: 20
                    toolTip: L10n.texts.closeButtonTooltip ?? "Close"
                    Accessible.name: L10n.texts.closeButtonTooltip ?? "Close"
                    enabled: !root.submitting
                    onClicked: root.state.dismiss()
                }
            }

            Item { width: 1; height: 24 }
            AppTextField {
                id: field
                objectName: "redeem-gift-code-field"
                width: parent.width
                enabled: !root.submitting
                placeholderText: "ABCD-1234-EFGH-5678"
                placeholderTextColor: Theme.withAlpha(Theme.tokens.textPrimary, 0.42)
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                errorText: root.state ? root.state.errorText : ""
                text: root.state ? root.state.code : ""
                onTextEdited: root.state.code = text
                onAccepted: root.state.submit()
            }
            // Room for the field's error line.
            Item { width: 1; height: field.hasError ? 20 : 0 }

            Item { width: 1; height: 24 }
            Row {
                width: parent.width
                spacing: 12
                readonly property real buttonWidth: (width - spacing) / 2
                AppButton {
                    objectName: "redeem-gift-cancel-button"
                    kind: "text"
                    width: parent.buttonWidth
                    height: 44
                    enabled: !root.submitting
                    text: L10n.texts.cancel ?? "Cancel"
                    onClicked: root.state.dismiss()
                }
                AppButton {
                    id: submit
                    objectName: "redeem-gift-submit-button"
                    kind: "filled"
                    width: parent.buttonWidth
                    height: 44
                    enabled: !root.submitting
                    text: L10n.texts.redeemNow ?? "Redeem Now"
                    onClicked: root.state.submit()
                    readonly property int fadeMs: WebMotionPolicy.reduceMotion ? 0 : 220
                    contentItem: Item {
                        AppText {
                            objectName: "redeem-label"
                            anchors.centerIn: parent
                            text: submit.text
                            textStyle: Theme.data.labelLarge
                            color: submit.foreground
                            wrapMode: Text.NoWrap
                            opacity: root.submitting ? 0 : 1
                            visible: opacity > 0
                            Behavior on opacity { NumberAnimation { duration: submit.fadeMs } }
                        }
                        AppProgressRing {
                            objectName: "redeem-loading"
                            anchors.centerIn: parent
                            size: 18
                            strokeWidth: 2
                            showTrack: false
                            color: Theme.tokens.onAccent
                            opacity: root.submitting ? 1 : 0
                            visible: opacity > 0
                            Behavior on opacity { NumberAnimation { duration: submit.fadeMs } }
                        }
                    }
                }
            }
        }
    }
}
