import QtQuick
import QtQuick.Templates as T
import Velloran

// Modal sheet from the bottom edge: surface fill, top corners 20, square bottom, no side.
T.Popup {
    id: control
    parent: T.Overlay.overlay
    modal: true
    dim: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    // Slides up from the bottom edge; shown = 1 when fully up.
    property real shown: 0
    y: parent ? parent.height - height : 0
    // Moving the popup itself would make it clamp into the window; its parts slide instead.
    property Translate shift: Translate { y: control.height * (1 - control.shown) }
    Component.onCompleted: contentItem.transform = [shift]
    implicitHeight: contentHeight + topPadding + bottomPadding
    topPadding: 28
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 24

    enter: Transition { NumberAnimation { property: "shown"; from: 0; to: 1; duration: WebMotionPolicy.reduceMotion ? 0 : 250; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "shown"; from: 1; to: 0; duration: WebMotionPolicy.reduceMotion ? 0 : 200; easing.type: Easing.InCubic } }

    background: Item {
        transform: control.shift
        Rectangle {
            objectName: "sheetBackground"
            anchors.fill: parent
            radius: 20
            color: Theme.tokens.surface
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: Theme.tokens.surface
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 36; height: 4; radius: 2
            color: Theme.tokens.border
        }
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
}
