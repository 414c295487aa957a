import QtQuick
import Velloran

// The announcement centre where the signed-in shell puts it (the fifth tab), with the dialog
// host over the window for the announcement dialog.
Item {
    id: root
    property Item page: null
    property Component screen: Component { NoticeCenterScreen { embedded: true } }
    // A new page (and a new load) each time, as each visit of the tab makes.
    function reload() {
        if (page) page.destroy()
        page = screen.createObject(slot, { width: slot.width, height: slot.height })
    }
    Item {
        id: content
        anchors.fill: parent
        Row {
            anchors.fill: parent
            DesktopNav { height: parent.height; selectedIndex: 4 }
            Item {
                width: parent.width - 224
                height: parent.height
                AnimatedMeshBackground { anchors.fill: parent }
                Item {
                    id: slot
                    anchors.fill: parent
                    anchors.topMargin: 60
                }
            }
        }
    }
    VelloranDialogHost { backdrop: content }
}
