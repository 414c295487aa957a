import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Qt.labs.lottieqt
import Velloran

// A card's "Buy Now": a filled button with the cart pictogram, lifted while hovered, pressed
// in while held, with an accent shadow while enabled. The pictogram is a Lottie file that
// never plays by itself: the card's motion moves it frame by frame.
T.Button {
    id: control
    property string planKey: ""
    property PlanCartMotion motion: null
    readonly property bool reduce: WebMotionPolicy.reduceMotion
    readonly property var theme: Theme.data
    readonly property color foreground: enabled ? Theme.tokens.onAccent : Theme.tokens.disabledText

    objectName: "choose-plan-" + planKey
    implicitHeight: 44
    implicitWidth: 44 + contentRow.implicitWidth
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
            id: contentRow
            anchors.centerIn: parent
            spacing: 8
            Item {
                id: iconBox
                objectName: "plan-cart-icon-" + control.planKey
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
                LottieAnimation {
                    id: lottie
                    anchors.fill: parent
                    source: "qrc:/Velloran/assets/animations/cart_hover_pinch.json"
                    autoPlay: false
                    loops: 1
                    quality: LottieAnimation.HighQuality
                    // One second until the file is ready, then its own duration.
                    onStatusChanged: {
                        if (status === LottieAnimation.Ready && control.motion)
                            control.motion.loaded(getDuration(), startFrame, endFrame)
                    }
                    // Tinted on its own layer.
                    layer.enabled: true
                    layer.effect: ColorOverlay { color: control.foreground }
                }
                Connections {
                    target: control.motion
                    function onFrameChanged() { lottie.gotoAndStop(control.motion.frame) }
                }
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textStyle: control.theme.labelLarge
                weight: 800
                color: control.foreground
                wrapMode: Text.NoWrap
            }
        }
    }

    background: Item {
        objectName: "plan-subscribe-glow-" + control.planKey
        readonly property real shadowAlpha: !control.enabled ? 0 : control.hovered ? 0.34 : 0.24
        property real shadowBlur: control.hovered ? 18 : 14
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
            color: Theme.withAlpha(Theme.tokens.accent, parent.shadowAlpha)
            Behavior on color {
                ColorAnimation { duration: control.reduce ? 0 : 180; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve }
            }
        }
        Rectangle {
            id: fill
            anchors.fill: parent
            radius: 10
            color: control.enabled ? Theme.tokens.accent : Theme.tokens.disabledSurface
        }
    }
}
