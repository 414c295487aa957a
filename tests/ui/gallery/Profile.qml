import QtQuick
import Velloran

// The Profile page where the signed-in shell puts it, and beside it (mode "cards") the
// subscription card's tags and boxes and the four connection states.
Item {
    id: root
    property alias account: page
    property string mode: "page"
    function t(en, zh) { return L10n.chinese ? zh : en }

    Row {
        id: pageRow
        anchors.fill: parent
        visible: root.mode === "page"
        DesktopNav { height: parent.height; selectedIndex: 3; showNoticeDot: true }
        Item {
            width: parent.width - 224
            height: parent.height
            AnimatedMeshBackground { anchors.fill: parent }
            AccountScreen {
                id: page
                objectName: "account-screen"
                anchors.fill: parent
                anchors.topMargin: 60
                hasUnreadNotices: true
                connectionStatusName: "connected"
                connectionStatusText: root.t("Connected to Tokyo 01", "已连接 Tokyo 01")
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: root.mode === "cards"
        color: Theme.tokens.canvas
        Row {
            x: 24
            y: 24
            spacing: 24
            Column {
                width: 440
                spacing: 16
                AccountSubscriptionSummaryCard {
                    width: parent.width
                    planName: "Pro"
                    expiredAt: 1700000000
                    resetDays: 10
                    usedBytes: 96636764160
                    totalBytes: 107374182400
                    trafficValue: 0.9
                    visualKind: PlanPriceVisualKind.Promotional
                }
                AccountSubscriptionSummaryCard {
                    width: parent.width
                    planName: root.t("Starter", "入门版")
                    expiredAt: 1893456000
                    resetDays: 1
                    usedBytes: 0
                    totalBytes: 107374182400
                    trafficValue: 0
                }
                AccountSubscriptionSummaryCard {
                    width: parent.width
                    planName: L10n.texts.noSubscription ?? "No Subscription"
                    expiredAt: 0
                    resetDays: 0
                    totalBytes: 0
                }
            }
            Column {
                width: 300
                spacing: 16
                AccountSubscriptionSummaryCard {
                    objectName: "gallery-narrow-card"
                    width: 300
                    planName: root.t("Family Unlimited", "家庭无限量")
                    expiredAt: 1893456000
                    resetDays: 12
                    usedBytes: 10952166604
                    totalBytes: 107374182400
                    trafficValue: 0.102
                }
                Repeater {
                    model: [["connected", root.t("Connected to Tokyo 01", "已连接 Tokyo 01")],
                            ["connecting", L10n.texts.homeStatusConnecting ?? "Connecting..."],
                            ["error", root.t("The node did not answer.", "节点没有响应。")],
                            ["disconnected", L10n.texts.homeStatusDisconnected ?? "Disconnected"]]
                    AccountConnectionStatusSummary {
                        required property var modelData
                        width: 300
                        statusName: modelData[0]
                        title: L10n.chinese ? "连接状态" : "Connection Status"
                        detail: modelData[1]
                    }
                }
            }
        }
    }

    VelloranDialogHost { backdrop: pageRow }
}
