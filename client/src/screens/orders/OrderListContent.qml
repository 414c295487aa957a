import QtQuick
import Velloran

// The orders page's list and empty page: the header with its refresh button and the banner,
// then the unpaid cards and the history rows, or the empty state filling the rest.
Item {
    id: root
    property NativeOrderManagementScreenState screen: null
    property real sidePadding: 24

    readonly property bool chinese: OrderRecords.chinese(L10n.locale)
    readonly property bool ready: screen !== null
    readonly property int unpaidCount: ready ? screen.unpaid.count : 0
    readonly property int historyCount: ready ? screen.history.count : 0
    readonly property bool empty: ready && screen.empty

    function copy(zh, en) { return chinese ? zh : en }

    implicitHeight: column.y + column.height + (empty ? emptyState.implicitHeight : 32)

    Column {
        id: column
        x: root.sidePadding
        y: 8
        width: root.width - 2 * root.sidePadding
        spacing: 16

        VelloranPageHeader {
            objectName: "native-orders-header"
            width: parent.width
            title: root.copy("订单管理", "Orders")
            subtitle: root.copy("待支付订单优先显示，历史订单保留完整状态。",
                                "Unpaid orders stay actionable while history keeps its exact status.")
            trailing: Component {
                AppIconButton {
                    objectName: "native-orders-refresh"
                    width: 44
                    height: 44
                    iconName: "refresh"
                    toolTip: root.copy("刷新订单", "Refresh orders")
                    onClicked: root.screen.requestReload()
                }
            }
        }

        VelloranFeedbackBanner {
            objectName: "native-orders-banner"
            visible: root.ready && root.screen.message !== ""
            width: parent.width
            message: root.ready ? root.screen.message : ""
            tone: root.ready ? root.screen.messageTone : VelloranFeedbackTone.Info
            dismissible: true
            onDismissed: root.screen.dismissMessage()
        }

        Column {
            objectName: "native-orders-unpaid-section"
            visible: root.unpaidCount > 0
            width: parent.width
            spacing: 12
            VelloranSectionHeader {
                width: parent.width
                title: root.copy("待支付", "Unpaid")
                subtitle: root.copy("继续支付或取消这些订单。", "Continue payment or cancel these orders.")
            }
            Repeater {
                model: root.ready ? root.screen.unpaid : null
                delegate: PendingOrderCard {
                    required property var model
                    width: parent.width
                    order: model.order
                    busy: model.busy
                    onDetailsRequested: root.screen.requestDetails(tradeNo)
                    onCancelRequested: root.screen.requestCancel(tradeNo)
                    onContinueRequested: root.screen.requestContinue(tradeNo)
                }
            }
        }

        Column {
            objectName: "native-orders-history-section"
            visible: root.historyCount > 0
            width: parent.width
            spacing: 12
            VelloranSectionHeader {
                objectName: "native-orders-history-header"
                width: parent.width
                title: root.copy("历史订单", "Order history")
                subtitle: root.historyCount + root.copy(" 笔已处理订单", " processed orders")
            }
            Repeater {
                model: root.ready ? root.screen.history : null
                delegate: HistoryOrderRow {
                    required property var model
                    width: parent.width
                    order: model.order
                    busy: model.busy
                    onTapped: root.screen.requestDetails(tradeNo)
                }
            }
        }
    }

    // The empty page: the state fills what the header leaves, its panel in the middle.
    Item {
        visible: root.empty
        x: root.sidePadding
        y: column.y + column.height
        width: column.width
        height: Math.max(emptyState.implicitHeight, root.height - y)
        VelloranEmptyState {
            id: emptyState
            objectName: "native-orders-empty-state"
            anchors.centerIn: parent
            width: parent.width
            icon: "receipt"
            title: root.copy("还没有订单记录", "No orders yet")
            message: root.copy("购买套餐后，订单会显示在这里。", "Your purchases will appear here.")
            action: Component {
                AppButton {
                    objectName: "native-orders-empty-refresh"
                    kind: "text"
                    iconName: "refresh"
                    text: root.copy("刷新列表", "Refresh")
                    onClicked: root.screen.requestReload()
                }
            }
        }
    }
}
