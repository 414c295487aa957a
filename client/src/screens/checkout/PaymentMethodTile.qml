import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// One payment method: its icon (from an http(s) address, else the card icon), its name and a
// radio mark. A selected WeChat Pay or Alipay tile takes its brand's colours.
Item {
    id: tile
    property var method: ({})
    property bool interactive: true
    signal tapped()

    readonly property string key: String(method.id)
    readonly property bool selected: method.selected === true
    readonly property bool branded: method.branded === true
    readonly property color brand: method.brandColor ?? "transparent"
    readonly property bool hasBrand: brand.a > 0

    objectName: "payment-method-wrapper-" + key
    implicitHeight: 56

    DropShadow {
        anchors.fill: surface
        source: surface
        visible: tile.branded
        horizontalOffset: 0
        verticalOffset: 3
        radius: 14
        samples: 29
        transparentBorder: true
        cached: true
        color: Theme.withAlpha(tile.brand, 0.24)
    }
    Rectangle {
        id: surface
        objectName: "payment-method-surface-" + tile.key
        anchors.fill: parent
        radius: 12
        color: tile.branded ? tile.method.surfaceColor : tile.selected ? Theme.tokens.selectedSurface : "transparent"
        border.width: 1
        border.color: tile.branded ? Qt.rgba(1, 1, 1, 0.82) : tile.selected ? Theme.tokens.selectedBorder : Theme.tokens.border
        // Hover and press overlay, no ripple.
        Rectangle {
            anchors.fill: parent
            radius: 12
            visible: hover.hovered || tap.pressed
            color: tile.branded ? Qt.rgba(1, 1, 1, 0.10) : Theme.withAlpha(Theme.tokens.accent, 0.06)
        }
    }
    Item {
        objectName: "payment-method-" + tile.key
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: tile.method.name ?? ""
        Accessible.checkable: true
        Accessible.checked: tile.selected
        HoverHandler { id: hover; cursorShape: tile.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor }
        TapHandler {
            id: tap
            enabled: tile.interactive
            onTapped: tile.tapped()
        }
    }

    Row {
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Item {
            objectName: "payment-method-icon-" + tile.key
            width: 28
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                id: iconMask
                anchors.fill: parent
                radius: 8
                visible: false
            }
            Image {
                id: networkIcon
                objectName: "payment-method-network-icon-" + tile.key
                anchors.fill: parent
                visible: false
                source: tile.method.icon ?? ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize: Qt.size(56, 56)
            }
            OpacityMask {
                objectName: "payment-method-icon-clip-" + tile.key
                anchors.fill: parent
                visible: networkIcon.status === Image.Ready
                source: networkIcon
                maskSource: iconMask
            }
            AppIcon {
                anchors.centerIn: parent
                visible: networkIcon.status !== Image.Ready
                name: "creditCard"
                size: 20
                color: tile.branded ? "white" : tile.hasBrand ? tile.brand : Theme.tokens.textSecondary
            }
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            width: tile.width - 14 - 28 - 12 - 12 - 20 - 14
            text: tile.method.name ?? ""
            textStyle: Theme.data.bodyLarge
            weight: tile.selected ? 600 : 500
            color: tile.branded ? "white" : Theme.tokens.textPrimary
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
    }
    CheckoutRadioMark {
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        checked: tile.selected
        checkedColor: tile.branded ? "white" : Theme.tokens.accentStrong
        uncheckedColor: tile.branded ? "white" : Theme.tokens.textSecondary
    }
}
