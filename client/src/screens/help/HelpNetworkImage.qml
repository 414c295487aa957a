import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// An article picture from an http(s) address (the help image handler's delegate): scaled to
// fit, top-left, with 12 px corners; a spinner while it loads; a tap on it, or on the box that
// stands in for a failed one, opens the address in the browser.
Item {
    id: root
    objectName: "help-network-image"
    // {address, alt, message, opens} as the handler built it.
    property var blockData: ({})
    property RichContentDocument document: null
    readonly property string address: blockData.address ?? ""
    readonly property string alt: blockData.alt ?? ""
    readonly property bool hasAddress: address !== ""
    readonly property bool failed: hasAddress && picture.status === Image.Error
    implicitHeight: !hasAddress || failed ? unavailable.implicitHeight
                  : picture.status === Image.Ready ? shown.height : 112
    Accessible.role: Accessible.Button
    Accessible.name: alt

    readonly property real shownWidth: Math.min(root.width, picture.sourceSize.width)
    readonly property real shownHeight: picture.sourceSize.width > 0
                                        ? shownWidth * picture.sourceSize.height / picture.sourceSize.width : 0
    // Without a GPU the masking effect draws nothing: then the picture shows with square corners.
    readonly property bool masked: GraphicsInfo.api !== GraphicsInfo.Software
    Image {
        id: picture
        objectName: "help-network-image-picture"
        visible: !root.masked && status === Image.Ready
        width: root.shownWidth
        height: root.shownHeight
        source: root.address
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
    Rectangle {
        id: corners
        width: root.shownWidth
        height: root.shownHeight
        radius: 12
        visible: false
    }
    OpacityMask {
        id: shown
        visible: root.masked && picture.status === Image.Ready
        width: root.shownWidth
        height: root.shownHeight
        source: picture
        maskSource: corners
    }
    AppProgressRing {
        visible: root.hasAddress && picture.status === Image.Loading
        anchors.horizontalCenter: parent.horizontalCenter
        y: 56 - size / 2
        size: 20
        strokeWidth: 2
        showTrack: false
    }
    HelpImageUnavailable {
        id: unavailable
        visible: !root.hasAddress || root.failed
        width: parent.width
        message: !root.hasAddress ? (root.blockData.message ?? "图片地址无效")
                                  : root.alt !== "" ? "图片加载失败：" + root.alt : "图片加载失败，点击可在浏览器中重试"
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.hasAddress && picture.status !== Image.Loading
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (root.document) root.document.openHref(root.address)
    }
}
