import QtQuick
import Velloran

// A plan's description: a feature list as rows with a check or a cross, any other content as
// rich content, unchanged. Blank content shows nothing. keyPrefix names the parts:
// keyPrefix-<index> for each row, keyPrefix-html for rich content.
Item {
    id: root
    property string content: ""
    property string keyPrefix: "plan-content"

    implicitWidth: 320
    implicitHeight: contentState.blank ? 0 : contentState.structured ? rows.implicitHeight : rich.implicitHeight

    PlanContentState {
        id: contentState
        content: root.content
    }

    Column {
        id: rows
        visible: contentState.structured
        width: root.width
        spacing: 8
        Repeater {
            model: contentState.structured ? contentState.features : []
            delegate: Item {
                id: row
                required property int index
                required property var modelData
                objectName: root.keyPrefix + "-" + index
                width: rows.width
                implicitHeight: Math.max(19, label.implicitHeight)
                height: implicitHeight
                Accessible.role: Accessible.StaticText
                Accessible.name: contentState.accessibleName(index, L10n.locale)

                AppIcon {
                    y: 2
                    name: row.modelData.supported ? "checkCircle" : "cancelCircle"
                    size: 17
                    color: row.modelData.supported ? Theme.tokens.accentStrong : Theme.tokens.disabledText
                }
                AppText {
                    id: label
                    x: 17 + 8
                    width: row.width - x
                    text: row.modelData.feature
                    textStyle: Theme.data.bodyMedium
                    lineHeight: 1.45
                    color: row.modelData.supported ? Theme.tokens.textSecondary : Theme.tokens.disabledText
                    Accessible.ignored: true
                }
            }
        }
    }

    RichContentView {
        id: rich
        objectName: root.keyPrefix + "-html"
        visible: !contentState.blank && !contentState.structured
        width: root.width
        html: visible ? root.content : ""
    }
}
