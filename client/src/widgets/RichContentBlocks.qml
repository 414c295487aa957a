import QtQuick
import Velloran

// The blocks of a RichContentDocument, top to bottom (a block quote shows its own blocks with
// another of these). Each block keeps its margins; the last one drops its bottom margin.
Column {
    id: root
    objectName: "rich-content-blocks"
    property var model: null
    property RichContentDocument document: null
    property color textColor: Theme.tokens.textPrimary
    readonly property real scale: UiEnvironment.textScale
    readonly property var bodyFont: Theme.data.bodyMedium.font(UiEnvironment.textScale)

    Repeater {
        id: repeater
        model: root.model
        delegate: Loader {
            id: slot
            required property int index
            required property var modelData
            readonly property var block: modelData
            readonly property real bottomMargin: index === repeater.count - 1 ? 0 : block.bottomMargin
            objectName: "rich-content-block-" + index
            width: root.width
            sourceComponent: {
                switch (block.kind) {
                case "pre": return preBlock
                case "quote": return quoteBlock
                case "button": return buttonBlock
                case "image": return imageBlock
                case "rule": return ruleBlock
                case "table": return tableBlock
                case "extension": return extensionBlock
                default: return textBlock
                }
            }
        }
    }

    Component {
        id: textBlock
        Item {
            id: text
            readonly property var block: parent.block
            readonly property real indent: block.depth > 0 ? 10 + 18 * block.depth : 0
            implicitHeight: block.topMargin + edit.implicitHeight + parent.bottomMargin
            Text {
                visible: text.block.marker !== ""
                x: text.indent - 22
                y: edit.y
                width: 18
                horizontalAlignment: Text.AlignRight
                text: text.block.marker
                textFormat: Text.PlainText
                color: root.textColor
                font.family: root.bodyFont.family
                font.pixelSize: text.block.fontSize * root.scale
                lineHeightMode: Text.ProportionalHeight
                lineHeight: text.block.lineHeight
            }
            VelloranSelectableText {
                id: edit
                objectName: "rich-content-text"
                x: text.indent
                y: text.block.topMargin
                width: parent.width - x
                textFormat: TextEdit.RichText
                text: "<div style=\"line-height:" + Math.round(text.block.lineHeight * 100) + "%\">" + text.block.richText + "</div>"
                color: root.textColor
                font.family: root.bodyFont.family
                font.pixelSize: text.block.fontSize * root.scale
                font.weight: text.block.fontWeight
                onLinkTapped: (link) => root.document.activateLink(parseInt(link))
                Accessible.role: Accessible.StaticText
                Accessible.name: text.block.plainText
            }
        }
    }

    Component {
        id: preBlock
        Item {
            id: pre
            readonly property var block: parent.block
            implicitHeight: block.topMargin + box.height + parent.bottomMargin
            Rectangle {
                id: box
                objectName: "rich-content-pre"
                width: parent.width
                height: code.implicitHeight + 24
                radius: 8
                color: root.document ? root.document.codeBackground : Theme.tokens.canvasSoft
                Flickable {
                    anchors.fill: parent
                    anchors.margins: 12
                    clip: true
                    contentWidth: code.implicitWidth
                    contentHeight: code.implicitHeight
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    interactive: contentWidth > width
                    VelloranSelectableText {
                        id: code
                        text: pre.block.text
                        wrapMode: TextEdit.NoWrap
                        color: Theme.tokens.textPrimary
                        font.family: root.document.monoFamily
                        font.pixelSize: pre.block.fontSize * root.scale
                    }
                }
            }
        }
    }

    Component {
        id: quoteBlock
        Item {
            id: quote
            readonly property var block: parent.block
            implicitHeight: block.topMargin + box.height + parent.bottomMargin
            Rectangle {
                id: box
                objectName: "rich-content-quote"
                width: parent.width
                height: inner.height + 20
                color: Theme.withAlpha(Theme.tokens.panelSurface, 0.72)
                Rectangle {
                    width: 3
                    height: parent.height
                    color: Theme.withAlpha(Theme.tokens.accent, 0.45)
                }
                Loader {
                    id: inner
                    x: 14
                    y: 10
                    width: parent.width - 24
                    Component.onCompleted: setSource(Qt.resolvedUrl("RichContentBlocks.qml"), {
                        model: quote.block.children,
                        document: root.document,
                        textColor: Theme.tokens.textSecondary,
                        width: Qt.binding(() => inner.width)
                    })
                }
            }
        }
    }

    Component {
        id: buttonBlock
        Item {
            id: button
            readonly property var block: parent.block
            implicitHeight: block.topMargin + action.implicitHeight + parent.bottomMargin
            AppButton {
                id: action
                objectName: "rich-content-button"
                y: button.block.topMargin
                width: Math.min(implicitWidth, parent.width)
                iconName: "openInNew"
                text: button.block.label
                enabled: button.block.enabled
                onClicked: root.document.openHref(button.block.url)
            }
        }
    }

    Component {
        id: imageBlock
        Item {
            id: image
            readonly property var block: parent.block
            readonly property bool loads: block.source !== ""
            readonly property bool failed: !loads || picture.status === Image.Error
            readonly property bool showsAlt: failed && block.alt !== ""
            readonly property real contentHeight: !failed ? (picture.status === Image.Ready ? picture.height : 112)
                                                          : (showsAlt ? alt.implicitHeight : 0)
            readonly property bool empty: contentHeight <= 0
            implicitHeight: empty ? 0 : block.topMargin + contentHeight + parent.bottomMargin
            Image {
                id: picture
                objectName: "rich-content-image"
                y: image.block.topMargin
                visible: status === Image.Ready
                source: image.block.source
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                horizontalAlignment: Image.AlignLeft
                smooth: true
                mipmap: true
                width: Math.min(image.width, sourceSize.width)
                height: sourceSize.width > 0 ? width * sourceSize.height / sourceSize.width : 0
                Accessible.role: image.block.link ? Accessible.Button : Accessible.Graphic
                Accessible.name: image.block.alt
            }
            AppProgressRing {
                visible: image.loads && picture.status === Image.Loading
                y: image.block.topMargin + 56 - size / 2
                x: 12
                size: 20
                strokeWidth: 2
                showTrack: false
            }
            AppText {
                id: alt
                visible: image.showsAlt
                y: image.block.topMargin
                width: parent.width
                text: image.block.alt
                textStyle: Theme.data.bodySmall
                color: Theme.tokens.textSecondary
            }
            MouseArea {
                anchors.fill: parent
                enabled: image.block.link !== undefined && image.block.link !== null
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.document.openHref(image.block.link)
            }
        }
    }

    Component {
        id: ruleBlock
        Item {
            readonly property var block: parent.block
            implicitHeight: block.topMargin + 1 + parent.bottomMargin
            AppDivider { y: parent.block.topMargin; width: parent.width }
        }
    }

    Component {
        id: tableBlock
        Item {
            id: table
            readonly property var block: parent.block
            readonly property int columns: {
                let most = 1
                for (const row of block.rows) most = Math.max(most, row.cells.length)
                return most
            }
            implicitHeight: block.topMargin + grid.height + parent.bottomMargin
            Column {
                id: grid
                objectName: "rich-content-table"
                y: table.block.topMargin
                width: parent.width
                Repeater {
                    model: table.block.rows
                    delegate: Item {
                        id: row
                        required property var modelData
                        width: grid.width
                        height: cells.height + 1
                        Rectangle {
                            width: parent.width
                            height: cells.height
                            color: row.modelData.header ? Theme.withAlpha(Theme.tokens.panelSurface, 0.72) : "transparent"
                        }
                        Row {
                            id: cells
                            Repeater {
                                model: row.modelData.cells
                                delegate: Item {
                                    required property string modelData
                                    width: grid.width / table.columns
                                    implicitHeight: cell.implicitHeight + 16
                                    VelloranSelectableText {
                                        id: cell
                                        x: 8
                                        y: 8
                                        width: parent.width - 16
                                        textFormat: TextEdit.RichText
                                        text: parent.modelData
                                        color: root.textColor
                                        font.family: root.bodyFont.family
                                        font.pixelSize: (root.document ? root.document.bodySize : 14) * root.scale
                                        onLinkTapped: (link) => root.document.activateLink(parseInt(link))
                                    }
                                }
                            }
                        }
                        Rectangle {
                            y: cells.height
                            width: parent.width
                            height: 1
                            color: Theme.tokens.border
                        }
                    }
                }
            }
        }
    }

    Component {
        id: extensionBlock
        Item {
            id: extension
            readonly property var block: parent.block
            implicitHeight: block.topMargin + (custom.item ? custom.item.implicitHeight : 0) + parent.bottomMargin
            Loader {
                id: custom
                y: extension.block.topMargin
                width: parent.width
                sourceComponent: root.document ? root.document.extensionDelegate(extension.block.extension) : null
                onLoaded: {
                    item.width = Qt.binding(() => custom.width)
                    if ("blockData" in item) item.blockData = extension.block.data
                    if ("document" in item) item.document = root.document
                }
            }
        }
    }
}
