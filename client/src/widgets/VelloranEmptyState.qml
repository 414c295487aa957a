import QtQuick
import Velloran

// The panel for an empty list: icon tile, title, message and an optional action.
Item {
    id: root
    objectName: "velloran-empty-state"
    property string icon: "info"
    property string title: ""
    property string message: ""
    property Component action: null

    implicitWidth: 468
    implicitHeight: column.height + 80
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ". " + message

    Column {
        id: column
        y: 40
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.max(0, root.width - 48)
        spacing: 0

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 52
            height: 52
            radius: 12
            color: Theme.tokens.iconSurface
            AppIcon {
                anchors.centerIn: parent
                name: root.icon
                size: 24
                color: Theme.tokens.accentStrong
            }
        }
        Item { width: 1; height: 16 }
        AppText {
            id: titleText
            objectName: "velloran-empty-state-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textStyle: Theme.data.titleMedium
        }
        Item { width: 1; height: 8 }
        AppText {
            objectName: "velloran-empty-state-message"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 420)
            horizontalAlignment: Text.AlignHCenter
            text: root.message
            textStyle: Theme.data.bodyMedium
        }
        Item { width: 1; height: 20; visible: root.action !== null }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.action !== null
            sourceComponent: root.action
        }
    }
}
