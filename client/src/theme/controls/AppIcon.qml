import QtQuick
import Velloran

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
        "mail": "M 3.5 6 L 20.5 6 L 20.5 18 L 3.5 18 Z M 4 6.5 L 12 12.5 L 20 6.5",
        "lock": "M 5.5 11 L 18.5 11 L 18.5 20 L 5.5 20 Z M 8.5 11 L 8.5 8 A 3.5 3.5 0 0 1 15.5 8 L 15.5 11",
        "verified": "M 12 3 L 19 6 L 19 11.5 C 19 15.5 16 18.8 12 20.5 C 8 18.8 5 15.5 5 11.5 L 5 6 Z M 9 12 L 11.2 14.2 L 15.2 9.8",
        "eye": "M 2.5 12 C 5 7.5 8.3 5.5 12 5.5 C 15.7 5.5 19 7.5 21.5 12 C 19 16.5 15.7 18.5 12 18.5 C 8.3 18.5 5 16.5 2.5 12 Z M 12 9 A 3 3 0 1 1 11.99 9 Z",
        "eyeOff": "M 2.5 12 C 5 7.5 8.3 5.5 12 5.5 C 15.7 5.5 19 7.5 21.5 12 C 19 16.5 15.7 18.5 12 18.5 C 8.3 18.5 5 16.5 2.5 12 Z M 12 9 A 3 3 0 1 1 11.99 9 Z M 4 4 L 20 20",
        "chevronDown": "M 6 9 L 12 15 L 18 9",
        "chevronRight": "M 9 6 L 15 12 L 9 18",
        "update": "M 12 4 L 12 15 M 7 10 L 12 15 L 17 10 M 5 20 L 19 20",
        "checkCircle": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 8 12.5 L 11 15.5 L 16.5 9.5",
        "error": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 7.5 L 12 13 M 12 16.4 L 12 16.5",
        "power": "M 12 3 L 12 11 M 7.4 6.2 A 7.5 7.5 0 1 0 16.6 6.2",
        "premium": "M 12 3 L 14.4 8.2 L 20 8.8 L 15.8 12.6 L 17 18.2 L 12 15.3 L 7 18.2 L 8.2 12.6 L 4 8.8 L 9.6 8.2 Z",
        "gift": "M 3.5 8 L 20.5 8 L 20.5 19.5 L 3.5 19.5 Z M 3.5 12.5 L 20.5 12.5 M 12 8 L 12 19.5 M 12 8 C 10.5 4.5 7 4.8 8.2 8 M 12 8 C 13.5 4.5 17 4.8 15.8 8",
        "bell": "M 6 16.5 L 6 11 A 6 6 0 0 1 18 11 L 18 16.5 L 19.5 18 L 4.5 18 Z M 10 21 L 14 21",
        "hourglass": "M 6.5 3.5 L 17.5 3.5 M 6.5 20.5 L 17.5 20.5 M 7.5 3.5 C 7.5 9 16.5 9 16.5 12 C 16.5 15 7.5 15 7.5 20.5 M 16.5 3.5 C 16.5 9 7.5 9 7.5 12 C 7.5 15 16.5 15 16.5 20.5",
        "refresh": "M 19 12 A 7 7 0 1 1 16.9 7 M 17.5 3 L 17.5 7.5 L 13 7.5",
        "bolt": "M 13 2.5 L 5 13.5 L 11.5 13.5 L 10.5 21.5 L 19 10 L 12.5 10 Z",
        "server": "M 4 4 L 20 4 L 20 10 L 4 10 Z M 4 14 L 20 14 L 20 20 L 4 20 Z M 7.5 7 L 7.6 7 M 7.5 17 L 7.6 17 M 11 7 L 16.5 7 M 11 17 L 16.5 17",
        "megaphone": "M 3.5 10 L 3.5 14 L 7 14 L 16 19 L 16 5 L 7 10 Z M 19 9.5 A 3 3 0 0 1 19 14.5 M 7 14 L 8.5 20 L 11 20 L 10 15.5",
        "arrowForward": "M 4.5 12 L 19 12 M 13 6 L 19 12 L 13 18",
        "giftCard": "M 3 6 L 21 6 L 21 18 L 3 18 Z M 3 11 L 21 11 M 9 6 L 9 18 M 9 11 C 6.5 8 5.5 11 9 11 M 9 11 C 11.5 8 12.5 11 9 11",
        "account": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 7 A 3 3 0 1 1 11.99 7 Z M 6.6 18.2 C 8.2 15.2 15.8 15.2 17.4 18.2",
        "globe": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 3 12 L 21 12 M 12 3 C 8.5 6.5 8.5 17.5 12 21 M 12 3 C 15.5 6.5 15.5 17.5 12 21",
        "cloudOff": "M 3 3 L 21 21 M 9 6.2 A 5.5 5.5 0 0 1 17.3 9.6 A 4 4 0 0 1 19.8 16.4 M 16 19 L 7 19 A 4 4 0 0 1 6.2 11.1 A 5.5 5.5 0 0 1 6.6 9.3",
        "schedule": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 7 L 12 12 L 15.5 14",
        "cancelCircle": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 9 9 L 15 15 M 15 9 L 9 15",
        "savings": "M 5 11.5 C 5 8 8 5.8 12 5.8 C 14.8 5.8 17 6.9 18.1 8.6 L 20 8.6 L 20 12.6 L 18.3 13.3 C 17.7 14.7 16.7 15.7 15.5 16.3 L 15.5 19 L 13 19 L 13 17.2 L 10.5 17.2 L 10.5 19 L 8 19 L 8 16.2 C 6.2 15.2 5 13.5 5 11.5 Z M 10 8.7 L 13.5 8.7 M 15.8 10.8 L 15.9 10.8",
        "receipt": "M 6 3 L 18 3 L 18 21 L 15.6 19.4 L 13.8 21 L 12 19.4 L 10.2 21 L 8.4 19.4 L 6 21 Z M 9 7.5 L 15 7.5 M 9 11 L 15 11 M 9 14.5 L 13 14.5",
        "dataUsage": "M 13.6 3.1 A 9 9 0 0 1 21 11.2 M 20.9 13.3 A 9 9 0 1 1 10.7 3.1",
        "tag": "M 3.5 12.5 L 12.5 3.5 L 20.5 3.5 L 20.5 11.5 L 11.5 20.5 Z M 16 7.5 L 16.1 7.5",
        "creditCard": "M 3 6 L 21 6 L 21 18 L 3 18 Z M 3 10 L 21 10 M 6.5 14.5 L 10 14.5",
        "creditCardOff": "M 3 3 L 21 21 M 8 6 L 21 6 L 21 17 M 18 18 L 3 18 L 3 6 L 4.5 6 M 3 10 L 8 10 M 13 10 L 21 10",
        "home": "M 4 11 L 12 4 L 20 11 M 6 9.5 L 6 20 L 18 20 L 18 9.5 M 10 20 L 10 14 L 14 14 L 14 20",
        "list": "M 9 6 L 20 6 M 9 12 L 20 12 M 9 18 L 20 18 M 4.5 6 L 4.6 6 M 4.5 12 L 4.6 12 M 4.5 18 L 4.6 18",
        "arrowBack": "M 19.5 12 L 5 12 M 11 6 L 5 12 L 11 18",
        "inventory": "M 3.5 4 L 20.5 4 L 20.5 8.5 L 3.5 8.5 Z M 5 8.5 L 5 20 L 19 20 L 19 8.5 M 9.5 12.5 L 14.5 12.5"
    })

    implicitWidth: size
    implicitHeight: size

    AppIconPainter {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        path: root.paths[root.name] || root.paths["info"]
        color: root.color
        strokeWidth: root.strokeWidth
    }
}
