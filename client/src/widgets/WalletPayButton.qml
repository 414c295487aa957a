import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// The top-up sheet's Pay button: a full-width accent stadium lifted by its accent shadow.
T.Button {
    id: control
    implicitHeight: 54
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: control.enabled ? Theme.tokens.onAccent : Theme.tokens.disabledText
        font: {
            var f = Theme.data.titleMedium.font(UiEnvironment.textScale)
            f.pixelSize = 17 * UiEnvironment.textScale
            f.weight = Font.ExtraBold
            return f
        }
    }

    background: Item {
        Rectangle {
            id: pill
            anchors.fill: parent
            radius: height / 2
            color: control.enabled ? Theme.tokens.accent : Theme.tokens.disabledSurface
            visible: false
        }
        DropShadow {
            anchors.fill: pill
            source: pill
            visible: control.enabled
            verticalOffset: 4
            radius: 12
            samples: 25
            transparentBorder: true
            cached: true
            color: Theme.withAlpha(Theme.tokens.accent, 0.45)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: pill.color
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.data.stateOverlay(control.down, control.hovered, control.visualFocus)
        }
    }
}
