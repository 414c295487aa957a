import QtQuick
import Velloran

// The floating snack bar of SnackBarService at the bottom of the window.
Item {
    id: host
    objectName: "velloran-snack-bar-host"
    anchors.fill: parent
    readonly property var theme: Theme.data
    readonly property color textColor: SnackBarService.customForeground ? SnackBarService.foreground : theme.tokens.textPrimary

    Rectangle {
        id: bar
        objectName: "velloran-snack-bar"
        visible: SnackBarService.showing
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(parent.width - 32, 560)
        height: Math.max(48, row.implicitHeight + 12)
        radius: 12
        color: SnackBarService.customBackground ? SnackBarService.background : host.theme.tokens.panelSurfaceStrong
        border.width: 1
        border.color: host.theme.tokens.border

        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 16 - 8
            spacing: 4
            AppText {
                objectName: "velloran-snack-bar-message"
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - (action.visible ? action.width + 4 : 0) - (close.visible ? close.width + 4 : 0)
                text: SnackBarService.message
                textStyle: host.theme.snackBarContent
                color: host.textColor
                topPadding: 8
                bottomPadding: 8
            }
            AppButton {
                id: action
                objectName: "velloran-snack-bar-action"
                anchors.verticalCenter: parent.verticalCenter
                kind: "text"
                visible: SnackBarService.actionLabel !== ""
                text: SnackBarService.actionLabel
                foregroundOverride: SnackBarService.customForeground ? SnackBarService.foreground : host.theme.tokens.accentStrong
                onClicked: SnackBarService.triggerAction()
            }
            AppIconButton {
                id: close
                objectName: "velloran-snack-bar-close"
                anchors.verticalCenter: parent.verticalCenter
                visible: SnackBarService.persistent
                iconName: "close"
                iconColor: SnackBarService.customForeground ? SnackBarService.foreground : host.theme.tokens.textSecondary
                toolTip: L10n.texts.closeButtonTooltip ?? "Close"
                onClicked: SnackBarService.dismiss()
            }
        }
    }
}
