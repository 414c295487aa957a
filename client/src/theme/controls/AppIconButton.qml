import QtQuick
import QtQuick.Templates as T
import Velloran

// An icon button with an optional tooltip.
T.Button {
    id: control
    property string iconName: "close"
    property real iconSize: 20
    property string toolTip: ""
    property color iconColor: Theme.data.iconButtonForeground(enabled)

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 12
    implicitWidth: Math.max(44, iconSize + leftPadding + rightPadding)
    implicitHeight: Math.max(44, iconSize + topPadding + bottomPadding)
    Accessible.name: toolTip

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
        }
    }
    background: Rectangle {
        radius: 10
        color: Theme.data.iconButtonOverlay(control.down, control.hovered, control.visualFocus)
    }

    AppToolTip {
        text: control.toolTip
        visible: control.hovered && control.toolTip !== ""
    }
}
