import QtQuick
import QtQuick.Layouts
import Velloran

// An unpaid order: plan and status, the amount due with period and date, the selectable
// order reference, and its three actions. While busy the actions are off and the primary one
// waits for the payment.
OrderRecordSurface {
    id: card
    property var order
    property bool busy: false
    signal detailsRequested()
    signal cancelRequested()
    signal continueRequested()

    readonly property bool chinese: OrderRecords.chinese(L10n.locale)
    readonly property string tradeNo: order ? order.tradeNo : ""

    objectName: "native-order-card-" + tradeNo
    decorationKey: "native-order-card-decoration-" + tradeNo
    padding: 20

    Column {
        width: parent.width
        spacing: 14

        RowLayout {
            width: parent.width
            spacing: 12
            AppText {
                Layout.fillWidth: true
                text: OrderRecords.planName(card.order, card.chinese)
                textStyle: Theme.data.titleLarge
                weight: Font.Bold
                color: Theme.tokens.textPrimary
            }
            OrderStatusPill {
                Layout.alignment: Qt.AlignTop
                Layout.maximumWidth: card.width / 2
                status: card.order ? card.order.status : 0
                chinese: card.chinese
            }
        }

        Flow {
            width: parent.width
            spacing: 16
            Column {
                id: amountBlock
                spacing: 2
                AppText {
                    text: card.chinese ? "应付金额" : "Amount due"
                    textStyle: Theme.data.labelMedium
                    color: Theme.tokens.textSecondary
                    wrapMode: Text.NoWrap
                }
                AppText {
                    objectName: "native-order-card-amount-" + card.tradeNo
                    text: OrderRecords.amountText(card.order ? card.order.amount : 0)
                    textStyle: Theme.data.headlineSmall
                    weight: Font.Bold
                    color: Theme.tokens.textPrimary
                    wrapMode: Text.NoWrap
                }
            }
            Item {
                // Level with the amount's foot; wraps under it when narrow.
                width: meta.implicitWidth
                height: amountBlock.height
                AppText {
                    id: meta
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 4
                    text: OrderRecords.periodLabel(card.order ? card.order.periodKey : "", card.chinese) + "  |  "
                          + OrderRecords.dateText(card.order ? card.order.createdAt : 0)
                    textStyle: Theme.data.bodyMedium
                    color: Theme.tokens.textSecondary
                    wrapMode: Text.NoWrap
                }
            }
        }

        AppSelectableText {
            objectName: "native-order-card-trade-" + card.tradeNo
            width: parent.width
            text: card.tradeNo
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
        }

        Flow {
            width: parent.width
            spacing: 8
            AppButton {
                objectName: "native-order-card-details-" + card.tradeNo
                kind: "outlined"
                enabled: !card.busy
                text: card.chinese ? "查看详情" : "View details"
                onClicked: card.detailsRequested()
            }
            AppButton {
                objectName: "native-order-card-cancel-" + card.tradeNo
                kind: "text"
                enabled: !card.busy
                foregroundOverride: enabled ? Theme.tokens.danger : "transparent"
                text: card.chinese ? "取消订单" : "Cancel order"
                onClicked: card.cancelRequested()
            }
            AppButton {
                id: continueButton
                objectName: "native-order-card-continue-" + card.tradeNo
                kind: "filled"
                enabled: !card.busy
                text: card.busy ? (card.chinese ? "等待支付确认" : "Waiting for payment")
                                : (card.chinese ? "继续支付" : "Continue payment")
                onClicked: card.continueRequested()
                contentItem: Row {
                    spacing: 8
                    AppText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: continueButton.text
                        textStyle: Theme.data.labelLarge
                        color: continueButton.foreground
                        wrapMode: Text.NoWrap
                    }
                    VelloranLoader {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: card.busy
                        size: 16
                        color: continueButton.foreground
                    }
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !card.busy
                        name: "arrowForward"
                        size: 18
                        color: continueButton.foreground
                    }
                }
            }
        }
    }
}
