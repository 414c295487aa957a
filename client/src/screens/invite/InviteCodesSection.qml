import QtQuick
import QtQuick.Templates as T
import Velloran

// "My Invite Code": the generate button in the section header and the list of codes (blank
// codes are left out by the page's state), or an empty block.
Column {
    id: root
    property InviteScreenState page: null
    // The overview's compact flag: the generate button becomes an icon button.
    property bool compact: false
    readonly property var tokens: Theme.tokens
    readonly property var codes: page ? page.codes : []
    readonly property bool generating: page ? page.generating : false
    readonly property string generateLabel: generating ? (L10n.chinese ? "正在生成…" : "Generating…")
                                                       : (L10n.texts.inviteGenerateCode ?? "Generate Code")
    spacing: 12

    VelloranSectionHeader {
        objectName: "native-invite-code-section-header"
        width: root.width
        title: L10n.texts.inviteMyCode ?? "My Invite Code"
        subtitle: L10n.chinese ? "复制邀请链接或邀请码，也可直接分享给好友。" : "Copy a code or link, or share it directly."
        trailing: root.compact ? compactGenerate : wideGenerate
    }

    Component {
        id: wideGenerate
        InvitePillButton {
            objectName: "native-invite-generate-button"
            kind: "filled"
            minimumHeight: 48
            horizontalInset: 20
            iconName: "add"
            busyIcon: root.generating
            enabled: !root.generating
            text: root.generateLabel
            onClicked: root.page.confirmGenerateCode()
        }
    }
    Component {
        id: compactGenerate
        T.Button {
            id: iconButton
            objectName: "native-invite-generate-button"
            width: 48
            height: 48
            hoverEnabled: true
            enabled: !root.generating
            Accessible.name: root.generateLabel
            onClicked: root.page.confirmGenerateCode()
            background: Rectangle {
                radius: 24
                color: iconButton.enabled ? root.tokens.accent : root.tokens.disabledSurface
                Rectangle {
                    anchors.fill: parent
                    radius: 24
                    color: Theme.withAlpha(root.tokens.onAccent, iconButton.down ? 0.08 : iconButton.hovered ? 0.04 : 0)
                }
            }
            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    visible: !root.generating
                    name: "add"
                    size: 18
                    color: root.tokens.onAccent
                }
                VelloranLoader {
                    anchors.centerIn: parent
                    visible: root.generating
                    size: 18
                    color: root.tokens.onAccent
                }
            }
            AppToolTip {
                text: root.generateLabel
                visible: iconButton.hovered
            }
        }
    }

    // No codes.
    Rectangle {
        objectName: "native-invite-code-empty-state"
        visible: root.codes.length === 0
        width: root.width
        height: emptyRow.height + 32
        radius: 10
        color: Theme.withAlpha(root.tokens.surfaceMuted, root.tokens.isDark ? 0.44 : 0.52)
        Row {
            id: emptyRow
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 14
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "ticket"
                size: 22
                color: root.tokens.accentStrong
            }
            Column {
                width: emptyRow.width - 36
                spacing: 4
                AppText {
                    objectName: "native-invite-code-empty-title"
                    width: parent.width
                    text: L10n.texts.inviteNoCodes ?? "No invite codes"
                    textStyle: Theme.data.titleSmall
                }
                AppText {
                    width: parent.width
                    text: L10n.chinese ? "生成邀请码后即可复制或分享。" : "Generate a code to copy or share it."
                    textStyle: Theme.data.bodySmall
                    color: root.tokens.textSecondary
                }
            }
        }
    }

    // The codes, in the order received.
    Rectangle {
        objectName: "native-invite-code-list"
        visible: root.codes.length > 0
        width: root.width
        height: rows.height + 2
        radius: 12
        color: root.tokens.surface
        border.width: 1
        border.color: root.tokens.border
        clip: true
        Column {
            id: rows
            x: 1
            y: 1
            width: parent.width - 2
            Repeater {
                model: root.codes
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    width: rows.width
                    Rectangle {
                        visible: entry.index > 0
                        width: parent.width
                        height: 1
                        color: root.tokens.border
                    }
                    InviteCodeRow {
                        width: parent.width
                        height: implicitHeight
                        page: root.page
                        codeId: entry.modelData.codeId
                        code: entry.modelData.code
                        active: entry.modelData.active
                        link: entry.modelData.link
                        statusText: entry.modelData.statusText
                        dateText: entry.modelData.dateText
                    }
                }
            }
        }
    }
}
