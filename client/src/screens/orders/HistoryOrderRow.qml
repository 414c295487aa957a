import QtQuick
import QtQuick.Layouts
import Velloran

// A processed order as one tappable row: plan, period and date, then amount, status and a
// chevron. Below 580 pixels the amount block wraps under the name. While busy it cannot be
// tapped and shows an hourglass.
OrderRecordSurface {
    id: row
    property var order
    property bool busy: false
    signal tapped()

    readonly property bool chinese: OrderRecords.chinese(L10n.locale)
    readonly property string tradeNo: order ? order.tradeNo : ""
    readonly property bool narrow: width < 580

    objectName: "native-order-card-" + tradeNo
    decorationKey: "native-order-card-decoration-" + tradeNo
    hoverScaleKey: "native-order-card-hover-scale-" + tradeNo
    hoverScale: 1.012
    padding: 16
    enabled: !busy
    tapAction: function () { row.tapped() }

    Accessible.role: Accessible.Button
    Accessible.name: OrderRecords.rowAccessibleName(order, chinese)
    Accessible.onPressAction: row.tap()

    GridLayout {
        objectName: "native-order-row-layout"
        width: parent.width
        columns: row.narrow ? 1 : 2
        rowSpacing: 10
        columnSpacing: 16

        Column {
            Layout.fillWidth: true
            spacing: 4
            AppText {
                width: parent.width
                text: OrderRecords.planName(row.order, row.chinese)
                textStyle: Theme.data.bodyLarge
                weight: Font.DemiBold
                color: Theme.tokens.textPrimary
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                width: parent.width
                text: OrderRecords.periodLabel(row.order ? row.order.periodKey : "", row.chinese) + "  |  "
                      + OrderRecords.dateText(row.order ? row.order.createdAt : 0)
                textStyle: Theme.data.bodyMedium
                color: Theme.tokens.textSecondary
            }
        }

        Row {
            objectName: "native-order-row-trailing"
            spacing: 12
            Layout.alignment: row.narrow ? Qt.AlignLeft : Qt.AlignRight | Qt.AlignVCenter
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: OrderRecords.amountText(row.order ? row.order.amount : 0)
                textStyle: Theme.data.bodyLarge
                weight: Font.DemiBold
                color: Theme.tokens.textPrimary
                wrapMode: Text.NoWrap
            }
            OrderStatusPill {
                anchors.verticalCenter: parent.verticalCenter
                status: row.order ? row.order.status : 0
                chinese: row.chinese
            }
            AppIcon {
                objectName: "native-order-row-icon"
                anchors.verticalCenter: parent.verticalCenter
                name: row.busy ? "hourglass" : "chevronRight"
                size: 18
                color: Theme.tokens.textSecondary
            }
        }
    }
}
