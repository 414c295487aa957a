import QtQuick
import Velloran
import VelloranTestDriver

// Test builds only: a page that pays one order through the checkout controller, as the shop's
// checkout page will (pushed with `push driver:CheckoutProbePage.qml planId=2 ...`).
Rectangle {
    id: page
    objectName: "checkout-probe"
    property int routeId: -1
    property int planId: 2
    property string periodKey: "year_price"
    property int methodId: 3
    color: Theme.tokens.canvas
    focus: true

    CheckoutProbe {
        id: probe
        planId: page.planId
        periodKey: page.periodKey
        methodId: page.methodId
    }

    Column {
        x: 40
        y: 40
        width: page.width - 80
        spacing: 12
        AppText {
            text: "Checkout probe: plan " + page.planId + ", " + page.periodKey + ", method " + page.methodId
            textStyle: Theme.data.titleLarge
            color: Theme.tokens.textPrimary
        }
        Row {
            spacing: 12
            AppButton {
                objectName: "checkout-probe-create"
                kind: "outlined"
                text: "Create order"
                onClicked: probe.create()
            }
            AppButton {
                objectName: "checkout-probe-pay"
                kind: "filled"
                text: "Pay"
                enabled: probe.orderRef !== "" && !probe.busy
                onClicked: probe.pay()
            }
        }
        AppText { objectName: "checkout-probe-ref"; text: probe.orderRef; color: Theme.tokens.textSecondary }
        AppText { objectName: "checkout-probe-status"; text: probe.status; color: Theme.tokens.textPrimary }
        AppText { objectName: "checkout-probe-successes"; text: String(probe.successes); color: Theme.tokens.textSecondary }
    }
}
