import QtQuick
import Velloran

// The gate's root route: the signed-in shell with its controller.
Item {
    id: page
    objectName: "signed-in-shell"
    signal logout()

    RootShellHost {
        id: host
        window: page.Window.window
    }

    RootShell {
        anchors.fill: parent
        shell: host.shell
        onLogout: page.logout()
    }
}
