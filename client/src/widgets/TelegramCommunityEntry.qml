import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Velloran

// Two links to the service's Telegram notice channel and community group.
VelloranSurface {
    id: root
    objectName: "telegram-community-entry"
    padX: 12
    padY: 0
    radius: 16
    selected: false
    hoverable: false
    interactive: false

    component LinkButton: T.Button {
        id: button
        property string handle: ""
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: 12
        rightPadding: 12
        topPadding: 0
        bottomPadding: 0
        implicitWidth: Math.max(44, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: 44
        Layout.maximumWidth: implicitWidth
        Layout.minimumWidth: 44
        onClicked: TelegramCommunity.open(handle)
        contentItem: AppText {
            text: button.text
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 10
            color: Theme.data.stateOverlay(button.down, button.hovered, button.visualFocus)
        }
    }

    implicitWidth: links.implicitWidth + 24
    implicitHeight: 44

    RowLayout {
        id: links
        width: parent.width
        height: 44
        spacing: 0
        Item { Layout.fillWidth: true }
        LinkButton {
            objectName: "telegram-notice-channel"
            text: L10n.texts.telegramNoticeChannel ?? "Telegram notice channel"
            handle: TelegramCommunity.noticeChannel
        }
        AppText {
            Layout.alignment: Qt.AlignVCenter
            text: "·"
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
            wrapMode: Text.NoWrap
        }
        LinkButton {
            objectName: "telegram-community-group"
            text: L10n.texts.telegramCommunityGroup ?? "Community group"
            handle: TelegramCommunity.communityGroup
        }
        Item { Layout.fillWidth: true }
    }
}
