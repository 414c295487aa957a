import QtQuick
import Velloran

// The confirmation: a message, a secondary and a primary button. Answers "primary" or
// "secondary"; the barrier, Escape and the close button answer nothing.
FocusScope {
    id: root
    objectName: "velloran-action-dialog"
    property int dialogId: -1
    property string icon: "help"
    property string title: ""
    property string message: ""
    property string primaryLabel: ""
    property string secondaryLabel: ""
    property int primaryTone: VelloranActionTone.Primary
    property string supportingMessage: ""
    readonly property bool danger: primaryTone === VelloranActionTone.Danger
    readonly property bool hasSupportingMessage: supportingMessage.trim().length > 0

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: root.title
        icon: root.icon
        maxWidth: 440
        showClose: true
        padding: 24
        scrollable: true

        AppText {
            objectName: "velloran-action-dialog-message"
            width: parent.width
            text: root.message
            textStyle: Theme.data.bodyLarge
            color: Theme.tokens.textSecondary
        }
        Item {
            width: 1
            height: 12
            visible: root.hasSupportingMessage
        }
        AppText {
            objectName: "velloran-action-dialog-supporting-message"
            visible: root.hasSupportingMessage
            width: parent.width
            text: root.supportingMessage
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
        }

        actions: [
            AppButton {
                id: secondaryButton
                objectName: "velloran-action-dialog-secondary"
                kind: "text"
                text: root.secondaryLabel
                focus: root.danger
                onClicked: DialogPresenter.close(root.dialogId, "secondary")
            },
            AppButton {
                id: primaryButton
                objectName: "velloran-action-dialog-primary"
                kind: root.danger ? "danger" : "filled"
                text: root.primaryLabel
                focus: !root.danger
                onClicked: DialogPresenter.close(root.dialogId, "primary")
            }
        ]
    }

    Component.onCompleted: (danger ? secondaryButton : primaryButton).forceActiveFocus()
}
