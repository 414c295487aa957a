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

    NavigatorStack {
        id: routes
        objectName: "signed-in-routes"
        anchors.fill: parent
        onMoving: function (item) { page.styleFor(item) }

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
}
