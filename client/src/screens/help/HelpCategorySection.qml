import QtQuick
import Velloran

// One help category: its header with the article count, then its articles on one card.
Column {
    id: section
    required property var category
    signal articleOpened(var id)
    objectName: "help-category-" + category.name
    spacing: 16

    VelloranSectionHeader {
        width: parent.width
        title: section.category.name
        trailing: Component {
            Rectangle {
                width: chip.implicitWidth + 20
                height: chip.implicitHeight + 8
                radius: height / 2
                color: Theme.tokens.iconSurface
                AppText {
                    id: chip
                    objectName: "help-category-count"
                    anchors.centerIn: parent
                    text: section.category.count
                    textStyle: Theme.data.labelMedium
                    color: Theme.tokens.textSecondary
                    wrapMode: Text.NoWrap
                }
            }
        }
    }
    VelloranSurface {
        width: parent.width
        height: rows.height
        padX: 0
        padY: 0
        Column {
            id: rows
            width: parent.width
            Repeater {
                model: section.category.articles
                delegate: Column {
                    id: entry
                    required property int index
                    required property var modelData
                    width: rows.width
                    Rectangle {
                        visible: entry.index > 0
                        x: 60
                        width: parent.width - 60
                        height: 1
                        color: Theme.tokens.border
                    }
                    HelpArticleRow {
                        width: parent.width
                        article: entry.modelData
                        onOpened: section.articleOpened(entry.modelData.id)
                    }
                }
            }
        }
    }
}
