import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// One sidebar item. Its own states (hover, focus, press) are the whole feedback; it takes
// keyboard focus by Tab only, never by a click.
T.AbstractButton {
    id: root
    property int tabIndex: 0
    property string iconName: "info"
    property string label: ""
    property bool selected: false
    property bool showDot: false

    readonly property var look: SurfaceStyle.navItem(Theme.tokens, selected, hovered, visualFocus, down)
    readonly property int lookMs: WebMotionPolicy.reduceMotion ? 0 : 180
    readonly property int pressMs: WebMotionPolicy.reduceMotion ? 0 : 120

    objectName: "desktop-nav-item-" + tabIndex
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    leftInset: 12
    rightInset: 12
    topInset: 4
    bottomInset: 4
    leftPadding: 12 + 12
    rightPadding: 12 + 12
    topPadding: 8 + 4
    bottomPadding: 8 + 4
    implicitWidth: 224
    implicitHeight: Math.max(44, implicitContentHeight + 16) + 8
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: root.pressMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected

    background: Item {
        // The focus ring: 2 px outside the box.
        Rectangle {
            objectName: "desktop-nav-focus-ring"
            anchors.fill: box
            anchors.margins: -2
            radius: 12
            visible: root.visualFocus
            color: "transparent"
            border.width: 2
            border.color: root.look.focusRing
        }
        DropShadow {
            anchors.fill: box
            source: box
            visible: root.selected
            verticalOffset: 4
            radius: 16
            samples: 33
            cached: true  // blurred once, not for every frame of the window
            transparentBorder: true
            color: root.look.shadow
        }
        Rectangle {
            id: box
            objectName: "desktop-nav-item-box"
            anchors.fill: parent
            radius: 10
            color: root.look.fill
            Behavior on color { ColorAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: root.look.pressedOverlay
            }
        }
    }

    contentItem: Row {
        spacing: 12
        Item {
            width: 20
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                anchors.fill: parent
                name: root.iconName
                size: 20
                color: root.look.foreground
            }
            Rectangle {
                objectName: "desktop-nav-notice-dot"
                visible: root.showDot
                width: 8
                height: 8
                radius: 4
                // Centred on the icon's top-right corner.
                x: parent.width - 4
                y: -4
                color: root.look.dotFill
                border.width: 1
                border.color: root.look.dotOutline
            }
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            width: root.availableWidth - 20 - 12
            text: root.label
            textStyle: Theme.data.labelLarge
            color: root.look.foreground
            weight: root.look.labelWeight
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
