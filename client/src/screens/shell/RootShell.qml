import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The signed-in shell: sidebar, window strip, five page slots built on first visit, and the
// node-picker and invite overlays over the page area.
Item {
    id: root
    objectName: "root-shell"
    required property RootShellState shell
    // Logout or re-login on the Profile page cleared the session.
    signal logout()
    // The built Home page: the source and destination of the overlay routes' shared elements.
    property Item homeDashboard: null
    // While the Home page shows, the window is redrawn for every frame of the connect button's
    // idle motion: everything else (sidebar, background, the page) is then one opaque texture,
    // drawn again only when something in it changes, and the button moves above it. The
    // software renderer draws no custom materials: it draws the shell directly.
    readonly property bool stillLayer: root.shell.selectedTab === 0 && root.stillLayerAllowed
        && GraphicsInfo.api !== GraphicsInfo.Software
    property bool stillLayerAllowed: true

    readonly property var pageTitles: [
        L10n.texts.navHome ?? "Home",
        L10n.texts.navPlan ?? "Plans",
        L10n.texts.navInvite ?? "Invite",
        L10n.texts.navProfile ?? "Profile",
        L10n.texts.navAnnouncement ?? "Announcement"
    ]

    Component {
        id: homePage
        HomeDashboard {
            id: home
            animationsRunning: parent ? parent.animationsRunning : false
            motionHost: root.stillLayer ? motionLayer : null
            nodePickerAvailable: root.shell.canShowNodePicker
            nodePickerHeroKey: "home-node-picker-source"
            announcement: root.shell.announcement.enabled === true ? root.shell.announcement : null
            nodeName: root.shell.nodeName
            latencyMs: root.shell.latencyMs
            isConnected: root.shell.isConnected
            isBusy: root.shell.homeBusy
            connectionState: root.shell.status
            statusMessage: root.shell.statusMessage
            connectionWarning: root.shell.connectionWarning
            inviteCashbackRate: root.shell.inviteCashbackRate
            noticeCheckDelay: 1000
            noticeRetryDelay: 3000
            reconnect: () => new Promise(resolve => root.shell.reconnectThen(resolve))
            onToggleConnection: root.shell.requestToggle()
            onShowNodePicker: root.shell.requestNodePicker()
            onShowInvite: root.shell.requestInvite()
            onRefreshNotices: root.shell.requestNoticeRefresh()
            onDismissAnnouncement: root.shell.requestDismissAnnouncement()
            onOpenPlans: root.shell.requestOpenPlans()
            Component.onCompleted: root.homeDashboard = home
        }
    }

    Component {
        id: plansPage
        PlansScreen {
            shell: root.shell
        }
    }

    Component {
        id: accountPage
        AccountScreen {
            connectionStatusText: root.shell.statusMessage
            connectionStatusName: root.shell.statusName
            hasUnreadNotices: root.shell.hasUnreadNotices
            refreshCounter: root.shell.accountRefreshCounter
            isActive: root.shell.selectedTab === 3
            animationsRunning: parent ? parent.animationsRunning : false
            markAnnouncementsSeen: () => new Promise(resolve => root.shell.markAnnouncementsSeenThen(resolve))
            paidHandler: () => new Promise(resolve => root.shell.paidThen(resolve))
            onRefreshNotices: root.shell.requestNoticeRefresh()
            onLogout: root.logout()
        }
    }

    Component {
        id: invitePage
        InviteScreen { dialogMode: false; embedded: true }
    }

    Component {
        id: noticesPage
        NoticeCenterScreen {
            embedded: true
            onChanged: root.shell.requestNoticeRefresh()
        }
    }

    // Pages that are not built yet show their frame and title.
    Component {
        id: headerOnlyPage
        VelloranMainPageFrame {
            id: frame
            readonly property int pageIndex: parent && parent.pageIndex !== undefined ? parent.pageIndex : 0
            VelloranPageHeader {
                width: frame.width
                title: root.pageTitles[frame.pageIndex]
            }
        }
    }

    VelloranLoader {
        objectName: "root-shell-loader"
        anchors.centerIn: parent
        size: 40
        visible: root.shell.initialising
    }

    // The shell as it shows (the picker's blurred backdrop): the scaffold and the motion above it.
    Item {
        id: shellView
        anchors.fill: parent

        Row {
            id: scaffold
            objectName: "root-shell-scaffold"
            anchors.fill: parent
            visible: !root.shell.initialising
            layer.enabled: root.stillLayer
            // Drawn 1:1 with the window's pixels.
            layer.smooth: false
            layer.effect: OpaqueLayerEffect {}

            DesktopNav {
                id: nav
                height: parent.height
                selectedIndex: root.shell.selectedTab
                showNoticeDot: root.shell.hasUnreadNotices
                onSelect: function (tab) { root.shell.requestTab(tab) }
            }

            Item {
                id: content
                width: parent.width - nav.width
                height: parent.height

                Item {
                    id: backdropLayer
                    anchors.fill: parent

                    AnimatedMeshBackground { anchors.fill: parent }

                    Item {
                        id: pageArea
                        objectName: "root-shell-page-area"
                        anchors.fill: parent
                        anchors.topMargin: 60
                        opacity: root.shell.tabSwitching ? 0 : 1
                        Behavior on opacity {
                            NumberAnimation {
                                duration: WebMotionPolicy.reduceMotion ? 0 : 180
                                easing.type: Easing.BezierSpline
                                easing.bezierCurve: WebMotionPolicy.easeOutCubic
                            }
                        }

                        Repeater {
                            model: 5
                            delegate: Item {
                                id: slot
                                required property int index
                                objectName: "root-shell-slot-" + index
                                anchors.fill: parent
                                visible: index === root.shell.selectedTab
                                readonly property bool built: root.shell.visitedTabs.indexOf(index) >= 0
                                // The Home and Profile pages animate only while they are in view; every
                                // page stops while nobody sees it (hidden window, a dialog over it).
                                readonly property bool animationsRunning: slot.MotionGate.running && (index === 0
                                    ? root.shell.homeAnimationsRunning
                                    : (index === 3 ? root.shell.profileAnimationsRunning : true))

                                Repeater {
                                    // Announcements get a new page on every entry.
                                    model: slot.built ? [slot.index === 4 ? root.shell.noticesGeneration : 0] : []
                                    delegate: Loader {
                                        objectName: slot.index === 4
                                            ? "desktop-notices-" + root.shell.noticesGeneration
                                            : "root-shell-page-" + slot.index
                                        width: slot.width
                                        height: slot.height
                                        sourceComponent: slot.index === 0 ? homePage
                                                       : slot.index === 1 ? plansPage
                                                       : slot.index === 2 ? invitePage
                                                       : slot.index === 3 ? accountPage
                                                       : slot.index === 4 ? noticesPage : headerOnlyPage
                                        property int pageIndex: slot.index
                                        property bool animationsRunning: slot.animationsRunning
                                    }
                                }
                            }
                        }
                    }
                }

                // Drag strip: moves the window.
                MouseArea {
                    objectName: "root-shell-drag-strip"
                    width: parent.width
                    height: 60
                    onPressed: if (root.Window.window) root.Window.window.startSystemMove()
                }

                DesktopWindowCloseButton {
                    objectName: "root-shell-close"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 24
                    anchors.topMargin: 16
                    tone: DesktopWindowControlTone.Dark
                }

            }
        }

        // The pages' moving parts over the still scaffold, clipped and faded as the page area is.
        Item {
            id: motionLayer
            objectName: "root-shell-motion-layer"
            x: nav.width
            y: pageArea.y
            width: content.width
            height: pageArea.height
            clip: true
            opacity: pageArea.opacity
            visible: scaffold.visible
        }
    }

    // Full-window overlay routes for the node picker and the invite card.
    Item {
        id: overlay
        objectName: "root-shell-overlay"
        anchors.fill: parent
        readonly property bool open: root.shell.pickerOpen || root.shell.inviteOpen
        // What lies beneath stands still while the route is up.
        MotionGate.cover: open
        property bool shownPicker: false
        property real progress: 0
        visible: progress > 0 || open
        onVisibleChanged: {
            if (visible) return
            if (!pickerView.sheet) pickerView.source = ""
            inviteView.active = false
        }
        onOpenChanged: {
            if (open) {
                shownPicker = root.shell.pickerOpen
                // Each opening gets a page of its own.
                if (!shownPicker) inviteView.active = true
                fadeIn.restart()
                if (!shownPicker) root.flyFromCard(false, inviteView.panel)
            }
        }
        property bool closing: false
        function close() {
            if (!open || closing) return
            closing = true
            fadeIn.stop()
            root.flyToCard(shownPicker, shownPicker ? pickerView.item : inviteView.panel)
            fadeOut.restart()
        }

        NumberAnimation {
            id: fadeIn
            target: overlay; property: "progress"; to: 1
            duration: WebMotionPolicy.reduceMotion ? 0 : 360
            easing.type: Easing.BezierSpline; easing.bezierCurve: [0.16, 1.0, 0.3, 1.0, 1, 1]
        }
        NumberAnimation {
            id: fadeOut
            target: overlay; property: "progress"; to: 0
            duration: WebMotionPolicy.reduceMotion ? 0 : 240
            easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.easeInCubic
            onFinished: {
                overlay.closing = false
                if (overlay.shownPicker) root.shell.nodePickerClosed()
                else root.shell.inviteClosed()
            }
        }

        GaussianBlur {
            anchors.fill: parent
            source: shellView
            // Blurred when the shell beneath changes, kept between frames.
            cached: true
            visible: !WebMotionPolicy.reduceMotion && overlay.progress > 0
            deviation: 5 * overlay.progress
            radius: Math.ceil(2 * deviation)
            samples: 2 * radius + 1
        }
        Rectangle {
            objectName: "root-shell-barrier"
            anchors.fill: parent
            color: "black"
            opacity: (Theme.tokens.isDark ? 0.58 : 0.34) * overlay.progress
            Accessible.role: Accessible.Button
            Accessible.name: L10n.texts.modalBarrierDismissLabel ?? "Dismiss"
            MouseArea {
                anchors.fill: parent
                enabled: overlay.open && !overlay.closing
                onClicked: overlay.close()
            }
        }
        // Centred inside a safe area of 24 on every side.
        Item {
            id: routeArea
            anchors.fill: parent
            anchors.margins: 24
            opacity: overlay.progress

            Loader {
                id: pickerView
                objectName: "root-shell-picker"
                anchors.centerIn: parent
                focus: item !== null
                readonly property var sheet: overlay.shownPicker ? root.shell.pickerSheet : null
                onSheetChanged: {
                    if (sheet) {
                        setSource("qrc:/Velloran/screens/node_picker/NodePickerSheet.qml",
                                  { sheet: sheet, closeHandler: () => overlay.close() })
                    } else if (!overlay.visible) {
                        source = ""
                    }
                }
                onLoaded: root.flyFromCard(true, item)
                // Clicks on the dialog do not reach the barrier.
                MouseArea { anchors.fill: parent; z: -1 }
            }

            Loader {
                id: inviteView
                objectName: "root-shell-invite"
                active: false
                visible: !overlay.shownPicker
                anchors.centerIn: parent
                focus: active && !overlay.shownPicker
                // The panel the shared element flies to and from.
                readonly property Item panel: item ? cardFlight.findNamed(item, "native-invite-dialog") : null
                sourceComponent: InviteScreen {
                    dialogMode: true
                    embedded: false
                    closeHandler: () => overlay.close()
                }
                // Clicks on the dialog do not reach the barrier.
                MouseArea { anchors.fill: parent; z: -1 }
            }
        }

        Connections {
            target: root.shell
            function onPickerCloseRequested() { overlay.close() }
        }
        Keys.onEscapePressed: overlay.close()
    }

    // The shared element between a home card and its overlay route: the card's flight surface
    // travels on a straight line with the route's own duration and curve.
    function homeCard(picker) {
        if (!homeDashboard || root.shell.selectedTab !== 0) return null
        return cardFlight.findNamed(homeDashboard, picker ? "home-node-picker-action" : "home-invite-action")
    }
    function flyFromCard(picker, routeItem) {
        const card = homeCard(picker)
        if (!card || !routeItem || WebMotionPolicy.reduceMotion) return
        cardFlight.picker = picker
        cardFlight.back = false
        cardFlight.fly(card, routeItem)
    }
    function flyToCard(picker, routeItem) {
        const card = homeCard(picker)
        if (!card || !routeItem || WebMotionPolicy.reduceMotion) return
        cardFlight.picker = picker
        cardFlight.back = true
        cardFlight.fly(routeItem, card)
    }

    HeroFlight {
        id: cardFlight
        objectName: picker ? "home-node-picker-transition" : "home-invite-transition"
        hideSource: true
        property bool picker: true
        property bool back: false
        // The route's animation value: 0 at the card, 1 at the route.
        readonly property real value: back ? 1 - t : t
        tween: (b, e, t) => HomeMotion.rectAt(b, e, t)
        duration: back ? 240 : 360
        easingCurve: back ? WebMotionPolicy.easeInCubic : [0.16, 1.0, 0.3, 1.0, 1, 1]
        delegate: Component {
            Loader {
                sourceComponent: cardFlight.picker ? nodeFlightSurface : inviteFlightSurface
            }
        }
    }

    Component {
        id: nodeFlightSurface
        HomeNodePickerFlightSurface {
            readonly property var page: root.homeDashboard
            readonly property var st: page ? page.state_ : null
            title: st ? st.nodeCardTitle : ""
            badge: st ? st.nodeCardBadge : ""
            badgeIcon: st && st.nodeCardBadgeBolt ? "bolt" : ""
            description: st ? st.nodeCardDescription : ""
            footerValue: st ? st.nodeCardFooterValue : ""
            emphasizeDescription: st ? st.nodeCardEmphasized : false
            value: cardFlight.value
            flyingBack: cardFlight.back
            highlighted: page ? (cardFlight.back ? page.nodeCardActive : page.nodeCardActiveOnOpen) : false
        }
    }
    Component {
        id: inviteFlightSurface
        HomeInviteFlightSurface {
            readonly property var page: root.homeDashboard
            badge: page ? page.state_.inviteBadge : ""
            value: cardFlight.value
            flyingBack: cardFlight.back
            highlighted: page ? (cardFlight.back ? page.inviteCardActive : page.inviteCardActiveOnOpen) : false
        }
    }
}
