import QtQuick
import Velloran

// Automatic selection within the current filter's country, or across all regions.
VelloranSurface {
    id: row
    property NodePickerSheet sheet: null
    readonly property var tokens: Theme.tokens
    readonly property bool isSelected: sheet !== null && sheet.autoSelected

    objectName: "node-auto-row-" + (sheet ? sheet.autoCode : "*")
    interactive: true
    hoverable: true
    selected: isSelected
    padX: 14
    padY: 12
    radius: 14
    semanticLabel: sheet ? sheet.autoTitle + ", " + sheet.autoSubtitle : ""
    implicitHeight: Math.max(40, texts.height) + 2 * padY
    onTapped: sheet.chooseAuto()

    Rectangle {
        id: iconBox
        width: 40
        height: 40
        y: (row.height - 2 * row.padY - height) / 2
        radius: 10
        color: row.isSelected ? row.tokens.selectedSurface : row.tokens.warningContainer
        AppIcon {
            anchors.centerIn: parent
            name: row.isSelected ? "check" : "bolt"
            size: 20
            color: row.isSelected ? row.tokens.accentStrong : row.tokens.onWarningContainer
        }
    }
    Column {
        id: texts
        x: iconBox.width + 12
        y: (row.height - 2 * row.padY - height) / 2
        width: row.width - 2 * row.padX - x
        spacing: 2
        AppText {
            objectName: "node-auto-row-title"
            width: parent.width
            text: row.sheet ? row.sheet.autoTitle : ""
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            textStyle: Theme.data.titleSmall
            color: Theme.tokens.textPrimary
        }
        AppText {
            objectName: "node-auto-row-subtitle"
            width: parent.width
            text: row.sheet ? row.sheet.autoSubtitle : ""
            textStyle: Theme.data.bodySmall
            color: row.tokens.textSecondary
        }
    }
}
