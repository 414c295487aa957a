import QtQuick
import QtQuick.Templates as T
import Velloran

// Thickness 6, thumb radius 3, transparent track; 3 px cross-axis and 6 px main-axis margin.
T.ScrollBar {
    id: control
    hoverEnabled: true
    leftPadding: vertical ? 3 : 6
    rightPadding: vertical ? 3 : 6
    topPadding: vertical ? 6 : 3
    bottomPadding: vertical ? 6 : 3
    implicitWidth: vertical ? 12 : 100
    implicitHeight: vertical ? 100 : 12
    minimumSize: 0.1

    contentItem: Rectangle {
        objectName: "scrollThumb"
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Theme.data.scrollbarThumb(control.hovered || control.pressed)
        visible: control.size < 1.0
        opacity: control.policy === T.ScrollBar.AlwaysOn || control.active ? 1 : 0
        Behavior on opacity { enabled: !WebMotionPolicy.reduceMotion; NumberAnimation { duration: 200 } }
    }
    background: Item {}
}
