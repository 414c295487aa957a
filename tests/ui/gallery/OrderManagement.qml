import QtQuick
import Velloran

// The orders page over a state the gallery hands in (`show`), and the host its dialogs and the
// top-up sheet open in.
Rectangle {
    id: page
    color: Theme.tokens.canvas
    function show(state) {
        loader.setSource("qrc:/Velloran/screens/orders/NativeOrderManagementScreen.qml", { screen: state })
    }
    function clear() { loader.source = "" }
    Loader { id: loader; anchors.fill: parent }
    VelloranDialogHost { backdrop: loader }
}
