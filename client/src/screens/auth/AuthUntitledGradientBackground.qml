import QtQuick
import Velloran

// The sign-in backdrop: a fixed vertical gradient, three slow wave bands and a grain texture
// overlay-blended over both. The caller owns the clock and passes its value as `progress`;
// the backdrop keeps no state and ignores the pointer.
Item {
    id: root
    objectName: "auth-untitled-gradient-background"
    property real progress: 0

    Accessible.ignored: true

    // One painted layer holds the three: the base gradient is cached per size, the bands are
    // redrawn per progress and the grain is blended over them in the same pass.
    Item {
        objectName: "auth-untitled-gradient-base"
        anchors.fill: parent
        AuthBackdropCanvas {
            objectName: "auth-untitled-gradient-ripples"
            anchors.fill: parent
            progress: root.progress
        }
    }
}
