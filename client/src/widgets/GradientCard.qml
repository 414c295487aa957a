import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The frosted card of the sign-in form: a translucent surface with a soft shadow and a gloss,
// over a blur of what lies behind it (`backdrop`, an item beside the card). Under reduced
// motion there is no blur; fill, outline, shadow and gloss stay.
Item {
    id: root
    objectName: "gradient-card"
    default property alias content: inner.data
    property real padding: 28
    property real borderRadius: 20
    property real blurSigma: 8
    property real surfaceOpacity: 0.92
    property Item backdrop: null
    readonly property var look: SurfaceStyle.frostedCard(Theme.tokens, surfaceOpacity)
    readonly property bool blurred: backdrop !== null && blurSigma > 0 && WebMotionPolicy.blurSigma > 0

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    // Shadow of a box 10 smaller on every side (spread −10), 12 lower.
    RectangularGlow {
        objectName: "gradient-card-shadow"
        x: 10
        y: 10 + 12
        width: root.width - 20
        height: root.height - 20
        glowRadius: root.look.shadowBlur / 2
        spread: 0
        cornerRadius: root.borderRadius + glowRadius
        color: root.look.shadow
    }

    Item {
        id: blurArea
        objectName: "gradient-card-blur"
        anchors.fill: parent
        visible: root.blurred
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            sourceItem: root.backdrop
            live: true
            sourceRect: root.backdrop ? root.mapToItem(root.backdrop, 0, 0, root.width, root.height) : Qt.rect(0, 0, 0, 0)
        }
        GaussianBlur {
            id: blur
            anchors.fill: parent
            visible: false
            source: behind
            deviation: root.blurSigma
            radius: Math.ceil(root.blurSigma * 2)
            samples: 2 * radius + 1
        }
        Rectangle { id: mask; anchors.fill: parent; radius: root.borderRadius; visible: false }
        OpacityMask { anchors.fill: parent; source: blur; maskSource: mask }
    }

    Rectangle {
        objectName: "gradient-card-box"
        anchors.fill: parent
        radius: root.borderRadius
        color: root.look.fill
        border.width: 1
        border.color: root.look.outline
    }
    DiagonalGradientItem {
        objectName: "gradient-card-gloss"
        anchors.fill: parent
        radius: root.borderRadius
        stops: [0, root.look.glossStart, 1, root.look.glossEnd]
    }
    Item {
        id: inner
        x: root.padding
        y: root.padding
        width: Math.max(0, root.width - 2 * root.padding)
        height: Math.max(0, root.height - 2 * root.padding)
    }
}
