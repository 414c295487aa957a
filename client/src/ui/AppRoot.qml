import QtQuick
import QtQuick.Controls.Basic
import Velloran

// The UI root: the route stack (the gate, splash first), our own drag area in place of the hidden title bar, and the
// dialog and snack-bar hosts over everything.
Item {
    id: root
    objectName: "velloran-app-root"

    Rectangle {
        id: content
        anchors.fill: parent
        color: Theme.tokens.canvas

        StackView {
            id: routes
            objectName: "velloran-routes"
            anchors.fill: parent
            // The gate shows the splash first, then the sign-in page or the signed-in shell.
            initialItem: AuthGate {
                rootPage: Component { SignedInShell {} }
            }
        }
    }

    // The window has no system title bar: the top strip moves it.
    Item {
        objectName: "velloran-window-drag-area"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 40
        DragHandler {
            target: null
            onActiveChanged: if (active) root.Window.window.startSystemMove()
        }
    }

    VelloranDialogHost {
        backdrop: content
    }

    AppSnackBarHost {}
}
