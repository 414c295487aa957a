import QtQuick
import Velloran

// The spinner with an optional caption. Under reduced motion the arc stands still at 0.12 of
// a turn and a new caption replaces the old one at once.
Item {
    id: root
    objectName: "velloran-loader"
    property real size: 40
    property var color: undefined
    property string label: ""
    readonly property color effectiveColor: color !== undefined && color !== null ? color : Theme.tokens.accentStrong
    readonly property bool hasLabel: label.length > 0

    implicitWidth: Math.max(size, captions.implicitWidth)
    implicitHeight: size + (hasLabel ? 16 + captions.implicitHeight : 0)

    Accessible.role: Accessible.Indicator
    Accessible.name: hasLabel ? label : "Loading"
    Accessible.description: hasLabel ? label : ""

    VelloranLoaderState {
        id: motion
        reduceMotion: WebMotionPolicy.reduceMotion
        clockRunning: root.MotionGate.running
    }

    VelloranLoaderPainter {
        objectName: "velloran-loader-painter"
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.size
        height: root.size
        value: motion.value
        color: root.effectiveColor
    }

    // Cross-fade between the previous and the current caption.
    Item {
        id: captions
        objectName: "velloran-loader-captions"
        visible: root.hasLabel
        y: root.size + 16
        width: root.width
        implicitWidth: Math.max(current.implicitWidth, previous.implicitWidth)
        implicitHeight: Math.max(current.implicitHeight, previous.opacity > 0 ? previous.implicitHeight : 0)
        property real progress: 1
        property string shown: ""
        property string old: ""
        Component.onCompleted: shown = root.label

        AppText {
            id: previous
            objectName: "velloran-loader-previous-caption"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: captions.old
            textStyle: Theme.data.labelMedium
            color: Theme.tokens.textSecondary
            opacity: 1 - captions.progress
            visible: opacity > 0
        }
        AppText {
            id: current
            objectName: "velloran-loader-caption"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: captions.shown
            textStyle: Theme.data.labelMedium
            color: Theme.tokens.textSecondary
            opacity: captions.progress
        }
        NumberAnimation {
            id: fade
            target: captions
            property: "progress"
            from: 0
            to: 1
            duration: WebMotionPolicy.reduceMotion ? 0 : 220
        }
        Connections {
            target: root
            function onLabelChanged() {
                if (root.label === captions.shown) return
                fade.stop()
                captions.old = captions.shown
                captions.shown = root.label
                if (fade.duration <= 0) { captions.progress = 1; captions.old = "" }
                else fade.restart()
            }
        }
    }
}
