import QtQuick

// Still content (panels, cards) drawn into one texture, with room around it for the shadows
// of what it holds (a surface's blur 22 and offset 8, a card's glow 14, offset 12 and hover
// lift). The window is redrawn for every frame of the connect button's idle motion; a layer
// makes the still parts one quad instead of their shadows, gradients and text each time.
Item {
    id: root
    default property alias content: inner.data
    // Drawn directly while the content itself animates for a while.
    property bool live: false
    readonly property real reachSide: 24
    readonly property real reachTop: 16
    readonly property real reachBottom: 32

    Item {
        x: -root.reachSide
        y: -root.reachTop
        width: root.width + 2 * root.reachSide
        height: root.height + root.reachTop + root.reachBottom
        layer.enabled: !root.live
        // Drawn 1:1 on whole pixels: nearest sampling gives the same pixels for less work a frame.
        layer.smooth: false
        Item {
            id: inner
            x: root.reachSide
            y: root.reachTop
            width: root.width
            height: root.height
        }
    }
}
