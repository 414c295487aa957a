import QtQuick
import Velloran

// One detail of the success card: an icon tile, then the label over the value.
Row {
    id: row
    property string icon: "info"
    property string label: ""
    property string value: ""
    property string valueKey: ""
    property bool selectable: false

    spacing: 12

    Rectangle {
        width: 36
        height: 36
        radius: 10
        color: Theme.tokens.iconSurface
        anchors.verticalCenter: parent.verticalCenter
        AppIcon {
            anchors.centerIn: parent
            name: row.icon
            size: 18
            color: Theme.tokens.accentStrong
        }
    }
    Column {
        width: row.width - 36 - row.spacing
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        AppText {
            width: parent.width
            text: row.label
            textStyle: Theme.data.bodySmall
            color: Theme.tokens.textSecondary
        }
        AppText {
            objectName: row.selectable ? "" : row.valueKey
            visible: !row.selectable
            width: parent.width
            text: row.value
            textStyle: Theme.data.bodyMedium
            weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
        AppSelectableText {
            objectName: row.selectable ? row.valueKey : ""
            visible: row.selectable
            width: parent.width
            text: row.value
            textStyle: Theme.data.bodyMedium
            weight: Font.DemiBold
            color: Theme.tokens.textPrimary
        }
    }
}
