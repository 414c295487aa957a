import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// One plan of the shop. Highlighted while hovered or selected (scale, glow, border); a tap
// selects it and "Buy Now" chooses it, both only while the plan can be bought. Its implicit
// height is its content's and never reads its own height: the row stretches it, and the buy
// button stays at the bottom.
Item {
    id: card
    property var plan: ({})
    property bool selected: false
    readonly property alias cartMotion: cart
    signal select()
    signal choose()

    readonly property string planKey: String(plan.id)
    readonly property bool purchasable: plan.purchasable === true
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property bool dark: Theme.tokens.isDark
    readonly property bool highlighted: hover.hovered || selected
    readonly property var gradient: SharedUi.planPriceGradientFor(Theme.tokens, plan.visualKind ?? 0)
    readonly property color accentColor: gradient.start
    readonly property int lookMs: reduce ? 0 : 180

    objectName: "plan-card-" + planKey
    implicitHeight: body.implicitHeight + 48

    HoverHandler {
        id: hover
        onHoveredChanged: cart.setHovered(hovered)
    }
    PlanCartMotion {
        id: cart
        purchasable: card.purchasable
        selected: card.selected
        reduceMotion: card.reduce
    }

    Item {
        objectName: "plan-card-scale-" + card.planKey
        anchors.fill: parent
        scale: card.highlighted && !card.reduce ? 1.012 : 1
        Behavior on scale { NumberAnimation { duration: card.lookMs } }

        Item {
            objectName: "plan-card-glow-" + card.planKey
            anchors.fill: parent

            RectangularGlow {
                anchors.fill: parent
                glowRadius: 16
                spread: 0.03
                cornerRadius: 16 + glowRadius
                color: Theme.withAlpha(Theme.tokens.accent, card.dark ? 0.2 : 0.13)
                opacity: card.highlighted ? 1 : 0
                visible: opacity > 0
                cached: true
                Behavior on opacity {
                    NumberAnimation { duration: card.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve }
                }
            }

            VelloranSurface {
                objectName: "plan-card-surface-" + card.planKey
                anchors.fill: parent
                surfacePadding: 24
                radius: 16
                selected: card.selected
                color: card.selected ? Theme.tokens.selectedSurface : Theme.tokens.surface
                borderColor: card.highlighted ? Theme.withAlpha(Theme.tokens.accent, card.dark ? 0.62 : 0.5) : Theme.tokens.border
                semanticLabel: card.plan.semanticLabel ?? ""

                TapHandler {
                    enabled: card.purchasable
                    onTapped: card.select()
                }

                Item {
                    id: body
                    objectName: "plan-card-body-" + card.planKey
                    width: parent ? parent.width : 0
                    height: parent ? parent.height : 0
                    // Content on top, at least 24 above the button.
                    implicitHeight: content.implicitHeight + 24 + buy.implicitHeight

                    Column {
                        id: content
                        width: parent.width

                        Item {
                            width: parent.width
                            height: Math.max(name.implicitHeight, chip.height)
                            AppText {
                                id: name
                                width: parent.width - chip.width - 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.plan.name ?? ""
                                textStyle: Theme.data.titleLarge
                                weight: 700
                                color: Theme.tokens.textPrimary
                            }
                            Rectangle {
                                id: chip
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: chipText.implicitWidth + 24
                                height: chipText.implicitHeight + 16
                                radius: 10
                                color: Theme.tokens.surfaceWarm
                                AppText {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: card.plan.traffic ?? ""
                                    textStyle: Theme.data.labelMedium
                                    weight: 600
                                    color: Theme.tokens.textPrimary
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }

                        Item { width: 1; height: 24 }

                        Row {
                            objectName: "plan-price-row-" + card.planKey
                            visible: card.purchasable
                            spacing: 0
                            Accessible.role: Accessible.StaticText
                            Accessible.name: card.plan.priceLabel ?? ""
                            AppText {
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 4
                                text: "¥"
                                textStyle: Theme.data.titleMedium
                                color: Theme.tokens.accentStrong
                                wrapMode: Text.NoWrap
                            }
                            Item { width: 4; height: 1 }
                            GradientText {
                                id: priceValue
                                objectName: "plan-price-gradient-" + card.planKey
                                anchors.bottom: parent.bottom
                                width: implicitWidth
                                height: implicitHeight
                                text: card.plan.priceValue ?? ""
                                font: {
                                    const f = Theme.data.headlineMedium.font(UiEnvironment.textScale)
                                    f.weight = 700
                                    return f
                                }
                                colors: [card.gradient.start, card.gradient.end]
                                // The value as text, for whoever reads the card.
                                Text {
                                    objectName: "plan-price-value-" + card.planKey
                                    visible: false
                                    text: priceValue.text
                                }
                            }
                            Item { width: 8; height: 1 }
                            AppText {
                                objectName: "plan-period-line-" + card.planKey
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 3 + 4
                                text: card.plan.periodLine ?? ""
                                textStyle: Theme.data.bodySmall
                                color: Theme.tokens.textSecondary
                                wrapMode: Text.NoWrap
                            }
                        }
                        AppText {
                            objectName: "plan-unavailable-" + card.planKey
                            visible: !card.purchasable
                            width: parent.width
                            text: card.plan.unavailableText ?? ""
                            textStyle: Theme.data.titleMedium
                            color: Theme.tokens.textSecondary
                        }

                        Item { width: 1; height: 8; visible: card.plan.several === true }
                        AppText {
                            objectName: "plan-period-count-" + card.planKey
                            visible: card.plan.several === true
                            width: parent.width
                            text: card.plan.countLine ?? ""
                            textStyle: Theme.data.bodySmall
                            color: Theme.tokens.textSecondary
                        }

                        Item { width: 1; height: 24; visible: card.plan.hasContent === true }
                        PlanContentView {
                            visible: card.plan.hasContent === true
                            width: parent.width
                            height: visible ? implicitHeight : 0
                            content: card.plan.content ?? ""
                            keyPrefix: "plan-" + card.planKey + "-feature"
                        }
                    }

                    PlanSubscribeButton {
                        id: buy
                        anchors.bottom: parent.bottom
                        width: parent.width
                        planKey: card.planKey
                        motion: cart
                        enabled: card.purchasable
                        text: card.plan.buyLabel ?? ""
                        onClicked: card.choose()
                    }
                }
            }
        }
    }
}
