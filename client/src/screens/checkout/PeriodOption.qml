import QtQuick
import Velloran

// One billing period of the checkout: its label, a savings badge for the quarter and the
// year, the price (for those two a short animation strikes the monthly-equivalent price, lets
// it fall away and drops the real price in), and a radio mark.
Item {
    id: option
    property var period: ({})
    signal tapped()

    readonly property string key: period.key ?? ""
    readonly property bool selected: period.selected === true
    readonly property bool interactive: period.enabled === true
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property color strikeColor: Theme.tokens.isDark ? "#FF7B6F" : "#C83D36"

    objectName: "period-option-" + key
    implicitHeight: Math.max(column.implicitHeight, 20) + 28

    Accessible.role: Accessible.Button
    Accessible.name: period.spokenLabel ?? ""
    Accessible.checkable: true
    Accessible.checked: selected

    PeriodPriceMotion {
        id: motion
        periodKey: option.key
        price: option.period.price
        originalPrice: option.period.originalPrice
        savings: option.period.savings ?? 0
        reduceMotion: option.reduce
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: option.selected ? Theme.tokens.selectedSurface : Theme.tokens.surfaceMuted
        border.width: 1
        border.color: option.selected ? Theme.tokens.selectedBorder : Theme.tokens.border
        Behavior on color { ColorAnimation { duration: option.reduce ? 0 : 220; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
        Behavior on border.color { ColorAnimation { duration: option.reduce ? 0 : 220; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
    }
    TapHandler {
        enabled: option.interactive
        onTapped: option.tapped()
    }
    HoverHandler { cursorShape: option.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor }

    Column {
        id: column
        x: 14
        y: 14
        width: parent.width - 28 - 20 - 12
        spacing: 6

        Row {
            spacing: 8
            width: parent.width
            AppText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 8 : 0))
                text: option.period.label ?? ""
                textStyle: Theme.data.titleSmall
                weight: 600
                color: option.selected ? Theme.tokens.textPrimary : Theme.tokens.textSecondary
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            SavingsBadge {
                id: badge
                objectName: "period-savings-" + option.key
                anchors.verticalCenter: parent.verticalCenter
                visible: option.period.hasSavings === true
                text: option.period.badgeText ?? ""
            }
        }

        // Without savings: the price alone.
        Loader {
            active: !motion.hasSavings
            visible: active
            sourceComponent: finalPrice
        }
        Item {
            objectName: "period-price-animation-" + option.key
            visible: motion.hasSavings
            width: parent.width
            height: 26
            clip: true

            Item {
                objectName: "period-original-opacity-" + option.key
                y: 2 + motion.fall * 22
                opacity: 1 - motion.fall
                width: original.implicitWidth
                height: original.implicitHeight
                AppText {
                    id: original
                    objectName: "period-original-price-" + option.key
                    text: option.period.originalText ?? ""
                    textStyle: Theme.data.bodyMedium
                    weight: 600
                    color: Theme.tokens.textSecondary
                    wrapMode: Text.NoWrap
                }
                Item {
                    objectName: "period-strike-progress-" + option.key
                    anchors.verticalCenter: parent.verticalCenter
                    width: original.implicitWidth * motion.strike
                    height: 2
                    Rectangle {
                        objectName: "period-strike-line-" + option.key
                        anchors.fill: parent
                        radius: 1
                        color: option.strikeColor
                    }
                }
            }
            Loader {
                objectName: "period-final-opacity-" + option.key
                y: -(1 - motion.drop) * 20
                opacity: motion.drop
                active: motion.hasSavings
                sourceComponent: finalPrice
            }
        }
    }

    CheckoutRadioMark {
        objectName: "period-radio-" + option.key
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        checked: option.selected
    }

    Component {
        id: finalPrice
        Item {
            objectName: "period-final-price-" + option.key
            implicitWidth: option.period.yearly === true ? gradientPrice.implicitWidth : plainPrice.implicitWidth
            implicitHeight: option.period.yearly === true ? gradientPrice.implicitHeight : plainPrice.implicitHeight
            width: implicitWidth
            height: implicitHeight
            AppText {
                id: plainPrice
                visible: option.period.yearly !== true
                text: option.period.priceText ?? ""
                textStyle: Theme.data.titleMedium
                weight: 800
                color: Theme.tokens.textPrimary
                wrapMode: Text.NoWrap
            }
            GradientText {
                id: gradientPrice
                objectName: "period-yearly-price-gradient"
                visible: option.period.yearly === true
                width: implicitWidth
                height: implicitHeight
                text: option.period.priceText ?? ""
                vertical: true
                colors: ["#FFE082", "#F59E0B", "#F97316"]
                stops: [0, 0.55, 1]
                font: {
                    const f = Theme.data.titleMedium.font(UiEnvironment.textScale)
                    f.weight = 900
                    return f
                }
            }
        }
    }
}
