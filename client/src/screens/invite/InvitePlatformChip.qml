import QtQuick
import QtQuick.Templates as T
import Velloran

// A payout platform to choose: a stadium chip, tinted when chosen.
T.AbstractButton {
    id: control
    property string label: ""
    property bool selected: false
    readonly property var tokens: Theme.tokens
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(36, implicitContentHeight + topPadding + bottomPadding)
    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.checked: selected

    contentItem: AppText {
        text: control.label
        textStyle: Theme.data.labelLarge
        weight: Font.Bold
        color: control.selected ? control.tokens.textPrimary : control.tokens.textSecondary
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: control.enabled ? 1 : 0.6
    }
    background: Rectangle {
        radius: height / 2
        color: control.selected ? Theme.withAlpha(control.tokens.accent, 0.2) : "transparent"
        border.width: 1
        border.color: control.selected ? control.tokens.accentStrong : control.tokens.border
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.data.stateOverlay(control.down, control.hovered, control.visualFocus)
        }
    }
}
