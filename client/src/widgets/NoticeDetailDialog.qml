import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// One announcement (NoticeDetailDialogState): its picture, title, rich body and "Got it". The
// card lies over a blur of the page behind it, which stays under reduced motion too.
FocusScope {
    id: dialog
    objectName: "notice-detail-dialog"
    property int dialogId: -1
    property NoticeDetailDialogState dialogState: null
    // The page behind the dialog (set by the dialog host).
    property Item backdropSource: null

    readonly property bool dark: Theme.tokens.isDark
    readonly property bool hasImage: dialogState ? dialogState.hasImage : false
    readonly property real chromeHeight: heroBox.height + header.height + 16 + footer.height
    readonly property real maxHeight: dialogState ? dialogState.maxCardHeight(Window.height > 0 ? Window.height : 720) : 560

    width: Math.min(560, (Window.width > 0 ? Window.width : 608) - 48)
    height: Math.min(chromeHeight + rich.implicitHeight, maxHeight)
    implicitWidth: width
    implicitHeight: height
    focus: true
    Component.onCompleted: gotIt.forceActiveFocus()
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (dialog.dialogState) dialog.dialogState.dismiss()
    }

    // The page behind the card, blurred (sigma 10) and clipped to the card's corners.
    Item {
        anchors.fill: card
        visible: dialog.backdropSource !== null
        ShaderEffectSource {
            id: behind
            anchors.fill: parent
            visible: false
            live: true
            sourceItem: dialog.backdropSource
            sourceRect: dialog.backdropSource
                        ? dialog.backdropSource.mapFromItem(card, 0, 0, card.width, card.height)
                        : Qt.rect(0, 0, 0, 0)
        }
        GaussianBlur {
            id: blurred
            anchors.fill: parent
            visible: false
            source: behind
            deviation: 10
            radius: 20
            samples: 41
        }
        Rectangle {
            id: cardShape
            anchors.fill: parent
            radius: 28
            visible: false
        }
        OpacityMask {
            anchors.fill: parent
            source: blurred
            maskSource: cardShape
        }
    }

    DropShadow {
        anchors.fill: card
        source: card
        verticalOffset: 20
        radius: 40
        samples: 81
        cached: true
        transparentBorder: true
        color: Qt.rgba(0, 0, 0, dialog.dark ? 0.42 : 0.18)
    }

    Rectangle {
        id: card
        objectName: "notice-detail-dialog-card"
        anchors.fill: parent
        radius: 28
        color: Theme.withAlpha(Theme.tokens.surface, dialog.dark ? 0.97 : 0.99)
        border.width: 1.2
        border.color: Theme.tokens.border

        // 1. The picture, when the announcement has one.
        Item {
            id: heroBox
            width: parent.width
            height: dialog.hasImage ? 12 + 156 + 20 : 0
            visible: dialog.hasImage
            Item {
                id: hero
                objectName: "notice-detail-hero"
                x: 12
                y: 12
                width: parent.width - 24
                height: 156
                Rectangle {
                    id: heroMask
                    anchors.fill: parent
                    radius: 18
                    visible: false
                }
                // Without a GPU the masking effect draws nothing: then square corners.
                readonly property bool masked: GraphicsInfo.api !== GraphicsInfo.Software
                Image {
                    id: heroImage
                    objectName: "notice-detail-hero-image"
                    anchors.fill: parent
                    visible: !hero.masked && status === Image.Ready
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                    source: dialog.hasImage ? dialog.dialogState.imageSource : ""
                }
                OpacityMask {
                    anchors.fill: parent
                    visible: hero.masked && heroImage.status === Image.Ready
                    source: heroImage
                    maskSource: heroMask
                }
                Rectangle {
                    objectName: "notice-detail-hero-fallback"
                    anchors.fill: parent
                    radius: 18
                    visible: heroImage.status !== Image.Ready
                    color: Theme.tokens.iconSurface
                    AppIcon {
                        anchors.centerIn: parent
                        name: "bellRing"
                        size: 32
                        color: Theme.tokens.accentStrong
                    }
                }
                Item {
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 8
                    width: 44
                    height: 44
                    DropShadow {
                        anchors.fill: plate
                        source: plate
                        radius: 12
                        samples: 25
                        cached: true
                        transparentBorder: true
                        color: Theme.withAlpha(Theme.tokens.shadow, 0.12)
                    }
                    Rectangle {
                        id: plate
                        anchors.fill: parent
                        radius: width / 2
                        color: Theme.withAlpha(Theme.tokens.surface, 0.88)
                    }
                    NoticeCloseButton {
                        anchors.fill: parent
                        visible: dialog.hasImage
                        dialogState: dialog.dialogState
                    }
                }
            }
        }

        // 2. Bell tile, title and (without a picture) the close button.
        Item {
            id: header
            y: heroBox.height
            width: parent.width
            readonly property real topSpace: dialog.hasImage ? 0 : 28
            height: topSpace + Math.max(52, title.implicitHeight, dialog.hasImage ? 0 : 44)
            Rectangle {
                objectName: "notice-detail-header-icon"
                x: 28
                y: header.topSpace
                width: 52
                height: 52
                radius: 16
                color: Theme.tokens.iconSurface
                border.width: 1
                border.color: Theme.tokens.selectedBorder
                Accessible.ignored: true
                AppIcon {
                    anchors.centerIn: parent
                    name: "bellRing"
                    size: 26
                    color: Theme.tokens.accentStrong
                }
            }
            AppText {
                id: title
                objectName: "notice-detail-title"
                x: 28 + 52 + 16
                y: header.topSpace + Math.max(0, (52 - implicitHeight) / 2)
                width: parent.width - x - 20 - (dialog.hasImage ? 0 : 12 + 44)
                text: dialog.dialogState ? dialog.dialogState.title : ""
                textStyle: Theme.data.titleLarge
                color: Theme.tokens.textPrimary
                weight: Font.Bold
                lineHeight: 1.25
                horizontalAlignment: Text.AlignLeft
            }
            NoticeCloseButton {
                visible: !dialog.hasImage
                x: parent.width - 20 - width
                y: header.topSpace + 4
                dialogState: dialog.dialogState
            }
        }

        // 4. The body scrolls between the header and the footer.
        Flickable {
            id: body
            objectName: "notice-detail-scroll-body"
            x: 28
            y: header.y + header.height + 16
            width: parent.width - 56
            height: Math.max(0, dialog.height - dialog.chromeHeight)
            clip: true
            contentWidth: width
            contentHeight: rich.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            pixelAligned: true
            T.ScrollBar.vertical: AppScrollBar {}
            RichContentView {
                id: rich
                width: body.width
                html: dialog.dialogState ? dialog.dialogState.html : ""
            }
        }

        // 5. The error row and "Got it".
        Column {
            id: footer
            x: 28
            y: body.y + body.height
            width: parent.width - 56
            topPadding: 20
            bottomPadding: 28
            spacing: 0
            Row {
                objectName: "notice-detail-mark-error"
                visible: dialog.dialogState !== null && dialog.dialogState.markError !== ""
                width: parent.width
                spacing: 8
                readonly property color red: dialog.dark ? "#FF7B6F" : "#C83D36"
                AppIcon {
                    name: "error"
                    size: 16
                    color: parent.red
                }
                AppText {
                    width: parent.width - 24
                    text: dialog.dialogState ? dialog.dialogState.markError : ""
                    textStyle: Theme.data.bodySmall
                    color: parent.red
                }
            }
            Item {
                width: 1
                height: 12
                visible: dialog.dialogState !== null && dialog.dialogState.markError !== ""
            }
            AppButton {
                id: gotIt
                objectName: "notice-detail-got-it"
                width: parent.width
                implicitHeight: 44
                enabled: dialog.dialogState !== null && !dialog.dialogState.isMarking
                text: L10n.texts.gotIt ?? "我知道了"
                onClicked: dialog.dialogState.markReadAndClose()
                Keys.onReturnPressed: if (enabled) dialog.dialogState.markReadAndClose()
                contentItem: Item {
                    implicitWidth: gotItRow.implicitWidth
                    implicitHeight: gotItRow.implicitHeight
                    Row {
                        id: gotItRow
                        anchors.centerIn: parent
                        spacing: 8
                        Item {
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            AppIcon {
                                anchors.centerIn: parent
                                visible: !(dialog.dialogState && dialog.dialogState.isMarking)
                                name: "check"
                                size: 18
                                color: gotIt.foreground
                            }
                            AppProgressRing {
                                objectName: "notice-detail-got-it-progress"
                                anchors.centerIn: parent
                                visible: dialog.dialogState !== null && dialog.dialogState.isMarking
                                size: 16
                                strokeWidth: 2
                                showTrack: false
                                color: Theme.tokens.onAccent
                            }
                        }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: gotIt.text
                            textStyle: Theme.data.labelLarge
                            color: gotIt.foreground
                            wrapMode: Text.NoWrap
                        }
                    }
                }
            }
        }
    }
}
