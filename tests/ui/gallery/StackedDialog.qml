import QtQuick
import Velloran

FocusScope {
    id: root
    property int dialogId: -1
    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: L10n.pick("Orders", "订单")
        subtitle: L10n.pick("Your last payments", "最近的付款")
        icon: "info"
        maxWidth: 560
        showClose: true
        scrollable: true
        headerActions: [ AppButton { kind: "outlined"; text: L10n.pick("Refresh", "刷新") } ]
        AppText { width: parent.width; text: L10n.pick("The header stacks at a large text scale.", "文字放大时标题区改为上下排列。"); textStyle: Theme.data.bodyLarge }
        actions: [
            AppButton { kind: "text"; text: L10n.pick("Close", "关闭"); onClicked: DialogPresenter.dismiss(root.dialogId) },
            AppButton { text: L10n.pick("Pay now", "立即支付") }
        ]
    }
}
