import QtQuick
import Velloran

// The top bar of a pushed page: the back control (pops the page) and the title, below the
// window's drag strip (the window has no title bar).
Item {
    id: bar
    objectName: "velloran-app-bar"
    property string title: ""
    implicitHeight: 80
    implicitWidth: 480

    AppIconButton {
        id: back
        objectName: "velloran-app-bar-back"
        x: 16
        y: 28
        iconName: "arrowBack"
        toolTip: L10n.texts.backButtonTooltip ?? "Back"
        onClicked: if (Navigator.canPop) Navigator.pop()
    }
    AppText {
        objectName: "velloran-app-bar-title"
        x: back.x + back.width + 8
        width: parent.width - x - 80
        anchors.verticalCenter: back.verticalCenter
        text: bar.title
        textStyle: Theme.data.titleLarge
        color: Theme.tokens.textPrimary
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
    }
}
