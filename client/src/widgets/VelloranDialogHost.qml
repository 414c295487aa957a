import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// Shows the open dialogs of DialogPresenter over the window: a dimmed barrier, the page
// behind blurred, and the dialog fading and scaling in on the house curve. A dialog opened with
// the property routeStyle "pop" has its own route instead: a black barrier at 0.6 without the
// page blur, a linear fade and a scale from 0 on ease-out-back over 400 ms, played backwards
// when it closes. A dialog with a `backdrop` property gets the page behind (to blur it itself).
Item {
    id: host
    objectName: "velloran-dialog-host"
    anchors.fill: parent
    // The page behind the dialogs; it is blurred while a dialog is up.
    property Item backdrop: null
    readonly property int transitionMs: 280

    Repeater {
        model: DialogPresenter
        delegate: FocusScope {
            id: route
            required property int index
            required property int dialogId
            required property url source
            required property var properties
            required property bool barrierDismissible
            required property bool closing
            readonly property bool reduced: WebMotionPolicy.reduceMotion
            readonly property bool pop: properties.routeStyle === "pop"
            readonly property int duration: reduced ? 0 : pop ? 400 : host.transitionMs
            // Uncurved route progress 0..1; the fade and scale use the curved value.
            property real progress: 0
            readonly property real curved: reduced ? 1 : closing ? WebMotionPolicy.easeInCubicAt(progress)
                                                                 : WebMotionPolicy.houseCurveAt(progress)

            objectName: "velloran-dialog-route-" + dialogId
            anchors.fill: parent
            focus: !closing
            z: index
            // The page behind stands still while the dialog is up, so its blur is redrawn only
            // when the page really changes.
            MotionGate.cover: !closing

            function finishClose() { DialogPresenter.release(dialogId) }

            NumberAnimation {
                id: enter
                target: route; property: "progress"
                from: 0; to: 1
                duration: route.duration
            }
            NumberAnimation {
                id: exit
                target: route; property: "progress"
                to: 0
                duration: route.duration
                onFinished: route.finishClose()
            }
            onClosingChanged: {
                if (!closing) return
                enter.stop()
                if (duration <= 0) Qt.callLater(finishClose)
                else exit.start()
            }
            Component.onCompleted: {
                if (duration <= 0) progress = 1
                else enter.start()
                loader.setSource(source, properties)
            }

            GaussianBlur {
                objectName: "velloran-dialog-backdrop-blur"
                anchors.fill: parent
                visible: host.backdrop !== null && deviation > 0 && index === 0 && !route.pop
                // The page is redrawn into the source only when it changes (nothing beneath
                // moves while the dialog is up); the blurred result is kept between frames.
                source: ShaderEffectSource { sourceItem: host.backdrop; live: true; hideSource: false }
                cached: true
                deviation: route.reduced ? 0 : 5 * route.progress
                radius: Math.ceil(deviation * 2)
                samples: radius * 2 + 1
            }

            Rectangle {
                objectName: "velloran-dialog-barrier"
                anchors.fill: parent
                color: route.pop ? Qt.rgba(0, 0, 0, 0.6) : Theme.data.dialogBarrier()
                opacity: route.reduced ? 1 : route.progress
                Accessible.role: Accessible.Button
                Accessible.name: L10n.texts.modalBarrierDismissLabel ?? "Dismiss"
                MouseArea {
                    anchors.fill: parent
                    enabled: !route.closing
                    onClicked: DialogPresenter.barrierTapped(route.dialogId)
                }
            }

            Item {
                anchors.fill: parent
                anchors.margins: 24
                anchors.topMargin: 24 + UiEnvironment.topInset
                Loader {
                    id: loader
                    anchors.centerIn: parent
                    focus: true
                    opacity: route.pop ? route.progress : route.curved
                    scale: route.pop ? (route.reduced ? 1 : WebMotionPolicy.easeOutBackAt(route.progress))
                                     : 0.98 + 0.02 * route.curved
                    onLoaded: if (item && "backdrop" in item) item.backdrop = host.backdrop
                    // Swallow clicks on the dialog so they do not reach the barrier.
                    MouseArea { anchors.fill: parent; z: -1 }
                }
            }
        }
    }
}
