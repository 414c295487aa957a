import QtQuick
import Velloran

// The square brand logo with rounded corners (0.2 × size). It carries the hero tag that the
// gate's navigator flies between the splash and the sign-in screen.
Item {
    id: root
    objectName: heroTag
    readonly property string heroTag: "velloran-auth-brand-logo"
    property real size: 96

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    RoundedImageItem {
        objectName: "velloran-auth-brand-logo-image"
        anchors.fill: parent
        source: SurfaceStyle.logoSource
        radius: 0.2 * root.size
    }
}
