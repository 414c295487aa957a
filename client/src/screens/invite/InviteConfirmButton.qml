import QtQuick
import Velloran

// A dialog's filled confirm button; while busy it is disabled and shows a spinner in place of
// its label, keeping its size.
AppButton {
    id: control
    property bool busy: false
    kind: "filled"
    enabled: !busy
    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        AppText {
            id: label
            anchors.centerIn: parent
            opacity: control.busy ? 0 : 1
            text: control.text
            textStyle: control.theme.labelLarge
            color: control.foreground
            wrapMode: Text.NoWrap
        }
        VelloranLoader {
            objectName: control.objectName + "-spinner"
            anchors.centerIn: parent
            visible: control.busy
            size: 18
            color: Theme.tokens.onAccent
        }
    }
}
