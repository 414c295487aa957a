import QtQuick
import Velloran

// Read-only text in one of the theme's styles that the user can select and copy (order
// references). Outside text is plain.
TextEdit {
    id: root
    property var textStyle: Theme.data.bodyMedium
    property int weight: 0  // 0: the style's own

    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    persistentSelection: false
    activeFocusOnPress: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.WrapAnywhere
    color: textStyle.color
    selectionColor: Theme.withAlpha(Theme.tokens.accent, 0.32)
    selectedTextColor: Theme.tokens.textPrimary
    font: {
        var f = textStyle.font(UiEnvironment.textScale)
        if (weight > 0) f.weight = weight
        return f
    }
}
