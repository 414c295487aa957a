import QtQuick
import Velloran

// The card's corner watermark while its hero flies: starts in the card's look and fades out as
// the box reaches the route (and back in on the way home). Per frame only colour, scale and
// opacity change.
Item {
    id: root
    property string icon: "server"
    // The flight's animation value: 0 at the card, 1 at the route.
    property real value: 0
    property bool highlighted: false
    property bool reduceMotion: WebMotionPolicy.reduceMotion
    property string key: ""
    objectName: key

    readonly property real t: Math.max(0, Math.min(1, 1 - value))
    readonly property real v: highlighted ? t : 0
    readonly property bool dark: Theme.tokens.isDark
    readonly property real mark: Math.max(72, Math.min(112, Math.min(0.3 * width, 0.78 * height)))
    readonly property color inactive: Theme.withAlpha(Theme.tokens.textSecondary, dark ? 0.13 : 0.10)
    readonly property color activeColor: Theme.withAlpha(Theme.tokens.accent, 0.5)

    opacity: t
    clip: true

    Item {
        width: root.mark
        height: root.mark
        x: root.width - width + 6
        y: root.height - height + 10
        rotation: -11.25
        transform: Scale {
            origin.x: root.mark
            origin.y: root.mark
            xScale: root.reduceMotion ? 1 : 1 + 0.2 * root.v
            yScale: xScale
        }
        AppIcon {
            anchors.centerIn: parent
            name: root.icon
            size: root.mark
            strokeWidth: 1.6
            color: Qt.rgba(root.inactive.r + (root.activeColor.r - root.inactive.r) * root.v,
                           root.inactive.g + (root.activeColor.g - root.inactive.g) * root.v,
                           root.inactive.b + (root.activeColor.b - root.inactive.b) * root.v,
                           root.inactive.a + (root.activeColor.a - root.inactive.a) * root.v)
        }
    }
}
