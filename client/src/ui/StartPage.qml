import QtQuick
import Velloran

// The first route while the session is checked.
Item {
    objectName: "velloran-start-page"

    Column {
        anchors.centerIn: parent
        spacing: 20

        AppText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Velloran"
            textStyle: Theme.data.headlineMedium
        }
        AppProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 28
            strokeWidth: 3
        }
    }
}
