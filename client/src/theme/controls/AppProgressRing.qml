import QtQuick
import QtQuick.Shapes
import Velloran

// Circular progress: an arc (accentStrong) over a track (the progress track); value < 0 spins.
Item {
    id: root
    property real value: -1
    property real size: 36
    property real strokeWidth: 4
    property bool showTrack: true
    property color color: Theme.tokens.accentStrong
    property color trackColor: Theme.tokens.progressTrack
    readonly property bool indeterminate: value < 0
    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        visible: root.showTrack
        ShapePath {
            strokeColor: root.trackColor
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: (root.size - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.size / 2; centerY: root.size / 2
                radiusX: (root.size - root.strokeWidth) / 2; radiusY: radiusX
                startAngle: -90
                sweepAngle: root.indeterminate ? 100 : 360 * Math.max(0, Math.min(1, root.value))
            }
        }
        RotationAnimator on rotation {
            // Still under reduced motion; paused while nobody sees it.
            running: root.indeterminate && !WebMotionPolicy.reduceMotion && root.MotionGate.running
            from: 0; to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
