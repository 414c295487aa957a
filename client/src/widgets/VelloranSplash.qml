import QtQuick
import Velloran

// The start-up page: the sign-in backdrop on its 24 s loop and the brand logo fading and
// growing in, 180 ms after the page appeared. Under reduced motion both stand still.
Rectangle {
    id: root
    objectName: "velloran-splash"
    color: SurfaceStyle.splashBackground

    VelloranSplashState {
        id: motion
        objectName: "velloran-splash-state"
        reduceMotion: WebMotionPolicy.reduceMotion
        clockRunning: root.MotionGate.running
    }

    AuthUntitledGradientBackground {
        anchors.fill: parent
        progress: motion.backgroundValue
    }

    AuthBrandLogo {
        anchors.centerIn: parent
        size: 132
        opacity: motion.logoOpacity
        scale: motion.logoScale
    }
}
