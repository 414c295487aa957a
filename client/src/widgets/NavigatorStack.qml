import QtQuick
import QtQuick.Controls.Basic
import Velloran

// The stack that shows the Navigator's pages over its initial item. A StackView takes pages
// away only from the top, and the page a user looks at must not move: a route closed while
// another page lies over it stays hidden beneath and leaves with the pages over it.
StackView {
    id: stack

    // Before each push and pop, with the page that moves (the owner picks its motion).
    signal moving(Item item)

    // Route id → its page, so a close takes away exactly the page it belongs to.
    property var routeItems: ({})
    // Pages whose route closed while another page lay over them.
    property var closedBeneath: []
    // Popped pages, destroyed once their exit transition has played.
    property var leaving: []

    function destroyLeaving() {
        if (stack.busy) return
        for (const item of leaving) item.destroy()
        leaving = []
    }
    onBusyChanged: destroyLeaving()

    Connections {
        target: Navigator
        function onPushRequested(routeId, source, properties) {
            const component = Qt.createComponent(source)
            const props = Object.assign({}, properties)
            delete props.routeId
            const item = component.status === Component.Ready ? component.createObject(stack, props) : null
            if (!item) {
                console.warn("Page could not be shown: " + source + " " + component.errorString())
                Navigator.close(routeId)
                return
            }
            if ("routeId" in item) item.routeId = routeId
            stack.routeItems[routeId] = item
            stack.moving(item)
            stack.push(item)
            item.forceActiveFocus()
        }
        function onPopRequested(routeId) {
            const item = stack.routeItems[routeId]
            delete stack.routeItems[routeId]
            if (!item) return
            if (stack.currentItem !== item) {
                stack.closedBeneath = stack.closedBeneath.concat([item])
                return
            }
            // Down to the nearest page still open: closed ones beneath leave with this one.
            let below = stack.depth - 2
            while (below > 0 && stack.closedBeneath.indexOf(stack.get(below)) >= 0) --below
            const gone = []
            for (let i = stack.depth - 1; i > below; --i) gone.push(stack.get(i))
            stack.closedBeneath = stack.closedBeneath.filter(closed => gone.indexOf(closed) < 0)
            stack.moving(item)
            stack.pop(stack.get(below))
            stack.leaving = stack.leaving.concat(gone)
            stack.destroyLeaving()
        }
    }
    Component.onCompleted: Navigator.attachHost()
    Component.onDestruction: Navigator.detachHost()
}
