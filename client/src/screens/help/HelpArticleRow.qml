import QtQuick
import QtQuick.Templates as T
import Velloran

// One article of a category: icon, title (two lines at most), update date and chevron.
T.AbstractButton {
    id: row
    required property var article
    signal opened()
    objectName: "help-article-row-" + article.id
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitHeight: Math.max(68, texts.implicitHeight + 24)
    Accessible.role: Accessible.Button
    Accessible.name: article.label
    onClicked: row.opened()

    background: Rectangle {
        color: row.hovered || row.visualFocus || row.down ? Theme.withAlpha(Theme.tokens.accent, 0.08) : "transparent"
    }
    contentItem: Item {
        AppIcon {
            id: icon
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            name: "article"
            size: 22
            color: Theme.tokens.accentStrong
        }
        Column {
            id: texts
            x: 60
            width: parent.width - x - 48
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppText {
                objectName: "help-article-title"
                width: parent.width
                text: row.article.title
                textStyle: Theme.data.titleSmall
                color: Theme.tokens.textPrimary
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AppText {
                objectName: "help-article-updated"
                width: parent.width
                text: row.article.updated
                textStyle: Theme.data.bodySmall
                color: Theme.tokens.textSecondary
            }
        }
        AppIcon {
            x: parent.width - 20 - width
            anchors.verticalCenter: parent.verticalCenter
            name: "chevronRight"
            size: 20
            color: Theme.tokens.textSecondary
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
