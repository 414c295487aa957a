import QtQuick
import Velloran

Rectangle {
    radius: 16
    color: Theme.tokens.surface
    border.width: 1
    border.color: Theme.tokens.border
}
