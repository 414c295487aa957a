import QtQuick
import Velloran

// The text of a feature card: title and badge, description, footer with value and arrow.
Item {
    id: root
    property string title: ""
    property string badge: ""
    property string badgeIcon: ""
    property string description: ""
    property bool emphasizeDescription: false
    property bool fixedHeight: false
    property string footerLabel: ""
    property string footerValue: ""
    property string footerIcon: ""
    property string titleKey: ""
    property string badgeKey: ""
    property string descriptionKey: ""
    readonly property real s: Math.max(1, Math.min(1.35, UiEnvironment.textScale))

    implicitHeight: column.implicitHeight + 16 + footer.height
    width: parent ? parent.width : 0
    height: fixedHeight && parent ? parent.height : implicitHeight

    Column {
        id: column
        width: root.width
        spacing: 0
        Row {
            width: parent.width
            spacing: 12
            AppText {
                objectName: root.titleKey
                width: parent.width - (pill.visible ? pill.width + 12 : 0)
                text: root.title
                textStyle: Theme.data.titleSmall
                weight: Font.Bold
                color: Theme.tokens.textPrimary
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Rectangle {
                id: pill
                visible: root.badge !== ""
                width: pillRow.width + 16
                height: pillRow.height + 8
                radius: 12
                color: Theme.tokens.selectedSurface
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        visible: root.badgeIcon !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.badgeIcon
                        size: 13 * root.s
                        color: Theme.tokens.accentStrong
                    }
                    AppText {
                        objectName: root.badgeKey
                        text: root.badge
                        textStyle: Theme.data.labelSmall
                        weight: Font.DemiBold
                        color: Theme.tokens.accentStrong
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }
        Item { width: 1; height: 8 }
        AppText {
            objectName: root.descriptionKey
            width: parent.width
            text: root.description
            textStyle: root.emphasizeDescription ? Theme.data.titleMedium : Theme.data.bodySmall
            weight: root.emphasizeDescription ? Font.Bold : 0
            color: root.emphasizeDescription ? Theme.tokens.accentStrong : Theme.tokens.textSecondary
            lineHeight: root.emphasizeDescription ? 1.25 : 1.4
            maximumLineCount: root.emphasizeDescription ? (root.fixedHeight ? 1 : 2) : (root.fixedHeight ? 2 : 3)
            elide: Text.ElideRight
        }
    }
    Row {
        id: footer
        width: root.width
        y: root.fixedHeight ? Math.max(column.implicitHeight + 8, root.height - height) : column.implicitHeight + 16
        spacing: 8
            AppText {
                width: parent.width - (valueRow.visible ? valueRow.width + 8 : 0) - 26
                text: root.footerLabel.trim()
                textStyle: Theme.data.labelLarge
                weight: Font.DemiBold
                color: Theme.tokens.accentStrong
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            Row {
                id: valueRow
                visible: root.footerValue !== ""
                spacing: 4
                AppIcon { visible: root.footerIcon !== ""; name: root.footerIcon; size: 15; color: Theme.tokens.accentStrong; anchors.verticalCenter: parent.verticalCenter }
                AppText {
                    text: root.footerValue
                    textStyle: Theme.data.labelMedium
                    weight: Font.Bold
                    color: Theme.tokens.accentStrong
                    wrapMode: Text.NoWrap
                }
            }
            AppIcon { name: "arrowForward"; size: 18; color: Theme.tokens.accentStrong }
        }
    }
