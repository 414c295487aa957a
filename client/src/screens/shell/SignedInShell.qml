import QtQuick
import QtQuick.Controls.Basic
import Velloran

// The gate's root route: the signed-in shell with its controller, and the pages the Navigator
// pushes over it (help, announcements, legal texts...).
Item {
    id: page
    objectName: "signed-in-shell"
    signal logout()

    RootShellHost {
        id: host
        window: page.Window.window
    }

    readonly property int pageMs: WebMotionPolicy.reduceMotion ? 0 : 320
    // A page may ask for its own motion (`routeTransition`): "slideUp" fades in while it rises
    // from 4 % of the height below its place, on ease-out cubic over 300 ms, and leaves the same
    // way backwards. Set before each push and pop for the page that moves.
    property bool slideUp: false
    readonly property int moveMs: WebMotionPolicy.reduceMotion ? 0 : slideUp ? 300 : pageMs
    readonly property int leaveMs: WebMotionPolicy.reduceMotion ? 0 : slideUp ? 300 : pageMs * 0.75
    readonly property real moveBy: slideUp ? 0.04 * height : 24
    readonly property var enterCurve: slideUp ? WebMotionPolicy.easeOutCubic : WebMotionPolicy.houseCurve
    // Ease-out cubic played backwards.
    readonly property var leaveCurve: slideUp ? [0.645, 0.0, 0.785, 0.39, 1, 1] : WebMotionPolicy.easeInCubic
    function styleFor(item) { page.slideUp = item !== null && item.routeTransition === "slideUp" }

    StackView {
        id: routes
        objectName: "signed-in-routes"
        anchors.fill: parent

        initialItem: Item {
            RootShell {
                anchors.fill: parent
                shell: host.shell
                onLogout: page.logout()
            }
        }

        pushEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: page.moveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: page.enterCurve }
            NumberAnimation { property: "y"; from: page.moveBy; to: 0; duration: page.moveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: page.enterCurve }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 1; duration: page.moveMs }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 1; duration: page.leaveMs }
        }
        popExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: page.leaveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: page.leaveCurve }
            NumberAnimation { property: "y"; from: 0; to: page.moveBy; duration: page.leaveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: page.leaveCurve }
        }
    }

    // Route id → its page, so a pop takes away exactly the page it belongs to.
    property var routeItems: ({})
    // Popped pages, destroyed once their exit transition has played.
    property var leaving: []
    function destroyLeaving() {
        if (routes.busy) return
        for (const item of leaving) item.destroy()
        leaving = []
    }
    Connections {
        target: routes
        function onBusyChanged() { page.destroyLeaving() }
    }
    Connections {
        target: Navigator
        function onPushRequested(routeId, source, properties) {
            const component = Qt.createComponent(source)
            const props = Object.assign({}, properties)
            delete props.routeId
            const item = component.status === Component.Ready ? component.createObject(routes, props) : null
            if (!item) {
                console.warn("Page could not be shown: " + source + " " + component.errorString())
                Navigator.pop()
                return
            }
            if ("routeId" in item) item.routeId = routeId
            page.routeItems[routeId] = item
            page.styleFor(item)
            routes.push(item)
            item.forceActiveFocus()
        }
        function onPopRequested(routeId) {
            const item = page.routeItems[routeId]
            delete page.routeItems[routeId]
            if (!item || routes.currentItem !== item) return
            page.styleFor(item)
            routes.pop()
            page.leaving = page.leaving.concat([item])
            page.destroyLeaving()
        }
    }
    Component.onCompleted: Navigator.attachHost()
    Component.onDestruction: Navigator.detachHost()
}
