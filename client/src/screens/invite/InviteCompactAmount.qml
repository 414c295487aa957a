import QtQuick
import Velloran

// A label and an amount on one line, read as one.
Row {
    id: root
    property string label: ""
    property string value: ""
    spacing: 0
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    AppText {
        anchors.baseline: valueText.baseline
        text: root.label + "  "
        textStyle: Theme.data.bodySmall
        color: Theme.tokens.textSecondary
        wrapMode: Text.NoWrap
        Accessible.ignored: true
    }
    AppText {
        id: valueText
        objectName: root.objectName + "-value"
        text: root.value
        textStyle: Theme.data.labelLarge
        weight: Font.Bold
        color: Theme.tokens.textPrimary
        wrapMode: Text.NoWrap
        Accessible.ignored: true
    }
}
