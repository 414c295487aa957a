import QtQuick
import Velloran

// The profile page's connection card: one of four tones with an icon, a caption and the
// status line. A new state or status line cross-fades the row; the card's colours animate.
Rectangle {
    id: root
    objectName: "account-connection-status-card"
    property string statusName: ""
    property string title: ""
    property string detail: ""

    readonly property string state_: AccountRules.normalizedState(statusName)
    readonly property var visual: AccountRules.visualFor(Theme.tokens, state_)
    readonly property string contentKey: state_ + "|" + detail
    readonly property bool reduceMotion: WebMotionPolicy.reduceMotion
    readonly property var houseCurve: [0.16, 1.0, 0.3, 1.0, 1, 1]

    implicitHeight: Math.max(76, current.implicitHeight + 32)
    height: implicitHeight
    radius: 16
    color: visual.background
    border.width: 1
    border.color: visual.border
    Behavior on color { ColorAnimation { duration: root.reduceMotion ? 0 : 180; easing.type: Easing.BezierSpline; easing.bezierCurve: root.houseCurve } }
    Behavior on border.color { ColorAnimation { duration: root.reduceMotion ? 0 : 180; easing.type: Easing.BezierSpline; easing.bezierCurve: root.houseCurve } }

    // One live region announced as "<title>: <detail>"; the parts inside stay silent.
    Accessible.role: Accessible.StatusBar
    Accessible.name: title + ": " + detail

    component StatusRow: Row {
        id: row
        property string stateName: "disconnected"
        property string detailText: ""
        // The leaving row carries no keys: only the shown one is found by them.
        property bool leaving: false
        readonly property var look: AccountRules.visualFor(Theme.tokens, stateName)
        objectName: leaving ? "" : "account-connection-content-" + stateName + "|" + detailText
        spacing: 14
        Accessible.ignored: true

        Rectangle {
            width: 44
            height: 44
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            color: row.look.iconBackground
            Behavior on color { ColorAnimation { duration: root.reduceMotion ? 0 : 180; easing.type: Easing.BezierSpline; easing.bezierCurve: root.houseCurve } }
            AppIcon {
                objectName: row.leaving ? "" : "account-connection-icon-" + row.stateName
                anchors.centerIn: parent
                name: row.look.icon
                size: 22
                color: row.look.foreground
            }
        }
        Column {
            width: row.width - 44 - row.spacing - (progressSlot.visible ? progressSlot.width + row.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                width: parent.width
                text: root.title
                textStyle: Theme.data.bodySmall
                weight: Font.DemiBold
                color: row.look.labelColor
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
            AppText {
                objectName: row.leaving ? "" : "account-connection-detail"
                width: parent.width
                text: row.detailText
                textStyle: Theme.data.titleSmall
                weight: Font.Bold
                color: row.look.detailColor
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        Item {
            id: progressSlot
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            visible: row.stateName === "connecting"
            AppProgressRing {
                objectName: row.leaving ? "" : "account-connection-progress"
                visible: !root.reduceMotion
                size: 18
                strokeWidth: 2
                color: row.look.foreground
                trackColor: Theme.withAlpha(row.look.foreground, 0.16)
            }
            AppIcon {
                objectName: row.leaving ? "" : "account-connection-static-progress"
                visible: root.reduceMotion
                anchors.centerIn: parent
                name: "moreHoriz"
                size: 18
                strokeWidth: 3
                color: row.look.foreground
            }
        }
    }

    // The row that leaves: the state and line shown before the last change.
    StatusRow {
        id: previous
        leaving: true
        x: 16
        width: root.width - 32
        anchors.verticalCenter: parent.verticalCenter
        visible: opacity > 0
        opacity: 0
        scale: 0.985 + 0.015 * opacity
    }
    StatusRow {
        id: current
        x: 16
        width: root.width - 32
        anchors.verticalCenter: parent.verticalCenter
        stateName: root.state_
        detailText: root.detail
        scale: 0.985 + 0.015 * opacity
    }

    property string shownState: ""
    property string shownDetail: ""
    Component.onCompleted: {
        shownState = state_
        shownDetail = detail
    }
    onContentKeyChanged: {
        if (!reduceMotion && shownState !== "") {
            previous.stateName = shownState
            previous.detailText = shownDetail
            fadeOut.restart()
            fadeIn.restart()
        }
        shownState = state_
        shownDetail = detail
    }
    NumberAnimation {
        id: fadeIn
        target: current; property: "opacity"; from: 0; to: 1; duration: 180
        easing.type: Easing.BezierSpline; easing.bezierCurve: root.houseCurve
    }
    NumberAnimation {
        id: fadeOut
        target: previous; property: "opacity"; from: 1; to: 0; duration: 150
        easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.easeInCubic
    }
}
