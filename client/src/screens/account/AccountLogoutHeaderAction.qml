import QtQuick
import QtQuick.Templates as T
import Velloran

// The profile header's logout button: outlined in the danger colour, icon-only when narrow.
T.Button {
    id: control
    objectName: "account-header-logout-button"
    property string label: ""
    property bool iconOnly: false
    readonly property color tone: Theme.tokens.danger

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: iconOnly ? 0 : 14
    rightPadding: iconOnly ? 0 : 16
    topPadding: 0
    bottomPadding: 0
    implicitWidth: iconOnly ? 44 : Math.max(44, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: label

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 8
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "logout"
                size: 18
                color: control.tone
            }
            AppText {
                objectName: "account-header-logout-label"
                visible: !control.iconOnly
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                textStyle: Theme.data.labelLarge
                color: control.tone
                wrapMode: Text.NoWrap
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: Theme.data.stateOverlay(control.down, control.hovered, control.visualFocus)
        border.width: 1
        border.color: Theme.withAlpha(control.tone, 0.36)
    }

    AppToolTip {
        text: control.label
        visible: control.hovered && control.label !== ""
    }
}
