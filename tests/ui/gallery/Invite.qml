import QtQuick
import Velloran

// The referral page where the signed-in shell puts it (right of the sidebar, below the
// window strip), or its dialog panel over the dimmed home page; and the dialog host for the
// fund dialogs.
Item {
    id: root
    property bool dialogMode: false
    property bool shown: false
    readonly property var screen: dialogMode ? panelLoader.item : pageLoader.item
    Row {
        id: shell
        anchors.fill: parent
        DesktopNav { height: parent.height; selectedIndex: root.dialogMode ? 0 : 2 }
        Item {
            width: parent.width - 224
            height: parent.height
            AnimatedMeshBackground { anchors.fill: parent }
            Loader {
                id: pageLoader
                anchors.fill: parent
                anchors.topMargin: 60
                active: root.shown && !root.dialogMode
                sourceComponent: InviteScreen { dialogMode: false; embedded: true }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: root.dialogMode
        color: "black"
        opacity: Theme.tokens.isDark ? 0.58 : 0.34
    }
    Loader {
        id: panelLoader
        anchors.centerIn: parent
        active: root.shown && root.dialogMode
        sourceComponent: InviteScreen { dialogMode: true }
    }
    VelloranDialogHost { backdrop: shell }
}
