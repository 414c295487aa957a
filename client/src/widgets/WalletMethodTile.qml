import QtQuick
import QtQuick.Templates as T
import Velloran

// One payment method of the top-up sheet: its icon (a web picture, else the built-in badge of
// its kind) and its label; compact tiles put the icon above the label.
T.AbstractButton {
    id: tile
    property string label: ""
    property string kind: "other"
    property string iconUrl: ""
    property color brandColor: "transparent"  // the badge of Alipay and WeChat Pay
    property bool compact: false
    property bool selected: false
    readonly property int lookMs: WebMotionPolicy.reduceMotion ? 0 : 180

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    implicitHeight: compact ? Math.max(72, column.implicitHeight + 20) : Math.max(52, row.implicitHeight)
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selectable: true
    Accessible.selected: selected

    background: Rectangle {
        radius: 14
        color: tile.selected ? Theme.withAlpha(Theme.tokens.accent, Theme.tokens.isDark ? 0.16 : 0.12) : Theme.tokens.surface
        border.width: tile.selected ? 1.5 : 1
        border.color: tile.selected ? Theme.tokens.accent : Theme.tokens.border
        Behavior on color { ColorAnimation { duration: tile.lookMs; easing.type: Easing.OutQuad } }
        Behavior on border.color { ColorAnimation { duration: tile.lookMs; easing.type: Easing.OutQuad } }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.data.stateOverlay(tile.down, tile.hovered, tile.visualFocus)
        }
    }

    Component {
        id: iconComponent
        Item {
            width: 24
            height: 24
            Image {
                id: picture
                anchors.fill: parent
                source: tile.iconUrl
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                visible: status === Image.Ready
            }
            Rectangle {
                anchors.fill: parent
                visible: picture.status !== Image.Ready
                radius: 6
                color: tile.brandColor.a > 0 ? tile.brandColor : Theme.tokens.surfaceMuted
                AppIcon {
                    anchors.centerIn: parent
                    size: 15
                    name: tile.kind === "other" ? "creditCard" : "payments"
                    color: tile.kind === "other" ? Theme.tokens.textSecondary : "white"
                    strokeWidth: 1.8
                }
            }
        }
    }

    contentItem: Item {
        Column {
            id: column
            visible: tile.compact
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 6
            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                active: tile.compact
                sourceComponent: iconComponent
            }
            AppText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: tile.label
                textStyle: Theme.data.bodyMedium
                weight: tile.selected ? Font.Bold : Font.Medium
                color: Theme.tokens.textPrimary
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
            }
        }
        Row {
            id: row
            visible: !tile.compact
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            spacing: 10
            Loader {
                id: rowIcon
                anchors.verticalCenter: parent.verticalCenter
                active: !tile.compact
                sourceComponent: iconComponent
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.parent.width - 24 - 24 - row.spacing)
                text: tile.label
                textStyle: Theme.data.bodyMedium
                weight: tile.selected ? Font.Bold : Font.Medium
                color: Theme.tokens.textPrimary
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
            }
        }
    }
}
