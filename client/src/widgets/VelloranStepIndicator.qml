import QtQuick
import QtQuick.Layouts
import Velloran

// Numbered steps joined by lines. Circle changes animate even under reduced motion.
Item {
    id: root
    objectName: "velloran-step-indicator"
    property var steps: []
    property int currentStep: 0
    property bool compact: false
    property bool showLabels: true

    readonly property real diameter: compact ? 20 : 24
    readonly property real lineMargin: compact ? 8 : 12
    readonly property int count: steps ? steps.length : 0

    implicitWidth: row.implicitWidth
    implicitHeight: diameter
    Accessible.role: Accessible.ProgressBar
    Accessible.name: PageStyle.stepLabel(steps, currentStep)
    Accessible.ignored: count === 0

    RowLayout {
        id: row
        objectName: "velloran-step-row"
        width: root.width
        height: root.diameter
        spacing: 0
        Repeater {
            model: root.count
            delegate: RowLayout {
                id: step
                required property int index
                readonly property bool current: PageStyle.stepCurrent(index, root.currentStep)
                readonly property bool completed: PageStyle.stepCompleted(index, root.currentStep)
                readonly property bool active: current || completed
                readonly property bool last: index === root.count - 1
                objectName: "velloran-step-" + index
                spacing: 0
                Layout.fillWidth: !last

                Rectangle {
                    id: circle
                    objectName: "velloran-step-circle-" + step.index
                    Layout.preferredWidth: root.diameter
                    Layout.preferredHeight: root.diameter
                    radius: root.diameter / 2
                    color: step.active ? Theme.tokens.accent : Theme.tokens.surfaceMuted
                    border.width: 1
                    border.color: step.active ? Theme.tokens.accent : Theme.tokens.border
                    Behavior on color { ColorAnimation { duration: 220; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
                    Behavior on border.color { ColorAnimation { duration: 220; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }

                    AppIcon {
                        anchors.centerIn: parent
                        visible: step.completed
                        name: "check"
                        size: root.compact ? 12 : 14
                        color: Theme.tokens.onAccent
                    }
                    AppText {
                        anchors.centerIn: parent
                        visible: !step.completed
                        text: String(step.index + 1)
                        wrapMode: Text.NoWrap
                        textStyle: root.compact ? Theme.data.labelSmall : Theme.data.labelMedium
                        color: step.current ? Theme.tokens.onAccent : Theme.tokens.textSecondary
                    }
                }
                AppText {
                    objectName: "velloran-step-label-" + step.index
                    visible: root.showLabels
                    Layout.leftMargin: root.compact ? 4 : 8
                    text: String(root.steps[step.index])
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    textStyle: root.compact ? Theme.data.labelSmall : Theme.data.labelMedium
                    color: step.active ? Theme.tokens.textPrimary : Theme.tokens.textSecondary
                    weight: step.active ? 600 : 500
                }
                Rectangle {
                    objectName: "velloran-step-line-" + step.index
                    visible: !step.last
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    Layout.leftMargin: root.lineMargin
                    Layout.rightMargin: root.lineMargin
                    color: step.completed ? Theme.tokens.accent : Theme.tokens.border
                }
            }
        }
    }
}
