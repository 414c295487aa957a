import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects as Effects
import Velloran

// "Save ¥20" on a red-to-amber tag with uneven corners (8 at the top left and bottom right,
// 2 at the others) and a soft amber shadow.
Item {
    id: badge
    property string text: ""
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4

    Effects.DropShadow {
        anchors.fill: tag
        source: tag
        horizontalOffset: 0
        verticalOffset: 2
        radius: 8
        samples: 17
        transparentBorder: true
        cached: true
        color: "#59F59E0B"
    }
    Shape {
        id: tag
        anchors.fill: parent
        antialiasing: true
        readonly property real big: 8
        readonly property real small: 2
        ShapePath {
            strokeWidth: 0
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: tag.width; y2: tag.height
                GradientStop { position: 0; color: "#EF4444" }
                GradientStop { position: 1; color: "#F59E0B" }
            }
            startX: tag.big; startY: 0
            PathLine { x: tag.width - tag.small; y: 0 }
            PathArc { x: tag.width; y: tag.small; radiusX: tag.small; radiusY: tag.small }
            PathLine { x: tag.width; y: tag.height - tag.big }
            PathArc { x: tag.width - tag.big; y: tag.height; radiusX: tag.big; radiusY: tag.big }
            PathLine { x: tag.small; y: tag.height }
            PathArc { x: 0; y: tag.height - tag.small; radiusX: tag.small; radiusY: tag.small }
            PathLine { x: 0; y: tag.big }
            PathArc { x: tag.big; y: 0; radiusX: tag.big; radiusY: tag.big }
        }
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        color: "white"
        font.pixelSize: 10 * UiEnvironment.textScale
        font.bold: true
        textFormat: Text.PlainText
    }
}
