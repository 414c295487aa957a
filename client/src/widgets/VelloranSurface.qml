import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// The card every row and panel is drawn on. Interactive when `interactive` is set (then it
// takes focus, shows the hand cursor and emits tapped); hover is tracked only when
// `hoverable`. Its look and press scale animate with or without reduced motion.
T.AbstractButton {
    id: root
    objectName: "velloran-surface"
    default property alias content: contentArea.data
    property real surfacePadding: 20
    property real padX: surfacePadding
    property real padY: surfacePadding
    property bool interactive: false
    property bool hoverable: false
    property string semanticLabel: ""
    property real radius: 16
    // Overrides; undefined keeps the state colours.
    property var color: undefined
    property var borderColor: undefined
    signal tapped()

    readonly property bool hoveredFlag: hoverable && hovered
    readonly property bool pressedFlag: interactive && down
    readonly property bool focusedFlag: interactive && activeFocus
    readonly property var look: SurfaceStyle.surface(Theme.tokens, interactive, hoverable, selected, hoveredFlag,
                                                      focusedFlag, pressedFlag, color, borderColor)
    readonly property int lookMs: 180
    readonly property int pressMs: 120

    property bool selected: false
    checkable: false
    enabled: true
    hoverEnabled: hoverable || interactive
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
    activeFocusOnTab: interactive
    padding: 0
    implicitWidth: contentArea.implicitWidth + 2 * padX
    implicitHeight: contentArea.implicitHeight + 2 * padY
    scale: look.scale
    Behavior on scale { NumberAnimation { duration: root.pressMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

    Accessible.role: interactive ? Accessible.Button : Accessible.Pane
    Accessible.name: semanticLabel
    Accessible.selectable: selected
    Accessible.selected: selected

    onClicked: if (interactive) tapped()

    background: Item {
        DropShadow {
            anchors.fill: frame
            source: frame
            horizontalOffset: 0
            verticalOffset: root.look.shadowOffsetY
            radius: shadowBlur
            samples: 2 * Math.ceil(shadowBlur) + 1
            transparentBorder: true
            // The blur is drawn once into a texture, not re-run for every frame of the window.
            cached: true
            color: root.look.shadow
            property real shadowBlur: root.look.shadowBlur
            Behavior on shadowBlur { NumberAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
        }
        Rectangle {
            id: frame
            objectName: "velloran-surface-frame"
            anchors.fill: parent
            radius: root.radius
            color: root.look.fill
            border.width: 1
            border.color: root.look.outline
            Behavior on color { ColorAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
            Behavior on border.color { ColorAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
        }
        // The ink response's overlay on hover, press and focus.
        Rectangle {
            objectName: "velloran-surface-ink"
            anchors.fill: parent
            radius: root.radius
            visible: root.interactive && (root.hovered || root.down || root.activeFocus)
            color: Theme.withAlpha(Theme.tokens.accent, 0.08)
        }
    }

    contentItem: Item {
        clip: true
        Item {
            id: contentArea
            x: root.padX
            y: root.padY
            width: Math.max(0, parent.width - 2 * root.padX)
            height: Math.max(0, parent.height - 2 * root.padY)
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
