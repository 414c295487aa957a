import QtQuick
import Velloran

// The "Unread" pill of an announcement card.
Rectangle {
    id: badge
    property string label: ""
    readonly property bool dark: Theme.tokens.isDark
    implicitWidth: text.implicitWidth + 16
    implicitHeight: text.implicitHeight + 8
    radius: 10
    color: dark ? "#3F3112" : "#FFF8E1"
    border.width: 1
    border.color: dark ? Theme.withAlpha(Theme.tokens.accent, 0.2) : Qt.rgba(0x92 / 255, 0x5B / 255, 0, 0.2)
    AppText {
        id: text
        anchors.centerIn: parent
        text: badge.label
        textStyle: Theme.data.labelSmall
        weight: Font.Bold
        color: badge.dark ? "#FFE29B" : "#5C3B00"
        wrapMode: Text.NoWrap
    }
}
