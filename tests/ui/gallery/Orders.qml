import QtQuick
import Velloran

// The order views for the picture check: every status pill, an unpaid card (and a busy one),
// history rows at full and narrow width; `success` shows the payment success page instead.
Rectangle {
    id: page
    objectName: "gallery-orders"
    color: Theme.tokens.canvas
    property bool success: false
    function order(json) { return OrderRecords.itemFromJsonText(JSON.stringify(json)) }
    readonly property var pro: ({ "name": "Pro", "transfer_enable": 300 })

    Flickable {
        objectName: "gallery-orders-scroll"
        visible: !page.success
        anchors.fill: parent
        contentHeight: column.height + 40
        Column {
            id: column
            x: 24
            y: 20
            width: page.width - 48
            spacing: 14

            Flow {
                width: parent.width
                spacing: 10
                Repeater {
                    model: [0, 1, 2, 3, 4, 7]
                    delegate: OrderStatusPill { status: modelData }
                }
            }
            Row {
                spacing: 16
                PendingOrderCard {
                    width: 470
                    order: page.order({ "trade_no": "VO202405010007", "status": 0, "period_key": "year_price",
                                        "amount_payable": 27650, "created_at": 1714536300, "plan": page.pro })
                }
                PendingOrderCard {
                    width: 440
                    busy: true
                    order: page.order({ "trade_no": "VO202405010008", "status": 0, "period_key": "reset_price",
                                        "amount_payable": 1000, "created_at": 0 })
                }
            }
            HistoryOrderRow {
                width: 700
                order: page.order({ "trade_no": "VO202404010003", "status": 3, "period_key": "month_price",
                                    "amount_payable": 3000, "created_at": 1711937100, "plan": page.pro })
            }
            HistoryOrderRow {
                width: 700
                busy: true
                order: page.order({ "trade_no": "VO202403150002", "status": 1, "period_key": "two_year_price",
                                    "amount_payable": 52000, "created_at": 1710486000,
                                    "plan": { "name": "Family sharing plan with a very long name for five devices" } })
            }
            HistoryOrderRow {
                width: 560
                order: page.order({ "trade_no": "VO202402010001", "status": 2, "period_key": "weekly_price",
                                    "amount_payable": 1500, "created_at": 1706745600 })
            }
            HistoryOrderRow {
                width: 560
                order: page.order({ "trade_no": "VO202401010001", "status": 4, "period_key": "",
                                    "amount_payable": 0, "created_at": 1704067200, "plan": page.pro })
            }
            Row {
                spacing: 24
                PlanContentView {
                    width: 330
                    keyPrefix: "plan-1-feature"
                    content: JSON.stringify([{ "feature": "100 GiB of traffic a month", "support": 1 },
                                             { "feature": "Hong Kong, Japan and Singapore", "support": true },
                                             { "feature": "Streaming regions and a line long enough to wrap", "support": 0 },
                                             { "feature": "Priority support" }])
                }
                PlanContentView {
                    width: 330
                    keyPrefix: "plan-2-feature"
                    content: "<p><strong>300 GiB</strong> a month in every region.</p><ul><li>Streaming and gaming lines</li><li>Priority support</li></ul>"
                }
            }
        }
    }

    OrderSuccessScreen {
        objectName: "gallery-order-success"
        visible: page.success
        anchors.fill: parent
        planName: "Pro"
        planTransferEnable: 322122547200
        periodKey: "year_price"
        orderRef: "VO202405010007"
    }

    VelloranDialogHost { backdrop: page }
}
