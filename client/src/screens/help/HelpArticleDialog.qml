import QtQuick
import Velloran

// One help article (HelpArticleDialogState) in the dialog frame: loading, failed with Retry, or
// the body.
FocusScope {
    id: root
    objectName: "help-article-dialog"
    property int dialogId: -1
    property HelpArticleDialogState dialogState: null
    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: root.dialogState ? root.dialogState.title : ""
        subtitle: root.dialogState ? root.dialogState.subtitle : ""
        icon: "article"
        maxWidth: 720
        showClose: true
        padding: 24
        scrollable: true

        Item {
            objectName: "help-article-loading"
            visible: root.dialogState !== null && root.dialogState.view === "loading"
            width: parent.width
            height: visible ? 240 : 0
            VelloranLoader {
                anchors.centerIn: parent
                size: 40
                label: L10n.chinese ? "加载中..." : "Loading..."
            }
        }
        VelloranEmptyState {
            objectName: "help-article-failed"
            visible: root.dialogState !== null && root.dialogState.view === "failed"
            width: parent.width
            height: visible ? implicitHeight : 0
            icon: "cloudOff"
            title: L10n.chinese ? "文章加载失败" : "Article unavailable"
            message: L10n.chinese ? "这篇文章暂时无法加载，请稍后重试。" : "This article could not be loaded. Please try again."
            action: Component {
                AppButton {
                    objectName: "help-article-retry"
                    iconName: "refresh"
                    text: L10n.chinese ? "重试" : "Retry"
                    onClicked: root.dialogState.retry()
                }
            }
        }
        NativeHelpArticleContent {
            visible: root.dialogState !== null && root.dialogState.view === "loaded"
            width: parent.width
            height: visible ? implicitHeight : 0
            html: root.dialogState ? root.dialogState.html : ""
        }
    }
}
