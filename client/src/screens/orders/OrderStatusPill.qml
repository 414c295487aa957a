import QtQuick
import Velloran

// An order's status as a small pill: icon and label in the status colour on its fill. The
// label wraps under the icon when the pill is narrow.
Rectangle {
    id: pill
    property int status: 0
    property bool chinese: OrderRecords.chinese(L10n.locale)
    readonly property var look: OrderRecords.statusPresentation(status, chinese, Theme.tokens)

    implicitWidth: 14 + content.spacing + label.implicitWidth + 2 * 10
    implicitHeight: content.height + 2 * 5
    radius: 10
    color: look.background
    border.width: 1
    border.color: Theme.withAlpha(look.foreground, 0.24)

    Accessible.role: Accessible.StaticText
    Accessible.name: look.label

    Flow {
        id: content
        x: 10
        y: 5
        width: Math.max(0, pill.width - 20)
        spacing: 4
        Item {
            width: 14
            height: Math.max(14, label.implicitHeight)
            AppIcon {
                anchors.centerIn: parent
                name: pill.look.icon
                size: 14
                color: pill.look.foreground
            }
        }
        AppText {
            id: label
            objectName: "order-status-label"
            text: pill.look.label
            textStyle: Theme.data.labelMedium
            weight: Font.Bold
            color: pill.look.foreground
            wrapMode: Text.NoWrap
        }
    }
}
