import QtQuick
import Velloran

// The "Recommended" badge of the first visible node.
Rectangle {
    id: badge
    objectName: "node-recommended-badge"
    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Theme.tokens.warningContainer
    AppText {
        id: label
        anchors.centerIn: parent
        text: L10n.texts.recommended ?? "Recommended"
        wrapMode: Text.NoWrap
        textStyle: Theme.data.labelSmall
        color: Theme.tokens.onWarningContainer
    }
}
