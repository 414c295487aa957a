import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// Shows the open dialogs of DialogPresenter over the window: a dimmed barrier, the page
// behind blurred, and the dialog fading and scaling in on the house curve. A dialog opened
// with the property routeStyle "notice" (the announcement dialog) has its own route: a black
// barrier at 0.6, no page blur, 400 ms, a scale on ease-out-back (ease-in cubic closing) under a
// linear fade; routeStyle "notice-reversible" (the gift-card dialog) is the same route whose
// closing plays the entrance backwards. A dialog that declares `backdropSource` gets the page
// behind it. A sheet brings its own modal surface: it gets the whole window and none of that.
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
            required property bool sheet
            readonly property bool reduced: WebMotionPolicy.reduceMotion
            readonly property bool reversible: properties.routeStyle === "notice-reversible"
            readonly property bool noticeRoute: properties.routeStyle === "notice" || reversible
            readonly property int duration: reduced ? 0 : noticeRoute ? 400 : host.transitionMs
            // Uncurved route progress 0..1; the fade and scale use the curved value.
            property real progress: 0
            readonly property real curved: reduced ? 1 : closing ? WebMotionPolicy.easeInCubicAt(progress)
                                                                 : WebMotionPolicy.houseCurveAt(progress)
            readonly property real noticeScale: reduced ? 1 : closing && !reversible ? WebMotionPolicy.easeInCubicAt(progress)
                                                                                     : WebMotionPolicy.easeOutBackAt(progress)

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
                const shown = Object.assign({}, properties)
                delete shown.routeStyle
                loader.setSource(source, shown)
            }

            GaussianBlur {
                objectName: "velloran-dialog-backdrop-blur"
                anchors.fill: parent
                visible: host.backdrop !== null && deviation > 0 && index === 0 && !route.noticeRoute && !route.sheet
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
                visible: !route.sheet
                anchors.fill: parent
                color: route.noticeRoute ? Qt.rgba(0, 0, 0, 0.6) : Theme.data.dialogBarrier()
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
                anchors.margins: route.sheet ? 0 : 24
                anchors.topMargin: route.sheet ? 0 : 24 + UiEnvironment.topInset
                Loader {
                    id: loader
                    anchors.centerIn: route.sheet ? undefined : parent
                    anchors.fill: route.sheet ? parent : undefined
                    focus: true
                    opacity: route.sheet ? 1 : route.noticeRoute ? (route.reduced ? 1 : route.progress) : route.curved
                    scale: route.sheet ? 1 : route.noticeRoute ? route.noticeScale : 0.98 + 0.02 * route.curved
                    onLoaded: if ("backdropSource" in item) item.backdropSource = Qt.binding(() => host.backdrop)
                    // Swallow clicks on the dialog so they do not reach the barrier.
                    MouseArea { anchors.fill: parent; z: -1; enabled: !route.sheet }
                }
            }
        }
    }
}
