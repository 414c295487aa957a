import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The traffic usage bar: track, fill in the plan's price colours, centred percent text. A new
// value or replay token replays the 5 s fill; reduced motion shows the end at once. The fill
// stands still while `animationsRunning` is false (its page is hidden) and goes on after.
Item {
    id: root
    objectName: "account-traffic-progress"
    property real value: 0
    property int replayToken: 0
    property string label: ""
    property int visualKind: 0
    property bool animationsRunning: true
    property real t: 1
    readonly property real target: TrafficProgressRules.target(value)
    readonly property string percentText: TrafficProgressRules.percentText(value)
    readonly property real fill: TrafficProgressRules.fillAt(target, t)
    readonly property bool dark: Theme.tokens.isDark
    readonly property var gradient: SharedUi.planPriceGradientFor(Theme.tokens, visualKind)
    readonly property bool reduceMotion: WebMotionPolicy.reduceMotion

    implicitWidth: 240
    implicitHeight: Math.max(20, 10 * UiEnvironment.textScale + 8)
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
    Accessible.description: percentText

    function replay() {
        run.stop()
        if (reduceMotion) { t = 1; return }
        t = 0
        run.start()
        run.paused = !animationsRunning
    }
    onAnimationsRunningChanged: if (run.running) run.paused = !animationsRunning
    onValueChanged: replay()
    onReplayTokenChanged: replay()
    onReduceMotionChanged: replay()
    Component.onCompleted: replay()

    NumberAnimation { id: run; target: root; property: "t"; from: 0; to: 1; duration: 5000 }

    Rectangle {
        id: track
        objectName: "account-traffic-progress-track"
        anchors.fill: parent
        radius: 20
        border.width: 1
        border.color: root.dark ? Theme.tokens.border : Theme.withAlpha(Theme.tokens.textPrimary, 0.58)
        gradient: Gradient {
            GradientStop { position: 0; color: root.dark ? Theme.tokens.surfaceMuted : Theme.tokens.textPrimary }
            GradientStop { position: 1; color: root.dark ? Theme.tokens.canvas : Theme.blend(Theme.withAlpha(Theme.tokens.info, 0.18), Theme.tokens.textPrimary) }
        }
        layer.enabled: true
    }
    Item {
        id: clip
        objectName: "account-traffic-progress-clip"
        anchors.fill: parent
        Rectangle {
            objectName: "account-traffic-progress-fill"
            width: root.width * root.fill
            height: root.height
            radius: 20
            visible: width > 0
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: root.gradient.start }
                GradientStop { position: 1; color: root.gradient.end }
            }
            Rectangle {
                objectName: "account-traffic-progress-fill-surface"
                anchors.fill: parent
                radius: 20
                color: "transparent"
                border.width: 0
            }
        }
        Loader {
            anchors.fill: parent
            active: root.t < 1 && !root.reduceMotion
            sourceComponent: TrafficProgressEffectsPainter {
                objectName: "account-traffic-progress-effects"
                t: root.t
                fill: root.fill
                color: Theme.tokens.highlight
            }
        }
    }
    // Percent text: white, and over the fill (dark theme) the onAccent colour, split hard.
    Item {
        objectName: "account-traffic-progress-percent-mask"
        anchors.centerIn: parent
        width: percent.implicitWidth
        height: percent.implicitHeight
        readonly property real split: root.dark ? TrafficProgressRules.split(root.width, root.fill, width) : 0
        Text {
            id: percent
            objectName: "account-traffic-progress-percent"
            text: root.percentText
            color: "white"
            font.pixelSize: 10
            font.weight: 800
            font.letterSpacing: 1
            lineHeight: 1
        }
        Item {
            width: parent.width * parent.split
            height: parent.height
            clip: true
            visible: width > 0
            Text {
                text: root.percentText
                color: Theme.tokens.onAccent
                font: percent.font
                lineHeight: 1
            }
        }
    }
}
