import QtQuick
import Velloran

// The bonus a top-up earns, as a small accent pill ("+¥8 bonus" / "送 ¥8").
Rectangle {
    id: badge
    property string amountText: ""
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: Theme.withAlpha(Theme.tokens.accent, 0.14)
    border.width: 1
    border.color: Theme.withAlpha(Theme.tokens.accent, 0.48)
    Text {
        id: label
        anchors.centerIn: parent
        text: L10n.chinese ? "送 ¥" + badge.amountText : "+¥" + badge.amountText + " bonus"
        textFormat: Text.PlainText
        font.family: "Courier New"
        font.pixelSize: 11 * UiEnvironment.textScale
        font.weight: Font.Black
        color: Theme.tokens.accentStrong
    }
}
