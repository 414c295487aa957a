import QtQuick
import Velloran

// The still, tinted background behind the signed-in shell: a diagonal wash of the canvas
// colours and a faint grain. Children are drawn on top.
Item {
    id: root
    objectName: "animated-mesh-background"
    default property alias content: foreground.data
    readonly property var look: SurfaceStyle.ambient(Theme.tokens)

    layer.enabled: false

    DiagonalGradientItem {
        objectName: "velloran-ambient-gradient"
        anchors.fill: parent
        stops: [0, root.look.start, 0.46, root.look.middle, 1, root.look.end]
    }
    TiledImageItem {
        objectName: "velloran-ambient-noise"
        anchors.fill: parent
        source: SurfaceStyle.noiseSource
        tint: root.look.grainTint
        opacity: root.look.grainOpacity
        enabled: false
        Accessible.ignored: true
    }
    Item {
        id: foreground
        anchors.fill: parent
    }
}
