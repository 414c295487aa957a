import QtQuick
import QtQuick.Window
import Velloran

// The referral page: the full page (the shell's Invite tab) or the dialog-sized panel (the home
// invite overlay). Everything it knows lives in InviteScreenState.
Item {
    id: root
    objectName: dialogMode ? "native-invite-panel" : "native-invite-page"
    property bool dialogMode: false
    property bool embedded: false
    // The dialog panel's close button and Escape (the overlay's close).
    property var closeHandler: null
    readonly property alias state_: inviteState

    readonly property var tokens: Theme.tokens
    readonly property string title: L10n.texts.homeInviteManagement ?? "Invite Management"
    readonly property string transferLabel: L10n.texts.inviteTransferToBalance ?? (L10n.chinese ? "划转到余额" : "Transfer to balance")
    readonly property string pageSubtitle: L10n.chinese ? "查看邀请收益、分享邀请码并追踪佣金记录。"
                                                        : "Review earnings, share invite codes, and track commission."
    readonly property string withdrawLabel: L10n.texts.inviteWithdrawCommission ?? (L10n.chinese ? "提现佣金" : "Withdraw commission")

    implicitWidth: dialogMode ? panel.width : 0
    implicitHeight: dialogMode ? panel.height : 0
    focus: true

    InviteScreenState {
        id: inviteState
        dialogMode: root.dialogMode
        embedded: root.embedded
    }
    Component.onCompleted: inviteState.start()

    // ---- page mode ----
    Loader {
        anchors.fill: parent
        active: !root.dialogMode
        sourceComponent: Rectangle {
            color: root.tokens.canvas

            // Pulled down and let go, it reloads; its spinner stays until the reload ends.
            PullToRefresh {
                id: scroll
                objectName: "native-invite-scroll"
                anchors.fill: parent
                contentHeight: pageColumn.height + pageColumn.y + 120
                refreshing: inviteState.refreshing
                onRefreshRequested: inviteState.retry()

                Column {
                    id: pageColumn
                    objectName: "native-invite-page-column"
                    width: Math.min(1040, scroll.width) - 48
                    x: (scroll.width - Math.min(1040, scroll.width)) / 2 + 24
                    y: root.embedded ? 12 : 48
                    spacing: 0

                    Item {
                        id: header
                        objectName: "native-invite-page-header"
                        width: pageColumn.width
                        readonly property bool hasBack: !root.embedded && Navigator.canPop
                        readonly property var layout: InviteStyle.header(width, root.embedded, hasBack, root.title,
                                                                         root.transferLabel,
                                                                         inviteState.withdrawShown ? root.withdrawLabel : "",
                                                                         UiEnvironment.textScale)
                        readonly property bool singleRow: layout.singleRow
                        readonly property bool fits: layout.fits
                        readonly property bool compact: layout.compact
                        height: singleRow ? single.height : shared.height + (fits ? 0 : 16 + below.height)

                        // Compact and fitting: title and actions on one row, the subtitle under it.
                        Column {
                            id: single
                            visible: header.singleRow
                            width: header.width
                            spacing: 8
                            Item {
                                width: parent.width
                                height: Math.max(titleText.height, singleActions.height)
                                Loader {
                                    id: singleBack
                                    active: header.singleRow && header.hasBack
                                    anchors.verticalCenter: parent.verticalCenter
                                    sourceComponent: backButton
                                }
                                AppText {
                                    id: titleText
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: singleBack.active ? singleBack.width + 16 : 0
                                    width: singleActions.x - 12 - x
                                    text: root.title
                                    textStyle: Theme.data.headlineSmall
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                }
                                Loader {
                                    id: singleActions
                                    anchors.verticalCenter: parent.verticalCenter
                                    x: parent.width - width
                                    active: header.singleRow
                                    sourceComponent: actionsAndClose
                                }
                            }
                            AppText {
                                width: parent.width
                                text: root.pageSubtitle
                                textStyle: Theme.data.bodyMedium
                                color: root.tokens.textSecondary
                            }
                        }

                        // Otherwise the shared header: the actions in it when they fit, else below it.
                        VelloranPageHeader {
                            id: shared
                            visible: !header.singleRow
                            width: header.width
                            title: root.title
                            subtitle: root.pageSubtitle
                            leading: !header.singleRow && header.hasBack ? backButton : null
                            trailing: header.singleRow ? null
                                    : header.fits ? actionsAndClose : (root.embedded ? null : windowClose)
                        }
                        Loader {
                            id: below
                            active: !header.singleRow && !header.fits
                            y: shared.height + 16
                            width: header.width
                            height: item ? item.height * item.scale : 0
                            sourceComponent: InviteFundActions {
                                page: inviteState
                                compact: header.compact
                                transformOrigin: Item.TopRight
                                x: below.width - width
                                scale: Math.min(1, below.width / Math.max(1, implicitWidth))
                            }
                        }
                    }

                    Item { width: 1; height: 32 }

                    InviteContent {
                        width: pageColumn.width
                        height: implicitHeight
                        page: inviteState
                    }
                }
            }

            Component {
                id: backButton
                AppIconButton {
                    objectName: "native-invite-back"
                    iconName: "arrowBack"
                    toolTip: L10n.chinese ? "返回" : "Back"
                    onClicked: if (Navigator.canPop) Navigator.pop()
                }
            }
            Component {
                id: windowClose
                DesktopWindowCloseButton { tone: DesktopWindowControlTone.Dark }
            }
            // The fund actions, and the window's close button unless embedded: compact on the single
            // row, wide in the shared header (where they fit only when not compact).
            Component {
                id: actionsAndClose
                Row {
                    spacing: 8
                    InviteFundActions {
                        anchors.verticalCenter: parent.verticalCenter
                        page: inviteState
                        compact: header.singleRow
                    }
                    Loader {
                        active: !root.embedded
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: windowClose
                    }
                }
            }
        }
    }

    // ---- dialog mode ----
    Loader {
        id: panel
        active: root.dialogMode
        focus: true
        sourceComponent: VelloranDialogShell {
            objectName: "native-invite-dialog"
            title: L10n.texts.inviteDialogTitle ?? "Invite friends to earn"
            subtitle: L10n.chinese ? "分享邀请码，邀请进度与返佣会在这里更新。" : "Share an invite code and track progress and commission."
            icon: "giftCard"
            maxWidth: 740
            showClose: true
            closeHandler: root.closeHandler
            padding: 24
            scrollable: true
            height: InviteStyle.dialogHeight(screenHeight)
            headerActions: [
                InviteFundActions {
                    page: inviteState
                    compact: root.Window.width < 600
                }
            ]
            Accessible.role: Accessible.Dialog
            Accessible.name: title

            InviteContent {
                width: parent.width
                height: implicitHeight
                page: inviteState
            }
        }
    }
}
