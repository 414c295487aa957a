import QtQuick
import Velloran

// The promo-code section: the field with its Verify button, then the verified-code box or
// the reason a code was refused. A verified code locks the field until it is removed.
VelloranSurface {
    id: section
    property OrdersScreenState page: null
    readonly property bool zh: L10n.chinese

    objectName: "native-checkout-coupon-section"
    implicitHeight: column.implicitHeight + 2 * padY

    Column {
        id: column
        width: parent.width
        spacing: 14

        VelloranSectionHeader {
            width: parent.width
            title: section.zh ? "优惠码（可选）" : "Promo code (optional)"
            titleColor: Theme.tokens.isDark ? Theme.tokens.accent : Theme.tokens.accentStrong
        }

        Item {
            id: inputRow
            width: parent.width
            height: 52
            readonly property real buttonWidth: width < 280 ? 76 : 88

            AppTextField {
                id: field
                objectName: "native-checkout-coupon-input"
                width: parent.width - inputRow.buttonWidth - 12
                height: 52
                leftPadding: 44
                enabled: section.page ? section.page.couponFieldEnabled : false
                placeholderText: section.zh ? "输入优惠码（可选）" : "Promo code (optional)"
                Accessible.name: section.zh ? "优惠码" : "Promo code"
                text: section.page ? section.page.couponText : ""
                onTextEdited: section.page.couponText = text
                onAccepted: section.page.submitCoupon()
                AppIcon {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "tag"
                    size: 20
                    color: Theme.tokens.textSecondary
                }
            }
            AppButton {
                objectName: "native-checkout-validate-coupon"
                anchors.right: parent.right
                width: inputRow.buttonWidth
                height: 52
                kind: "outlined"
                enabled: section.page ? section.page.verifyEnabled : false
                text: section.page && section.page.hasAppliedCoupon ? (section.zh ? "已验证" : "Verified")
                                                                    : (section.zh ? "验证" : "Verify")
                onClicked: section.page.submitCoupon()
                contentItem: Item {
                    AppProgressRing {
                        anchors.centerIn: parent
                        visible: section.page ? section.page.validatingCoupon : false
                        size: 16
                        strokeWidth: 2
                        showTrack: false
                    }
                    AppText {
                        anchors.centerIn: parent
                        visible: !(section.page && section.page.validatingCoupon)
                        text: parent.parent.text
                        textStyle: Theme.data.labelLarge
                        color: parent.parent.foreground
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }

        Rectangle {
            objectName: "native-checkout-coupon-applied"
            visible: section.page ? section.page.hasAppliedCoupon : false
            width: parent.width
            height: Math.max(44, appliedText.implicitHeight + 16)
            radius: 10
            color: Theme.tokens.successContainer
            border.width: 1
            border.color: Theme.withAlpha(Theme.tokens.success, 0.28)
            AppIcon {
                id: check
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "checkCircle"
                size: 18
                color: Theme.tokens.success
            }
            AppText {
                id: appliedText
                objectName: "native-checkout-coupon-applied-text"
                x: check.x + check.width + 10
                width: removeButton.x - x - 8
                anchors.verticalCenter: parent.verticalCenter
                text: section.page ? section.page.couponAppliedText : ""
                textStyle: Theme.data.bodyMedium
                color: Theme.tokens.onSuccessContainer
            }
            AppButton {
                id: removeButton
                objectName: "native-checkout-remove-coupon"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                kind: "text"
                text: section.zh ? "移除" : "Remove"
                onClicked: section.page.removeCoupon()
            }
        }

        VelloranFeedbackBanner {
            objectName: "native-checkout-coupon-message"
            visible: section.page ? (!section.page.hasAppliedCoupon && section.page.couponMessage !== "") : false
            width: parent.width
            tone: VelloranFeedbackTone.Danger
            message: section.page ? section.page.couponMessage : ""
        }
    }
}
