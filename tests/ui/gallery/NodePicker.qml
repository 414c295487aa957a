import QtQuick
import Velloran

// Backdrop and dialog host for the node picker's pictures.
Rectangle {
    id: page
    color: Theme.tokens.canvas
    AppText {
        x: 40
        y: 40
        text: "Home"
        textStyle: Theme.data.headlineSmall
    }
    VelloranDialogHost { backdrop: page }
}
