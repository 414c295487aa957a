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
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: page.pageMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve }
            NumberAnimation { property: "y"; from: 24; to: 0; duration: page.pageMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 1; duration: page.pageMs }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 1; duration: page.pageMs * 0.75 }
        }
        popExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: page.pageMs * 0.75; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.easeInCubic }
            NumberAnimation { property: "y"; from: 0; to: 24; duration: page.pageMs * 0.75; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.easeInCubic }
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
            routes.push(item)
            item.forceActiveFocus()
        }
        function onPopRequested(routeId) {
            const item = page.routeItems[routeId]
            delete page.routeItems[routeId]
            if (!item || routes.currentItem !== item) return
            routes.pop()
            page.leaving = page.leaving.concat([item])
            page.destroyLeaving()
        }
    }
    Component.onCompleted: Navigator.attachHost()
    Component.onDestruction: Navigator.detachHost()
}
