import QtQuick
import QtQuick.Templates as T
import Velloran

// A list that is always scrollable and refreshes when pulled down: let go more than 40 past
// its top, it asks for a refresh (refreshRequested) and its spinner (accentStrong on surface)
// stays 40 below the top edge until `refreshing` goes false. Children form the content; give
// the content's height as contentHeight.
Item {
    id: root
    objectName: "pull-to-refresh"
    default property alias content: flick.flickableData
    property alias contentHeight: flick.contentHeight
    property alias contentY: flick.contentY
    readonly property alias flickable: flick
    // Bound to the page's running refresh.
    property bool refreshing: false
    signal refreshRequested()

    readonly property real overshoot: Math.max(0, -flick.contentY)
    // Released past the trigger, the spinner shows until the refresh has started and ended.
    property bool pending: false
    readonly property bool indicatorShown: refreshing || pending || (flick.dragging && overshoot > 0)

    onRefreshingChanged: if (refreshing) pending = false

    Flickable {
        id: flick
        objectName: "pull-to-refresh-flickable"
        anchors.fill: parent
        clip: true
        // Whole pixels keep text sharp while scrolling.
        pixelAligned: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        T.ScrollBar.vertical: AppScrollBar {}
        onDraggingChanged: {
            if (dragging) return
            if (PageStyle.pullStartsRefresh(root.overshoot, root.refreshing || root.pending)) {
                root.pending = true
                root.refreshRequested()
                // A refresh that ended before the next frame leaves no spinner behind.
                if (!root.refreshing) Qt.callLater(() => { root.pending = false })
            }
        }
    }

    Rectangle {
        id: indicator
        objectName: "pull-to-refresh-indicator"
        width: 40
        height: 40
        radius: 20
        anchors.horizontalCenter: parent.horizontalCenter
        // Follows the pull until the trigger point, then rests there while refreshing.
        y: root.refreshing || root.pending ? 40 - height / 2
                                            : Math.min(root.overshoot, 40) - height / 2
        visible: root.indicatorShown
        opacity: root.refreshing || root.pending ? 1 : PageStyle.pullProgress(root.overshoot)
        color: Theme.tokens.surface
        border.width: 1
        border.color: Theme.tokens.border
        AppProgressRing {
            anchors.centerIn: parent
            size: 24
            strokeWidth: 2.5
            showTrack: false
            color: Theme.tokens.accentStrong
            value: root.refreshing || root.pending ? -1 : PageStyle.pullProgress(root.overshoot)
        }
    }
}
