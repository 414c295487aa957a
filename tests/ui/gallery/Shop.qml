import QtQuick
import Velloran

// The plan shop for the picture check; `checkout` (a checkout page's state, set from C++)
// shows the checkout page over it instead.
Rectangle {
    id: gallery
    objectName: "gallery-shop"
    color: Theme.tokens.canvas
    property var checkout: null
    readonly property alias shop: plans

    PlansScreen {
        id: plans
        anchors.fill: parent
        autoStart: false
        visible: !gallery.checkout
    }
    Loader {
        anchors.fill: parent
        active: !!gallery.checkout
        sourceComponent: OrdersScreen { page: gallery.checkout ?? null }
    }

    VelloranDialogHost { backdrop: gallery }
}
