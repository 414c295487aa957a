import QtQuick
import Velloran

// One row of the order details: a 112-pixel label column and the value filling the rest,
// selectable when asked.
Item {
    id: row
    property string label: ""
    property string value: ""
    property bool selectable: false

    implicitHeight: Math.max(labelText.implicitHeight, selectable ? selectableValue.implicitHeight : plainValue.implicitHeight)

    AppText {
        id: labelText
        width: 112
        text: row.label
        textStyle: Theme.data.bodyMedium
        color: Theme.tokens.textSecondary
    }
    AppText {
        id: plainValue
        objectName: "order-detail-value"
        visible: !row.selectable
        x: 112
        width: row.width - 112
        text: row.value
        textStyle: Theme.data.bodyMedium
        weight: Font.DemiBold
        color: Theme.tokens.textPrimary
    }
    AppSelectableText {
        id: selectableValue
        objectName: "order-detail-selectable-value"
        visible: row.selectable
        x: 112
        width: row.width - 112
        text: row.value
        textStyle: Theme.data.bodyMedium
        weight: Font.DemiBold
        color: Theme.tokens.textPrimary
    }
}
