import QtQuick
import Velloran

// Text in one of the theme's styles, at the user's text scale. Outside text is plain.
Text {
    id: root
    property var textStyle: Theme.data.bodyMedium
    // A weight other than the style's (0: the style's own).
    property int weight: 0

    color: textStyle.color
    font: {
        var f = textStyle.font(UiEnvironment.textScale)
        if (weight > 0) f.weight = weight
        return f
    }
    lineHeightMode: Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? textStyle.lineHeight : 1.0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
