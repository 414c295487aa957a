import QtQuick
import Velloran

// What the page shows of its newest load: the loader (first load only), the error state with
// Retry, or the overview with the codes and the history. The page and the dialog panel share it.
Item {
    id: root
    objectName: "native-invite-content"
    property InviteScreenState page: null
    readonly property var tokens: Theme.tokens
    readonly property int view: page ? page.view : InviteView.Loading
    readonly property bool compact: InviteStyle.overviewCompact(width, UiEnvironment.textScale)

    implicitHeight: view === InviteView.Loading ? loading.height
                  : view === InviteView.Error ? error.height : content.height

    // Loading
    Item {
        id: loading
        objectName: "native-invite-loading"
        visible: root.view === InviteView.Loading
        width: root.width
        height: loader.implicitHeight + 96
        VelloranLoader {
            id: loader
            anchors.centerIn: parent
            size: 40
            label: L10n.texts.loading ?? "Loading..."
        }
    }

    // Error
    VelloranEmptyState {
        id: error
        objectName: "native-invite-error"
        visible: root.view === InviteView.Error
        width: root.width
        height: implicitHeight
        icon: "cloudOff"
        title: L10n.texts.inviteLoadFailed ?? "Loading failed"
        message: L10n.chinese ? "邀请数据暂时无法加载，请稍后重试。" : "Invite data is temporarily unavailable. Try again shortly."
        action: Component {
            InvitePillButton {
                objectName: "native-invite-retry"
                kind: "filled"
                minimumHeight: 44
                horizontalInset: 20
                iconName: "refresh"
                text: L10n.texts.retry ?? "Retry"
                onClicked: root.page.retry()
            }
        }
    }

    // Data
    Column {
        id: content
        objectName: "native-invite-data"
        visible: root.view === InviteView.Content
        width: root.width
        spacing: 0

        Column {
            id: overview
            objectName: "native-invite-overview"
            width: parent.width
            Item { width: 1; height: 12 }
            InviteRewardBankCard {
                anchors.horizontalCenter: parent.horizontalCenter
                availableWidth: overview.width
                isChinese: L10n.chinese
                amountText: root.page ? root.page.cardAmountText : ""
                registeredUsers: root.page ? root.page.registeredUsersText : "0"
                rate: root.page ? root.page.rateText : "0"
                accessibleLabel: root.page ? root.page.cardLabel : ""
            }
            Item { width: 1; height: 24 }
            Rectangle {
                id: amountsBox
                objectName: "native-invite-overview-card"
                width: parent.width
                height: amounts.height + 24
                radius: 10
                color: Theme.withAlpha(root.tokens.surfaceMuted, root.tokens.isDark ? 0.62 : 0.72)
                Item {
                    id: amounts
                    x: 16
                    y: 12
                    width: parent.width - 32
                    // Side by side with 32 between them, or one under the other 8 apart.
                    readonly property bool oneLine: pending.implicitWidth + 32 + total.implicitWidth <= width
                    height: oneLine ? Math.max(pending.height, total.height) : pending.height + 8 + total.height
                    InviteCompactAmount {
                        id: pending
                        objectName: "native-invite-pending-commission"
                        label: L10n.texts.invitePendingCommission ?? "Pending Commission"
                        value: root.page ? root.page.pendingText : ""
                    }
                    InviteCompactAmount {
                        id: total
                        objectName: "native-invite-total-commission"
                        x: amounts.oneLine ? pending.implicitWidth + 32 : 0
                        y: amounts.oneLine ? 0 : pending.height + 8
                        label: L10n.texts.inviteTotalCommission ?? "Total Commission"
                        value: root.page ? root.page.totalText : ""
                    }
                }
            }
            Item { width: 1; height: 24 }
            Rectangle { width: parent.width; height: 1; color: root.tokens.border }
            Item { width: 1; height: 20 }
            InviteCodesSection {
                width: parent.width
                page: root.page
                compact: root.compact
            }
        }

        Item { width: 1; height: 40 }
        VelloranSectionHeader {
            objectName: "native-invite-history-header"
            width: parent.width
            title: L10n.texts.inviteHistory ?? "Invite History"
            subtitle: L10n.chinese ? "佣金变化会按时间记录在这里。" : "Commission activity is listed chronologically."
        }
        Item { width: 1; height: 16 }

        VelloranEmptyState {
            objectName: "native-invite-history-empty"
            visible: root.page !== null && root.page.details.length === 0
            width: parent.width
            height: visible ? implicitHeight : 0
            icon: "receipt"
            title: L10n.texts.inviteNoHistory ?? "No records"
            message: L10n.chinese ? "好友通过邀请完成有效订单后，佣金记录会显示在这里。"
                                  : "Commission records appear after invited users place eligible orders."
        }
        Column {
            objectName: "native-invite-history"
            width: parent.width
            spacing: 12
            Repeater {
                model: root.page ? root.page.details : []
                delegate: InviteHistoryRow {
                    required property var modelData
                    required property int index
                    objectName: "native-invite-record-" + index
                    width: parent.width
                    height: implicitHeight
                    record: modelData
                }
            }
        }
    }
}
