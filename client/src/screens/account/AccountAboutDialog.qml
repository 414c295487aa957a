import QtQuick
import Velloran

// The profile page's About dialog: what the service offers and the backup address.
FocusScope {
    id: root
    objectName: "account-about-dialog"
    property int dialogId: -1
    property string backupHost: ""

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    component Feature: Row {
        id: feature
        property string icon: "info"
        property string title: ""
        property string line: ""
        width: parent ? parent.width : 0
        spacing: 14
        Rectangle {
            width: 40
            height: 40
            radius: 10
            color: Theme.tokens.iconSurface
            AppIcon { anchors.centerIn: parent; name: feature.icon; size: 20; color: Theme.tokens.accentStrong }
        }
        Column {
            width: feature.width - 40 - feature.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText { width: parent.width; text: feature.title; textStyle: Theme.data.labelLarge }
            AppText { width: parent.width; text: feature.line; textStyle: Theme.data.bodySmall; color: Theme.tokens.textSecondary }
        }
    }

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: "Velloran"
        subtitle: L10n.texts.accountAboutSubtitle ?? "Velloran 是一款安全、快速的网络加速服务。"
        icon: "info"
        maxWidth: 460
        showClose: true
        scrollable: true

        Column {
            width: parent.width
            spacing: 14
            Feature { objectName: "account-about-ixp"; icon: "hub"; title: L10n.texts.accountIxpAccess ?? "IXP 接入"; line: L10n.texts.accountIxpAccessLine ?? "极速分流优化" }
            Feature { icon: "speed"; title: L10n.texts.accountHighSpeed ?? "高速稳定"; line: L10n.texts.accountHighSpeedLine ?? "全球高速专线" }
            Feature { icon: "verified"; title: L10n.texts.accountNoLogs ?? "安全无日志"; line: L10n.texts.accountNoLogsLine ?? "严控隐私安全" }
            Feature { icon: "lock"; title: L10n.texts.accountStrongEncryption ?? "强力加密"; line: L10n.texts.accountStrongEncryptionLine ?? "AES-256 位加密" }
            Feature {
                objectName: "account-about-backup"
                icon: "globe"
                title: L10n.chinese ? "备用网址 " + root.backupHost : "Backup address: " + root.backupHost
                line: L10n.chinese ? "官网打不开时自动帮你找能用的入口" : "Finds a working entry when the site does not open"
            }
        }

        actions: [
            AppButton {
                objectName: "account-about-close"
                text: L10n.texts.accountClose ?? "Close"
                onClicked: DialogPresenter.close(root.dialogId, null)
            }
        ]
    }
}
