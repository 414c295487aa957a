import QtQuick
import Velloran

// One commission record: status dot and text, date and trade reference, and the amounts at
// the end (or under it when the row is narrow or the text large).
VelloranSurface {
    id: root
    property var record: ({})
    readonly property var tokens: Theme.tokens
    readonly property bool stacked: InviteStyle.historyStacked(width - 40, UiEnvironment.textScale)
    readonly property color statusColor: InviteStyle.recordColor(Theme.tokens, record.tone)

    padX: 20
    padY: 16
    radius: 16
    interactive: false
    hoverable: false
    implicitHeight: body.height + 32
    semanticLabel: record.statusText + ", " + record.amountText

    Item {
        id: body
        width: root.width - 40
        height: root.stacked ? status.height + 12 + amounts.height : Math.max(status.height, amounts.height)

        Row {
            id: status
            width: root.stacked ? body.width : body.width - 16 - amounts.width
            y: root.stacked ? 0 : (body.height - height) / 2
            spacing: 12
            Rectangle {
                objectName: "native-invite-record-dot"
                y: statusLabel.height / 2 - 4
                width: 8
                height: 8
                radius: 4
                color: root.statusColor
            }
            Column {
                width: status.width - 20
                spacing: 4
                AppText {
                    id: statusLabel
                    objectName: "native-invite-record-status"
                    width: parent.width
                    text: root.record.statusText
                    textStyle: Theme.data.labelLarge
                }
                AppText {
                    width: parent.width
                    text: root.record.metaText
                    textStyle: Theme.data.bodySmall
                    color: root.tokens.textSecondary
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                }
            }
        }

        Column {
            id: amounts
            x: body.width - width
            y: root.stacked ? status.height + 12 : (body.height - height) / 2
            spacing: 2
            AppText {
                anchors.right: parent.right
                objectName: "native-invite-record-amount"
                text: root.record.amountText
                textStyle: Theme.data.titleSmall
                weight: Font.Bold
                color: root.tokens.success
                wrapMode: Text.NoWrap
            }
            AppText {
                anchors.right: parent.right
                visible: root.record.hasOrder === true
                text: root.record.orderText
                textStyle: Theme.data.bodySmall
                color: root.tokens.textSecondary
                wrapMode: Text.NoWrap
            }
        }
    }
}
