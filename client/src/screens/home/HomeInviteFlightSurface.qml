import QtQuick
import Velloran

// What flies between the home invite card and the invite overlay.
Item {
    id: root
    property string badge: ""
    property real value: 0
    property bool flyingBack: false
    property bool highlighted: false
    property bool reduceMotion: WebMotionPolicy.reduceMotion

    HomeFlightBox {
        anchors.fill: parent
        value: root.value
        highlighted: root.highlighted
        reduceMotion: root.reduceMotion
        watermarkIcon: "giftCard"
        watermarkKey: "home-invite-card-flight-background-icon-motion"
        ConnectionFeatureCardContent {
            title: L10n.chinese ? "邀请好友" : "Invite friends"
            badge: root.badge
            description: L10n.texts.homeInviteDescription ?? "Share invite code for rewards"
            fixedHeight: true
            footerLabel: L10n.texts.homeInviteManagement ?? "Invite management"
        }
    }
}
