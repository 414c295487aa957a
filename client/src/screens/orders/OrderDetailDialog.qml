import QtQuick
import Velloran

// An order in detail: plan, reference, period, amount and creation date under its status.
// An unpaid order offers to cancel ("cancel") or continue paying ("continue"); closed any
// other way the dialog yields nothing.
FocusScope {
    id: root
    objectName: "native-order-detail-dialog"
    property int dialogId: -1
    property var detail
    readonly property bool chinese: OrderRecords.chinese(L10n.locale)
    readonly property bool unpaid: detail ? detail.status === 0 : false

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: root.chinese ? "订单详情" : "Order details"
        subtitle: root.chinese ? "核对套餐、金额和订单状态。" : "Review the plan, amount, and exact order status."
        icon: "receipt"
        maxWidth: 620
        showClose: true
        scrollable: true
        headerActions: [statusPill]

        Column {
            width: parent.width
            spacing: 14
            OrderDetailRow {
                width: parent.width
                label: root.chinese ? "套餐" : "Plan"
                value: OrderRecords.planName(root.detail, root.chinese)
            }
            OrderDetailRow {
                objectName: "native-order-detail-trade"
                width: parent.width
                label: root.chinese ? "订单号" : "Order"
                value: root.detail ? root.detail.tradeNo : ""
                selectable: true
            }
            OrderDetailRow {
                width: parent.width
                label: root.chinese ? "订阅周期" : "Billing period"
                value: OrderRecords.periodLabel(root.detail ? root.detail.periodKey : "", root.chinese)
            }
            OrderDetailRow {
                width: parent.width
                label: root.chinese ? "应付金额" : "Amount"
                value: OrderRecords.amountText(root.detail ? root.detail.amount : 0)
            }
            OrderDetailRow {
                width: parent.width
                label: root.chinese ? "创建时间" : "Created"
                value: OrderRecords.dateText(root.detail ? root.detail.createdAt : 0)
            }
        }

        actions: root.unpaid ? [cancelButton, continueButton] : []
    }

    OrderStatusPill {
        id: statusPill
        objectName: "native-order-detail-status"
        width: Math.min(implicitWidth, 168)
        status: root.detail ? root.detail.status : 0
        chinese: root.chinese
    }
    AppButton {
        id: cancelButton
        objectName: "native-order-detail-cancel"
        visible: root.unpaid
        kind: "text"
        foregroundOverride: Theme.tokens.danger
        text: root.chinese ? "取消订单" : "Cancel order"
        onClicked: DialogPresenter.close(root.dialogId, "cancel")
    }
    AppButton {
        id: continueButton
        objectName: "native-order-detail-continue"
        visible: root.unpaid
        kind: "filled"
        text: root.chinese ? "继续支付" : "Continue payment"
        onClicked: DialogPresenter.close(root.dialogId, "continue")
    }
}
