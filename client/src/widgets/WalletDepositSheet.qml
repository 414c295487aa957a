import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// The wallet top-up sheet: the balance, the amount (a tier or whole yuan), the payment method
// and Pay; a QR code when the payment asks for one, and one line for errors and the payment's
// progress. Opened by showWalletDepositSheet over the window; it closes itself with the
// credited cents after a confirmed payment, with nothing when the user closes it.
Item {
    id: root
    objectName: "wallet-deposit-sheet-host"
    property int dialogId: -1
    property WalletDepositSheetState sheet: null

    readonly property bool zh: L10n.chinese
    readonly property bool ready: sheet !== null
    readonly property bool locked: ready && sheet.locked
    function t(chinese, english) { return zh ? chinese : english }

    // The popup has gone: answer the opener.
    function finish() {
        if (ready && sheet.hasResult) DialogPresenter.close(dialogId, sheet.creditedCents)
        else DialogPresenter.dismiss(dialogId)
    }

    Connections {
        target: root.sheet
        function onCloseRequested() { popup.close() }
    }

    AppBottomSheet {
        id: popup
        objectName: "wallet-deposit-sheet"
        focus: true
        topPadding: 28
        bottomPadding: 24
        leftPadding: 24
        rightPadding: 24
        height: Math.min(implicitHeight, (parent ? parent.height : 720) - 40)
        Component.onCompleted: open()
        onClosed: root.finish()

        contentItem: Flickable {
            id: scroller
            objectName: "wallet-deposit-scroll"
            implicitHeight: content.height
            contentWidth: width
            contentHeight: content.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            T.ScrollBar.vertical: AppScrollBar {}

            Column {
                id: content
                width: scroller.width
                spacing: 0

                WalletSheetLabel { text: root.t("余额", "Balance") }
                Item { width: 1; height: 8 }

                Item {
                    visible: root.ready && root.sheet.loading
                    width: parent.width
                    height: 24 + 36 + 24
                    VelloranLoader {
                        objectName: "wallet-loading"
                        anchors.centerIn: parent
                        size: 36
                    }
                }

                Column {
                    id: walletBlock
                    objectName: "wallet-loaded"
                    visible: root.ready && !root.sheet.loading && root.sheet.hasWallet
                    width: parent.width
                    spacing: 0

                    Row {
                        objectName: "wallet-balance"
                        spacing: 0
                        Text {
                            anchors.baseline: balanceAmount.baseline
                            text: "¥ "
                            textFormat: Text.PlainText
                            font.family: "Courier New"
                            font.pixelSize: 18 * UiEnvironment.textScale
                            color: Theme.tokens.textSecondary
                        }
                        Text {
                            id: balanceAmount
                            objectName: "wallet-balance-amount"
                            text: root.ready ? root.sheet.balanceText : ""
                            textFormat: Text.PlainText
                            font.family: "Courier New"
                            font.pixelSize: 42 * UiEnvironment.textScale
                            font.weight: Font.Bold
                            font.letterSpacing: -2
                            color: Theme.tokens.textPrimary
                        }
                    }
                    Item { width: 1; height: 4 }
                    AppText {
                        width: parent.width
                        text: root.t("余额不可提现，可用于购买和自动续费",
                                     "Balance is non-withdrawable; use it for purchases and auto-renewal.")
                        textStyle: Theme.data.bodySmall
                        color: Theme.tokens.textSecondary
                    }
                    Item { width: 1; height: 20 }
                    WalletSheetLabel { text: root.t("充值金额", "Amount") }
                    Item { width: 1; height: 8 }

                    Grid {
                        id: tierGrid
                        objectName: "wallet-tier-grid"
                        columns: 2
                        spacing: 10
                        readonly property real cellWidth: (content.width - spacing) / 2
                        Repeater {
                            model: root.ready ? root.sheet.tiers : []
                            delegate: WalletOptionCard {
                                required property var modelData
                                required property int index
                                objectName: "wallet-tier-" + index
                                width: tierGrid.cellWidth
                                height: tierGrid.cellWidth / 2.1
                                minHeight: 0
                                selected: root.ready && !root.sheet.customSelected && root.sheet.selectedTier === index
                                Accessible.name: "¥" + modelData.amountText
                                onClicked: if (!root.locked) root.sheet.selectTier(index)
                                Column {
                                    spacing: 6
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: "¥" + modelData.amountText
                                        textFormat: Text.PlainText
                                        font.family: "Courier New"
                                        font.pixelSize: 24 * UiEnvironment.textScale
                                        font.weight: Font.Bold
                                        font.letterSpacing: -1
                                        color: Theme.tokens.textPrimary
                                    }
                                    WalletBonusBadge {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        visible: modelData.bonusText !== ""
                                        amountText: modelData.bonusText
                                    }
                                }
                            }
                        }
                    }

                    Column {
                        visible: root.ready && root.sheet.customAvailable
                        width: parent.width
                        topPadding: 10
                        spacing: 0

                        WalletOptionCard {
                            id: customCard
                            objectName: "wallet-custom-card"
                            width: parent.width
                            minHeight: WalletSheetLayout.customCardMinHeight(content.width)
                            selected: root.ready && root.sheet.customSelected
                            Accessible.role: selected ? Accessible.Pane : Accessible.Button
                            Accessible.name: root.t("其他金额", "Other")
                            onClicked: if (!root.locked && !selected) root.sheet.selectCustom()

                            Column {
                                visible: !customCard.selected
                                spacing: 4
                                Row {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    spacing: 8
                                    AppIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "edit"
                                        size: 18
                                        color: Theme.tokens.textSecondary
                                    }
                                    AppText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: root.t("其他金额", "Other")
                                        textStyle: Theme.data.titleMedium
                                        weight: Font.Bold
                                        wrapMode: Text.NoWrap
                                    }
                                }
                                AppText {
                                    objectName: "wallet-custom-hint"
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: rangeHint.text
                                    textStyle: Theme.data.bodySmall
                                    color: Theme.tokens.textSecondary
                                    wrapMode: Text.NoWrap
                                }
                            }

                            Row {
                                visible: customCard.selected
                                // Hidden, it takes no room: the box centres what shows.
                                width: visible ? customCard.width - 36 : 0
                                spacing: 10
                                Text {
                                    id: yuanSign
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "¥"
                                    textFormat: Text.PlainText
                                    font.family: "Courier New"
                                    font.pixelSize: 20 * UiEnvironment.textScale
                                    color: Theme.tokens.textSecondary
                                }
                                Loader {
                                    id: inputLoader
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - yuanSign.width - parent.spacing
                                           - (customBonus.visible ? customBonus.width + parent.spacing : 0)
                                    active: customCard.selected
                                    sourceComponent: T.TextField {
                                        objectName: "wallet-custom-input"
                                        text: root.ready ? root.sheet.customText : ""
                                        enabled: !root.locked
                                        padding: 0
                                        // The template leaves the field without a height of its own.
                                        implicitHeight: Math.max(contentHeight, placeholderLabel.implicitHeight)
                                        inputMethodHints: Qt.ImhDigitsOnly
                                        font.family: "Courier New"
                                        font.pixelSize: 24 * UiEnvironment.textScale
                                        font.weight: Font.Bold
                                        color: Theme.tokens.textPrimary
                                        selectionColor: Theme.withAlpha(Theme.tokens.accent, 0.35)
                                        selectedTextColor: Theme.tokens.textPrimary
                                        placeholderText: rangeHint.text
                                        placeholderTextColor: Theme.tokens.textSecondary
                                        background: null
                                        Component.onCompleted: forceActiveFocus()
                                        onTextEdited: root.sheet.customText = text
                                        onAccepted: root.sheet.requestPay()
                                        // The placeholder in the body style rather than the field's.
                                        Text {
                                            id: placeholderLabel
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: parent.text === ""
                                            text: parent.placeholderText
                                            textFormat: Text.PlainText
                                            font: Theme.data.bodyMedium.font(UiEnvironment.textScale)
                                            color: Theme.tokens.textSecondary
                                        }
                                    }
                                }
                                WalletBonusBadge {
                                    id: customBonus
                                    objectName: "wallet-custom-bonus"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: root.ready && root.sheet.customBonusText !== ""
                                    amountText: root.ready ? root.sheet.customBonusText : ""
                                }
                            }
                        }

                        Text {
                            id: rangeHint
                            visible: false
                            text: root.ready ? (root.zh ? "¥" + root.sheet.customMinText + "–¥" + root.sheet.customMaxText + " 的整数"
                                                        : "Whole yuan, ¥" + root.sheet.customMinText + "–¥" + root.sheet.customMaxText)
                                             : ""
                        }

                        AppText {
                            objectName: "wallet-custom-invalid"
                            visible: root.ready && root.sheet.customInvalid
                            x: 4
                            topPadding: 8
                            width: parent.width - 4
                            text: root.ready ? (root.zh ? "请输入 ¥" + root.sheet.customMinText + "–¥" + root.sheet.customMaxText + " 之间的整数"
                                                        : "Enter a whole amount between ¥" + root.sheet.customMinText + " and ¥" + root.sheet.customMaxText)
                                             : ""
                            textStyle: Theme.data.bodySmall
                            color: Theme.tokens.danger
                        }
                    }

                    Column {
                        visible: root.ready && root.sheet.showMethods
                        width: parent.width
                        topPadding: 18
                        spacing: 8
                        WalletSheetLabel { text: root.t("支付方式", "Payment Method") }
                        Flow {
                            id: methodFlow
                            objectName: "wallet-methods"
                            width: parent.width
                            spacing: 8
                            readonly property int columns: WalletSheetLayout.methodColumns(root.ready ? root.sheet.methods.length : 0)
                            readonly property real tileWidth: WalletSheetLayout.methodTileWidth(width, columns)
                            Repeater {
                                model: root.ready ? root.sheet.methods : []
                                delegate: WalletMethodTile {
                                    required property var modelData
                                    objectName: "wallet-method-" + modelData.id
                                    width: methodFlow.tileWidth
                                    compact: WalletSheetLayout.compactTile(methodFlow.tileWidth)
                                    kind: modelData.kind
                                    label: modelData.kind === "alipay" ? root.t("支付宝", "Alipay")
                                           : modelData.kind === "wechat" ? root.t("微信支付", "WeChat Pay") : modelData.name
                                    iconUrl: modelData.iconUrl
                                    brandColor: modelData.brand
                                    selected: root.ready && root.sheet.selectedMethodId === modelData.id
                                    onClicked: if (!root.locked) root.sheet.selectMethod(modelData.id)
                                }
                            }
                        }
                    }

                    AppText {
                        objectName: "wallet-unavailable"
                        visible: root.ready && root.sheet.unavailable
                        topPadding: 12
                        width: parent.width
                        text: root.t("充值暂不可用", "Top-up is currently unavailable")
                        textStyle: Theme.data.bodyMedium
                        color: Theme.tokens.textSecondary
                    }

                    Item { width: 1; height: 22 }
                    WalletPayButton {
                        objectName: "wallet-pay-button"
                        width: parent.width
                        enabled: root.ready && root.sheet.payEnabled
                        text: root.t("支付 ¥", "Pay ¥") + (root.ready ? root.sheet.payAmountText : "0")
                        onClicked: root.sheet.requestPay()
                    }
                }

                Item {
                    visible: root.ready && root.sheet.qrData !== ""
                    width: parent.width
                    height: 16 + qr.height
                    QrCodeItem {
                        id: qr
                        objectName: "wallet-qr-code"
                        y: 16
                        anchors.horizontalCenter: parent.horizontalCenter
                        payload: root.ready ? root.sheet.qrData : ""
                    }
                }

                AppText {
                    objectName: "wallet-message"
                    visible: root.ready && root.sheet.message !== ""
                    topPadding: 12
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: root.ready ? root.sheet.message : ""
                    textStyle: Theme.data.bodyMedium
                    color: Theme.tokens.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Item {
                    visible: root.ready && root.sheet.showRetry
                    width: parent.width
                    height: retry.height + 8
                    AppButton {
                        id: retry
                        objectName: "wallet-retry"
                        y: 8
                        anchors.horizontalCenter: parent.horizontalCenter
                        kind: "text"
                        text: root.t("重试", "Retry")
                        onClicked: root.sheet.requestLoad()
                    }
                }
            }
        }
    }
}
