import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// The round control that hides the window; the app keeps running in the tray.
T.AbstractButton {
    id: root
    objectName: "desktop-window-close-button"
    property int tone: DesktopWindowControlTone.Dark
    readonly property var look: SurfaceStyle.windowControl(Theme.tokens, tone)
    // Outside the tables: picked by the scope's language, following a change.
    readonly property string hint: L10n.chinese ? "隐藏窗口" : "Hide window"

    implicitWidth: 44
    implicitHeight: 44
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: hint

    onClicked: ShellControls.hideWindow(root.Window.window)

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.data.stateOverlay(root.down, root.hovered, root.visualFocus)
        }
        DropShadow {
            anchors.fill: square
            source: square
            verticalOffset: 4
            radius: root.look.shadowBlur
            samples: 2 * Math.ceil(root.look.shadowBlur) + 1
            cached: true  // blurred once, not for every frame of the window
            transparentBorder: true
            color: root.look.shadow
        }
        Rectangle {
            id: square
            objectName: "desktop-window-close-square"
            anchors.centerIn: parent
            width: 32
            height: 32
            radius: 10
            color: root.look.fill
            border.width: 1
            border.color: root.look.outline
            AppIcon {
                anchors.centerIn: parent
                name: "close"
                size: 18
                color: root.look.icon
            }
        }
    }
    contentItem: Item {}

    AppToolTip {
        text: root.hint
        visible: root.hovered
    }
}
