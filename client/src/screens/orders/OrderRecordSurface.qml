import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The card of an order: a diagonal gradient over the surface colour with one shadow. With a
// tapAction it is interactive (hand cursor, keyboard focus with a ring, a light overlay while
// hovered, focused or pressed, a slight press scale, and the hover scale when given); when the
// action goes away its hover, press and focus reset.
FocusScope {
    id: root
    property var tapAction: null
    property string decorationKey: ""
    property string hoverScaleKey: ""
    property real hoverScale: 0  // 0: no hover scale
    property real padding: 20
    default property alias content: contentArea.data

    readonly property bool interactive: typeof tapAction === "function" && enabled
    readonly property bool hovered: hover.hovered
    readonly property bool pressed: mouse.pressed
    readonly property bool focused: interactive && activeFocus
    readonly property bool emphasised: interactive && (hovered || focused)
    readonly property bool reduceMotion: WebMotionPolicy.reduceMotion
    readonly property var look: OrderRecords.surfaceLook(Theme.tokens, emphasised)
    readonly property int lookMs: reduceMotion ? 0 : 180
    readonly property int pressMs: reduceMotion ? 0 : 120

    function tap() {
        if (interactive) tapAction()
    }

    implicitWidth: contentArea.implicitWidth + 2 * padding
    implicitHeight: contentArea.implicitHeight + 2 * padding
    activeFocusOnTab: interactive
    onInteractiveChanged: if (!interactive && activeFocus) focus = false

    Keys.onPressed: function (event) {
        if (!root.interactive) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            root.tap()
        }
    }

    Item {
        id: hoverScaler
        objectName: root.hoverScaleKey
        anchors.fill: parent
        scale: !root.reduceMotion && root.interactive && root.hoverScale > 0 && root.hovered && !root.pressed
               ? root.hoverScale : 1
        Behavior on scale { NumberAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

        Item {
            id: pressScaler
            anchors.fill: parent
            scale: !root.reduceMotion && root.interactive && root.pressed ? 0.995 : 1
            Behavior on scale { NumberAnimation { duration: root.pressMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

            Item {
                id: decoration
                objectName: root.decorationKey
                anchors.fill: parent
                property color start: root.look.start
                property color middle: root.look.middle
                property color end: root.look.end
                Behavior on start { ColorAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
                Behavior on middle { ColorAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
                Behavior on end { ColorAnimation { duration: root.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

                Rectangle {
                    id: shape
                    anchors.fill: parent
                    radius: 18
                    color: decoration.middle
                    visible: false
                }
                DropShadow {
                    anchors.fill: shape
                    source: shape
                    horizontalOffset: 0
                    verticalOffset: shadowOffset
                    radius: shadowBlur
                    samples: 2 * Math.ceil(shadowBlur) + 1
                    transparentBorder: true
                    cached: true
                    color: root.look.shadow
                    property real shadowOffset: root.look.shadowOffset
                    property real shadowBlur: root.look.shadowBlur
                    Behavior on shadowOffset { NumberAnimation { duration: root.lookMs } }
                    Behavior on shadowBlur { NumberAnimation { duration: root.lookMs } }
                }
                LinearGradient {
                    anchors.fill: parent
                    source: shape
                    start: Qt.point(0, 0)
                    end: Qt.point(width, height)
                    cached: true
                    gradient: Gradient {
                        GradientStop { position: 0; color: decoration.start }
                        GradientStop { position: 0.42; color: decoration.middle }
                        GradientStop { position: 1; color: decoration.end }
                    }
                }
                Rectangle {
                    objectName: "order-record-surface-overlay"
                    anchors.fill: parent
                    radius: 18
                    color: Theme.withAlpha(Theme.tokens.accent, 0.045)
                    visible: root.interactive && (root.hovered || root.focused || root.pressed)
                }
                Rectangle {
                    objectName: "order-record-surface-focus-ring"
                    anchors.fill: parent
                    radius: 18
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.tokens.outlineStrong
                    visible: root.focused
                }
            }

            MouseArea {
                id: mouse
                anchors.fill: parent
                enabled: root.interactive
                onClicked: root.tap()
            }

            Item {
                id: contentArea
                x: root.padding
                y: root.padding
                width: Math.max(0, parent.width - 2 * root.padding)
                height: Math.max(0, parent.height - 2 * root.padding)
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
        }
    }

    HoverHandler {
        id: hover
        enabled: root.interactive
        cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
