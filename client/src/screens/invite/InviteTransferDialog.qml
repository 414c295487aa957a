import QtQuick
import Velloran

// Moves a typed amount of the available commission into the wallet balance. While the request
// runs, nothing closes the dialog.
FocusScope {
    id: root
    objectName: "native-invite-transfer-dialog-route"
    property int dialogId: -1
    property InviteTransferDialogState form: null
    readonly property bool submitting: form !== null && form.submitting

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    VelloranDialogShell {
        id: shell
        objectName: "native-invite-transfer-dialog"
        dialogId: root.dialogId
        title: L10n.texts.inviteTransferCommission ?? (L10n.chinese ? "划转佣金" : "Transfer Commission")
        icon: "swap"
        maxWidth: 440
        showClose: true
        padding: 24
        scrollable: true

        VelloranFeedbackBanner {
            width: parent.width
            height: implicitHeight
            tone: VelloranFeedbackTone.Warning
            title: L10n.texts.inviteTransferNote ?? (L10n.chinese ? "注意" : "Note")
            message: L10n.texts.inviteTransferNoteMessage
                     ?? (L10n.chinese ? "划转后的余额仅用于消费使用，无法提现"
                                      : "Transferred balance can only be used for spending and cannot be withdrawn")
        }
        Item { width: 1; height: 20 }
        AppText {
            width: parent.width
            text: L10n.texts.inviteTransferAmount ?? (L10n.chinese ? "划转金额" : "Transfer Amount")
            textStyle: Theme.data.labelLarge
        }
        Item { width: 1; height: 8 }
        AppTextField {
            id: amount
            objectName: "native-invite-transfer-amount"
            width: parent.width
            focus: true
            enabled: !root.submitting
            prefix: "¥ "
            placeholderText: L10n.texts.inviteTransferAmountHint ?? (L10n.chinese ? "请输入划转金额" : "Please enter transfer amount")
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            // The text and cursor of the last edit the filter took: a refused edit puts them back.
            property string takenText: ""
            property int takenCursor: 0
            onCursorPositionChanged: if (text === takenText) takenCursor = cursorPosition
            onTextEdited: {
                if (!root.form) return
                if (root.form.editAmount(text)) {
                    takenText = text
                    takenCursor = cursorPosition
                } else {
                    const cursor = takenCursor
                    text = takenText
                    cursorPosition = cursor
                }
            }
            onAccepted: root.form.confirm()
            Component.onCompleted: forceActiveFocus()
        }
        Item { width: 1; height: 8 }
        AppText {
            objectName: "native-invite-transfer-available"
            width: parent.width
            text: root.form ? root.form.availableLine : ""
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
        }
        Item { width: 1; height: 8; visible: errorLine.visible }
        AppText {
            id: errorLine
            objectName: "native-invite-transfer-error"
            visible: root.form !== null && root.form.hasError
            width: parent.width
            text: root.form ? root.form.error : ""
            textStyle: Theme.data.bodySmall
            color: InviteStyle.dialogErrorColor(Theme.tokens.isDark)
        }

        actions: [
            AppButton {
                objectName: "native-invite-transfer-cancel"
                kind: "text"
                enabled: !root.submitting
                text: L10n.texts.homeCancel ?? (L10n.chinese ? "取消" : "Cancel")
                onClicked: DialogPresenter.dismiss(root.dialogId)
            },
            InviteConfirmButton {
                objectName: "native-invite-transfer-confirm"
                busy: root.submitting
                text: L10n.texts.inviteConfirmTransfer ?? (L10n.chinese ? "确认划转" : "Confirm Transfer")
                onClicked: root.form.confirm()
            }
        ]
    }
}
