import QtQuick
import QtQuick.Templates as T
import Velloran

T.Switch {
    id: control
    readonly property var theme: Theme.data
    hoverEnabled: true
    implicitWidth: implicitIndicatorWidth + (text !== "" ? spacing + implicitContentWidth : 0) + leftPadding + rightPadding
    implicitHeight: Math.max(44, implicitIndicatorHeight + topPadding + bottomPadding)
    spacing: 12

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 52
        implicitHeight: 32
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        radius: 16
        color: control.theme.switchTrack(control.checked)
        border.width: control.checked ? 0 : 2
        border.color: control.theme.tokens.border
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            objectName: "switchThumb"
            readonly property real diameter: control.checked ? 24 : 16
            width: diameter
            height: diameter
            radius: diameter / 2
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - diameter - 4 : 8
            color: control.theme.switchThumb(control.checked)
            Behavior on x { enabled: !WebMotionPolicy.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }
    }
    contentItem: AppText {
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        text: control.text
        textStyle: control.theme.bodyLarge
    }
}
