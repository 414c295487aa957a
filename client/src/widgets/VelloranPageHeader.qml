import QtQuick
import Velloran

// A page's title row: optional leading (a back button), title and subtitle, optional trailing.
Item {
    id: root
    objectName: "velloran-page-header"
    property string title: ""
    property string subtitle: ""
    property Component trailing: null
    property Component leading: null
    readonly property bool hasSubtitle: !PageStyle.isBlank(subtitle)

    implicitWidth: 480
    implicitHeight: Math.max(texts.height, leadingLoader.height, trailingLoader.height)

    Loader {
        id: leadingLoader
        active: root.leading !== null
        sourceComponent: root.leading
    }
    Column {
        id: texts
        x: leadingLoader.active ? leadingLoader.width + 16 : 0
        width: root.width - x - (trailingLoader.active ? trailingLoader.width + 20 : 0)
        AppText {
            objectName: "velloran-page-header-title"
            width: parent.width
            text: root.title
            textStyle: Theme.data.headlineSmall
        }
        Item { width: 1; height: 8; visible: root.hasSubtitle }
        AppText {
            objectName: "velloran-page-header-subtitle"
            visible: root.hasSubtitle
            width: parent.width
            text: root.subtitle
            textStyle: Theme.data.bodyMedium
            color: Theme.tokens.textSecondary
        }
    }
    Loader {
        id: trailingLoader
        x: root.width - width
        active: root.trailing !== null
        sourceComponent: root.trailing
    }
}
