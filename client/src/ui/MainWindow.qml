import QtQuick
import QtQuick.Window
import Velloran

// The one main window. Start-up applies its options (size, position, frame) before it shows.
Window {
    id: window
    objectName: "velloran-main-window"
    visible: false
    color: "transparent"
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Velloran"

    // Start-up puts the UI root here once the window stands.
    function startUi(source) { uiRoot.source = source }

    Loader {
        id: uiRoot
        objectName: "velloran-ui-root"
        anchors.fill: parent
    }
}
