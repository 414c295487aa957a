import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// One invite code: the code (a tap copies it), its status and date, and its actions: "Copy
// link" for an active code and the menu. The actions go under the code when they do not fit
// beside it.
Item {
    id: row
    objectName: "native-invite-code-card-" + codeId + "-" + code
    property InviteScreenState page: null
    property string codeId: ""
    property string code: ""
    property bool active: true
    property string link: ""
    property string statusText: ""
    property string dateText: ""

    readonly property var tokens: Theme.tokens
    readonly property string copyLinkLabel: L10n.chinese ? "复制链接" : "Copy link"
    readonly property bool stacked: InviteStyle.codeRowStacked(width - 32, code, active, copyLinkLabel,
                                                               UiEnvironment.textScale)

    implicitHeight: stacked ? 12 + texts.height + 8 + actions.height + 12
                            : Math.max(56, 24 + Math.max(texts.height, actions.height))

    Column {
        id: texts
        x: 16
        y: row.stacked ? 12 : (row.height - height) / 2
        width: row.stacked ? row.width - 32 : row.width - 32 - 12 - actions.width
        spacing: 4

        T.AbstractButton {
            id: tap
            objectName: "native-invite-code-tap-" + row.code
            width: Math.min(parent.width, codeText.implicitWidth + 8)
            height: codeText.implicitHeight + 4
            x: -4
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: L10n.chinese ? "点击复制邀请码" : "Tap to copy invite code"
            onClicked: row.page.copyText(row.code)
            background: Rectangle {
                radius: 10
                color: Theme.data.stateOverlay(tap.down, tap.hovered, tap.visualFocus)
            }
            contentItem: Item {
                Text {
                    id: codeText
                    objectName: "native-invite-code-value-" + row.code
                    x: 4
                    y: 2
                    width: tap.width - 8
                    text: row.code
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: {
                        var f = InviteStyle.codeFont(UiEnvironment.textScale)
                        f.strikeout = !row.active
                        return f
                    }
                    color: row.active ? row.tokens.textPrimary : row.tokens.textSecondary
                }
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }

        Row {
            id: meta
            objectName: "native-invite-code-meta-" + row.code
            width: parent.width
            spacing: 0
            readonly property color statusColor: row.active ? row.tokens.success : row.tokens.textSecondary
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: row.active ? row.tokens.success : row.tokens.disabledText
            }
            Item { width: 6; height: 1 }
            AppText {
                id: statusLabel
                text: row.statusText
                textStyle: Theme.data.bodySmall
                weight: 600
                color: meta.statusColor
                wrapMode: Text.NoWrap
            }
            AppText {
                width: Math.max(0, meta.width - 12 - statusLabel.width)
                text: " · " + row.dateText
                textStyle: Theme.data.bodySmall
                color: row.tokens.textSecondary
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
        }
    }

    Row {
        id: actions
        objectName: "native-invite-actions-" + row.code
        x: row.width - 16 - width
        y: row.stacked ? texts.y + texts.height + 8 : (row.height - height) / 2
        spacing: 8

        InvitePillButton {
            objectName: "native-invite-copy-link-" + row.code
            visible: row.active
            anchors.verticalCenter: parent.verticalCenter
            kind: "filled"
            text: row.copyLinkLabel
            minimumHeight: 40
            horizontalInset: 16
            enabled: row.link !== ""
            onClicked: row.page.copyText(row.link)
        }

        T.Button {
            id: more
            objectName: "native-invite-more-" + row.code
            width: 40
            height: 40
            hoverEnabled: true
            Accessible.name: toolTipText
            readonly property string toolTipText: L10n.chinese ? "更多" : "More"
            onClicked: menu.open()
            background: Rectangle {
                radius: 20
                color: Theme.data.stateOverlay(more.down, more.hovered, more.visualFocus)
                border.width: 1
                border.color: row.tokens.border
            }
            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    name: "moreHoriz"
                    size: 20
                    color: row.tokens.textSecondary
                }
            }
            AppToolTip {
                text: more.toolTipText
                visible: more.hovered && !menu.visible
            }

            T.Popup {
                id: menu
                objectName: "native-invite-menu-" + row.code
                y: more.height + 4
                x: more.width - width
                padding: 0
                topPadding: 6
                bottomPadding: 6
                modal: false
                focus: true
                closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
                implicitWidth: Math.max(200, entries.implicitWidth)
                implicitHeight: entries.implicitHeight + topPadding + bottomPadding

                readonly property var items: [
                    { value: "copy-link", label: L10n.chinese ? "复制链接" : "Copy link", icon: "link",
                      shown: !row.active, enabled: row.link !== "" },
                    { value: "copy-code", label: L10n.chinese ? "复制邀请码" : "Copy invite code", icon: "tag",
                      shown: true, enabled: true },
                    { value: "share-link", label: L10n.chinese ? "分享链接" : "Share link", icon: "share",
                      shown: true, enabled: row.link !== "" }
                ]
                function choose(value) {
                    menu.close()
                    if (value === "copy-link") row.page.copyText(row.link)
                    else if (value === "copy-code") row.page.copyText(row.code)
                    else if (value === "share-link") row.page.shareLink(row.link)
                }

                background: Item {
                    DropShadow {
                        anchors.fill: menuFrame
                        source: menuFrame
                        verticalOffset: 3
                        radius: 12
                        samples: 25
                        transparentBorder: true
                        cached: true
                        color: Theme.withAlpha(row.tokens.shadow, row.tokens.isDark ? 0.5 : 0.22)
                    }
                    Rectangle {
                        id: menuFrame
                        anchors.fill: parent
                        radius: 12
                        color: row.tokens.surface
                        border.width: 1
                        border.color: row.tokens.border
                    }
                }
                contentItem: Column {
                    id: entries
                    Repeater {
                        model: menu.items
                        delegate: T.ItemDelegate {
                            id: entry
                            required property var modelData
                            objectName: "native-invite-" + modelData.value + "-" + row.code
                            visible: modelData.shown
                            enabled: modelData.enabled
                            width: menu.width
                            height: visible ? 48 : 0
                            hoverEnabled: true
                            leftPadding: 16
                            rightPadding: 16
                            implicitWidth: entryRow.implicitWidth + leftPadding + rightPadding
                            text: modelData.label
                            Accessible.name: modelData.label
                            onClicked: menu.choose(modelData.value)
                            background: Rectangle {
                                color: Theme.data.stateOverlay(entry.down, entry.hovered, entry.visualFocus)
                            }
                            contentItem: Item {
                                implicitWidth: entryRow.implicitWidth
                                Row {
                                    id: entryRow
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 12
                                    opacity: entry.enabled ? 1 : 0.45
                                    AppIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: entry.modelData.icon
                                        size: 20
                                        color: row.tokens.textSecondary
                                    }
                                    AppText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: entry.modelData.label
                                        textStyle: Theme.data.bodyMedium
                                        color: row.tokens.textPrimary
                                        wrapMode: Text.NoWrap
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
