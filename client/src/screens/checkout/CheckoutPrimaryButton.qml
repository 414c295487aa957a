import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// The checkout's primary button: a gradient from the accent to the success colour with an
// accent shadow while it can be pressed; lifted while hovered, pressed in while held.
T.Button {
    id: control
    property string iconName: "lock"  // "lock", "clock" or "progress"
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property bool dark: Theme.tokens.isDark
    readonly property color foreground: enabled ? Theme.tokens.onAccent : Theme.tokens.disabledText

    objectName: "native-checkout-buy-button"
    implicitHeight: 48
    implicitWidth: 240
    hoverEnabled: enabled
    focusPolicy: Qt.StrongFocus
    scale: !enabled || reduce ? 1 : down ? 0.985 : hovered ? 1.01 : 1
    Behavior on scale {
        NumberAnimation {
            duration: control.reduce ? 0 : control.down ? 120 : 180
            easing.type: Easing.BezierSpline
            easing.bezierCurve: WebMotionPolicy.houseCurve
        }
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: 8
            width: Math.min(implicitWidth, parent.width)
            Item {
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                AppIcon {
                    anchors.centerIn: parent
                    visible: control.iconName !== "progress"
                    name: control.iconName === "clock" ? "schedule" : "lock"
                    size: 18
                    color: control.foreground
                }
                AppProgressRing {
                    anchors.centerIn: parent
                    visible: control.iconName === "progress"
                    size: 18
                    strokeWidth: 2
                    showTrack: false
                    color: control.foreground
                }
            }
            AppText {
                objectName: "native-checkout-buy-label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, control.width - 18 - 8 - 32)
                text: control.text
                textStyle: Theme.data.labelLarge
                weight: 800
                color: control.foreground
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
        }
    }

    background: Item {
        objectName: "native-checkout-buy-button-glow"
        property real shadowBlur: control.hovered ? 20 : 16
        Behavior on shadowBlur { NumberAnimation { duration: control.reduce ? 0 : 180 } }
        DropShadow {
            anchors.fill: fill
            source: fill
            visible: control.enabled
            horizontalOffset: 0
            verticalOffset: 4
            radius: parent.shadowBlur
            samples: 2 * Math.ceil(parent.shadowBlur) + 1
            transparentBorder: true
            color: Theme.withAlpha(Theme.tokens.accent,
                                   control.dark ? (control.hovered ? 0.36 : 0.28) : (control.hovered ? 0.26 : 0.20))
        }
        Rectangle {
            id: fill
            anchors.fill: parent
            radius: 12
            color: control.enabled ? "white" : Theme.tokens.disabledSurface
            // The accent-to-success gradient runs from the top left to the bottom right, inside
            // the rounded shape.
            layer.enabled: control.enabled
            layer.effect: LinearGradient {
                start: Qt.point(0, 0)
                end: Qt.point(width, height)
                gradient: Gradient {
                    GradientStop { position: 0; color: Theme.tokens.accent }
                    GradientStop { position: 1; color: Theme.tokens.success }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            visible: control.enabled && (control.hovered || control.down)
            color: Theme.withAlpha(Theme.tokens.onAccent, 0.08)
        }
    }
}
