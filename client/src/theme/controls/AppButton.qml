import QtQuick
import QtQuick.Templates as T
import Velloran

// The theme's buttons. kind: "text", "filled", "elevated", "outlined" or "danger" (the
// confirmation's destructive primary button).
T.Button {
    id: control
    property string kind: "filled"
    property string iconName: ""
    // Half the height makes a pill.
    property real cornerRadius: 10
    property color foregroundOverride: "transparent"
    readonly property var theme: Theme.data

    readonly property color foreground: foregroundOverride.a > 0 ? foregroundOverride
        : kind === "filled" ? theme.filledButtonForeground(enabled)
        : kind === "elevated" ? theme.elevatedButtonForeground(enabled)
        : kind === "outlined" ? theme.outlinedButtonForeground(enabled)
        : kind === "danger" ? theme.dangerButtonForeground()
        : theme.textButtonForeground(enabled)
    readonly property color fill: kind === "filled" ? theme.filledButtonBackground(enabled, hovered)
        : kind === "elevated" ? theme.elevatedButtonBackground(enabled)
        : kind === "danger" ? theme.dangerButtonBackground()
        : "transparent"
    readonly property color overlay: kind === "elevated" ? theme.elevatedButtonOverlay(down, hovered, visualFocus)
        : kind === "danger" ? theme.dangerButtonOverlay(down, hovered, visualFocus)
        : theme.stateOverlay(down, hovered, visualFocus)

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: kind === "text" ? 14 : kind === "outlined" ? 16 : 18
    rightPadding: leftPadding
    topPadding: kind === "text" ? 10 : kind === "outlined" ? 11 : 12
    bottomPadding: topPadding
    implicitWidth: Math.max(44, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Row {
        spacing: 8
        AppIcon {
            visible: control.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: 18
            color: control.foreground
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textStyle: control.theme.labelLarge
            color: control.foreground
            wrapMode: Text.NoWrap
        }
    }

    background: Rectangle {
        radius: control.cornerRadius
        color: control.fill
        border.width: control.kind === "outlined" ? 1 : 0
        border.color: control.theme.outlinedButtonSide(control.enabled)
        Rectangle {
            objectName: "stateOverlay"
            anchors.fill: parent
            radius: control.cornerRadius
            color: control.overlay
        }
    }
}
