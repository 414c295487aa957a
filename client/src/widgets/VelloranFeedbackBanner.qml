import QtQuick
import Velloran

// An inline message in one of four tones: icon, optional title, message, an optional action
// and an optional close button. Outside text is shown as plain text.
Item {
    id: root
    objectName: "velloran-feedback-banner"
    property string message: ""
    property string title: ""
    property int tone: VelloranFeedbackTone.Info
    // A text button, optional.
    property Component action: null
    // Adds the close button; its press emits dismissed().
    property bool dismissible: false
    signal dismissed()

    readonly property var tonePalette: PageStyle.feedbackPalette(Theme.tokens, tone)
    readonly property bool hasTitle: !PageStyle.isBlank(title)

    implicitWidth: 360
    implicitHeight: row.height + 24

    Accessible.role: Accessible.AlertMessage
    Accessible.name: (hasTitle ? title + ". " : "") + message
    Accessible.description: message

    Rectangle {
        objectName: "velloran-feedback-banner-box"
        anchors.fill: parent
        radius: 12
        color: root.tonePalette.fill
        border.width: 1
        border.color: Theme.withAlpha(root.tonePalette.text, 0.18)
    }

    Row {
        id: row
        x: 16
        y: 12
        width: root.width - 32
        spacing: 12

        AppIcon {
            objectName: "velloran-feedback-banner-icon"
            y: 1
            name: root.tonePalette.glyph
            size: 18
            color: root.tonePalette.icon
        }
        Column {
            id: texts
            width: row.width - 18 - 12 - (actionLoader.active ? actionLoader.width + 12 : 0)
                   - (closeButton.visible ? closeButton.width + 12 : 0)
            spacing: 0
            AppText {
                objectName: "velloran-feedback-banner-title"
                visible: root.hasTitle
                width: parent.width
                text: root.title
                textStyle: Theme.data.labelLarge
                color: root.tonePalette.text
            }
            Item { width: 1; height: 4; visible: root.hasTitle }
            AppText {
                objectName: "velloran-feedback-banner-message"
                width: parent.width
                text: root.message
                textStyle: Theme.data.bodyMedium
                color: root.tonePalette.text
            }
        }
        Loader {
            id: actionLoader
            objectName: "velloran-feedback-banner-action"
            active: root.action !== null
            sourceComponent: root.action
        }
        AppIconButton {
            id: closeButton
            objectName: "velloran-feedback-banner-close"
            visible: root.dismissible
            padding: 4
            iconName: "close"
            iconSize: 18
            iconColor: root.tonePalette.text
            implicitWidth: 32
            implicitHeight: 32
            toolTip: L10n.texts.closeButtonTooltip ?? "Close"
            // A click leaves focus where it was: a hidden focused button crashes Qt 6.4 when
            // its window goes.
            focusPolicy: Qt.TabFocus
            onClicked: root.dismissed()
        }
    }
}
