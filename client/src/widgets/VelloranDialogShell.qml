import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import QtQuick.Templates as T
import Velloran

// The framed card every dialog draws itself in: icon-and-title header, a body that can
// scroll, and a footer of buttons. Children are the body; give them width: parent.width.
FocusScope {
    id: shell
    objectName: "velloran-dialog-shell"

    property string title: ""
    property string subtitle: ""
    property string icon: "info"
    property list<Item> headerActions
    default property alias content: bodyColumn.data
    property list<Item> actions
    property real maxWidth: 440
    property bool showClose: false
    // Runs for the close button and Escape; without it the top dialog is dismissed.
    property var closeHandler: null
    property real padding: 24
    property bool scrollable: false
    // Set by the dialog host through the dialog component.
    property int dialogId: -1

    readonly property var theme: Theme.data
    readonly property real screenWidth: Window.width
    readonly property real screenHeight: Window.height
    // The title's room in one row with the icon, the header actions and the close button.
    readonly property real rowTitleRoom: header.width - (iconTile.x + iconTile.width + 12) - 12 - actionsRow.width
                                         - (closeButton.visible ? closeButton.width : 0)
    readonly property bool stackedHeader: DialogPresenter.headerStacked(headerActions.length > 0,
                                                                        UiEnvironment.textScale, width,
                                                                        titleMetrics.advanceWidth, rowTitleRoom)
    // The header's lines: `border` on the light set; on the dark one `border` barely parts from
    // `surface`, so the lines take the light set's step from it.
    readonly property color dividerColor: theme.tokens.isDark ? Theme.withAlpha(theme.tokens.textPrimary, 0.13)
                                                              : theme.tokens.border
    readonly property real chromeHeight: header.height + 1 + (actions.length > 0 ? 1 + footer.height : 0)

    function requestClose() {
        if (closeHandler) closeHandler()
        else if (dialogId >= 0) DialogPresenter.dismiss(dialogId)
        else DialogPresenter.dismissTop()
    }

    width: DialogPresenter.shellWidth(maxWidth, screenWidth)
    implicitWidth: width
    implicitHeight: 2 + chromeHeight + bodyColumn.implicitHeight + 2 * padding
    height: Math.min(implicitHeight, DialogPresenter.maxShellHeight(screenHeight))
    focus: true
    activeFocusOnTab: false
    Component.onCompleted: forceActiveFocus()

    Keys.onPressed: function (event) {
        if (event.key === Qt.Key_Escape && event.modifiers === Qt.NoModifier) {
            event.accepted = true
            shell.requestClose()
        }
    }

    DropShadow {
        anchors.fill: frame
        source: frame
        horizontalOffset: 0
        verticalOffset: 20
        radius: 40
        samples: 81
        cached: true  // blurred once, not for every frame of the window
        transparentBorder: true
        color: Theme.withAlpha(shell.theme.tokens.shadow, shell.theme.tokens.isDark ? 0.46 : 0.16)
        visible: frame.width > 0
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 18
        color: shell.theme.tokens.surface
        border.width: 1
        border.color: shell.theme.tokens.border
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 1

        Item {
            id: header
            objectName: "velloran-dialog-header"
            width: parent.width
            height: (shell.stackedHeader ? stackedRow.height + 12 + titleColumn.height
                                         : Math.max(38, titleColumn.height, actionsRow.height, closeButton.visible ? closeButton.height : 0))
                    + 20 + 20

            Rectangle {
                id: iconTile
                x: 24
                y: 20
                width: 38
                height: 38
                radius: 10
                color: shell.theme.tokens.iconSurface
                AppIcon {
                    anchors.centerIn: parent
                    name: shell.icon
                    size: 20
                    color: shell.theme.tokens.accentStrong
                }
            }

            Item {
                id: stackedRow
                x: iconTile.x + iconTile.width + 12
                y: 20
                width: header.width - x - 12
                height: Math.max(38, actionsRow.height, closeButton.visible ? closeButton.height : 0)
            }

            Column {
                id: titleColumn
                objectName: "velloran-dialog-title-column"
                spacing: 4
                x: shell.stackedHeader ? 24 : iconTile.x + iconTile.width + 12
                y: shell.stackedHeader ? stackedRow.y + stackedRow.height + 12 : 20
                width: shell.stackedHeader ? header.width - 24 - 12 : shell.rowTitleRoom
                AppText {
                    id: titleText
                    objectName: "velloran-dialog-title"
                    width: parent.width
                    text: shell.title
                    textStyle: shell.theme.titleLarge
                }
                TextMetrics {
                    id: titleMetrics
                    font: titleText.font
                    text: shell.title
                }
                AppText {
                    objectName: "velloran-dialog-subtitle"
                    width: parent.width
                    visible: shell.subtitle.trim().length > 0
                    text: shell.subtitle
                    textStyle: shell.theme.bodyMedium
                }
            }

            Row {
                id: actionsRow
                objectName: "velloran-dialog-header-actions"
                spacing: 8
                y: 20
                x: header.width - 12 - (closeButton.visible ? closeButton.width : 0) - width
                children: shell.headerActions
            }

            AppIconButton {
                id: closeButton
                objectName: "velloran-dialog-close"
                visible: shell.showClose
                y: 17
                x: header.width - 12 - width
                iconName: "close"
                toolTip: L10n.texts.closeButtonTooltip ?? "Close"
                onClicked: shell.requestClose()
            }
        }

        AppDivider { width: parent.width; color: shell.dividerColor }

        Item {
            id: body
            width: parent.width
            height: shell.height - 2 - shell.chromeHeight

            Flickable {
                id: flick
                anchors.fill: parent
                clip: true
                interactive: shell.scrollable
                contentWidth: width
                contentHeight: bodyColumn.implicitHeight + 2 * shell.padding
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: AppScrollBar {
                    policy: shell.scrollable ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
                }

                Column {
                    id: bodyColumn
                    x: shell.padding
                    y: shell.padding
                    width: flick.width - 2 * shell.padding
                }
            }
        }

        AppDivider { width: parent.width; color: shell.dividerColor; visible: shell.actions.length > 0 }

        Item {
            id: footer
            objectName: "velloran-dialog-footer"
            visible: shell.actions.length > 0
            width: parent.width
            readonly property real available: width - 32
            readonly property real rowWidth: {
                var total = 0
                for (var i = 0; i < shell.actions.length; ++i) total += shell.actions[i].implicitWidth
                return total + 12 * Math.max(0, shell.actions.length - 1)
            }
            readonly property bool fits: rowWidth <= available
            property real contentHeight: 0
            height: visible ? contentHeight + 32 : 0

            function relayout() {
                var items = shell.actions
                var h = 0
                if (fits) {
                    var x = 16 + available - rowWidth
                    for (var i = 0; i < items.length; ++i) {
                        items[i].width = items[i].implicitWidth
                        items[i].x = x
                        items[i].y = 16
                        x += items[i].width + 12
                        h = Math.max(h, items[i].implicitHeight)
                    }
                } else {
                    var y = 16
                    for (var j = 0; j < items.length; ++j) {
                        items[j].width = Math.min(items[j].implicitWidth, available)
                        items[j].x = 16 + available - items[j].width
                        items[j].y = y
                        y += items[j].implicitHeight + 8
                    }
                    h = y - 16 - 8
                }
                contentHeight = h
            }
            children: shell.actions
            onRowWidthChanged: relayout()
            onWidthChanged: relayout()
            Component.onCompleted: relayout()
        }
    }
}
