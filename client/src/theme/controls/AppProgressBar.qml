import QtQuick
import QtQuick.Templates as T
import Velloran

// Linear progress: accentStrong on the progress track.
T.ProgressBar {
    id: control
    implicitWidth: 200
    implicitHeight: 4

    background: Rectangle {
        radius: 2
        color: Theme.tokens.progressTrack
    }
    contentItem: Item {
        clip: true
        Rectangle {
            id: bar
            radius: 2
            height: parent.height
            width: control.indeterminate ? parent.width * 0.3 : parent.width * control.position
            color: Theme.tokens.accentStrong
            NumberAnimation on x {
                // Still under reduced motion; paused while nobody sees it.
                running: control.indeterminate && !WebMotionPolicy.reduceMotion && control.MotionGate.running
                from: -bar.width
                to: control.width
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
