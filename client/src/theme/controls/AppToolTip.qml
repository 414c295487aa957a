import QtQuick
import QtQuick.Templates as T
import Velloran

// Shown after 450 ms of hovering.
T.ToolTip {
    id: control
    delay: 450
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    padding: 8
    leftPadding: 10
    rightPadding: 10
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: AppText {
        text: control.text
        textStyle: Theme.data.tooltipText
        wrapMode: Text.NoWrap
    }
    background: Rectangle {
        radius: 8
        color: Theme.tokens.textPrimary
    }
}
