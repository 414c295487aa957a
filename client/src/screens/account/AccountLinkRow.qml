import QtQuick
import QtQuick.Templates as T
import Velloran

// A tappable row of the profile page's link cards: icon, label and chevron, optionally with
// the unread dot on the icon.
T.ItemDelegate {
    id: row
    property string iconName: "info"
    property string label: ""
    property bool showDot: false
    property string dotKey: ""

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 20
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    implicitWidth: 360
    implicitHeight: Math.max(52, labelText.implicitHeight + 24)
    Accessible.role: Accessible.Button
    Accessible.name: showDot ? label + ", " + (L10n.chinese ? "有未读" : "unread") : label

    background: Rectangle {
        color: row.down || row.hovered || row.visualFocus ? Theme.withAlpha(Theme.tokens.accent, 0.08) : "transparent"
    }
    contentItem: Item {
        AppIcon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            name: row.iconName
            size: 20
            color: Theme.tokens.accentStrong
            Rectangle {
                objectName: row.dotKey
                visible: row.showDot
                width: 8
                height: 8
                radius: 4
                // Overlaps the icon's top-right corner by 3 px.
                x: parent.width - 5
                y: -3
                color: Theme.tokens.danger
                border.width: 1
                border.color: Theme.tokens.surface
            }
        }
        AppText {
            id: labelText
            x: icon.width + 16
            width: parent.width - x - chevron.width - 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            textStyle: Theme.data.bodyMedium
            weight: Font.DemiBold
            color: Theme.tokens.textPrimary
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            lineHeight: 1
        }
        AppIcon {
            id: chevron
            x: parent.width - width
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronRight"
            size: 20
            color: Theme.tokens.textSecondary
        }
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
