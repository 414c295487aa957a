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
        title: (L10n.chinese ? "订单" : "Orders")
        subtitle: (L10n.chinese ? "最近的付款" : "Your last payments")
        icon: "info"
        maxWidth: 560
        showClose: true
        scrollable: true
        headerActions: [ AppButton { kind: "outlined"; text: (L10n.chinese ? "刷新" : "Refresh") } ]
        AppText { width: parent.width; text: (L10n.chinese ? "文字放大时标题区改为上下排列。" : "The header stacks at a large text scale."); textStyle: Theme.data.bodyLarge }
        actions: [
            AppButton { kind: "text"; text: (L10n.chinese ? "关闭" : "Close"); onClicked: DialogPresenter.dismiss(root.dialogId) },
            AppButton { text: (L10n.chinese ? "立即支付" : "Pay now") }
        ]
    }
}
