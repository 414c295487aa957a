import QtQuick
import Velloran

// The signed-in shell's sidebar: logo and name, one item per main tab, the version at the
// bottom. It keeps no selection of its own: activating an item emits select(tabIndex).
Rectangle {
    id: root
    objectName: "desktop-nav"
    property int selectedIndex: 0
    property bool showNoticeDot: false
    signal select(int tabIndex)

    width: 224
    implicitWidth: 224
    color: Theme.tokens.surface

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.tokens.border
    }

    Column {
        id: top
        width: parent.width - 1

        Item {
            width: parent.width
            height: 24 + 44 + 20
            Rectangle {
                id: logoTile
                x: 20
                y: 24
                width: 44
                height: 44
                radius: 12
                color: Theme.tokens.iconSurface
                border.width: 1
                border.color: Theme.tokens.border
                RoundedImageItem {
                    anchors.fill: parent
                    anchors.margins: 8
                    source: SurfaceStyle.logoSource
                    Accessible.ignored: true
                }
            }
            AppText {
                objectName: "desktop-nav-product-name"
                x: logoTile.x + logoTile.width + 12
                anchors.verticalCenter: logoTile.verticalCenter
                width: parent.width - x - 20
                text: "Velloran"
                textStyle: Theme.data.titleLarge
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.tokens.border }
        Item { width: 1; height: 12 }
        Repeater {
            model: ShellControls.navEntries
            delegate: DesktopNavItem {
                required property var modelData
                width: top.width
                tabIndex: modelData.tabIndex
                iconName: modelData.icon
                label: L10n.texts[modelData.labelKey] ?? modelData.fallback
                selected: modelData.tabIndex === root.selectedIndex
                showDot: modelData.tabIndex === ShellControls.profileTabIndex && root.showNoticeDot
                onClicked: root.select(modelData.tabIndex)
            }
        }
    }

    AppVersionText {
        objectName: "desktop-nav-version"
        x: 16
        y: root.height - height - 16
        width: root.width - 1 - 32
        label: "Velloran"
        uppercase: true
        textStyle: Theme.data.labelSmall
        color: Theme.tokens.textSecondary
    }
}
