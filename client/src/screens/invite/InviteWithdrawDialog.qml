import QtQuick
import Velloran

// Asks for the whole available commission to be paid out to an account on a payout platform.
// Without platforms, or with nothing to withdraw, it shows only a banner. While the request
// runs, nothing closes the dialog.
FocusScope {
    id: root
    objectName: "native-invite-withdraw-dialog-route"
    property int dialogId: -1
    property InviteWithdrawDialogState form: null
    readonly property bool submitting: form !== null && form.submitting
    readonly property int banner: form ? form.banner : InviteWithdrawBanner.NoPlatforms
    readonly property string tipTitle: L10n.texts.inviteWithdrawTip ?? (L10n.chinese ? "提示" : "Tip")
    readonly property var tokens: Theme.tokens

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    VelloranDialogShell {
        id: shell
        objectName: "native-invite-withdraw-dialog"
        dialogId: root.dialogId
        title: L10n.texts.inviteWithdrawCommission ?? (L10n.chinese ? "提现佣金" : "Withdraw commission")
        icon: "receipt"
        maxWidth: 440
        showClose: true
        padding: 24
        scrollable: true

        VelloranFeedbackBanner {
            objectName: "native-invite-withdraw-no-platforms"
            visible: root.banner === InviteWithdrawBanner.NoPlatforms
            width: parent.width
            height: visible ? implicitHeight : 0
            tone: VelloranFeedbackTone.Warning
            title: root.tipTitle
            message: L10n.texts.inviteNoWithdrawPlatforms ?? (L10n.chinese ? "没有可用提现平台" : "No withdrawal platforms available")
        }
        VelloranFeedbackBanner {
            objectName: "native-invite-withdraw-insufficient"
            visible: root.banner === InviteWithdrawBanner.Insufficient
            width: parent.width
            height: visible ? implicitHeight : 0
            tone: VelloranFeedbackTone.Warning
            title: root.tipTitle
            message: L10n.texts.inviteInsufficientCommission ?? (L10n.chinese ? "可用佣金不足" : "Insufficient available commission")
        }

        Column {
            objectName: "native-invite-withdraw-form"
            visible: root.banner === InviteWithdrawBanner.None
            width: parent.width
            spacing: 0

            AppText {
                width: parent.width
                text: L10n.texts.inviteWithdrawPlatform ?? (L10n.chinese ? "提现平台" : "Withdrawal Platform")
                textStyle: Theme.data.labelLarge
            }
            Item { width: 1; height: 8 }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.form ? root.form.payoutMethods : []
                    delegate: InvitePlatformChip {
                        required property string modelData
                        objectName: "native-invite-withdraw-method-" + modelData
                        label: modelData
                        selected: root.form !== null && root.form.method === modelData
                        enabled: !root.submitting
                        onClicked: root.form.chooseMethod(modelData)
                    }
                }
            }
            Item { width: 1; height: 20 }
            AppText {
                width: parent.width
                text: L10n.texts.inviteWithdrawAccount ?? (L10n.chinese ? "提现账号" : "Withdrawal Account")
                textStyle: Theme.data.labelLarge
            }
            Item { width: 1; height: 8 }
            AppTextField {
                objectName: "native-invite-withdraw-account"
                width: parent.width
                focus: root.banner === InviteWithdrawBanner.None
                enabled: !root.submitting
                placeholderText: L10n.texts.inviteWithdrawAccountHint ?? (L10n.chinese ? "请输入提现账号" : "Please enter withdrawal account")
                onTextEdited: if (root.form) root.form.editAccount(text)
                onAccepted: root.form.confirm()
                Component.onCompleted: if (focus) forceActiveFocus()
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "native-invite-withdraw-available"
                width: parent.width
                text: root.form ? root.form.availableLine : ""
                textStyle: Theme.data.bodySmall
                color: root.tokens.textSecondary
            }
            Item { width: 1; height: 8; visible: errorLine.visible }
            AppText {
                id: errorLine
                objectName: "native-invite-withdraw-error"
                visible: root.form !== null && root.form.hasError
                width: parent.width
                text: root.form ? root.form.error : ""
                textStyle: Theme.data.bodySmall
                color: InviteStyle.dialogErrorColor(root.tokens.isDark)
            }
        }

        actions: [
            AppButton {
                objectName: "native-invite-withdraw-cancel"
                kind: "text"
                enabled: !root.submitting
                text: L10n.texts.homeCancel ?? (L10n.chinese ? "取消" : "Cancel")
                onClicked: DialogPresenter.dismiss(root.dialogId)
            },
            InviteConfirmButton {
                objectName: "native-invite-withdraw-confirm"
                busy: root.submitting
                enabled: root.form !== null && root.form.canSubmit
                text: L10n.texts.inviteConfirmWithdraw ?? (L10n.chinese ? "确认提现" : "Confirm Withdrawal")
                onClicked: root.form.confirm()
            }
        ]
    }
}
