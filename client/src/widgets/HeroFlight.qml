import QtQuick
import Velloran

// The one overlay flight of a shared element between two pages: while it runs, a copy of the
// element (`delegate`) travels above both pages from the source's rectangle to the target's,
// through `tween(begin, end, t)`, and the target's own place stays empty. The target's
// rectangle is read on every frame, so a page still laying itself out is followed.
Item {
    id: flight
    objectName: "hero-flight"
    anchors.fill: parent
    visible: running
    z: 1000

    property Component delegate: null
    property var tween: (b, e, t) => HeroTweens.centreArc(b, e, t)
    property int duration: 850
    property var easingCurve: [0.16, 1, 0.3, 1, 1, 1]
    readonly property bool running: anim.running

    property real t: 0
    property rect begin
    property Item target: null
    // Also hide the element the flight started from while it flies (both ends of a shared
    // element are empty during the flight).
    property bool hideSource: false
    property Item source: null
    readonly property rect end: target ? flight.rectOf(target, t) : begin
    readonly property rect current: flight.tween(begin, end, t)

    function rectOf(item, dependency) {
        const p = item.mapToItem(flight, 0, 0)
        return Qt.rect(p.x, p.y, item.width, item.height)
    }

    // The item named name in item's tree (an end of a flight inside a page); null when none.
    function findNamed(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found) return found
        }
        return null
    }

    // Flies from source to target; instant (no flight) when duration is 0.
    function fly(source, destination) {
        anim.stop()
        if (!source || !destination || duration <= 0) return
        begin = rectOf(source, 0)
        flight.source = source
        target = destination
        t = 0
        anim.start()
    }

    Loader {
        id: copy
        active: flight.running && flight.delegate !== null
        sourceComponent: flight.delegate
        x: flight.current.x
        y: flight.current.y
        width: flight.current.width
        height: flight.current.height
    }

    NumberAnimation {
        id: anim
        target: flight
        property: "t"
        from: 0
        to: 1
        duration: flight.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: flight.easingCurve
    }

    // Both ends give back their own opacity (and its binding) when the flight ends.
    Binding {
        target: flight.target
        property: "opacity"
        value: 0
        when: flight.running && flight.target !== null
        restoreMode: Binding.RestoreBindingOrValue
    }
    Binding {
        target: flight.source
        property: "opacity"
        value: 0
        when: flight.running && flight.hideSource && flight.source !== null
        restoreMode: Binding.RestoreBindingOrValue
    }
}
