import QtQuick
import QtQuick.Controls.Basic
import Velloran

// The orders page: unpaid orders first, each with details, cancel and continue, then the
// processed orders as a history. A pushed route: its back button pops it.
//
// The shell hands over its own state (`screen`); any other opener gives `onPaid` (a function
// that may return a promise) and the page makes its state itself.
FocusScope {
    id: root
    objectName: "native-orders-screen"
    property int routeId: -1
    property NativeOrderManagementScreenState screen: null
    property var onPaid: null

    readonly property bool chinese: OrderRecords.chinese(L10n.locale)
    readonly property bool ready: screen !== null
    readonly property real sidePadding: 24

    function copy(zh, en) { return chinese ? zh : en }

    focus: true

    Component {
        id: ownState
        NativeOrderManagementScreenState {}
    }
    Component.onCompleted: {
        if (!screen) screen = ownState.createObject(root, { onPaid: root.onPaid })
        screen.start()
    }
    Component.onDestruction: if (screen) screen.dispose()
    // The exit has played once the stack lets go of the page.
    StackView.onRemoved: if (screen) screen.reportClosed()

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.canvas
    }

    // The title bar under the window's drag strip: back, and the title in the middle.
    Item {
        id: titleBar
        objectName: "native-orders-title-bar"
        width: parent.width
        height: 64
        z: 1
        AppIconButton {
            objectName: "native-orders-back"
            x: 16
            anchors.bottom: parent.bottom
            iconName: "arrowBack"
            toolTip: root.copy("返回", "Back")
            onClicked: if (root.routeId >= 0) Navigator.close(root.routeId)
        }
        AppText {
            objectName: "native-orders-title"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 11
            text: L10n.texts.order ?? "Order"
            textStyle: Theme.data.titleLarge
            weight: Font.DemiBold
            wrapMode: Text.NoWrap
        }
    }

    Item {
        id: body
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        VelloranLoader {
            objectName: "native-orders-loader"
            anchors.centerIn: parent
            visible: root.ready && !root.screen.hasResult
            size: 40
            label: root.copy("加载订单中...", "Loading orders...")
        }

        PullToRefresh {
            id: pull
            objectName: "native-orders-list"
            anchors.fill: parent
            visible: root.ready && root.screen.hasResult
            refreshing: root.ready && root.screen.reloading
            onRefreshRequested: root.screen.requestReload()
            contentHeight: Math.max(height + 1, page.height)

            VelloranMainPageFrame {
                id: page
                width: pull.width
                height: root.ready && root.screen.loadFailed ? errorView.implicitHeight
                                                              : Math.max(pull.height, content.implicitHeight)
                Item {
                    Item {
                        id: errorView
                        visible: root.ready && root.screen.loadFailed
                        width: Math.min(560, parent.width - 2 * root.sidePadding)
                        x: (parent.width - width) / 2
                        implicitHeight: errorState.y + errorState.implicitHeight + 40
                        VelloranEmptyState {
                            id: errorState
                            objectName: "native-orders-error-state"
                            y: 80
                            width: parent.width
                            icon: "error"
                            title: root.copy("订单加载失败", "Orders could not be loaded")
                            message: root.ready ? root.screen.loadError : ""
                            action: Component {
                                AppButton {
                                    objectName: "native-orders-retry"
                                    kind: "filled"
                                    iconName: "refresh"
                                    text: root.copy("重试", "Retry")
                                    onClicked: root.screen.requestReload()
                                }
                            }
                        }
                    }

                    OrderListContent {
                        id: content
                        visible: root.ready && !root.screen.loadFailed
                        width: parent.width
                        height: parent.height
                        screen: root.screen
                        sidePadding: root.sidePadding
                    }
                }
            }
        }
    }
}
