import QtQuick
import QtQuick.Templates as T
import Velloran

// The scrolling track of country pills; the first one shows all nodes.
Rectangle {
    id: bar
    objectName: "node-country-filter-bar"
    property NodePickerSheet sheet: null
    readonly property var tokens: Theme.tokens
    readonly property int moveMs: WebMotionPolicy.reduceMotion ? 0 : 220

    implicitHeight: 52
    height: implicitHeight
    radius: height / 2
    color: tokens.surfaceMuted
    border.width: 1
    border.color: tokens.border
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.texts.filterNodesByRegion ?? "Filter nodes by country or region"

    Flickable {
        id: scroll
        objectName: "node-country-filter-scroll"
        anchors.fill: parent
        anchors.margins: 4
        clip: true
        contentWidth: pills.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        Row {
            id: pills
            objectName: "node-country-filter-list"
            height: scroll.height
            spacing: 2
            Repeater {
                model: bar.sheet ? bar.sheet.countries : null
                delegate: Item {
                    id: pill
                    required property string code
                    required property string name
                    required property string flag
                    required property int count
                    required property bool selected
                    required property string semanticLabel
                    objectName: "node-country-filter-target-" + code
                    width: Math.max(44, tap.implicitWidth)
                    height: Math.max(44, pills.height)

                    T.AbstractButton {
                        id: tap
                        objectName: "node-country-filter-" + pill.code
                        anchors.fill: parent
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        implicitWidth: label.implicitWidth + 28
                        Accessible.role: Accessible.Button
                        Accessible.name: pill.semanticLabel
                        Accessible.checkable: true
                        Accessible.checked: pill.selected
                        onClicked: if (!pill.selected) bar.sheet.selectRegion(pill.code)

                        background: Rectangle {
                            radius: height / 2
                            color: pill.selected ? bar.tokens.accent
                                : tap.visualFocus ? Theme.withAlpha(bar.tokens.accent, 0.18)
                                : (tap.hovered || tap.down) ? Theme.withAlpha(bar.tokens.textPrimary, 0.06)
                                : "transparent"
                            Behavior on color { ColorAnimation { duration: bar.moveMs; easing.type: Easing.BezierSpline; easing.bezierCurve: WebMotionPolicy.houseCurve } }
                        }
                        contentItem: Item {
                            Row {
                                id: label
                                anchors.centerIn: parent
                                spacing: 6
                                AppText {
                                    visible: pill.flag.length > 0
                                    text: pill.flag
                                    wrapMode: Text.NoWrap
                                    textStyle: Theme.data.labelLarge
                                }
                                AppText {
                                    text: pill.name
                                    wrapMode: Text.NoWrap
                                    textStyle: Theme.data.labelLarge
                                    weight: pill.selected ? Font.Bold : Font.Medium
                                    color: pill.selected ? bar.tokens.onAccent : bar.tokens.textPrimary
                                }
                                AppText {
                                    text: pill.count
                                    wrapMode: Text.NoWrap
                                    textStyle: Theme.data.labelMedium
                                    color: pill.selected ? Theme.withAlpha(bar.tokens.onAccent, 0.72)
                                                         : Theme.withAlpha(bar.tokens.textSecondary, 0.8)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
