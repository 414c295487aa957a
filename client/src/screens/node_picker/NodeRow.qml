import QtQuick
import Velloran

// One node: icon box, name and protocol, the Recommended badge, and the latency.
VelloranSurface {
    id: row
    required property int index
    required property string nodeKey
    required property string name
    required property string typeLabel
    required property bool selected
    required property bool recommended
    required property string latencyLabel
    required property string latencyState
    required property int latencyTone
    required property string semanticLabel
    property NodePickerSheet sheet: null

    readonly property var tokens: Theme.tokens
    readonly property color latencyColor: latencyTone === NodeLatencyTone.Success ? tokens.success
        : latencyTone === NodeLatencyTone.Warning ? tokens.warning
        : latencyTone === NodeLatencyTone.Danger ? tokens.danger
        : tokens.textSecondary
    // Between the icon box and the latency.
    readonly property real middleWidth: width - 2 * padX - 40 - 12 - 12 - latencyBox.width
    readonly property bool badgeBelow: middleWidth < 250 || UiEnvironment.textScale > 1.4

    objectName: "node-" + nodeKey
    interactive: true
    hoverable: true
    padX: 14
    padY: 12
    radius: 14
    semanticLabel: row.semanticLabel
    implicitHeight: Math.max(40, texts.height) + 2 * padY
    onTapped: sheet.chooseNode(index)

    Rectangle {
        id: iconBox
        width: 40
        height: 40
        y: (row.height - 2 * row.padY - height) / 2
        radius: 10
        color: row.selected ? row.tokens.selectedSurface : row.tokens.iconSurface
        AppIcon {
            anchors.centerIn: parent
            name: row.selected ? "check" : "globe"
            size: 20
            color: row.tokens.accentStrong
        }
    }

    Column {
        id: texts
        x: iconBox.width + 12
        y: (row.height - 2 * row.padY - height) / 2
        width: row.middleWidth
        spacing: 2
        Row {
            spacing: 8
            width: parent.width
            AppText {
                id: nameText
                width: Math.min(implicitWidth, parent.width - (badgeBeside.visible ? badgeBeside.width + 8 : 0))
                text: row.name
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                textStyle: Theme.data.titleSmall
                color: Theme.tokens.textPrimary
            }
            NodeBadge {
                id: badgeBeside
                visible: row.recommended && !row.badgeBelow
                anchors.verticalCenter: nameText.verticalCenter
            }
        }
        AppText {
            width: parent.width
            text: row.typeLabel
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            textStyle: Theme.data.bodySmall
            color: row.tokens.textSecondary
        }
        NodeBadge {
            visible: row.recommended && row.badgeBelow
        }
    }

    Row {
        id: latencyBox
        x: row.width - 2 * row.padX - width
        y: (row.height - 2 * row.padY - height) / 2
        spacing: 6
        Rectangle {
            width: 6
            height: 6
            radius: 3
            anchors.verticalCenter: parent.verticalCenter
            color: row.latencyColor
        }
        AppText {
            objectName: "latency-" + row.name + "-" + row.latencyState
            text: row.latencyLabel
            wrapMode: Text.NoWrap
            textStyle: Theme.data.labelMedium
            color: row.latencyColor
        }
    }
}
