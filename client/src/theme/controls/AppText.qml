import QtQuick
import Velloran

// Text in one of the theme's styles, at the user's text scale. Outside text is plain.
Text {
    id: root
    property var textStyle: Theme.data.bodyMedium

    color: textStyle.color
    font: textStyle.font(UiEnvironment.textScale)
    lineHeightMode: Text.ProportionalHeight
    lineHeight: textStyle.lineHeight > 0 ? textStyle.lineHeight : 1.0
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
