import QtQuick
import QtQuick.Controls.Basic as Controls
import Velloran

// The order summary: the amount rows, the plan-change notes, the payment methods, the status
// banner, the primary button and, once an order exists, the two ways out. `sticky` (the wide
// layout): the details scroll inside the panel's height, the actions stay fixed below them.
VelloranSurface {
    id: panel
    property OrdersScreenState page: null
    property bool sticky: false
    readonly property bool zh: L10n.chinese
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property color successColor: Theme.tokens.success

    objectName: "native-checkout-summary-panel"
    surfacePadding: 20
    implicitHeight: sticky ? 0 : details.implicitHeight + actions.implicitHeight + 2 * padY + 16

    function valueColor(role) {
        return role === "success" ? Theme.tokens.success : role === "accent" ? Theme.tokens.accentStrong : Theme.tokens.textPrimary
    }

    // Scrolls the details so the tile shows, keeping it in view at the end, then at the start.
    function revealMethod(tile) {
        if (!tile || !panel.sticky) return
        const top = tile.mapToItem(detailsColumn, 0, 0).y
        const bottom = top + tile.height
        let target = detailsScroll.contentY
        if (bottom > target + detailsScroll.height) target = bottom - detailsScroll.height
        if (top < target) target = top
        target = Math.max(0, Math.min(target, detailsScroll.contentHeight - detailsScroll.height))
        if (panel.reduce) detailsScroll.contentY = target
        else {
            revealAnimation.to = target
            revealAnimation.restart()
        }
    }
    NumberAnimation {
        id: revealAnimation
        target: detailsScroll
        property: "contentY"
        duration: 220
        easing.type: Easing.BezierSpline
        easing.bezierCurve: WebMotionPolicy.easeOutCubic
    }

    Item {
        width: parent.width
        height: panel.sticky ? parent.height : details.implicitHeight + actions.implicitHeight + 16

        Flickable {
            id: detailsScroll
            objectName: "native-checkout-summary-details"
            width: parent.width
            height: panel.sticky ? parent.height - actions.implicitHeight - 17 : details.implicitHeight
            interactive: panel.sticky
            contentHeight: details.implicitHeight
            clip: panel.sticky
            boundsBehavior: Flickable.StopAtBounds
            readonly property bool hasMore: panel.sticky && contentHeight - height - contentY > 0.5
            Controls.ScrollBar.vertical: AppScrollBar {
                objectName: "native-checkout-summary-scrollbar"
                visible: panel.sticky
                policy: Controls.ScrollBar.AlwaysOn
            }

            Item {
                id: details
                width: detailsScroll.width - (panel.sticky ? 12 : 0)
                implicitHeight: detailsColumn.implicitHeight
                Column {
                    id: detailsColumn
                    width: parent.width
                    spacing: 14

                    VelloranSectionHeader {
                        width: parent.width
                        title: panel.zh ? "订单摘要" : "Order summary"
                        titleColor: Theme.tokens.isDark ? Theme.tokens.accent : Theme.tokens.accentStrong
                    }

                    Column {
                        objectName: "native-checkout-amount-summary"
                        width: parent.width
                        spacing: 10
                        VelloranFeedbackBanner {
                            visible: panel.page ? !panel.page.priceValid : false
                            width: parent.width
                            tone: VelloranFeedbackTone.Warning
                            message: panel.zh ? "当前套餐暂无有效支付金额" : "This plan has no valid payable amount."
                        }
                        Repeater {
                            model: panel.page ? panel.page.summaryRows : []
                            delegate: Loader {
                                required property var modelData
                                width: parent.width
                                sourceComponent: modelData.kind === "divider" ? dividerRow
                                               : modelData.kind === "note" ? noteRow : amountRow
                                property var entry: modelData
                            }
                        }
                        VelloranFeedbackBanner {
                            objectName: "native-checkout-plan-change-blocked"
                            visible: panel.page ? panel.page.blockedMessage !== "" : false
                            width: parent.width
                            tone: VelloranFeedbackTone.Warning
                            message: panel.page ? panel.page.blockedMessage : ""
                        }
                        VelloranFeedbackBanner {
                            objectName: "native-checkout-server-discount"
                            visible: panel.page ? (panel.page.priceValid && !panel.page.discountKnown) : false
                            width: parent.width
                            tone: VelloranFeedbackTone.Info
                            message: panel.zh ? "优惠金额将在创建订单时由服务端计算，最终应付以支付页为准。"
                                              : "The server calculates this discount when the order is created. The payment page shows the final amount due."
                        }
                    }

                    AppDivider { width: parent.width }

                    Column {
                        objectName: "native-checkout-payment-methods"
                        width: parent.width
                        spacing: 8
                        VelloranFeedbackBanner {
                            visible: panel.page ? panel.page.methodCount === 0 : false
                            width: parent.width
                            tone: VelloranFeedbackTone.Warning
                            message: L10n.texts.noPaymentMethods ?? "No payment methods available"
                        }
                        AppText {
                            visible: panel.page ? panel.page.methodCount > 0 : false
                            text: L10n.texts.paymentMethod ?? "支付方式"
                            textStyle: Theme.data.titleSmall
                        }
                        Repeater {
                            model: panel.page ? panel.page.methodCount : 0
                            delegate: PaymentMethodTile {
                                id: tile
                                required property int index
                                width: parent.width
                                method: panel.page.methods[index]
                                interactive: panel.page ? !panel.page.busy : false
                                onTapped: {
                                    panel.page.selectMethod(method.id)
                                    Qt.callLater(panel.revealMethod, tile)
                                }
                            }
                        }
                    }

                    VelloranFeedbackBanner {
                        objectName: "native-checkout-status"
                        visible: panel.page ? panel.page.statusMessage !== "" : false
                        width: parent.width
                        tone: panel.page ? panel.page.statusTone : VelloranFeedbackTone.Info
                        message: panel.page ? panel.page.statusMessage : ""
                    }
                }
            }
        }

        Rectangle {
            objectName: "native-checkout-summary-bottom-fade"
            visible: panel.sticky
            anchors.bottom: detailsScroll.bottom
            width: detailsScroll.width
            height: 36
            opacity: detailsScroll.hasMore ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: panel.reduce ? 0 : 160 } }
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.withAlpha(Theme.tokens.surface, 0) }
                GradientStop { position: 1; color: Theme.tokens.surface }
            }
        }

        AppDivider {
            visible: panel.sticky
            y: detailsScroll.height + 8
            width: parent.width
        }

        Column {
            id: actions
            y: detailsScroll.height + 16
            width: parent.width
            spacing: 12

            CheckoutPrimaryButton {
                width: parent.width
                height: 48
                enabled: panel.page ? panel.page.primaryEnabled : false
                iconName: panel.page ? panel.page.primaryIcon : "lock"
                text: panel.page ? panel.page.primaryLabel : ""
                onClicked: panel.page.createOrder()
            }

            Column {
                visible: panel.page ? panel.page.hasOrder : false
                width: parent.width
                spacing: 8
                Rectangle {
                    objectName: "native-checkout-pending-order-exit"
                    width: parent.width
                    height: exitNote.implicitHeight + 20
                    radius: 10
                    color: Theme.tokens.surfaceWarm
                    border.width: 1
                    border.color: Theme.tokens.selectedBorder
                    AppIcon {
                        id: receipt
                        x: 12
                        y: 11
                        name: "receipt"
                        size: 18
                        color: Theme.tokens.accentStrong
                    }
                    AppText {
                        id: exitNote
                        x: receipt.x + receipt.width + 10
                        y: 10
                        width: parent.width - x - 12
                        text: panel.zh ? "订单已保存。暂不支付不会取消订单，你可以稍后在订单管理中继续。"
                                       : "Your order is saved. Leaving will not cancel it; you can continue later from Orders."
                        textStyle: Theme.data.bodySmall
                        color: Theme.tokens.textSecondary
                    }
                }
                AppButton {
                    objectName: "native-checkout-return-home"
                    width: parent.width
                    kind: "outlined"
                    iconName: "home"
                    text: panel.zh ? "暂不支付，返回主页" : "Return home for now"
                    onClicked: panel.page.leaveCheckout(false)
                }
                AppButton {
                    objectName: "native-checkout-view-orders"
                    width: parent.width
                    kind: "text"
                    iconName: "list"
                    text: panel.zh ? "前往订单管理" : "Open Order Management"
                    onClicked: panel.page.leaveCheckout(true)
                }
            }
        }
    }

    Component {
        id: amountRow
        SummaryRow {
            readonly property var entry: parent ? parent.entry : ({})
            objectName: entry.key ?? ""
            label: entry.label ?? ""
            value: entry.value ?? ""
            emphasized: entry.emphasized === true
            valueColor: panel.valueColor(entry.valueRole ?? "")
        }
    }
    Component {
        id: noteRow
        AppText {
            readonly property var entry: parent ? parent.entry : ({})
            objectName: entry.key ?? ""
            text: entry.text ?? ""
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
        }
    }
    Component {
        id: dividerRow
        AppDivider {}
    }
}
