import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The decorated box both home heroes fly in: gradient, border, shadow, and the content
// (watermark under the card's text) clipped to the radius.
Item {
    id: root
    property real value: 0
    property bool highlighted: false
    property bool reduceMotion: WebMotionPolicy.reduceMotion
    property string watermarkIcon: "server"
    property string watermarkKey: ""
    default property alias content: contentArea.data

    readonly property bool dark: Theme.tokens.isDark
    readonly property color base: Theme.tokens.panelSurfaceStrong
    readonly property bool tall: height >= 160

    RectangularGlow {
        anchors.fill: box
        anchors.topMargin: root.tall ? 18 : 8
        anchors.bottomMargin: root.tall ? -18 : -8
        glowRadius: root.tall ? 19 : 10
        cornerRadius: 18 + glowRadius
        color: Theme.withAlpha(Theme.tokens.shadow, root.dark ? 0.34 : 0.13)
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 18
        color: root.base
        border.width: 1
        border.color: Theme.tokens.outlineStrong
        DiagonalGradientItem {
            anchors.fill: parent
            anchors.margins: 1
            radius: 17
            stops: [0, Theme.blend(Theme.withAlpha(Theme.tokens.highlight, root.dark ? 0.07 : 0.28), root.base),
                    1, root.base]
        }
        Item {
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            ConnectionFeatureCardFlightWatermark {
                anchors.fill: parent
                icon: root.watermarkIcon
                value: root.value
                highlighted: root.highlighted
                reduceMotion: root.reduceMotion
                key: root.watermarkKey
            }
            Item {
                id: contentArea
                anchors.fill: parent
                anchors.margins: 15
            }
        }
    }
}
