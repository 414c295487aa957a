import QtQuick
import Velloran

// The rich-content specimen on a card, as an announcement or help article shows it.
Rectangle {
    id: page
    color: Theme.tokens.canvas
    property alias view: view
    property alias scroll: flick

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: card.height + 48
        clip: true
        VelloranSurface {
            id: card
            x: (page.width - width) / 2
            y: 24
            width: 640
            height: view.implicitHeight + 2 * padY
            padX: 28
            padY: 24
            RichContentView {
                id: view
                width: 584
            }
        }
    }
}
