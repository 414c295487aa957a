import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes

// The usage reminder: the toolkit's plain modal dialog in fixed colours whatever the theme,
// closed by its one button or a tap outside.
Dialog {
    id: dialog
    objectName: "usage-alert-dialog"
    property string icon: "warning"
    property color iconColor: "#FF9800"
    property string message: ""

    readonly property var glyphs: ({
        "error": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 7.5 L 12 13 M 12 16.4 L 12 16.5",
        "warning": "M 12 3.5 C 12.6 3.5 13 3.8 13.3 4.3 L 21.2 18.3 C 21.8 19.3 21.1 20.5 19.9 20.5 L 4.1 20.5 C 2.9 20.5 2.2 19.3 2.8 18.3 L 10.7 4.3 C 11 3.8 11.4 3.5 12 3.5 Z M 12 9.5 L 12 14 M 12 17 L 12 17.1",
        "clock": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 7 L 12 12 L 15.5 14"
    })

    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 80 : 400, 400)
    padding: 24
    topPadding: 24

    background: Rectangle {
        objectName: "usage-alert-background"
        color: "#181817"
        radius: 16
    }

    header: Item {
        implicitHeight: titleRow.implicitHeight + 24
        Row {
            id: titleRow
            x: 24
            y: 24
            spacing: 8
            Item {
                objectName: "usage-alert-icon"
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                Shape {
                    anchors.fill: parent
                    antialiasing: true
                    ShapePath {
                        strokeColor: dialog.iconColor
                        strokeWidth: 2
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        joinStyle: ShapePath.RoundJoin
                        PathSvg { path: dialog.glyphs[dialog.icon] || dialog.glyphs["warning"] }
                    }
                }
            }
            Text {
                objectName: "usage-alert-title"
                text: dialog.title
                textFormat: Text.PlainText
                color: "#F1EFE7"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    contentItem: Text {
        objectName: "usage-alert-message"
        text: dialog.message
        textFormat: Text.PlainText
        color: "#AAA79C"
        font.pixelSize: 14
        lineHeight: 1.4
        wrapMode: Text.Wrap
    }

    footer: Item {
        implicitHeight: button.implicitHeight + 16
        Button {
            id: button
            objectName: "usage-alert-ok"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.top: parent.top
            flat: true
            contentItem: Text {
                text: "我知道了"
                color: "#F3B52B"
                font.pixelSize: 14
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle { color: button.hovered ? "#1FF3B52B" : "transparent"; radius: 8 }
            onClicked: dialog.close()
        }
    }
}
