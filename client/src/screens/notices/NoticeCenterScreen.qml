import QtQuick
import Velloran

// The announcement centre (NoticeCenterState): the shell's fifth tab (embedded) or a pushed
// page. Pull down, Retry and Refresh load again; a card opens its announcement's dialog.
Rectangle {
    id: page
    objectName: "notice-center-screen"
    property bool embedded: false
    property int routeId: -1
    // An announcement was marked read here.
    signal changed()
    // The opener's callback for the same moment (a function); a pushed page has no signal
    // handlers of its opener.
    property var readHandler: null
    readonly property alias state_: center

    // In the shell's tab the shell's backdrop shows through; pushed, the page is the canvas.
    color: embedded ? "transparent" : Theme.tokens.canvas

    NoticeCenterState {
        id: center
        embedded: page.embedded
        onNoticeRead: {
            page.changed()
            if (typeof page.readHandler === "function") page.readHandler()
        }
    }
    Component.onCompleted: center.start()

    VelloranAppBar {
        id: appBar
        width: parent.width
        visible: center.showsAppBar
        height: visible ? implicitHeight : 0
        title: L10n.texts.announcement ?? "Announcements"
    }

    PullToRefresh {
        id: pull
        objectName: "notice-center-scroll"
        anchors.fill: parent
        anchors.topMargin: appBar.height
        refreshing: center.refreshing
        onRefreshRequested: center.refresh()
        contentHeight: column.y + column.height + 120

        Column {
            id: column
            objectName: "notice-center-content"
            width: Math.min(720, pull.width - 48)
            x: (pull.width - width) / 2
            y: PageStyle.mainPageTopInset(48)
            spacing: 0

            VelloranPageHeader {
                id: header
                objectName: "notice-center-header"
                width: parent.width
                title: L10n.texts.announcement ?? "公告"
                subtitle: center.subtitle
                leading: Component {
                    Rectangle {
                        width: 44
                        height: 44
                        radius: 10
                        color: Theme.tokens.iconSurface
                        AppIcon {
                            anchors.centerIn: parent
                            name: "bell"
                            size: 22
                            color: Theme.tokens.accentStrong
                        }
                    }
                }
            }
            Item { width: 1; height: 32 }

            Item {
                objectName: "notice-center-loading"
                visible: center.view === "loading"
                width: parent.width
                height: visible ? loader.height + 96 : 0
                VelloranLoader {
                    id: loader
                    anchors.centerIn: parent
                    size: 34
                    label: L10n.chinese ? "加载公告中..." : "Loading announcements..."
                }
            }

            VelloranEmptyState {
                objectName: "notice-center-error"
                visible: center.view === "error"
                width: parent.width
                height: visible ? implicitHeight : 0
                icon: "cloudOff"
                title: L10n.texts.refreshFailed ?? "刷新失败"
                message: L10n.chinese ? "公告暂时无法加载，请稍后再试。" : "Announcements are temporarily unavailable. Try again shortly."
                action: Component {
                    AppButton {
                        objectName: "notice-center-retry"
                        iconName: "refresh"
                        text: L10n.texts.retry ?? "重试"
                        onClicked: center.refresh()
                    }
                }
            }

            Column {
                objectName: "notice-center-list"
                visible: center.view === "list"
                width: parent.width
                spacing: 12
                Repeater {
                    model: center.view === "list" ? center.notices : null
                    delegate: NoticeListItem {
                        width: parent ? parent.width : 0
                        onOpened: center.openNotice(noticeId)
                    }
                }
            }

            VelloranEmptyState {
                objectName: "notice-center-empty"
                visible: center.view === "empty"
                width: parent.width
                height: visible ? implicitHeight : 0
                icon: "bell"
                title: L10n.chinese ? "暂无公告" : "No announcements yet"
                message: L10n.chinese ? "新的通知会显示在这里。" : "New announcements will appear here."
                action: Component {
                    AppButton {
                        objectName: "notice-center-refresh"
                        kind: "outlined"
                        iconName: "refresh"
                        text: L10n.texts.refresh ?? "刷新"
                        onClicked: center.refresh()
                    }
                }
            }
        }
    }
}
