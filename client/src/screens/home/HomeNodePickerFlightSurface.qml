import QtQuick
import Velloran

// What flies between the home node card and the node picker: the card's own texts in a
// decorated box that stretches slightly taller mid-flight and settles by its end.
Item {
    id: root
    property string title: ""
    property string badge: ""
    property string badgeIcon: ""
    property string description: ""
    property string footerValue: ""
    property bool emphasizeDescription: false
    // The flight's animation value: 0 at the card, 1 at the picker.
    property real value: 0
    property bool flyingBack: false
    property bool highlighted: false
    property bool reduceMotion: WebMotionPolicy.reduceMotion

    HomeFlightBox {
        objectName: "home-node-picker-flight-elastic-scale"
        anchors.fill: parent
        value: root.value
        highlighted: root.highlighted
        reduceMotion: root.reduceMotion
        watermarkIcon: "server"
        watermarkKey: "home-node-card-flight-background-icon-motion"
        transform: Scale {
            origin.x: root.width / 2
            origin.y: root.height
            yScale: root.reduceMotion ? 1 : HomeMotion.elasticScale(root.value)
        }
        ConnectionFeatureCardContent {
            title: root.title
            badge: root.badge
            badgeIcon: root.badgeIcon
            description: root.description
            emphasizeDescription: root.emphasizeDescription
            fixedHeight: true
            footerValue: root.footerValue
            footerIcon: root.footerValue !== "" ? "bolt" : ""
            badgeKey: "home-node-card-flight-badge"
        }
    }
}
