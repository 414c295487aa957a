import QtQuick
import QtQuick.Templates as T
import Velloran

// The connect page (tab 0 of the signed-in shell). All state lives in HomeDashboardState; the
// shell's callbacks are the signals below, onReconnect a function returning a thenable.
Item {
    id: root
    objectName: "home-dashboard"

    // What the shell passes.
    property var reconnect: null
    property bool nodePickerAvailable: true
    property string nodePickerHeroKey: "home-node-picker-source"
    property var announcement: null
    property var nodeName: null
    property var latencyMs: null
    property bool isConnected: false
    property bool isBusy: false
    property int connectionState: 0
    property string statusMessage: ""
    property var connectionWarning: null
    property var inviteCashbackRate: null
    property int noticeCheckDelay: 1000
    property int noticeRetryDelay: 3000
    // The shell's animation gate: false stops every clock of the page.
    property bool animationsRunning: true
    // Where the connect button is drawn when not in its place on the page: the shell keeps the
    // page in a still texture and draws the button's motion above it (null: in its place).
    property Item motionHost: null
    signal toggleConnection()
    signal showNodePicker()
    signal showInvite()
    signal refreshNotices()
    signal dismissAnnouncement()
    signal openPlans()

    readonly property alias state_: home
    readonly property bool reduceMotion: WebMotionPolicy.reduceMotion
    readonly property int pageMs: reduceMotion ? 0 : 220
    property bool nodeCardActive: false
    property bool nodeCardActiveOnOpen: false
    property bool inviteCardActive: false
    property bool inviteCardActiveOnOpen: false

    HomeDashboardState {
        id: home
        connectionState: root.connectionState
        isBusy: root.isBusy
        isConnected: root.isConnected
        statusMessage: root.statusMessage
        connectionWarning: root.connectionWarning
        nodeName: root.nodeName
        latencyMs: root.latencyMs
        inviteCashbackRate: root.inviteCashbackRate
        nodePickerAvailable: root.nodePickerAvailable
        noticeCheckDelay: root.noticeCheckDelay
        noticeRetryDelay: root.noticeRetryDelay
        windowWidth: root.Window.width > 0 ? root.Window.width : root.width
        availableWidth: list.width
        textScale: UiEnvironment.textScale
        reconnectHandler: root.reconnect
        onRefreshNoticesRequested: root.refreshNotices()
    }
    Component.onCompleted: home.start()

    // The connect button, in its place on the page or over it in the motion host.
    ItemPosition {
        id: placement
        item: root.motionHost ? actionPlace : null
        relativeTo: root.motionHost
    }
    ConnectionActionButton {
        id: actionButton
        parent: root.motionHost ? root.motionHost : actionPlace
        x: root.motionHost ? placement.x : 0
        y: root.motionHost ? placement.y : 0
        // Shown only while its place is (its tab, its page).
        visible: actionPlace.visible
        focusPlace: root.motionHost ? actionPlace : null
        connectionState: home.connectionState
        label: home.primaryLabel
        iconName: home.primaryIcon
        actionEnabled: home.primaryEnabled
        diameter: home.buttonDiameter
        stateColor: home.stateColor
        toneColor: home.toneColor
        clockRunning: root.animationsRunning
        onPressed: root.toggleConnection()
        // Over the host the page's scrolling is not its parent: the wheel still scrolls it.
        WheelHandler {
            enabled: root.motionHost !== null
            target: null
            onWheel: (event) => {
                const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 2
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY - step))
            }
        }
    }

    Flickable {
        id: flick
        objectName: "home-scroll"
        // Whole pixels keep the layered panels' text sharp.
        pixelAligned: true
        anchors.fill: parent
        contentHeight: frame.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        VelloranMainPageFrame {
            id: frame
            width: flick.width
            height: list.implicitHeight + 24 + 48
            Item {
                Column {
                    id: list
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 0

                    EmergencyBanner {
                        width: list.width
                        height: Math.ceil(implicitHeight)
                        announcement: root.announcement
                        dismissible: true
                        onDismissed: root.dismissAnnouncement()
                    }
                    Item { width: 1; height: 20; visible: root.announcement !== null && root.announcement !== undefined && root.announcement.enabled === true }

                    // Unread slot.
                    Item {
                        id: unreadSlot
                        width: list.width
                        clip: true
                        height: home.hasUnreadNotice ? unread.height + 20 : 0
                        opacity: home.hasUnreadNotice ? 1 : 0
                        Behavior on height { NumberAnimation { duration: root.pageMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
                        Behavior on opacity { NumberAnimation { duration: root.pageMs } }
                        Rectangle {
                            id: unread
                            objectName: "home-unread-notice-banner"
                            visible: home.hasUnreadNotice
                            width: list.width
                            height: 64
                            radius: 16
                            color: Theme.blend(Theme.withAlpha(Theme.tokens.accent, Theme.tokens.isDark ? 0.08 : 0.10), Theme.tokens.surface)
                            border.width: 1
                            border.color: Theme.withAlpha(Theme.tokens.accentStrong, Theme.tokens.isDark ? 0.36 : 0.28)
                            Accessible.role: Accessible.AlertMessage
                            Accessible.name: (L10n.texts.homeAnnouncement ?? (L10n.chinese ? "公告" : "Announcement")) + ": " + home.unreadTitle
                            Row {
                                x: 14
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 12
                                Rectangle {
                                    width: 36; height: 36; radius: 10
                                    color: Theme.tokens.iconSurface
                                    AppIcon { anchors.centerIn: parent; name: "megaphone"; size: 20; color: Theme.tokens.accentStrong }
                                }
                                Column {
                                    width: unread.width - 14 - 36 - 12 - 12 - view.width - 12 - dismiss.width - 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    AppText {
                                        objectName: "home-unread-notice-title"
                                        width: parent.width
                                        text: home.unreadTitle
                                        textStyle: Theme.data.titleSmall
                                        weight: Font.Bold
                                        wrapMode: Text.NoWrap
                                        elide: Text.ElideRight
                                    }
                                    AppText {
                                        objectName: "home-unread-notice-summary"
                                        width: parent.width
                                        text: home.unreadSummary
                                        textStyle: Theme.data.bodySmall
                                        color: Theme.tokens.textSecondary
                                        wrapMode: Text.NoWrap
                                        elide: Text.ElideRight
                                    }
                                }
                                AppButton {
                                    id: view
                                    objectName: "home-unread-notice-view"
                                    anchors.verticalCenter: parent.verticalCenter
                                    kind: "text"
                                    implicitHeight: 36
                                    topPadding: 6
                                    bottomPadding: 6
                                    text: L10n.chinese ? "查看" : "View"
                                    foregroundOverride: Theme.tokens.accentStrong
                                    enabled: !home.openingNotice
                                    onClicked: home.openUnreadNotice()
                                }
                                AppIconButton {
                                    id: dismiss
                                    objectName: "home-unread-notice-dismiss"
                                    anchors.verticalCenter: parent.verticalCenter
                                    iconName: "close"
                                    iconSize: 18
                                    iconColor: Theme.tokens.textSecondary
                                    toolTip: L10n.chinese ? "不再显示" : "Dismiss"
                                    onClicked: home.dismissUnreadNotice()
                                }
                            }
                        }
                    }

                    // Mode controls.
                    StillLayer {
                        width: list.width
                        height: modes.height
                        live: home.modeSwitching
                        Item {
                            id: modes
                            objectName: "home-mode-controls"
                            width: list.width
                            readonly property real boxWidth: Math.min(list.width, home.modeControlsMaxWidth)
                            height: modeGrid.height + (home.modeSwitching ? 14 : 0)
                            Grid {
                                id: modeGrid
                                objectName: home.modeControlsSideBySide ? "home-mode-controls-pair" : "home-mode-controls-surface"
                                x: (modes.width - width) / 2
                                columns: home.modeControlsSideBySide ? 2 : 1
                                columnSpacing: 12
                                rowSpacing: 8
                                readonly property real cell: home.modeControlsSideBySide ? (modes.boxWidth - 12) / 2 : modes.boxWidth
                                VelloranSurface {
                                    objectName: "home-routing-surface"
                                    width: modeGrid.cell
                                    height: 64
                                    padX: 12
                                    padY: 8
                                    radius: 16
                                    color: Theme.tokens.panelSurfaceStrong
                                    Item {
                                        width: modeGrid.cell - 24
                                        height: 48
                                        HelpTip {
                                            id: routingHelp
                                            objectName: "home-routing-help"
                                            anchors.verticalCenter: parent.verticalCenter
                                            anchors.verticalCenterOffset: -4
                                            helpText: L10n.chinese ? "智能分流仅让规则命中的流量经过代理；全局代理会让所有已被客户端接管的流量经过当前节点。不遵循系统代理的应用需要开启 TUN。"
                                                                   : "Smart routing proxies only matched traffic. Global proxy routes all traffic already captured by the app through the current node; apps that ignore the system proxy require TUN."
                                        }
                                        AppText {
                                            objectName: "home-routing-title"
                                            x: routingHelp.width + 6
                                            width: parent.width - x - segmented.width - 8
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: L10n.chinese ? "模式" : "Mode"
                                            textStyle: Theme.data.titleSmall
                                            wrapMode: Text.NoWrap
                                            elide: Text.ElideRight
                                        }
                                        AppSegmentedControl {
                                            id: segmented
                                            objectName: "home-routing-segmented-control"
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            model: [L10n.chinese ? "智能分流" : "Smart", L10n.chinese ? "全局代理" : "Global"]
                                            currentIndex: home.routingMode === "global" ? 1 : 0
                                            enabled_: !home.controlsLocked
                                            onActivated: (index) => { if (!home.controlsLocked) home.chooseRoutingMode(index === 1 ? "global" : "rule") }
                                        }
                                    }
                                }
                                VelloranSurface {
                                    objectName: "home-tun-control"
                                    width: modeGrid.cell
                                    height: 64
                                    padX: 12
                                    padY: 8
                                    radius: 16
                                    color: Theme.tokens.panelSurfaceStrong
                                    Item {
                                        width: modeGrid.cell - 24
                                        height: 48
                                        HelpTip {
                                            id: tunHelp
                                            objectName: "home-tun-help"
                                            anchors.verticalCenter: parent.verticalCenter
                                            anchors.verticalCenterOffset: -4
                                            helpText: L10n.chinese ? "TUN 会接管不遵循系统代理的应用流量。首次启用时，macOS 可能要求管理员权限。"
                                                                   : "TUN captures traffic from apps that ignore the system proxy. macOS may request administrator permission the first time."
                                        }
                                        AppText {
                                            objectName: "home-tun-title"
                                            x: tunHelp.width + 6
                                            width: parent.width - x - tunSwitch.width - 8
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: L10n.texts.homeTunMode ?? "TUN mode"
                                            textStyle: Theme.data.titleSmall
                                            wrapMode: Text.NoWrap
                                            elide: Text.ElideRight
                                        }
                                        AppSwitch {
                                            id: tunSwitch
                                            objectName: "home-tun-switch"
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            checked: home.tunEnabled
                                            enabled: !home.controlsLocked
                                            onToggled: {
                                                home.chooseTunMode(checked)
                                                checked = Qt.binding(() => home.tunEnabled)
                                            }
                                        }
                                    }
                                }
                            }
                            AppProgressBar {
                                visible: home.modeSwitching
                                x: modeGrid.x
                                y: modeGrid.height + 12
                                width: modeGrid.width
                                height: 2
                                indeterminate: true
                                Accessible.name: L10n.texts.homeStatusConnecting ?? "Connecting"
                            }
                        }
                    }
                    Item { width: 1; height: 12; visible: home.modeError !== "" }
                    VelloranFeedbackBanner {
                        visible: home.modeError !== ""
                        height: visible ? Math.ceil(implicitHeight) : 0
                        width: list.width
                        tone: VelloranFeedbackTone.Danger
                        message: home.modeError
                        dismissible: true
                        onDismissed: home.clearModeError()
                    }
                    Item { width: 1; height: 80 }

                    // Connection surface.
                    Column {
                        objectName: "home-connection-surface"
                        width: list.width
                        spacing: 20
                        // The button's place; the button itself is declared below.
                        Item {
                            id: actionPlace
                            objectName: "home-connection-action-place"
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: actionButton.width
                            height: actionButton.height
                            // The button's turn in the Tab order while it is drawn elsewhere.
                            activeFocusOnTab: root.motionHost !== null && actionButton.actionEnabled
                        }
                        Item {
                            objectName: "home-connection-status"
                            width: parent.width
                            // Whole pixels, so the layers below stay on the pixel grid.
                            height: Math.ceil(statusTitle.height)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: home.statusTitle + ". " + home.statusDetail
                            Row {
                                id: statusRow
                                anchors.horizontalCenter: parent.horizontalCenter
                                spacing: 10
                                Item {
                                    width: 8; height: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    SoftGlowPainter {
                                        anchors.centerIn: parent
                                        width: 40; height: 40
                                        color: Theme.withAlpha(home.statusColor, 0.24)
                                        coreRadius: 4
                                        blur: 8
                                    }
                                    Rectangle {
                                        objectName: "home-connection-status-indicator"
                                        anchors.fill: parent
                                        radius: 4
                                        color: home.statusColor
                                    }
                                }
                                AppText {
                                    id: statusTitle
                                    width: Math.min(implicitWidth, list.width - 40)
                                    text: home.statusTitle
                                    textStyle: Theme.data.headlineSmall
                                    weight: Font.Bold
                                    horizontalAlignment: Text.AlignHCenter
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 16; visible: home.showErrorBanner || home.showWarningBanner }
                    VelloranFeedbackBanner {
                        objectName: "home-connection-error"
                        visible: home.showErrorBanner
                        height: visible ? Math.ceil(implicitHeight) : 0
                        width: list.width
                        title: home.errorTitle
                        message: home.sanitizedStatusMessage
                        tone: home.noSubscription ? VelloranFeedbackTone.Warning : VelloranFeedbackTone.Danger
                        action: Component {
                            AppButton {
                                objectName: "home-connection-error-action"
                                kind: "text"
                                text: home.errorActionLabel
                                onClicked: home.noSubscription ? root.openPlans() : root.toggleConnection()
                            }
                        }
                    }
                    VelloranFeedbackBanner {
                        objectName: "home-connection-warning"
                        visible: home.showWarningBanner
                        height: visible ? Math.ceil(implicitHeight) : 0
                        width: list.width
                        message: home.warningMessage
                        tone: VelloranFeedbackTone.Warning
                        action: root.nodePickerAvailable ? selectNodeAction : null
                        Component {
                            id: selectNodeAction
                            AppButton {
                                kind: "text"
                                text: L10n.texts.homeSelectNode ?? "Select node"
                                onClicked: root.showNodePicker()
                            }
                        }
                    }
                    Item { width: 1; height: 80 }

                    // Feature cards.
                    StillLayer {
                        width: list.width
                        height: cards.height
                        Grid {
                            id: cards
                            objectName: home.featureCardsSideBySide ? "home-feature-card-row" : "home-feature-card-column"
                            width: list.width
                            columns: home.featureCardsSideBySide ? 2 : 1
                            spacing: 20
                            readonly property real cell: home.featureCardsSideBySide ? (list.width - 20) / 2 : list.width
                            readonly property real fixed: home.featureCardsSideBySide ? 148 : -1

                            ConnectionFeatureCard {
                                id: nodeCard
                                objectName: "home-node-picker-action"
                                keyPrefix: "home-node-card"
                                heroTag: "home-node-picker-transition"
                                width: cards.cell
                                height: implicitHeight
                                cardHeight: cards.fixed
                                cardEnabled: !home.controlsLocked
                                tappable: root.nodePickerAvailable
                                opacity: home.controlsLocked ? 0.58 : 1
                                semanticLabel: home.nodeCardSpokenLabel
                                watermarkIcon: "server"
                                onActivityChanged: (active) => root.nodeCardActive = active
                                onActivated: (active) => root.nodeCardActiveOnOpen = active
                                onTapped: root.showNodePicker()
                                Item {
                                    objectName: root.nodePickerHeroKey
                                    anchors.fill: parent
                                    ConnectionFeatureCardContent {
                                        id: nodeContent
                                        title: home.nodeCardTitle
                                        badge: home.nodeCardBadge
                                        badgeIcon: home.nodeCardBadgeBolt ? "bolt" : ""
                                        description: home.nodeCardDescription
                                        emphasizeDescription: home.nodeCardEmphasized
                                        fixedHeight: cards.fixed > 0
                                        footerValue: home.nodeCardFooterValue
                                        footerIcon: home.nodeCardFooterValue !== "" ? "bolt" : ""
                                        titleKey: "home-node-card-title"
                                        badgeKey: "home-node-card-badge"
                                        descriptionKey: "home-node-card-description"
                                        // Only real changes animate.
                                        property string contentKey: home.nodeCardContentKey
                                        onContentKeyChanged: if (!root.reduceMotion) swap.restart()
                                        ParallelAnimation {
                                            id: swap
                                            NumberAnimation { target: nodeContent; property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve }
                                            NumberAnimation { target: nodeContent; property: "x"; from: 0.015 * nodeContent.width; to: 0; duration: 220; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve }
                                        }
                                    }
                                }
                            }
                            ConnectionFeatureCard {
                                objectName: "home-invite-action"
                                keyPrefix: "home-invite-card"
                                heroTag: "home-invite-transition"
                                width: cards.cell
                                height: implicitHeight
                                cardHeight: cards.fixed
                                semanticLabel: home.inviteSpokenLabel
                                watermarkIcon: "giftCard"
                                onActivityChanged: (active) => root.inviteCardActive = active
                                onActivated: (active) => root.inviteCardActiveOnOpen = active
                                onTapped: root.showInvite()
                                ConnectionFeatureCardContent {
                                    title: L10n.chinese ? "邀请好友" : "Invite friends"
                                    badge: home.inviteBadge
                                    description: L10n.texts.homeInviteDescription ?? "Share invite code for rewards"
                                    fixedHeight: cards.fixed > 0
                                    footerLabel: L10n.texts.homeInviteManagement ?? "Invite management"
                                    badgeKey: "home-invite-card-badge"
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 12 }
                    StillLayer {
                        width: list.width
                        height: telegram.height
                        TelegramCommunityEntry { id: telegram; width: list.width }
                    }
                    Item { width: 1; height: 12 }
                }
            }
        }
    }
}
