import QtQuick
import Velloran

// The home page where the signed-in shell puts it: right of the sidebar, over the shell's
// background, below the 60-point window strip.
Item {
    id: root
    property alias home: page
    Row {
        anchors.fill: parent
        DesktopNav { height: parent.height; selectedIndex: 0 }
        Item {
            width: parent.width - 224
            height: parent.height
            AnimatedMeshBackground { anchors.fill: parent }
            HomeDashboard {
                id: page
                objectName: "home-dashboard"
                anchors.fill: parent
                anchors.topMargin: 60
            }
        }
    }
}
