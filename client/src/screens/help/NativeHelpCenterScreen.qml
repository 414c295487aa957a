import QtQuick
import Velloran

// The help centre (NativeHelpCenterState): categories of articles in the interface language,
// each article in its dialog, and the live-support button. Pull down, Retry and Refresh reload.
Rectangle {
    id: page
    objectName: "native-help-center-screen"
    property int routeId: -1
    readonly property alias state_: help
    color: Theme.tokens.canvas

    NativeHelpCenterState { id: help }
    Component.onCompleted: help.start()

    VelloranAppBar {
        id: topBar
        width: parent.width
        visible: help.showsTopBar
        height: visible ? implicitHeight : 0
        title: L10n.texts.help ?? "Help"
    }

    PullToRefresh {
        id: pull
        objectName: "native-help-scroll"
        anchors.fill: parent
        anchors.topMargin: topBar.height
        refreshing: help.refreshing
        onRefreshRequested: help.reload()
        contentHeight: column.y + column.height + 120

        Column {
            id: column
            width: Math.min(1040, pull.width - 48)
            x: (pull.width - width) / 2
            y: PageStyle.mainPageTopInset(48)

            VelloranPageHeader {
                id: header
                objectName: "native-help-page-header"
                width: parent.width
                title: L10n.chinese ? "帮助中心" : "Help Center"
                subtitle: L10n.chinese ? "查找安装、订阅导入、连接和常见问题的解决方法。"
                                       : "Find guidance for setup, subscriptions, connections, and common issues."
                trailing: Component {
                    HelpCenterSupportButton {
                        compact: help.supportCompact(header.width, UiEnvironment.textScale)
                        onPressed: help.openSupport()
                    }
                }
            }
            Item { width: 1; height: 32 }

            VelloranEmptyState {
                objectName: "native-help-failed"
                visible: help.view === "failed"
                width: parent.width
                height: visible ? implicitHeight : 0
                icon: "cloudOff"
                title: L10n.chinese ? "帮助中心加载失败" : "Help center unavailable"
                message: L10n.chinese ? "帮助文章暂时无法加载，请检查网络后重试。"
                                      : "Help articles could not be loaded. Check your connection and try again."
                action: Component {
                    AppButton {
                        objectName: "native-help-retry"
                        iconName: "refresh"
                        text: L10n.chinese ? "重试" : "Retry"
                        onClicked: help.reload()
                    }
                }
            }

            Item {
                objectName: "native-help-loading"
                visible: help.view === "loading"
                width: parent.width
                height: visible ? loader.height + 96 : 0
                VelloranLoader {
                    id: loader
                    anchors.centerIn: parent
                    size: 40
                    label: L10n.chinese ? "加载中..." : "Loading..."
                }
            }

            VelloranEmptyState {
                objectName: "native-help-empty"
                visible: help.view === "empty"
                width: parent.width
                height: visible ? implicitHeight : 0
                icon: "help"
                title: L10n.chinese ? "暂时还没有帮助文章" : "No help articles yet"
                message: L10n.chinese ? "知识库文章同步后会显示在这里。" : "Knowledge base articles will appear after they sync."
                action: Component {
                    AppButton {
                        objectName: "native-help-refresh"
                        kind: "outlined"
                        iconName: "refresh"
                        text: L10n.chinese ? "刷新" : "Refresh"
                        onClicked: help.reload()
                    }
                }
            }

            Column {
                objectName: "native-help-categories"
                visible: help.view === "categories"
                width: parent.width
                spacing: 40
                Repeater {
                    model: help.view === "categories" ? help.categories : []
                    delegate: HelpCategorySection {
                        required property var modelData
                        width: parent ? parent.width : 0
                        category: modelData
                        onArticleOpened: (id) => help.openArticle(id)
                    }
                }
            }
        }
    }
}
