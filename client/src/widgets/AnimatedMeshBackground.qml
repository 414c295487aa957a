import QtQuick
import Velloran

// The still, tinted background behind the signed-in shell: a diagonal wash of the canvas
// colours and a faint grain, painted together into one opaque texture. Children are drawn on
// top.
Item {
    id: root
    objectName: "animated-mesh-background"
    default property alias content: foreground.data
    readonly property var look: SurfaceStyle.ambient(Theme.tokens)

    AmbientBackgroundItem {
        objectName: "velloran-ambient-gradient"
        anchors.fill: parent
        stops: [0, root.look.start, 0.46, root.look.middle, 1, root.look.end]
        grainSource: SurfaceStyle.noiseSource
        grainTint: root.look.grainTint
        grainOpacity: root.look.grainOpacity
        // Drawn 1:1 with the window's pixels: no filtering needed.
        smooth: false
        enabled: false
        Accessible.ignored: true
    }
    Item {
        id: foreground
        anchors.fill: parent
    }
}
