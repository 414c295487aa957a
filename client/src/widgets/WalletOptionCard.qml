import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Velloran

// A selectable amount card of the top-up sheet: its content centred in a box at least
// minHeight high. Selected, it rises by 3 on a diagonal accent gradient with an accent border
// and glow; otherwise it lies flat on the surface with a plain border.
T.AbstractButton {
    id: card
    default property alias content: box.data
    property real minHeight: 84
    property bool selected: false
    readonly property int lookMs: WebMotionPolicy.reduceMotion ? 0 : 220

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    implicitHeight: Math.max(minHeight, box.height)
    Accessible.role: Accessible.Button
    Accessible.selectable: true
    Accessible.selected: selected

    transform: Translate {
        y: card.selected ? -3 : 0
        Behavior on y { NumberAnimation { duration: card.lookMs; easing.type: Easing.OutQuad } }
    }

    background: Item {
        Rectangle {
            id: shape
            anchors.fill: parent
            radius: 14
            color: Theme.tokens.surface
            visible: false
        }
        DropShadow {
            anchors.fill: shape
            source: shape
            verticalOffset: 10
            radius: 24
            samples: 49
            transparentBorder: true
            cached: true
            color: Theme.withAlpha(Theme.tokens.accent, 0.22)
            opacity: card.selected ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: card.lookMs; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.tokens.surface
        }
        LinearGradient {
            objectName: "wallet-option-card-gradient"
            anchors.fill: parent
            source: shape
            start: Qt.point(0, 0)
            end: Qt.point(width, height)
            cached: true
            opacity: card.selected ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: card.lookMs; easing.type: Easing.OutQuad } }
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.withAlpha(Theme.tokens.accent, 0.16) }
                GradientStop { position: 1; color: Theme.tokens.surface }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.data.stateOverlay(card.down, card.hovered, card.visualFocus)
            border.width: 1
            border.color: card.selected ? Theme.tokens.accent : Theme.tokens.border
            Behavior on border.color { ColorAnimation { duration: card.lookMs; easing.type: Easing.OutQuad } }
        }
    }

    contentItem: Item {
        Item {
            id: box
            anchors.centerIn: parent
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
