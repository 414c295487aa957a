import QtQuick
import Velloran

// The live-support entry of the help centre's header: labelled, or an outlined 48 × 48 icon
// button when compact (same key in both forms).
Item {
    id: root
    objectName: "help-center-live-support-button"
    property bool compact: false
    signal pressed()
    readonly property string label: L10n.chinese ? "在线客服" : "Live support"
    implicitWidth: compact ? 48 : full.implicitWidth
    implicitHeight: 48
    Accessible.role: Accessible.Button
    Accessible.name: label

    AppButton {
        id: full
        objectName: "help-center-live-support-label"
        visible: !root.compact
        kind: "outlined"
        iconName: "supportAgent"
        text: root.label
        implicitHeight: 48
        onClicked: root.pressed()
    }
    AppIconButton {
        objectName: "help-center-live-support-icon"
        visible: root.compact
        width: 48
        height: 48
        iconName: "supportAgent"
        toolTip: root.label
        onClicked: root.pressed()
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: Theme.data.outlinedButtonSide(true)
        }
    }
}
