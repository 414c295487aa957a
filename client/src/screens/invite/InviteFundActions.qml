import QtQuick
import Velloran

// "Transfer to balance" and, once the payout settings allow it, "Withdraw commission".
Row {
    id: root
    objectName: "native-invite-fund-actions"
    property InviteScreenState page: null
    property bool compact: false
    spacing: 8

    InvitePillButton {
        objectName: "native-invite-transfer-button"
        kind: "outlined"
        horizontalInset: root.compact ? 12 : 16
        iconName: root.compact ? "" : "swap"
        iconColor: Theme.tokens.accentStrong
        text: L10n.texts.inviteTransferToBalance ?? (L10n.chinese ? "划转到余额" : "Transfer to balance")
        onClicked: root.page.openTransferDialog()
    }
    InvitePillButton {
        objectName: "native-invite-withdraw-button"
        visible: root.page !== null && root.page.withdrawShown
        kind: "filled"
        horizontalInset: root.compact ? 12 : 16
        iconName: root.compact ? "" : "receipt"
        text: L10n.texts.inviteWithdrawCommission ?? (L10n.chinese ? "提现佣金" : "Withdraw commission")
        onClicked: root.page.openWithdrawDialog()
    }
}
