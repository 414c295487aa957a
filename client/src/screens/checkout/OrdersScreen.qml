import QtQuick
import QtQuick.Controls.Basic as Controls
import Velloran

// The checkout page for one plan, a route over the signed-in shell: the top bar with the step
// indicator, then the plan, period and promo-code sections beside (or above) the summary
// panel. All state lives in `page`; leaving goes through its pop guard.
FocusScope {
    id: root
    objectName: "native-checkout-page"
    property OrdersScreenState page: null
    property int routeId: -1
    // How the signed-in shell's stack moves this page in and out.
    readonly property string routeTransition: "slideUp"
    readonly property bool zh: L10n.chinese
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property color sectionTitleColor: Theme.tokens.isDark ? Theme.tokens.accent : Theme.tokens.accentStrong

    focus: true
    Controls.StackView.onRemoved: if (page) page.exited()

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            if (root.page) root.page.requestPop()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.canvas
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: if (root.page) root.page.requestPop()
    }

    // The top area: the tool bar 32 below the window's top edge.
    Item {
        id: topBar
        objectName: "native-checkout-top-bar"
        y: 32
        width: parent.width
        height: 48

        AppIconButton {
            objectName: "native-checkout-back"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrowBack"
            toolTip: root.zh ? "返回" : "Back"
            onClicked: root.page.requestPop()
        }
        VelloranStepIndicator {
            objectName: "native-checkout-step-indicator-topbar"
            anchors.centerIn: parent
            readonly property bool labels: topBar.width >= (root.zh ? 800 : 1000)
            width: labels ? Math.min(topBar.width - 160, root.zh ? 360 : 680) : 220
            showLabels: labels
            compact: false
            steps: root.zh ? ["选购套餐", "确认订单", "支付成功"] : ["Choose plan", "Confirm order", "Payment successful"]
            currentStep: root.page ? root.page.stepIndex : 1
            enabled: false
        }
        DesktopWindowCloseButton {
            objectName: "native-checkout-close"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            tone: DesktopWindowControlTone.Dark
        }
    }

    Item {
        id: body
        objectName: "native-checkout-body"
        y: 80
        width: parent.width
        height: parent.height - 80
        readonly property bool wide: width >= 900 && height >= 620
        readonly property real columnWidth: Math.min(1040, width - 48)

        VelloranLoader {
            objectName: "native-checkout-loader"
            anchors.centerIn: parent
            size: 40
            visible: root.page ? root.page.methodsPhase === "loading" : true
            label: L10n.texts.loading ?? "Loading..."
        }
        VelloranEmptyState {
            objectName: "native-checkout-methods-failed"
            anchors.centerIn: parent
            width: Math.min(520, parent.width - 48)
            visible: root.page ? root.page.methodsPhase === "failed" : false
            icon: "creditCardOff"
            title: root.zh ? "支付方式加载失败" : "Payment methods unavailable"
            message: root.page ? root.page.methodsError : ""
            action: Component {
                AppButton {
                    objectName: "native-checkout-methods-retry"
                    kind: "filled"
                    iconName: "refresh"
                    text: L10n.texts.retry ?? "Retry"
                    onClicked: root.page.retryMethods()
                }
            }
        }

        // Wide: the sections scroll on the left, the summary stands on the right.
        Item {
            objectName: "native-checkout-wide"
            visible: root.page !== null && root.page.methodsPhase === "ready" && body.wide
            x: (parent.width - width) / 2
            width: body.columnWidth
            height: parent.height
            VelloranPageHeader {
                id: wideHeader
                width: parent.width
                title: root.zh ? "确认你的订单" : "Review your order"
            }
            Flickable {
                id: wideScroll
                objectName: "native-checkout-sections-scroll"
                y: wideHeader.height + 20
                width: parent.width - 360 - 24
                height: parent.height - y - 24
                contentHeight: wideSections.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Controls.ScrollBar.vertical: AppScrollBar {}
                Loader {
                    id: wideSections
                    width: wideScroll.width - 12
                    active: parent.parent.visible
                    sourceComponent: sectionsComponent
                }
            }
            Loader {
                x: parent.width - 360
                y: wideScroll.y
                width: 360
                height: wideScroll.height
                active: parent.visible
                sourceComponent: Component {
                    CheckoutSummaryPanel {
                        page: root.page
                        sticky: true
                    }
                }
            }
        }

        // Narrow or low: one scroll column with the summary at its end.
        Flickable {
            id: singleScroll
            objectName: "native-checkout-mobile-scroll"
            visible: root.page !== null && root.page.methodsPhase === "ready" && !body.wide
            anchors.fill: parent
            contentWidth: width
            contentHeight: single.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: AppScrollBar {}
            Column {
                id: single
                x: (parent.width - width) / 2
                width: body.columnWidth
                spacing: 20
                VelloranPageHeader {
                    width: parent.width
                    title: root.zh ? "确认你的订单" : "Review your order"
                }
                Loader {
                    width: parent.width
                    active: singleScroll.visible
                    sourceComponent: sectionsComponent
                }
                Loader {
                    width: parent.width
                    active: singleScroll.visible
                    sourceComponent: Component {
                        CheckoutSummaryPanel { page: root.page }
                    }
                }
            }
        }
    }

    Component {
        id: sectionsComponent
        Column {
            spacing: 20

            // The plan.
            VelloranSurface {
                objectName: "native-checkout-plan-overview"
                width: parent.width
                implicitHeight: planColumn.implicitHeight + 2 * padY
                Column {
                    id: planColumn
                    width: parent.width
                    spacing: 12
                    VelloranSectionHeader {
                        width: parent.width
                        title: root.zh ? "套餐信息" : "Plan details"
                        titleColor: root.sectionTitleColor
                        trailing: Component {
                            Rectangle {
                                width: trafficText.implicitWidth + 24
                                height: trafficText.implicitHeight + 12
                                radius: 10
                                color: Theme.tokens.surfaceWarm
                                AppText {
                                    id: trafficText
                                    anchors.centerIn: parent
                                    text: root.page ? root.page.planTraffic : ""
                                    textStyle: Theme.data.labelMedium
                                    weight: 600
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }
                    }
                    AppText {
                        objectName: "native-checkout-plan-name"
                        width: parent.width
                        text: root.page ? root.page.planName : ""
                        textStyle: Theme.data.headlineSmall
                        weight: 700
                    }
                    PlanContentView {
                        visible: root.page ? root.page.hasPlanContent : false
                        width: parent.width
                        height: visible ? implicitHeight : 0
                        content: root.page ? root.page.planContent : ""
                        keyPrefix: "checkout-plan-" + (root.page ? root.page.planId : 0) + "-feature"
                    }
                }
            }

            // The billing periods.
            VelloranSurface {
                id: periodSection
                objectName: "native-checkout-period-row"
                width: parent.width
                implicitHeight: periodColumn.implicitHeight + 2 * padY
                Column {
                    id: periodColumn
                    width: parent.width
                    spacing: 14
                    VelloranSectionHeader {
                        width: parent.width
                        title: L10n.texts.subscriptionPeriod ?? "订阅周期"
                        titleColor: root.sectionTitleColor
                    }
                    Grid {
                        id: periodGrid
                        columns: periodSection.width >= 420 ? 2 : 1
                        columnSpacing: 12
                        rowSpacing: 12
                        readonly property real cardWidth: (periodColumn.width - (columns - 1) * 12) / columns
                        Repeater {
                            model: root.page ? root.page.periodCount : 0
                            delegate: PeriodOption {
                                required property int index
                                width: periodGrid.cardWidth
                                height: implicitHeight
                                period: root.page.periods[index]
                                onTapped: root.page.selectPeriod(period.key)
                            }
                        }
                    }
                }
            }

            CheckoutCouponSection {
                width: parent.width
                page: root.page
            }
        }
    }
}
