import QtQuick
import QtQuick.Templates as T
import Velloran

T.CheckBox {
    id: control
    readonly property var theme: Theme.data
    hoverEnabled: true
    spacing: 10
    implicitWidth: implicitIndicatorWidth + (text !== "" ? spacing + implicitContentWidth : 0) + leftPadding + rightPadding
    implicitHeight: Math.max(44, implicitIndicatorHeight + topPadding + bottomPadding)

    indicator: Rectangle {
        objectName: "checkBoxBox"
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding + 3
        anchors.verticalCenter: parent.verticalCenter
        radius: 4
        color: control.theme.checkboxFill(control.checked)
        border.width: control.checked ? 0 : 2
        border.color: control.theme.tokens.border
        opacity: control.enabled ? 1 : 0.5
        AppIcon {
            anchors.centerIn: parent
            visible: control.checked
            name: "check"
            size: 16
            strokeWidth: 2.6
            color: control.theme.tokens.onAccent
        }
    }
    contentItem: AppText {
        leftPadding: control.indicator.width + control.spacing + 3
        verticalAlignment: Text.AlignVCenter
        text: control.text
        textStyle: control.theme.bodyLarge
    }
}
