import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The signed-in shell: sidebar, window strip, five page slots built on first visit, and the
// node-picker and invite overlays over the page area.
Item {
    id: root
    objectName: "root-shell"
    required property RootShellState shell
    property var onLogout: null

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

    Row {
        id: scaffold
        objectName: "root-shell-scaffold"
        anchors.fill: parent
        visible: !root.shell.initialising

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
                            // The Home and Profile pages animate only while they are in view.
                            readonly property bool animationsRunning: index === 0
                                ? root.shell.homeAnimationsRunning
                                : (index === 3 ? root.shell.profileAnimationsRunning : true)

                            Repeater {
                                // Announcements get a new page on every entry.
                                model: slot.built ? [slot.index === 4 ? root.shell.noticesGeneration : 0] : []
                                delegate: Loader {
                                    objectName: slot.index === 4
                                        ? "desktop-notices-" + root.shell.noticesGeneration
                                        : "root-shell-page-" + slot.index
                                    width: slot.width
                                    height: slot.height
                                    sourceComponent: slot.index === 0 ? homePage : headerOnlyPage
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

    // Full-window overlay routes for the node picker and the invite card.
    Item {
        id: overlay
        objectName: "root-shell-overlay"
        anchors.fill: parent
        readonly property bool open: root.shell.pickerOpen || root.shell.inviteOpen
        property bool shownPicker: false
        property real progress: 0
        visible: progress > 0 || open
        onVisibleChanged: if (!visible && !pickerView.sheet) pickerView.source = ""
        onOpenChanged: {
            if (open) {
                shownPicker = root.shell.pickerOpen
                fadeIn.restart()
            }
        }
        property bool closing: false
        function close() {
            if (!open || closing) return
            closing = true
            fadeIn.stop()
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
            source: scaffold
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
                // Clicks on the dialog do not reach the barrier.
                MouseArea { anchors.fill: parent; z: -1 }
            }

            VelloranMainPageFrame {
                objectName: "root-shell-invite"
                visible: !overlay.shownPicker
                anchors.centerIn: parent
                width: Math.min(560, parent.width)
                height: Math.min(640, parent.height)
                MouseArea { anchors.fill: parent; z: -1 }
                VelloranPageHeader {
                    width: parent ? parent.width : 0
                    title: root.pageTitles[2]
                }
            }
        }

        Connections {
            target: root.shell
            function onPickerCloseRequested() { overlay.close() }
        }
        Keys.onEscapePressed: overlay.close()
    }
}
