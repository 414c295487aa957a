import QtQuick
import QtQuick.Templates as T
import Velloran

// Read-only text that can be selected and copied: drag or double-click to select, Ctrl+C, and
// a right-click menu with Copy and Select all (Qt Quick brings none of its own). Rich text
// links report their href through linkTapped.
TextEdit {
    id: root
    objectName: "velloran-selectable-text"
    signal linkTapped(string link)

    readOnly: true
    selectByMouse: true
    activeFocusOnPress: true
    activeFocusOnTab: false
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: Theme.tokens.textPrimary
    selectionColor: Theme.withAlpha(Theme.tokens.accent, 0.32)
    selectedTextColor: color
    onLinkActivated: (link) => root.linkTapped(link)
    // A click elsewhere ends the selection, as in any text view.
    onActiveFocusChanged: if (!activeFocus && !menu.visible) deselect()

    HoverHandler {
        cursorShape: root.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => {
            root.forceActiveFocus()
            menu.x = point.position.x
            menu.y = point.position.y
            menu.open()
        }
    }

    T.Menu {
        id: menu
        objectName: "velloran-selectable-text-menu"
        padding: 6
        implicitWidth: 180
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        contentItem: ListView {
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: false
        }
        background: Rectangle {
            radius: 10
            color: Theme.tokens.surfaceRaised
            border.width: 1
            border.color: Theme.tokens.border
        }
        delegate: T.MenuItem {
            id: item
            implicitWidth: 168
            implicitHeight: 36
            leftPadding: 12
            contentItem: AppText {
                text: item.text
                textStyle: Theme.data.bodyMedium
                color: item.enabled ? Theme.tokens.textPrimary : Theme.tokens.disabledText
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
            }
            background: Rectangle {
                radius: 6
                color: item.highlighted ? Theme.withAlpha(Theme.tokens.accent, 0.12) : "transparent"
            }
        }
        T.Action {
            objectName: "velloran-selectable-text-copy"
            text: L10n.texts.copy ?? "Copy"
            enabled: root.selectedText.length > 0
            onTriggered: root.copy()
        }
        T.Action {
            objectName: "velloran-selectable-text-select-all"
            text: L10n.texts.selectAll ?? "Select all"
            onTriggered: root.selectAll()
        }
    }
}
