import QtQuick
import Velloran

// The page-structure, surface, sidebar and shared components, for the picture check.
AnimatedMeshBackground {
    id: page
    objectName: "gallery-shared"
    function t(en, zh) { return L10n.chinese ? zh : en }

    DesktopNav {
        height: parent.height
        selectedIndex: 3
        showNoticeDot: true
    }

    Row {
        x: 248
        y: 20
        spacing: 20

        Column {
            width: 360
            spacing: 12
            VelloranPageHeader {
                width: parent.width
                title: page.t("Account", "账户")
                subtitle: page.t("Plan, wallet and devices", "套餐、钱包与设备")
                trailing: Component { DesktopWindowCloseButton {} }
            }
            VelloranSectionHeader {
                width: parent.width
                title: page.t("Orders", "订单")
                subtitle: page.t("The last 30 days", "最近 30 天")
                trailing: Component { AppButton { kind: "text"; text: page.t("All", "全部") } }
            }
            VelloranFeedbackBanner {
                width: parent.width
                tone: VelloranFeedbackTone.Info
                title: page.t("Heads up", "提示")
                message: page.t("Node list refreshed.", "节点列表已刷新。")
            }
            VelloranFeedbackBanner {
                width: parent.width
                tone: VelloranFeedbackTone.Success
                message: page.t("Payment confirmed.", "支付成功。")
                dismissible: true
            }
            VelloranFeedbackBanner {
                width: parent.width
                tone: VelloranFeedbackTone.Warning
                title: page.t("Traffic almost used", "流量即将用尽")
                message: page.t("82 % of this month's traffic is used.", "本月流量已使用 82%。")
                action: Component { AppButton { kind: "text"; text: page.t("Top up", "充值") } }
            }
            EmergencyBanner {
                width: parent.width
                dismissible: true
                announcement: ({ enabled: true, title: page.t("Maintenance", "维护通知"), content: page.t("Some nodes restart tonight.", "部分节点今晚重启。"), type: "error", fingerprint: "gallery" })
            }
            VelloranStepIndicator {
                width: parent.width
                steps: [page.t("Plan", "套餐"), page.t("Pay", "支付"), page.t("Done", "完成")]
                currentStep: 1
            }
            VelloranStepIndicator {
                width: 260
                compact: true
                showLabels: false
                steps: ["a", "b", "c", "d"]
                currentStep: 2
            }
            TelegramCommunityEntry { width: parent.width }
        }

        Column {
            width: 340
            spacing: 12
            Row {
                spacing: 12
                VelloranSurface {
                    width: 104; height: 64
                    Text { text: "plain"; color: Theme.tokens.textSecondary }
                }
                VelloranSurface {
                    width: 104; height: 64
                    selected: true
                    Text { text: "selected"; color: Theme.tokens.textSecondary }
                }
                VelloranSurface {
                    width: 104; height: 64
                    interactive: true
                    hoverable: true
                    focus: true
                    Component.onCompleted: forceActiveFocus()
                    Text { text: "focused"; color: Theme.tokens.textSecondary }
                }
            }
            Row {
                spacing: 24
                VelloranLoader { size: 20 }
                VelloranLoader { size: 40; label: page.t("Connecting", "连接中") }
            }
            VelloranEmptyState {
                width: parent.width
                icon: "bell"
                title: page.t("No announcements", "暂无公告")
                message: page.t("New notices from the service show up here.", "服务的新公告会显示在这里。")
                action: Component { AppButton { kind: "outlined"; text: page.t("Refresh", "刷新") } }
            }
            AppUpdateTile { width: parent.width }
            AppVersionText { label: "Velloran"; color: Theme.tokens.textSecondary; textStyle: Theme.data.bodySmall }
            Row {
                spacing: 8
                Repeater {
                    model: [PlanPriceVisualKind.Recurring, PlanPriceVisualKind.OneTime, PlanPriceVisualKind.Promotional]
                    Rectangle {
                        required property int modelData
                        readonly property var g: SharedUi.planPriceGradientFor(Theme.tokens, modelData)
                        width: 104; height: 28; radius: 8
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: g.start }
                            GradientStop { position: 1; color: g.end }
                        }
                    }
                }
            }
        }
    }

    VelloranDialogHost { backdrop: page }
}
