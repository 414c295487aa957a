import QtQuick
import Velloran

// A section label of the top-up sheet: small, bold, spaced out, in the secondary text colour.
Text {
    textFormat: Text.PlainText
    color: Theme.tokens.textSecondary
    font: {
        var f = Theme.data.labelMedium.font(UiEnvironment.textScale)
        f.weight = Font.Bold
        f.letterSpacing = 1
        return f
    }
}
