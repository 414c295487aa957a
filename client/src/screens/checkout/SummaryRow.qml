import QtQuick
import Velloran

// One label-and-value line of the order summary (and of the unpaid-order dialog): the label
// takes at most 68 % of the row, the value the rest, aligned to the end; both cut with an
// ellipsis and shown whole in a tooltip. Outside text is plain.
Item {
    id: row
    property string label: ""
    property string value: ""
    property bool emphasized: false
    property bool selectable: false
    property color valueColor: Theme.tokens.textPrimary

    readonly property var labelStyle: emphasized ? Theme.data.titleSmall : Theme.data.bodyMedium
    readonly property var valueStyle: emphasized ? Theme.data.titleMedium : Theme.data.bodyMedium

    implicitWidth: 320
    implicitHeight: Math.max(labelText.implicitHeight, selectable ? valueSelectable.implicitHeight : valueText.implicitHeight)

    AppText {
        id: labelText
        objectName: row.objectName !== "" ? row.objectName + "-label" : ""
        width: Math.min(implicitWidth, Math.max(0, row.width * 0.68 - 16))
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textStyle: row.labelStyle
        weight: row.emphasized ? 700 : 0
        color: Theme.tokens.textSecondary
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        HoverHandler { id: labelHover }
        AppToolTip { visible: labelHover.hovered && labelText.truncated; text: row.label }
    }
    AppText {
        id: valueText
        objectName: row.objectName !== "" ? row.objectName + "-value" : ""
        visible: !row.selectable
        x: labelText.width + 16
        width: row.width - x
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.value
        textStyle: row.valueStyle
        weight: row.emphasized ? 800 : 600
        color: row.valueColor
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        HoverHandler { id: valueHover }
        AppToolTip { visible: valueHover.hovered && valueText.truncated; text: row.value }
    }
    AppSelectableText {
        id: valueSelectable
        objectName: row.objectName !== "" ? row.objectName + "-value" : ""
        visible: row.selectable
        x: labelText.width + 16
        width: row.width - x
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.value
        textStyle: row.valueStyle
        weight: row.emphasized ? 800 : 600
        color: row.valueColor
        wrapMode: TextEdit.NoWrap
        clip: true
        HoverHandler { id: selectableHover }
        AppToolTip { visible: selectableHover.hovered && valueSelectable.contentWidth > valueSelectable.width; text: row.value }
    }
}
