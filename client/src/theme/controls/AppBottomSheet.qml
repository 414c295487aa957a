import QtQuick
import QtQuick.Templates as T
import Velloran

// Modal sheet from the bottom edge: surface fill, top corners 20, square bottom, no side.
T.Drawer {
    id: control
    edge: Qt.BottomEdge
    modal: true
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    implicitHeight: contentHeight + topPadding + bottomPadding
    topPadding: 28
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 24

    enter: Transition { NumberAnimation { property: "position"; duration: WebMotionPolicy.reduceMotion ? 0 : 250; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "position"; duration: WebMotionPolicy.reduceMotion ? 0 : 200; easing.type: Easing.InCubic } }

    background: Item {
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
