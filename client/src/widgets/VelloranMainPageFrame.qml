import QtQuick
import Velloran

// Centres a main page at the top of the available space and makes it fill that space, but
// never wider than 1040.
Item {
    id: root
    objectName: "velloran-main-page-frame"
    default property Item child: null

    onChildChanged: {
        if (!child) return
        child.parent = frame
        child.anchors.fill = frame
    }

    Item {
        id: frame
        objectName: "velloran-main-page-frame-content"
        width: PageStyle.mainPageFrameWidth(root.width)
        height: root.height
        x: (root.width - width) / 2
    }
}
