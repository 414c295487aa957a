import QtQuick
import QtQuick.Templates as T
import Velloran

T.RadioButton {
    id: control
    readonly property var theme: Theme.data
    hoverEnabled: true
    spacing: 10
    implicitWidth: implicitIndicatorWidth + (text !== "" ? spacing + implicitContentWidth : 0) + leftPadding + rightPadding
    implicitHeight: Math.max(44, implicitIndicatorHeight + topPadding + bottomPadding)

    indicator: Rectangle {
        objectName: "radioRing"
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding + 2
        anchors.verticalCenter: parent.verticalCenter
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: control.theme.radioFill(control.checked)
        opacity: control.enabled ? 1 : 0.5
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            visible: control.checked
            color: control.theme.radioFill(true)
        }
    }
    contentItem: AppText {
        leftPadding: control.indicator.width + control.spacing + 2
        verticalAlignment: Text.AlignVCenter
        text: control.text
        textStyle: control.theme.bodyLarge
    }
}
