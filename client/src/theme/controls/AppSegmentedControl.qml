import QtQuick
import QtQuick.Templates as T
import Velloran

// A row of joined segments, one selected. model: list of labels.
Rectangle {
    id: root
    property var model: []
    property int currentIndex: 0
    property bool enabled_: true
    readonly property var theme: Theme.data
    signal activated(int index)

    implicitWidth: row.implicitWidth + 2
    implicitHeight: 44
    radius: 10
    color: "transparent"
    border.width: 1
    border.color: theme.tokens.border

    Row {
        id: row
        x: 1
        y: 1
        height: parent.height - 2
        Repeater {
            model: root.model
            delegate: T.AbstractButton {
                id: segment
                required property int index
                required property var modelData
                readonly property bool selected: index === root.currentIndex
                readonly property bool first: index === 0
                readonly property bool last: index === root.model.length - 1
                objectName: "segment" + index
                enabled: root.enabled_
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                height: row.height
                implicitWidth: Math.max(44, label.implicitWidth + 32)
                onClicked: { root.currentIndex = index; root.activated(index) }

                // Rounded outer ends, square inner edges: a wider rounded fill, clipped.
                Item {
                    anchors.fill: parent
                    clip: true
                    Rectangle {
                        id: fill
                        readonly property real extend: (segment.first && segment.last) || (!segment.first && !segment.last) ? 0 : 12
                        x: segment.first ? 0 : -extend
                        width: parent.width + extend
                        height: parent.height
                        radius: (segment.first || segment.last) ? 9 : 0
                        color: root.theme.segmentedBackground(segment.selected)
                    }
                    Rectangle {
                        x: fill.x
                        width: fill.width
                        height: parent.height
                        radius: fill.radius
                        color: root.theme.stateOverlay(segment.down, segment.hovered, segment.visualFocus)
                    }
                }
                Rectangle {
                    visible: !segment.last
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: root.theme.tokens.border
                }
                AppText {
                    id: label
                    anchors.centerIn: parent
                    text: segment.modelData
                    textStyle: root.theme.segmentedLabel
                    color: root.theme.segmentedForeground(segment.enabled, segment.selected)
                    wrapMode: Text.NoWrap
                }
            }
        }
    }
}
