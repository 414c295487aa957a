import QtQuick
import QtQuick.Templates as T
import Velloran

// The account page's "Check for updates" row; it runs a manual check.
T.ItemDelegate {
    id: root
    objectName: "account-check-for-updates"
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 20
    rightPadding: 20
    topPadding: 0
    bottomPadding: 0
    implicitWidth: 360
    implicitHeight: 56
    Accessible.role: Accessible.Button
    Accessible.name: title.text

    onClicked: AppUpdate.checkFromView(root)

    background: Rectangle {
        color: Theme.data.stateOverlay(root.down, root.hovered, root.visualFocus)
    }
    contentItem: Row {
        spacing: 16
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "update"
            size: 19
            color: Theme.tokens.accentStrong
        }
        AppText {
            id: title
            anchors.verticalCenter: parent.verticalCenter
            width: root.availableWidth - 19 - 20 - 32
            text: L10n.texts.checkForUpdates ?? "Check for updates"
            textStyle: Theme.data.bodyMedium
            color: Theme.tokens.textPrimary
            weight: 600
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            lineHeight: 1
        }
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronRight"
            size: 20
            color: Theme.tokens.textSecondary
        }
    }
}
