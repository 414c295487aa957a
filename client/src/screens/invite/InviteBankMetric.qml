import QtQuick
import Velloran

// One figure of the bank card's footer: a small label over a mono value.
Column {
    id: root
    property string label: ""
    property string value: ""
    property bool alignEnd: false
    property real textScale: 1
    spacing: 5
    Accessible.ignored: true

    Text {
        width: root.width
        horizontalAlignment: root.alignEnd ? Text.AlignRight : Text.AlignLeft
        text: root.label
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        color: Qt.rgba(1, 1, 1, 0.46)
        font: {
            var f = Theme.data.labelSmall.font(root.textScale)
            f.pixelSize = Math.max(1, Math.round(10 * root.textScale))
            f.weight = Font.Bold
            f.letterSpacing = 0.6
            return f
        }
    }
    Text {
        objectName: root.objectName + "-value"
        width: root.width
        horizontalAlignment: root.alignEnd ? Text.AlignRight : Text.AlignLeft
        text: root.value
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: "#FFE9E9E4"
        lineHeightMode: Text.ProportionalHeight
        lineHeight: 1.1
        font: InviteStyle.monoFont(18, Font.ExtraBold, 0.5, root.textScale)
    }
}
