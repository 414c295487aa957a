import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// One announcement card of the centre: mail tile, title (with the unread badge), date and
// preview, chevron. Hover and keyboard focus give the same active look; Enter or Space opens it.
T.AbstractButton {
    id: card
    required property var noticeId
    required property string title
    required property string date
    required property string preview
    required property bool unread
    signal opened()

    readonly property bool dark: Theme.tokens.isDark
    readonly property bool active: hovered || visualFocus
    readonly property bool reduced: WebMotionPolicy.reduceMotion
    readonly property int lookMs: reduced ? 0 : 180

    objectName: "notice-center-item-" + noticeId
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 20
    implicitHeight: content.implicitHeight + 40
    scale: down ? 0.997 : 1
    Behavior on scale { NumberAnimation { duration: card.reduced ? 0 : 120; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selectable: true
    Accessible.selected: unread

    onClicked: card.opened()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            card.opened()
        }
    }

    background: Item {
        DropShadow {
            anchors.fill: visual
            source: visual
            verticalOffset: card.active ? 10 : 7
            radius: card.active ? 24 : 15
            samples: 49
            cached: true
            transparentBorder: true
            color: Theme.withAlpha(Theme.tokens.shadow, card.dark ? (card.active ? 0.28 : 0.17) : (card.active ? 0.1 : 0.055))
        }
        Rectangle {
            id: visual
            objectName: "notice-card-visual-" + card.noticeId
            anchors.fill: parent
            radius: 16
            readonly property color base: card.unread ? Theme.tokens.selectedSurface : Theme.tokens.surface
            color: card.active ? Theme.blend(Theme.withAlpha(Theme.tokens.accent, card.dark ? 0.045 : 0.035), base) : base
            border.width: 1
            border.color: card.active ? Theme.tokens.outlineStrong : card.unread ? Theme.tokens.selectedBorder : Theme.tokens.border
            Behavior on color { ColorAnimation { duration: card.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
            Behavior on border.color { ColorAnimation { duration: card.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
        }
    }

    contentItem: Item {
        id: content
        implicitHeight: Math.max(40, texts.implicitHeight)

        Rectangle {
            id: tile
            width: 40
            height: 40
            radius: 10
            color: card.unread ? (card.dark ? "#3F3112" : "#FFF8E1") : Theme.tokens.iconSurface
            AppIcon {
                anchors.centerIn: parent
                name: card.unread ? "mailUnread" : "mailRead"
                size: 20
                color: card.unread ? Theme.tokens.accentStrong : Theme.tokens.textSecondary
            }
        }

        Column {
            id: texts
            x: tile.width + 16
            width: content.width - x - 8 - chevron.width
            Row {
                width: parent.width
                spacing: 12
                AppText {
                    id: titleText
                    objectName: "notice-card-title"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 12 : 0))
                    text: card.title
                    textStyle: Theme.data.titleMedium
                    color: Theme.tokens.textPrimary
                    weight: card.unread ? Font.Bold : Font.DemiBold
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                NoticeUnreadBadge {
                    id: badge
                    visible: card.unread
                    label: L10n.chinese ? "未读" : "Unread"
                }
            }
            Item { width: 1; height: 8 }
            AppText {
                objectName: "notice-card-date"
                width: parent.width
                text: card.date
                textStyle: Theme.data.bodySmall
                color: Theme.tokens.textSecondary
            }
            Item { width: 1; height: 12; visible: card.preview !== "" }
            AppText {
                objectName: "notice-card-preview"
                visible: card.preview !== ""
                width: parent.width
                text: card.preview
                textStyle: Theme.data.bodyMedium
                color: Theme.tokens.textSecondary
                lineHeight: 1.45
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        AppIcon {
            id: chevron
            x: content.width - width + (card.active && !card.reduced ? 0.12 * width : 0)
            name: "chevronRight"
            size: 20
            color: card.active ? Theme.tokens.accentStrong : Theme.tokens.textSecondary
            Behavior on x { NumberAnimation { duration: card.lookMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
