import QtQuick
import Velloran

// 1 px line in the border colour, taking 1 px of space.
Rectangle {
    implicitHeight: 1
    implicitWidth: 1
    color: Theme.tokens.border
}
