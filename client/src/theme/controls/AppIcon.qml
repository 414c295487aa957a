import QtQuick
import QtQuick.Shapes

// A line glyph from the app's small icon set, drawn on a 24 × 24 grid.
Item {
    id: root
    property string name: "info"
    property real size: 20
    property color color: "black"
    property real strokeWidth: 2

    readonly property var paths: ({
        "close": "M 6 6 L 18 18 M 18 6 L 6 18",
        "check": "M 5 12.5 L 10 17.5 L 19 7",
        "info": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 11 L 12 17 M 12 7.5 L 12 7.6",
        "warning": "M 12 3.5 L 21.5 20 L 2.5 20 Z M 12 10 L 12 14.5 M 12 17 L 12 17.1",
        "help": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 9.5 9.5 A 2.5 2.5 0 1 1 13 11.8 C 12.3 12.2 12 12.8 12 13.6 M 12 16.8 L 12 16.9",
        "logout": "M 10 4 L 5 4 L 5 20 L 10 20 M 15 8 L 19 12 L 15 16 M 19 12 L 9 12",
        "chevronDown": "M 6 9 L 12 15 L 18 9",
        "chevronRight": "M 9 6 L 15 12 L 9 18",
        "update": "M 12 4 L 12 15 M 7 10 L 12 15 L 17 10 M 5 20 L 19 20"
    })

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: root.size / 24
        antialiasing: true
        ShapePath {
            strokeColor: root.color
            strokeWidth: root.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: root.paths[root.name] || root.paths["info"] }
        }
    }
}
