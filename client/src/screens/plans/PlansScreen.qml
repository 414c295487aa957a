import QtQuick
import Velloran

// The Plans tab: the plans on sale in rows of one or two equal-height cards, the gift-card
// entry, and "Buy Now", which hands the plan to the shell's checkout (through the state).
Item {
    id: root
    objectName: "plans-screen"
    readonly property alias state_: plans
    // The shell's controller; it takes the plans' "Buy Now" (null in the gallery).
    property var shell: null
    // Tests and the gallery give the state its source first, then start it.
    property bool autoStart: true

    PlansScreenState {
        id: plans
        objectName: "plans-screen-state"
    }
    Component.onCompleted: {
        if (shell) shell.attachPlansPage(plans)
        if (autoStart) plans.start()
    }

    readonly property bool narrow: width < 720

    Rectangle {
        anchors.fill: parent
        color: Theme.tokens.canvas
    }

    VelloranLoader {
        objectName: "plans-loader"
        anchors.centerIn: parent
        size: 40
        visible: plans.phase === "loading"
        label: L10n.texts.loading ?? "Loading..."
    }

    // The load failed: no header, no gift-card entry.
    Item {
        anchors.fill: parent
        visible: plans.phase === "error"
        VelloranEmptyState {
            objectName: "plans-error"
            anchors.centerIn: parent
            width: Math.min(520, parent.width - 48)
            icon: "cloudOff"
            title: L10n.chinese ? "套餐加载失败" : "Plans could not be loaded"
            message: plans.errorText
            action: Component {
                AppButton {
                    objectName: "plans-error-retry"
                    kind: "filled"
                    iconName: "refresh"
                    text: L10n.texts.retry ?? "Retry"
                    onClicked: plans.refresh()
                }
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "plans-scroll"
        visible: plans.phase === "list"
        anchors.fill: parent
        contentWidth: width
        contentHeight: frame.height
        clip: true
        pixelAligned: true
        boundsBehavior: Flickable.StopAtBounds

        VelloranMainPageFrame {
            id: frame
            width: scroll.width
            height: page.implicitHeight + 120
            Item {
                Column {
                    id: page
                    x: 24
                    width: parent.width - 48
                    spacing: 24

                    VelloranPageHeader {
                        width: parent.width
                        title: L10n.texts.shopPlansTitle ?? "Choose Plan"
                        subtitle: L10n.chinese ? "按流量和周期选择适合您的方案，购买新套餐将替换您当前的有效套餐"
                                               : "Choose the right traffic allowance and billing cycle. Purchasing a new plan replaces your current active plan."
                        trailing: root.narrow ? narrowGiftEntry : wideGiftEntry
                    }

                    VelloranEmptyState {
                        objectName: "plans-empty"
                        visible: plans.planCount === 0
                        width: parent.width
                        icon: "inventory"
                        title: L10n.chinese ? "暂时没有可购买套餐" : "No plans available"
                        message: L10n.chinese ? "请稍后刷新，或使用礼品卡兑换已有权益。" : "Refresh later, or redeem an existing gift card."
                        action: Component {
                            AppButton {
                                objectName: "plans-empty-retry"
                                kind: "text"
                                iconName: "refresh"
                                text: L10n.texts.retry ?? "Retry"
                                onClicked: plans.refresh()
                            }
                        }
                    }

                    Column {
                        id: grid
                        objectName: "plans-grid"
                        visible: plans.planCount > 0
                        width: parent.width
                        spacing: 16
                        readonly property int columns: plans.columnsFor(width)

                        Repeater {
                            // Rebuilt for a new plan list or column count only.
                            model: plans.planCount > 0 ? plans.rows(grid.columns) : []
                            delegate: EqualHeightRow {
                                id: planRow
                                required property var modelData
                                objectName: "plan-row-" + modelData[0]
                                width: grid.width
                                gap: 16
                                Repeater {
                                    model: planRow.modelData
                                    delegate: Loader {
                                        required property int modelData
                                        sourceComponent: modelData < 0 ? emptySlot : cardSlot
                                        readonly property int cardIndex: modelData
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: emptySlot
        Item {}
    }
    Component {
        id: cardSlot
        PlanCard {
            // Read from the state itself: the rows may be built before a copy of the list updates.
            readonly property var card: plans.cards[parent ? parent.cardIndex : 0] ?? ({})
            plan: card
            selected: plans.selectedPlanId === card.id
            onSelect: plans.selectPlan(card.id)
            onChoose: plans.choosePlan(card.id)
        }
    }

    Component {
        id: narrowGiftEntry
        AppIconButton {
            objectName: "plans-redeem-gift"
            iconName: "giftCard"
            iconSize: 19
            width: 44
            height: 44
            toolTip: L10n.texts.redeemGiftCard ?? "Redeem Gift Card"
            onClicked: plans.showRedeemDialog()
        }
    }
    Component {
        id: wideGiftEntry
        AppButton {
            objectName: "plans-redeem-gift"
            kind: "outlined"
            iconName: "giftCard"
            text: L10n.texts.redeemGiftCard ?? "Redeem Gift Card"
            onClicked: plans.showRedeemDialog()
        }
    }
}
