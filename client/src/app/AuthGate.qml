import QtQuick
import QtQuick.Window
import Velloran

// The gate's own stack of one page: the splash, then the sign-in page or the signed-in shell,
// each replacing the one before it with a fade. The shell is given by the app as `rootPage`
// (a component whose root may declare `signal logout()`).
Item {
    id: gate
    objectName: "auth-gate"

    property Component rootPage: null
    readonly property alias controller: controller
    property Item current: null
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property var easeOutCubic: [0.215, 0.61, 0.355, 1, 1, 1]

    AuthGateController {
        id: controller
        objectName: "auth-gate-controller"
        onRouteChanged: gate.show()
        onRaiseRequested: {
            const w = gate.Window.window
            if (!w) return
            w.show()
            w.raise()
            w.requestActivate()
        }
    }

    Connections {
        target: DeepLinkReceiver
        function onLinkReceived(link) { controller.handleLoginLink(link) }
    }

    Component { id: splashPage; VelloranSplash {} }
    Component { id: authPage; AuthScreen {} }
    Component { id: emptyRoot; Item { objectName: "root-placeholder" } }

    Item {
        id: stage
        anchors.fill: parent
    }

    // The brand logo flies from the splash to the sign-in card.
    HeroFlight {
        id: logoFlight
        objectName: "auth-gate-logo-flight"
        delegate: Component {
            Item { AuthBrandLogo { anchors.centerIn: parent; size: parent.width } }
        }
    }


    // Forward durations; reverse ones are the same.
    function fadeMs(route, fromSplash) {
        if (reduce) return 0
        if (route === "auth") return fromSplash ? 850 : 420
        if (route === "root") return fromSplash ? 520 : 360
        return 0
    }

    function show() {
        const route = controller.route
        const component = route === "auth" ? authPage : route === "root" ? (rootPage || emptyRoot) : splashPage
        const ms = fadeMs(route, controller.fromSplash)
        const page = component.createObject(stage, { width: stage.width, height: stage.height, opacity: ms > 0 ? 0 : 1 })
        if (!page) return
        page.objectName = page.objectName || ("auth-gate-" + route)
        page.anchors.fill = stage
        if (route === "auth") page.signedIn.connect(controller.showRoot)
        if (route === "root" && page.logout !== undefined) page.logout.connect(controller.showAuth)
        const old = current
        current = page
        if (old) old.enabled = false
        if (ms === 0) {
            if (old) { old.visible = false; controller.releasePage(old); old.destroy() }
            return
        }
        if (old && route === "auth" && controller.fromSplash) {
            logoFlight.duration = ms
            logoFlight.fly(logoFlight.findNamed(old, "velloran-auth-brand-logo"), logoFlight.findNamed(page, "velloran-auth-brand-logo"))
        }
        fade.stop()
        fade.target = page
        fade.old = old
        // From the splash the sign-in page fades on ease-out-cubic between 8 % and 78 % of its run.
        const delayed = route === "auth" && controller.fromSplash
        lead.duration = delayed ? Math.round(ms * 0.08) : 0
        ramp.duration = delayed ? Math.round(ms * 0.70) : ms
        tail.duration = delayed ? ms - lead.duration - ramp.duration : 0
        fade.start()
    }

    SequentialAnimation {
        id: fade
        property Item target: null
        property Item old: null
        PauseAnimation { id: lead }
        NumberAnimation { id: ramp; target: fade.target; property: "opacity"; from: 0; to: 1; easing.type: Easing.BezierSpline; easing.bezierCurve: gate.easeOutCubic }
        PauseAnimation { id: tail }
        onStopped: {
            if (fade.target) fade.target.opacity = 1
            if (fade.old) { fade.old.visible = false; controller.releasePage(fade.old); fade.old.destroy() }
            fade.old = null
        }
    }

    Component.onCompleted: {
        show()
        if (DeepLinkReceiver.initialLink.length > 0) controller.handleLoginLink(DeepLinkReceiver.initialLink)
        controller.start()
    }
}
