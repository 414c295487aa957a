import QtQuick
import Velloran

// The sign-in backdrop with the frosted card and the light window control over it.
Item {
    id: page
    objectName: "gallery-sign-in"
    function t(en, zh) { return L10n.chinese ? zh : en }

    AuthUntitledGradientBackground {
        id: backdrop
        anchors.fill: parent
        progress: 0.3
    }
    DesktopWindowCloseButton {
        tone: DesktopWindowControlTone.Light
        x: parent.width - width - 18
        y: 18
    }
    AuthBrandLogo {
        size: 96
        anchors.horizontalCenter: parent.horizontalCenter
        y: 90
    }
    GradientCard {
        backdrop: backdrop
        width: 400
        height: 300
        anchors.horizontalCenter: parent.horizontalCenter
        y: 220
        padding: 28
        borderRadius: 20
        blurSigma: 8
        surfaceOpacity: 0.92
        Column {
            width: parent.width
            spacing: 14
            AppText { text: page.t("Sign in", "登录"); textStyle: Theme.data.headlineSmall }
            AppTextField { width: parent.width; label: page.t("E-mail", "邮箱"); placeholderText: "name@example.com" }
            AppTextField { width: parent.width; label: page.t("Password", "密码"); echoMode: TextInput.Password }
            AppButton { width: parent.width; text: page.t("Sign in", "登录") }
        }
    }
}
