import QtQuick
import Velloran

// In place of an article picture that cannot show: a broken-image icon and why.
Rectangle {
    id: box
    objectName: "help-image-unavailable"
    property string message: ""
    implicitHeight: Math.max(72, column.implicitHeight + 24)
    radius: 12
    color: Theme.tokens.panelSurface
    border.width: 1
    border.color: Theme.tokens.border
    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 6
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "brokenImage"
            size: 24
            color: Theme.tokens.textSecondary
        }
        AppText {
            objectName: "help-image-unavailable-message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: box.message
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
        }
    }
}
