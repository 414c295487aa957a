import QtQuick
import QtQuick.Templates as T
import Velloran

// Every styled component once, for the picture check.
Rectangle {
    id: page
    objectName: "gallery"
    color: Theme.tokens.canvas
    property alias sheet: sheet

    function t(en, zh) { return L10n.chinese ? zh : en }

    Row {
        x: 24
        y: 24
        spacing: 32

        Column {
            spacing: 10
            AppText { text: page.t("Display large", "大标题"); textStyle: Theme.data.displayLarge }
            AppText { text: page.t("Headline small", "小标题"); textStyle: Theme.data.headlineSmall }
            AppText { text: page.t("Title large", "标题"); textStyle: Theme.data.titleLarge }
            AppText { width: 300; text: page.t("Body large: the connection is protected.", "正文：连接已受保护。"); textStyle: Theme.data.bodyLarge }
            AppText { width: 300; text: page.t("Body medium: secondary text.", "次要正文。"); textStyle: Theme.data.bodyMedium }
            AppText { text: page.t("Label medium", "标签"); textStyle: Theme.data.labelMedium }
            Row {
                spacing: 8
                AppButton { text: page.t("Filled", "填充") }
                AppButton { text: page.t("Disabled", "禁用"); enabled: false }
                AppButton { kind: "elevated"; text: page.t("Elevated", "凸起") }
            }
            Row {
                spacing: 8
                AppButton { kind: "outlined"; text: page.t("Outlined", "描边") }
                AppButton { kind: "text"; text: page.t("Text", "文字") }
                AppButton { kind: "danger"; text: page.t("Delete", "删除") }
                AppIconButton { iconName: "close"; toolTip: L10n.texts.closeButtonTooltip ?? "Close" }
            }
            AppDivider { width: 300 }
            Row {
                spacing: 6
                Repeater {
                    model: ["info", "warning", "help", "check", "logout", "update", "chevronRight"]
                    AppIcon { required property string modelData; name: modelData; color: Theme.tokens.accentStrong }
                }
            }
        }

        Column {
            spacing: 14
            AppTextField { label: page.t("E-mail", "邮箱"); placeholderText: "name@example.com" }
            AppTextField { label: page.t("Password", "密码"); text: "secret"; echoMode: TextInput.Password; errorText: page.t("Wrong password", "密码错误") }
            Item { width: 1; height: 6 }
            Row {
                spacing: 16
                AppSwitch { checked: true }
                AppSwitch { checked: false }
            }
            Row {
                spacing: 8
                AppCheckBox { checked: true; text: page.t("Remember me", "记住我") }
                AppCheckBox { checked: false; text: page.t("Off", "关") }
            }
            Row {
                spacing: 8
                AppRadioButton { checked: true; text: page.t("Rule", "规则") }
                AppRadioButton { checked: false; text: page.t("Global", "全局") }
            }
            AppSegmentedControl { model: [page.t("Rule", "规则"), page.t("Global", "全局"), page.t("Direct", "直连")]; currentIndex: 1 }
            AppProgressBar { width: 280; value: 0.62 }
            Row {
                spacing: 12
                AppProgressRing { value: 0.7 }
                AppCard {
                    width: 220; height: 56
                    Rectangle {
                        anchors.centerIn: parent
                        width: 180; height: 28; radius: 8
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Theme.tokens.planPriceGradient.start }
                            GradientStop { position: 1; color: Theme.tokens.planPriceGradient.end }
                        }
                    }
                }
            }
            Flickable {
                width: 280; height: 60
                contentHeight: 200
                clip: true
                AppText { width: 260; text: page.t("Scrolling text ", "滚动文字 ").repeat(20); textStyle: Theme.data.bodySmall }
                AppScrollBar { id: bar; policy: T.ScrollBar.AlwaysOn; orientation: Qt.Vertical; anchors.right: parent.right; height: parent.height }
                Component.onCompleted: bar.size = 0.3
            }
        }
    }

    AppBottomSheet {
        id: sheet
        Column {
            spacing: 12
            AppText { text: page.t("Top up", "充值"); textStyle: Theme.data.titleLarge }
            AppText { text: page.t("A bottom sheet on the surface colour.", "底部弹出面板。") }
            AppButton { text: page.t("Continue", "继续") }
        }
    }

    VelloranDialogHost { backdrop: page }
    AppSnackBarHost {}
}
