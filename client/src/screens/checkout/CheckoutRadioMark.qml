import QtQuick
import Velloran

// The 20-pixel radio mark of a period card or a payment tile (not a control of its own: the
// whole card is the tap area).
Rectangle {
    id: mark
    property bool checked: false
    property color checkedColor: Theme.tokens.accentStrong
    property color uncheckedColor: Theme.tokens.textSecondary
    width: 20
    height: 20
    radius: 10
    color: "transparent"
    border.width: 2
    border.color: checked ? checkedColor : uncheckedColor
    Rectangle {
        anchors.centerIn: parent
        width: 10
        height: 10
        radius: 5
        visible: mark.checked
        color: mark.checkedColor
    }
}
