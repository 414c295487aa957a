import QtQuick
import QtQuick.Templates as T
import Velloran

// The Profile tab (tab 3 of the signed-in shell). All state lives in AccountScreenState; the
// shell's callbacks are the signals below and markAnnouncementsSeen, a function returning a
// thenable.
Item {
    id: root
    objectName: "account-screen"

    // What the shell passes.
    property string connectionStatusText: ""
    property string connectionStatusName: "disconnected"
    property var markAnnouncementsSeen: null
    // The shell's after-payment handler (a function returning a thenable), for the orders page.
    property var paidHandler: null
    property bool hasUnreadNotices: false
    property int refreshCounter: 0
    property bool isActive: true
    // The shell's animation gate: false while the tab is hidden.
    property bool animationsRunning: true
    signal logout()
    signal refreshNotices()

    readonly property alias state_: page
    readonly property real contentWidth: list.width

    AccountScreenState {
        id: page
        objectName: "account-screen-state"
        connectionStatusText: root.connectionStatusText
        connectionStatusName: root.connectionStatusName
        markAnnouncementsSeenHandler: root.markAnnouncementsSeen
        // A read in the pushed centre updates the dots while it still shows.
        noticeReadHandler: () => root.refreshNotices()
        paidHandler: root.paidHandler
        alertContext: root
        onLoggedOut: root.logout()
        onRefreshNoticesRequested: root.refreshNotices()
    }

    // isActive and refreshCounter change in separate binding updates; the page takes them in one.
    function applyParameters() { page.update(root.isActive, root.refreshCounter) }
    onIsActiveChanged: Qt.callLater(applyParameters)
    onRefreshCounterChanged: Qt.callLater(applyParameters)
    Component.onCompleted: page.start(isActive, refreshCounter)

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.canvas
    }

    Flickable {
        id: flick
        objectName: "account-scroll"
        anchors.fill: parent
        pixelAligned: true
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentHeight: list.y + list.height + 32

        Column {
            id: list
            readonly property real frameWidth: PageStyle.mainPageFrameWidth(flick.width)
            x: (flick.width - frameWidth) / 2 + 24
            y: PageStyle.mainPageTopInset(12)
            width: frameWidth - 48
            spacing: 20

            VelloranPageHeader {
                id: header
                objectName: "account-header"
                width: list.width
                title: L10n.texts.navProfile ?? "Profile"
                subtitle: L10n.chinese ? "管理账户资料、订阅状态和支持入口。" : "Manage your account, subscription, and support options."
                trailing: Component {
                    AccountLogoutHeaderAction {
                        label: L10n.texts.accountLogout ?? "Logout"
                        iconOnly: AccountRules.logoutIconOnly(header.width)
                        onClicked: page.logout()
                    }
                }
            }

            // Links: present in every state of the page.
            VelloranSurface {
                objectName: "account-links-card"
                width: list.width
                padX: 0
                padY: 0
                Column {
                    width: list.width
                    AccountLinkRow {
                        objectName: "account-link-orders"
                        width: parent.width
                        iconName: "receipt"
                        label: L10n.texts.order ?? "Order"
                        onClicked: page.openOrders()
                    }
                    AppDivider { x: 56; width: parent.width - 56 }
                    AccountLinkRow {
                        objectName: "account-link-help"
                        width: parent.width
                        iconName: "help"
                        label: L10n.texts.help ?? "Help"
                        onClicked: page.openHelp()
                    }
                    AppDivider { x: 56; width: parent.width - 56 }
                    AccountLinkRow {
                        objectName: "account-link-notices"
                        width: parent.width
                        iconName: "megaphone"
                        label: L10n.texts.navAnnouncement ?? "Announcements"
                        showDot: root.hasUnreadNotices
                        dotKey: "account-notice-entry-dot"
                        onClicked: page.openNotices()
                    }
                }
            }

            // Made only while shown: its spinner would go on turning when hidden.
            Loader {
                active: page.view === AccountScreenState.Loading
                visible: active
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: VelloranLoader {
                    objectName: "account-loading"
                    size: 40
                    label: L10n.texts.loading ?? "Loading..."
                }
            }

            VelloranEmptyState {
                objectName: "account-error"
                visible: page.view === AccountScreenState.Error
                width: list.width
                icon: page.errorIsAuth ? "lock" : "cloudOff"
                title: page.errorIsAuth ? (L10n.texts.accountReLogin ?? "Please re-login")
                                        : (L10n.texts.accountNetworkError ?? "Network error")
                message: page.errorMessage
                action: Component {
                    Flow {
                        width: Math.min(list.width - 48, retryButton.implicitWidth + 12 + (reLoginButton.visible ? reLoginButton.implicitWidth : 0))
                        spacing: 12
                        AppButton {
                            id: retryButton
                            objectName: "account-retry"
                            kind: "outlined"
                            iconName: "refresh"
                            text: L10n.texts.retry ?? "Retry"
                            onClicked: page.retry()
                        }
                        AppButton {
                            id: reLoginButton
                            objectName: "account-relogin"
                            visible: page.errorIsAuth
                            iconName: "login"
                            text: L10n.texts.accountReLogin ?? "Please re-login"
                            onClicked: page.reLogin()
                        }
                    }
                }
            }

            Loader {
                id: content
                objectName: "account-content"
                active: page.view === AccountScreenState.Content
                visible: active
                width: list.width
                sourceComponent: contentComponent
            }
        }
    }

    Component {
        id: contentComponent
        Column {
            id: contentColumn
            width: list.width
            spacing: 20

            AccountConnectionStatusSummary {
                width: parent.width
                statusName: root.connectionStatusName
                title: L10n.chinese ? "连接状态" : "Connection Status"
                detail: page.connectionDetail
            }

            Column {
                width: parent.width
                spacing: 12
                VelloranSectionHeader {
                    objectName: "account-subscription-section"
                    width: parent.width
                    title: L10n.texts.accountSubscription ?? "Subscription"
                    subtitle: L10n.chinese ? "查看当前套餐、到期时间和流量使用情况。" : "Review your plan, expiry, and traffic usage."
                }
                AccountSubscriptionSummaryCard {
                    width: parent.width
                    planName: page.planName
                    visualKind: page.visualKind
                    expiredAt: page.expiredAt
                    resetDays: page.resetDays
                    usedBytes: page.usedBytes
                    totalBytes: page.totalBytes
                    trafficValue: page.trafficValue
                    replayToken: page.replayToken
                    animationsRunning: root.animationsRunning
                }
                // Auto-renew, set off by a line; only for an eligible wallet that offers it.
                Item {
                    objectName: "account-auto-renew-row"
                    visible: page.autoRenewVisible
                    width: parent.width
                    height: visible ? Math.max(autoRenewSwitch.height, autoRenewFlow.implicitHeight) + 16 : 0
                    Rectangle { width: parent.width; height: 1; color: Theme.tokens.border }
                    // The text and its "Top up" share one line when they fit.
                    Flow {
                        id: autoRenewFlow
                        x: 4
                        width: parent.width - autoRenewSwitch.width - 16
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: 4
                        AppText {
                            id: autoRenewText
                            objectName: "account-auto-renew-text"
                            width: Math.min(implicitWidth, autoRenewFlow.width)
                            height: Math.max(implicitHeight, autoRenewTopUp.visible ? autoRenewTopUp.height : 0)
                            verticalAlignment: Text.AlignVCenter
                            text: page.autoRenewText
                            textStyle: Theme.data.bodySmall
                            color: Theme.tokens.textSecondary
                        }
                        AppButton {
                            id: autoRenewTopUp
                            objectName: "account-auto-renew-top-up"
                            visible: page.autoRenewTopUp
                            kind: "text"
                            leftPadding: 4
                            rightPadding: 4
                            topPadding: 2
                            bottomPadding: 2
                            foregroundOverride: Theme.tokens.accentStrong
                            text: L10n.chinese ? "充值" : "Top up"
                            onClicked: page.openAutoRenewTopUp()
                        }
                    }
                    AppSwitch {
                        id: autoRenewSwitch
                        objectName: "account-auto-renew-switch"
                        x: parent.width - width
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: 4
                        checked: page.autoRenewChecked
                        Accessible.name: L10n.texts.accountAutoRenew ?? "Auto-renew"
                        // A click breaks the binding: show the state's value again, whatever it
                        // decides (a click while busy snaps back).
                        onToggled: {
                            const wanted = checked
                            checked = Qt.binding(() => page.autoRenewChecked)
                            page.toggleAutoRenew(wanted)
                        }
                    }
                }
            }

            Grid {
                id: sections
                readonly property bool sideBySide: AccountRules.sectionsSideBySide(contentColumn.width)
                readonly property real cell: sideBySide ? (contentColumn.width - columnSpacing) / 2 : contentColumn.width
                objectName: sideBySide ? "account-sections-side-by-side" : "account-sections-stacked"
                columns: sideBySide ? 2 : 1
                columnSpacing: 20
                rowSpacing: 20
                width: contentColumn.width

                // Basic info: e-mail and balance.
                Column {
                    objectName: "account-basic-info"
                    width: sections.cell
                    spacing: 12
                    VelloranSectionHeader {
                        width: parent.width
                        title: L10n.texts.accountBasicInfo ?? "Basic Info"
                        subtitle: L10n.chinese ? "账户身份和余额信息。" : "Identity and balance details."
                    }
                    VelloranSurface {
                        width: parent.width
                        padX: 0
                        padY: 0
                        Column {
                            width: sections.cell
                            Item {
                                objectName: "account-email-row"
                                width: parent.width
                                height: 56
                                AppIcon { id: mailIcon; x: 20; anchors.verticalCenter: parent.verticalCenter; name: "mail"; size: 20; color: Theme.tokens.accentStrong }
                                AppText {
                                    id: emailLabel
                                    x: mailIcon.x + mailIcon.width + 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L10n.texts.accountEmail ?? "Email"
                                    textStyle: Theme.data.bodyMedium
                                    color: Theme.tokens.textSecondary
                                    lineHeight: 1
                                    wrapMode: Text.NoWrap
                                }
                                AppText {
                                    objectName: "account-email"
                                    x: emailLabel.x + emailLabel.width + 12
                                    width: parent.width - x - 20
                                    anchors.verticalCenter: parent.verticalCenter
                                    horizontalAlignment: Text.AlignRight
                                    text: page.email
                                    textStyle: Theme.data.bodyMedium
                                    color: Theme.tokens.textPrimary
                                    lineHeight: 1
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                }
                            }
                            AppDivider { x: 56; width: parent.width - 56 }
                            Item {
                                objectName: "account-balance-row"
                                width: parent.width
                                height: 56
                                AppIcon { id: walletIcon; x: 20; anchors.verticalCenter: parent.verticalCenter; name: "wallet"; size: 20; color: Theme.tokens.accentStrong }
                                AppText {
                                    id: balanceLabel
                                    x: walletIcon.x + walletIcon.width + 16
                                    width: balanceAmount.x - x - 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L10n.texts.accountBalance ?? "Balance"
                                    textStyle: Theme.data.bodyMedium
                                    color: Theme.tokens.textPrimary
                                    lineHeight: 1
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                }
                                AppText {
                                    id: balanceAmount
                                    objectName: "account-balance-amount"
                                    x: rechargeButton.x - width - 12
                                    width: Math.min(implicitWidth, 140)
                                    anchors.verticalCenter: parent.verticalCenter
                                    horizontalAlignment: Text.AlignRight
                                    text: page.balanceText
                                    textStyle: Theme.data.titleMedium
                                    weight: Font.Bold
                                    color: Theme.tokens.textPrimary
                                    lineHeight: 1
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                }
                                AppButton {
                                    id: rechargeButton
                                    objectName: "account-wallet-recharge"
                                    x: parent.width - width - 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    kind: "filled"
                                    topPadding: 7
                                    bottomPadding: 7
                                    leftPadding: 14
                                    rightPadding: 14
                                    cornerRadius: height / 2
                                    // Below 360 the text alone.
                                    iconName: AccountRules.rechargeShowsIcon(parent.width) ? "add" : ""
                                    text: L10n.chinese ? "充值" : "Top up"
                                    onClicked: page.openDeposit(0)
                                }
                            }
                        }
                    }
                }

                // Support & info: community, support chat, legal pages, about, updates.
                Column {
                    objectName: "account-support-info"
                    width: sections.cell
                    spacing: 12
                    VelloranSectionHeader {
                        width: parent.width
                        title: L10n.texts.accountSupportAndInfo ?? "Support & info"
                        subtitle: L10n.chinese ? "客服、条款、隐私和产品信息。" : "Support, legal, privacy, and product details."
                    }
                    VelloranSurface {
                        width: parent.width
                        padX: 0
                        padY: 0
                        Column {
                            width: sections.cell
                            Item {
                                id: telegramRow
                                objectName: "account-telegram-row"
                                width: parent.width
                                height: 60
                                readonly property string label: L10n.texts.accountCommunity ?? "Telegram community"
                                Accessible.role: Accessible.Grouping
                                Accessible.name: label
                                AppIcon { id: sendIcon; x: 20; anchors.verticalCenter: parent.verticalCenter; name: "send"; size: 20; color: Theme.tokens.accentStrong }
                                AppText {
                                    x: sendIcon.x + sendIcon.width + 16
                                    width: Math.max(0, telegramButtons.x - x - 8)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: telegramRow.label
                                    textStyle: Theme.data.bodyMedium
                                    weight: Font.DemiBold
                                    color: Theme.tokens.textPrimary
                                    lineHeight: 1
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                    Accessible.ignored: true
                                }
                                // Shrinks as a whole when the row is short of room.
                                Row {
                                    id: telegramButtons
                                    readonly property real room: telegramRow.width - 56 - 60 - 16
                                    spacing: 8
                                    scale: Math.min(1, room / implicitWidth)
                                    transformOrigin: Item.Right
                                    x: telegramRow.width - 16 - implicitWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    CommunityButton {
                                        objectName: "account-telegram-channel"
                                        iconName: "megaphone"
                                        text: L10n.texts.accountNoticeChannel ?? "Notice channel"
                                        onClicked: TelegramCommunity.open(TelegramCommunity.noticeChannel)
                                    }
                                    CommunityButton {
                                        objectName: "account-telegram-group"
                                        iconName: "forum"
                                        text: L10n.texts.accountCommunityGroup ?? "Community group"
                                        onClicked: TelegramCommunity.open(TelegramCommunity.communityGroup)
                                    }
                                }
                            }
                            AppDivider { x: 56; width: parent.width - 56 }
                            AccountLinkRow {
                                objectName: "account-link-support"
                                width: parent.width
                                iconName: "support"
                                label: L10n.texts.accountCustomerService ?? "Customer Service"
                                onClicked: page.openSupport()
                            }
                            AppDivider { x: 56; width: parent.width - 56 }
                            AccountLinkRow {
                                objectName: "account-link-terms"
                                width: parent.width
                                iconName: "description"
                                label: L10n.texts.accountTermsOfService ?? "Terms of Service"
                                onClicked: page.openTerms()
                            }
                            AppDivider { x: 56; width: parent.width - 56 }
                            AccountLinkRow {
                                objectName: "account-link-privacy"
                                width: parent.width
                                iconName: "privacy"
                                label: L10n.texts.accountPrivacyPolicy ?? "Privacy Policy"
                                onClicked: page.openPrivacy()
                            }
                            AppDivider { x: 56; width: parent.width - 56 }
                            AccountLinkRow {
                                objectName: "account-link-about"
                                width: parent.width
                                iconName: "info"
                                label: L10n.texts.accountAbout ?? "About Velloran"
                                onClicked: page.showAbout()
                            }
                            AppDivider { x: 56; width: parent.width - 56 }
                            AppUpdateTile { width: parent.width }
                        }
                    }
                }
            }

            AppVersionText {
                objectName: "account-version"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Velloran"
                uppercase: false
                textStyle: Theme.data.bodySmall
                color: Theme.tokens.textSecondary
            }
        }
    }

    component CommunityButton: T.Button {
        id: pill
        property string iconName: ""
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        leftPadding: 12
        rightPadding: 14
        topPadding: 0
        bottomPadding: 0
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 36
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Row {
            spacing: 6
            AppIcon { anchors.verticalCenter: parent.verticalCenter; name: pill.iconName; size: 16; color: Theme.tokens.accentStrong }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: pill.text
                textStyle: Theme.data.labelMedium
                color: Theme.tokens.textPrimary
                wrapMode: Text.NoWrap
            }
        }
        background: Rectangle {
            radius: height / 2
            color: Theme.withAlpha(Theme.tokens.accent, Theme.tokens.isDark ? 0.18 : 0.16)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.data.stateOverlay(pill.down, pill.hovered, pill.visualFocus)
            }
        }
    }
}
