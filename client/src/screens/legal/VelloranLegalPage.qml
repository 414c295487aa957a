import QtQuick
import QtQuick.Templates as T
import Velloran

// One legal text as a full page: the header (back, title, window close) and one card with the
// sections, dividers between them. All of it can be selected and copied.
Rectangle {
    id: page
    objectName: "legal-page"
    property string title: ""
    property var sections: []
    property int routeId: -1

    color: Theme.tokens.canvas

    Flickable {
        id: scroll
        objectName: "legal-scroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.y + column.height + 48
        boundsBehavior: Flickable.StopAtBounds
        pixelAligned: true
        T.ScrollBar.vertical: AppScrollBar {}

        Column {
            id: column
            width: Math.min(720, scroll.width - 48)
            x: (scroll.width - width) / 2
            y: 24
            spacing: 24

            VelloranPageHeader {
                objectName: "legal-header"
                width: parent.width
                title: page.title
                leading: Component {
                    AppIconButton {
                        objectName: "legal-back-button"
                        iconName: "arrowBack"
                        toolTip: L10n.texts.backButtonTooltip ?? "Back"
                        onClicked: if (Navigator.canPop) Navigator.pop()
                    }
                }
                trailing: Component {
                    DesktopWindowCloseButton {
                        objectName: "legal-window-close"
                        tone: DesktopWindowControlTone.Dark
                    }
                }
            }

            VelloranSurface {
                objectName: "legal-card"
                width: parent.width
                height: sectionsColumn.height + 2 * padY
                padX: 24
                padY: 24
                Column {
                    id: sectionsColumn
                    width: parent.width
                    Repeater {
                        model: page.sections
                        delegate: Column {
                            id: section
                            required property int index
                            required property var modelData
                            objectName: "legal-section-" + index
                            width: sectionsColumn.width
                            spacing: 10
                            Rectangle {
                                objectName: "legal-divider"
                                visible: section.index > 0
                                width: parent.width
                                height: 1
                                color: Theme.tokens.border
                            }
                            Item { width: 1; height: section.index > 0 ? 10 : 0 }
                            VelloranSelectableText {
                                objectName: "legal-section-heading"
                                width: parent.width
                                text: section.modelData.heading
                                color: Theme.tokens.textPrimary
                                font: Theme.data.titleMedium.font(UiEnvironment.textScale)
                            }
                            VelloranSelectableText {
                                objectName: "legal-section-body"
                                width: parent.width
                                textFormat: TextEdit.RichText
                                text: section.modelData.richBody
                                color: Theme.tokens.textPrimary
                                font: Theme.data.bodyMedium.font(UiEnvironment.textScale)
                            }
                            Item { width: 1; height: 10 }
                        }
                    }
                }
            }
        }
    }
}
