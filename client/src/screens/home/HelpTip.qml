import QtQuick
import QtQuick.Templates as T
import Velloran

// A small question-mark button whose tooltip opens on tap only.
T.Button {
    id: root
    property string helpText: ""
    implicitWidth: 25
    implicitHeight: 25
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: helpText
    onClicked: tip.visible = !tip.visible
    contentItem: Item {
        AppIcon { anchors.centerIn: parent; name: "help"; size: 14; color: Theme.tokens.textSecondary }
    }
    background: Item {}
    T.ToolTip {
        id: tip
        delay: 300
        x: (root.width - width) / 2
        y: -height - 6
        padding: 12
        width: Math.min(320, label.implicitWidth + 24)
        contentItem: AppText {
            id: label
            text: root.helpText
            textStyle: Theme.data.bodySmall
            lineHeight: 1.45
            color: Theme.tokens.isDark ? Theme.tokens.textPrimary : Theme.tokens.surface
        }
        background: Rectangle {
            radius: 10
            color: Theme.tokens.isDark ? Theme.tokens.surfaceMuted : Theme.tokens.textPrimary
            border.width: 1
            border.color: Theme.withAlpha(Theme.tokens.border, Theme.tokens.isDark ? 0.9 : 0.36)
        }
    }
}
