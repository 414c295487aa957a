import QtQuick
import Velloran

// A page as the Navigator shows it over the shell (help, legal texts), with the dialog host.
Item {
    id: root
    property string source: ""
    property Item page: null
    function reload() {
        if (page) page.destroy()
        const component = Qt.createComponent(source)
        page = component.createObject(content, { width: content.width, height: content.height })
        if (!page) console.warn(component.errorString())
    }
    Item {
        id: content
        anchors.fill: parent
    }
    VelloranDialogHost { backdrop: content }
}
