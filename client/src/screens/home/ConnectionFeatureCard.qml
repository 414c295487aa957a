import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// One interactive card of the home page: lifts on hover, shrinks on press, a tilted watermark
// in the corner. Reports hovered-or-focused through activityChanged and, on a tap, activated.
Item {
    id: root
    property string keyPrefix: "home-node-card"
    property string semanticLabel: ""
    property bool tappable: true
    property bool cardEnabled: true
    property bool reduceMotion: WebMotionPolicy.reduceMotion
    property string watermarkIcon: "server"
    property real cardHeight: -1
    property string heroTag: ""
    default property alias content: contentArea.data
    signal activityChanged(bool active)
    signal activated(bool active)
    signal tapped()

    readonly property bool interactive: cardEnabled && tappable
    readonly property bool hoveredNow: interactive && target.hovered
    readonly property bool focusedNow: interactive && target.activeFocus
    readonly property bool active: hoveredNow || focusedNow
    property bool reportedActive: false
    readonly property int moveMs: reduceMotion ? 0 : 180
    readonly property bool dark: Theme.tokens.isDark
    readonly property color base: Theme.tokens.panelSurfaceStrong

    implicitHeight: Math.max(132, cardHeight > 0 ? cardHeight : contentArea.childrenRect.height + 32)
    onActiveChanged: report()
    onInteractiveChanged: report()
    Component.onDestruction: if (reportedActive) root.activityChanged(false)
    function report() {
        if (active === reportedActive) return
        reportedActive = active
        root.activityChanged(active)
    }

    Item {
        id: lift
        objectName: root.keyPrefix + "-hover-motion"
        width: root.width
        height: root.height
        y: root.hoveredNow && !root.reduceMotion ? -0.028 * root.height : 0
        scale: target.pressed && root.interactive && !root.reduceMotion ? 0.985 : 1
        Behavior on y { NumberAnimation { duration: root.moveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
        Behavior on scale { NumberAnimation { duration: root.reduceMotion ? 0 : 120; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

        RectangularGlow {
            anchors.fill: box
            anchors.topMargin: root.active ? 12 : 8
            anchors.bottomMargin: root.active ? -12 : -8
            glowRadius: root.active ? 14 : 9
            cornerRadius: 18 + glowRadius
            color: Theme.withAlpha(Theme.tokens.shadow, root.dark ? (root.active ? 0.26 : 0.18) : (root.active ? 0.12 : 0.07))
            cached: true
        }
        Rectangle {
            id: box
            anchors.fill: parent
            radius: 18
            color: root.base
            border.width: root.focusedNow ? 1.6 : 1
            border.color: root.focusedNow ? Theme.withAlpha(Theme.tokens.accentStrong, 0.72)
                : root.hoveredNow ? Theme.withAlpha(Theme.tokens.accentStrong, root.dark ? 0.48 : 0.38) : Theme.tokens.border
            Behavior on border.color { ColorAnimation { duration: root.moveMs } }
            DiagonalGradientItem {
                anchors.fill: parent
                anchors.margins: 1
                radius: 17
                stops: [0, Theme.blend(Theme.withAlpha(Theme.tokens.highlight, root.dark ? 0.07 : 0.28), root.base),
                        0.42, root.base,
                        1, Theme.blend(Theme.withAlpha(Theme.tokens.accent, root.dark ? 0.025 : 0.018), root.base)]
            }
            // Watermark: its own layer, so its motion does not repaint the text.
            Item {
                id: clip
                anchors.fill: parent
                clip: true
                readonly property real mark: Math.max(72, Math.min(112, Math.min(0.3 * root.width, 0.78 * root.height)))
                Item {
                    objectName: root.keyPrefix + "-background-icon-motion"
                    width: clip.mark
                    height: clip.mark
                    x: clip.width - width + 6
                    y: clip.height - height + 10
                    rotation: -11.25
                    transform: Scale {
                        origin.x: clip.mark
                        origin.y: clip.mark
                        xScale: root.active && !root.reduceMotion ? 1.2 : 1
                        yScale: xScale
                        Behavior on xScale { NumberAnimation { duration: root.moveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        name: root.watermarkIcon
                        size: clip.mark
                        strokeWidth: 1.6
                        color: root.active ? Theme.withAlpha(Theme.tokens.accent, 0.5)
                                           : Theme.withAlpha(Theme.tokens.textSecondary, root.dark ? 0.13 : 0.10)
                        Behavior on color { ColorAnimation { duration: root.moveMs } }
                    }
                }
            }
            Item {
                id: contentArea
                anchors.fill: parent
                anchors.margins: 16
            }
        }
        T.AbstractButton {
            id: target
            objectName: root.keyPrefix + "-focus-target"
            anchors.fill: parent
            enabled: root.interactive
            focusPolicy: root.interactive ? Qt.StrongFocus : Qt.NoFocus
            hoverEnabled: root.interactive
            Accessible.role: Accessible.Button
            Accessible.name: root.semanticLabel
            background: Rectangle {
                radius: 18
                color: target.hovered || target.pressed ? Theme.withAlpha(Theme.tokens.accent, 0.045) : "transparent"
            }
            onClicked: {
                root.activated(root.hoveredNow || root.focusedNow)
                root.tapped()
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: root.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
