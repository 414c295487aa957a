import QtQuick
import Velloran

// A section's title row, vertically centred, with an optional trailing component.
Item {
    id: root
    objectName: "velloran-section-header"
    property string title: ""
    property string subtitle: ""
    property Component trailing: null
    property color titleColor: "transparent"
    readonly property bool hasSubtitle: !PageStyle.isBlank(subtitle)

    implicitWidth: 480
    implicitHeight: Math.max(texts.height, trailingLoader.height)

    Column {
        id: texts
        anchors.verticalCenter: parent.verticalCenter
        width: root.width - (trailingLoader.active ? trailingLoader.width + 16 : 0)
        AppText {
            objectName: "velloran-section-header-title"
            width: parent.width
            text: root.title
            textStyle: Theme.data.titleMedium
            color: root.titleColor.a > 0 ? root.titleColor : Theme.data.titleMedium.color
        }
        Item { width: 1; height: 4; visible: root.hasSubtitle }
        AppText {
            objectName: "velloran-section-header-subtitle"
            visible: root.hasSubtitle
            width: parent.width
            text: root.subtitle
            textStyle: Theme.data.bodyMedium
        }
    }
    Loader {
        id: trailingLoader
        anchors.verticalCenter: parent.verticalCenter
        x: root.width - width
        active: root.trailing !== null
        sourceComponent: root.trailing
    }
}
