import QtQuick
import QtQuick.Templates as T
import Velloran

// The round connect button. Only the current state's layers exist; rotating layers are turned
// by transforms around painters that repaint only when a colour changes.
Item {
    id: root
    property int connectionState: 0
    property string label: ""
    property string iconName: "power"
    property bool actionEnabled: true
    property bool reduceMotion: WebMotionPolicy.reduceMotion
    property bool clockRunning: true
    property real diameter: 180
    property color faceColor: Theme.tokens.surfaceRaised
    property color faceEndColor: Theme.tokens.surfaceSunken
    property color highlightColor: Theme.tokens.highlight
    property color shadowColor: Theme.tokens.shadow
    property color stateColor: Theme.tokens.textSecondary
    property color toneColor: Theme.tokens.accent
    property color disabledFaceColor: Theme.tokens.disabledSurface
    property color disabledIconColor: Theme.tokens.disabledText
    property bool isDark: Theme.tokens.isDark
    // Drawn away from its place in the item tree (over the page): the place keeps the button's
    // turn in the Tab order and hands focus on to it.
    property Item focusPlace: null
    signal pressed()

    readonly property bool hovered: button.hovered && actionEnabled
    readonly property bool down: button.pressed && actionEnabled
    readonly property color particleColor: isDark ? "#A8FBD3" : "#0D8F57"
    readonly property alias motion: motion

    function moveFocusFromPlace(event, forward) {
        if (!focusPlace) {
            event.accepted = false
            return
        }
        const next = focusPlace.nextItemInFocusChain(forward)
        if (next && next !== focusPlace) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }
    Connections {
        target: root.focusPlace
        function onActiveFocusChanged() {
            if (root.focusPlace.activeFocus && button.enabled) button.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    width: diameter
    height: diameter

    ConnectionButtonMotion {
        id: motion
        state: root.connectionState
        reduceMotion: root.reduceMotion
        // The page's gate, and the button's own: nobody sees it hidden or under a cover.
        clockRunning: root.clockRunning && root.MotionGate.running
        hoveredEnabled: root.hovered
    }

    // Glow wave (connected, motion on).
    Loader {
        active: motion.glowWaveShown
        anchors.centerIn: parent
        width: root.diameter + 96
        height: width
        sourceComponent: ConnectionConnectedGlowWavePainter {
            objectName: "home-connection-connected-glow-wave"
            color: root.toneColor
            progress: motion.effect
            baseRadius: root.diameter / 2
            strength: root.isDark ? 0.28 : 0.18
        }
    }

    // Ambient glow: painted once; breathing is opacity and scale.
    SoftGlowPainter {
        id: ambient
        objectName: "home-connection-ambient-glow"
        anchors.centerIn: parent
        width: root.diameter + 120
        height: width
        color: root.toneColor
        coreRadius: root.diameter / 2
        spread: -3
        blur: 28
        opacity: Math.min(1, motion.ambientAlpha)
        scale: motion.ambientScale * (root.diameter / 2 + motion.ambientSpread + motion.ambientBlur / 2)
               / (root.diameter / 2 - 3 + 14)
    }

    // Idle orbit.
    Loader {
        active: root.connectionState === 0
        anchors.centerIn: parent
        width: root.diameter + 16
        height: width
        sourceComponent: Item {
            objectName: "home-connection-idle-orbit"
            Item {
                objectName: "home-connection-idle-track-rotation"
                anchors.fill: parent
                rotation: motion.idleTrackDegrees
                ConnectionIdleOrbitPainter {
                    anchors.fill: parent
                    color: Theme.withAlpha(root.stateColor, root.isDark ? 0.15 : 0.12)
                }
            }
            Item {
                objectName: "home-connection-idle-particle-orbit"
                anchors.fill: parent
                rotation: motion.idleParticleDegrees
                SoftGlowPainter {
                    objectName: "home-connection-idle-particle-glow"
                    x: parent.width / 2 - width / 2
                    y: 0.9 - height / 2
                    width: 40
                    height: 40
                    color: root.particleColor
                    coreRadius: 2.5
                    blur: 10
                }
                SoftGlowPainter {
                    x: parent.width / 2 - width / 2
                    y: 0.9 - height / 2
                    width: 24
                    height: 24
                    color: "white"
                    coreRadius: 2.5
                    blur: 4
                }
                Rectangle {
                    objectName: "home-connection-idle-particle-core"
                    x: parent.width / 2 - 2.5
                    y: 0.9 - 2.5
                    width: 5
                    height: 5
                    radius: 2.5
                    color: root.particleColor
                }
            }
        }
    }

    // Connecting comet.
    Loader {
        active: root.connectionState === 1
        anchors.centerIn: parent
        width: root.diameter + 16
        height: width
        sourceComponent: Item {
            objectName: "home-connection-connecting-loader-rotation"
            rotation: motion.loaderDegrees
            ConnectionConnectingLoaderPainter {
                objectName: "home-connection-progress-ring"
                anchors.fill: parent
                headColor: root.particleColor
                tailColor: root.toneColor
                trackColor: Theme.withAlpha(root.toneColor, 0.14)
            }
        }
    }

    // Disconnecting ring.
    Loader {
        active: root.connectionState === 3
        anchors.centerIn: parent
        width: root.diameter + 8
        height: width
        sourceComponent: Item {
            rotation: motion.disconnectingDegrees
            ConnectionProgressRingPainter {
                objectName: "home-connection-progress-ring"
                anchors.fill: parent
                color: root.toneColor
                trackColor: Theme.withAlpha(root.toneColor, 0.14)
            }
        }
    }

    // The face.
    Item {
        objectName: "home-connection-action-scale"
        anchors.fill: parent
        scale: root.down ? 0.97 : (root.hovered ? 1.03 : 1)
        Behavior on scale {
            NumberAnimation {
                duration: root.reduceMotion ? 0 : (root.down ? 120 : 180)
                easing.type: Easing.BezierSpline
                easing.bezierCurve: WebMotionPolicy.houseCurve
            }
        }

        SoftGlowPainter {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: root.hovered ? 20 : 16
            width: root.diameter + 110
            height: width
            color: Theme.withAlpha(root.shadowColor, root.hovered ? (root.isDark ? 0.58 : 0.2) : (root.isDark ? 0.44 : 0.14))
            coreRadius: root.diameter / 2
            blur: root.hovered ? 50 : 40
        }
        SoftGlowPainter {
            visible: root.hovered || root.connectionState === 2 || root.connectionState === 4
            anchors.centerIn: parent
            width: root.diameter + 80
            height: width
            color: Theme.withAlpha(root.toneColor, root.connectionState === 2 ? 0.22 : (root.hovered ? 0.13 : 0.16))
            coreRadius: root.diameter / 2
            spread: -3
            blur: root.connectionState === 2 ? 35 : 30
        }
        Rectangle {
            id: face
            anchors.fill: parent
            radius: width / 2
            readonly property color faceTop: root.actionEnabled ? root.faceColor : root.disabledFaceColor
            readonly property color faceBottom: root.actionEnabled ? root.faceEndColor : root.disabledFaceColor
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.blend(Theme.withAlpha(root.highlightColor, root.isDark ? 0.12 : 0.38), face.faceTop) }
                GradientStop { position: 0.52; color: face.faceTop }
                GradientStop { position: 1; color: face.faceBottom }
            }
            border.width: 1
            border.color: Theme.withAlpha(root.toneColor, root.hovered ? (root.isDark ? 0.52 : 0.42)
                : (root.connectionState >= 1 && root.connectionState <= 3 ? (root.isDark ? 0.46 : 0.36) : (root.isDark ? 0.28 : 0.22)))
        }

        T.Button {
            id: button
            objectName: "home-connection-primary-action"
            anchors.fill: parent
            enabled: root.actionEnabled
            hoverEnabled: true
            focusPolicy: root.focusPlace ? Qt.ClickFocus : Qt.StrongFocus
            padding: 0
            Accessible.role: Accessible.Button
            Accessible.name: root.label
            onClicked: root.pressed()
            // From its place on: Tab and Shift+Tab go where they would from there.
            Keys.onTabPressed: (event) => root.moveFocusFromPlace(event, true)
            Keys.onBacktabPressed: (event) => root.moveFocusFromPlace(event, false)
            background: Rectangle {
                radius: width / 2
                color: button.hovered || button.pressed ? Theme.withAlpha(root.toneColor, 0.08) : "transparent"
                border.width: button.visualFocus ? 2 : 0
                border.color: Theme.withAlpha(root.toneColor, 0.82)
            }
            contentItem: Item {
                Item {
                    objectName: "home-connection-action-icon-rotation"
                    anchors.centerIn: parent
                    width: icon.width
                    height: icon.height
                    rotation: motion.iconDegrees
                    scale: 1 + 0.05 * motion.iconPulse
                    AppIcon {
                        id: icon
                        objectName: "home-connection-action-icon"
                        name: root.iconName
                        size: Math.max(48, Math.min(64, root.diameter * 0.3))
                        color: root.actionEnabled ? root.stateColor : root.disabledIconColor
                    }
                    // The idle pulse blends the tone over the state colour: a second glyph in
                    // the tone whose opacity follows the pulse, so neither glyph repaints.
                    AppIcon {
                        objectName: "home-connection-action-icon-pulse"
                        anchors.fill: icon
                        visible: root.actionEnabled && opacity > 0
                        name: root.iconName
                        size: icon.size
                        color: root.toneColor
                        opacity: 0.82 * motion.iconPulse
                    }
                }
            }
            AppToolTip {
                visible: button.hovered && root.label !== ""
                text: root.label
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: root.actionEnabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        }
    }
}
