import QtQuick
import QtQuick.Templates as T
import Velloran

// The referral page's stadium buttons: "outlined" (text colour on an outline) or "filled"
// (accent), with an optional 18-pixel icon. busyIcon puts a spinner in the icon's place;
// busyOnly shows the spinner instead of the label, keeping the button's size.
T.Button {
    id: control
    property string kind: "filled"
    property string iconName: ""
    property color iconColor: foreground
    property real horizontalInset: 16
    property real minimumHeight: 36
    property bool busyIcon: false
    property bool busyOnly: false
    readonly property var tokens: Theme.tokens
    readonly property bool filled: kind === "filled"
    readonly property color foreground: !enabled ? tokens.disabledText : filled ? tokens.onAccent : tokens.textPrimary

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: horizontalInset
    rightPadding: horizontalInset
    topPadding: 8
    bottomPadding: 8
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: text

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            opacity: control.busyOnly ? 0 : 1
            Item {
                visible: control.iconName !== "" || control.busyIcon
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                AppIcon {
                    visible: !control.busyIcon
                    name: control.iconName
                    size: 18
                    color: control.iconColor
                }
                VelloranLoader {
                    visible: control.busyIcon
                    size: 18
                    color: control.foreground
                }
            }
            AppText {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textStyle: Theme.data.labelLarge
                weight: Font.Bold
                // One line: no extra leading under it, so it sits in the middle.
                lineHeight: 1
                color: control.foreground
                wrapMode: Text.NoWrap
            }
        }
        VelloranLoader {
            objectName: "invite-button-spinner"
            anchors.centerIn: parent
            visible: control.busyOnly
            size: 18
            color: control.foreground
        }
    }

    background: Rectangle {
        radius: height / 2
        color: control.filled ? (control.enabled ? control.tokens.accent : control.tokens.disabledSurface) : "transparent"
        border.width: control.filled ? 0 : 1
        border.color: control.enabled ? control.tokens.outlineStrong : control.tokens.subtleBorder
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.filled ? Theme.withAlpha(control.tokens.onAccent, control.down ? 0.08 : control.hovered ? 0.04 : 0)
                                  : Theme.data.stateOverlay(control.down, control.hovered, control.visualFocus)
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
