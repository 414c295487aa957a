import QtQuick
import Velloran

// An unpaid order stands in the way of a new one. Answers "continue" or "cancel" for an order
// that can be continued, "cancel" or "orders" for one that cannot, "keep" or "reorder" when
// the old order does not use the balance; closed any other way it answers nothing.
FocusScope {
    id: root
    objectName: "native-checkout-unpaid-dialog"
    property int dialogId: -1
    property string orderRef: ""
    property bool continuable: false
    property bool reorder: false
    property var message: undefined
    readonly property bool zh: L10n.chinese
    readonly property string shownMessage: typeof message === "string" ? message
        : (L10n.texts.unpaidOrderMessage ?? "检测到已有待支付订单。为避免付错套餐，请先处理旧订单。")

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    function answer(result) { DialogPresenter.close(root.dialogId, result) }

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: L10n.texts.unpaidOrder ?? "未支付订单"
        subtitle: root.zh ? "请先处理现有订单，再创建新的购买。" : "Resolve the existing order before creating another purchase."
        icon: "receipt"
        maxWidth: 560
        showClose: true
        scrollable: true

        Column {
            width: parent.width
            spacing: 14
            VelloranFeedbackBanner {
                objectName: "native-checkout-unpaid-message"
                width: parent.width
                tone: VelloranFeedbackTone.Warning
                message: root.shownMessage
            }
            SummaryRow {
                objectName: "native-checkout-unpaid-order"
                width: parent.width
                label: root.zh ? "订单号" : "Order"
                value: root.orderRef
                selectable: true
            }
        }

        actions: root.reorder ? [keepButton, reorderButton]
               : root.continuable ? [cancelButton, continueButton] : [cancelButton, ordersButton]
    }

    AppButton {
        id: keepButton
        objectName: "native-checkout-unpaid-keep"
        visible: root.reorder
        kind: "text"
        text: L10n.texts.keepIt ?? "Keep it"
        onClicked: root.answer("keep")
    }
    AppButton {
        id: reorderButton
        objectName: "native-checkout-unpaid-reorder"
        visible: root.reorder
        kind: "filled"
        text: L10n.texts.cancelAndReorder ?? "Cancel and order again"
        onClicked: root.answer("reorder")
    }
    AppButton {
        id: cancelButton
        objectName: "native-checkout-unpaid-cancel"
        visible: !root.reorder
        kind: "text"
        foregroundOverride: Theme.tokens.danger
        text: L10n.texts.cancelOrder ?? "取消订单"
        onClicked: root.answer("cancel")
    }
    AppButton {
        id: continueButton
        objectName: "native-checkout-unpaid-continue"
        visible: !root.reorder && root.continuable
        kind: "filled"
        text: L10n.texts.continuePayment ?? "继续支付"
        onClicked: root.answer("continue")
    }
    AppButton {
        id: ordersButton
        objectName: "native-checkout-unpaid-orders"
        visible: !root.reorder && !root.continuable
        kind: "filled"
        text: root.zh ? "查看订单" : "View orders"
        onClicked: root.answer("orders")
    }
}
