import QtQuick
import Qt5Compat.GraphicalEffects
import Velloran

// The commission summary drawn as a payment card. Under a mouse it turns towards the hovered
// ninth of the card in perspective, with a sheen in the corner cells; with reduced motion it
// stays flat. One accessibility node for the whole card.
Item {
    id: root
    objectName: "native-invite-bank-card"
    property bool isChinese: false
    property string amountText: ""
    property string registeredUsers: "0"
    property string rate: "0"
    property string accessibleLabel: ""
    // The width the card may take.
    property real availableWidth: 920 / 3
    readonly property alias tilt: tiltState

    readonly property size cardSize: InviteStyle.bankCardSize(availableWidth, UiEnvironment.textScale)
    readonly property int duration: tiltState.reduced ? 0 : 400
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    readonly property real textScale: UiEnvironment.textScale

    width: cardSize.width
    height: cardSize.height
    implicitWidth: cardSize.width
    implicitHeight: cardSize.height

    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleLabel

    InviteBankCardTilt { id: tiltState }

    MouseArea {
        objectName: "native-invite-bank-card-hover"
        anchors.fill: parent
        hoverEnabled: !tiltState.reduced
        acceptedButtons: Qt.NoButton
        onPositionChanged: function (mouse) { tiltState.update(mouse.x, mouse.y, root.width, root.height) }
        onExited: tiltState.reset()
    }

    Item {
        id: layer
        objectName: "native-invite-bank-card-transform"
        anchors.fill: parent
        // The shown offset moves to the current tilt; the matrix follows it.
        property real dx: tiltState.dx
        property real dy: tiltState.dy
        Behavior on dx { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.25, 1.0, 0.5, 1.0, 1, 1] } }
        Behavior on dy { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.25, 1.0, 0.5, 1.0, 1, 1] } }
        transform: Matrix4x4 { matrix: tiltState.matrix(layer.dx, layer.dy, layer.width, layer.height) }
        Accessible.ignored: true

        DropShadow {
            objectName: "native-invite-bank-card-shadow"
            anchors.fill: face
            source: face
            horizontalOffset: 0
            verticalOffset: tiltState.tilted ? 28 : 24
            radius: tiltState.tilted ? 70 : 60
            samples: 2 * Math.ceil(radius) + 1
            transparentBorder: true
            color: Qt.rgba(0, 0, 0, tiltState.tilted ? 0.42 : 0.34)
            Behavior on verticalOffset { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } }
            Behavior on radius { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } }
            Behavior on color { ColorAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } }
        }

        DiagonalGradientItem {
            id: face
            anchors.fill: parent
            radius: 22
            stops: [0, "#FF2A2A28", 0.52, "#FF11110F", 1, "#FF050505"]
        }
        RadialGlowPainter {
            objectName: "native-invite-bank-card-glow"
            anchors.fill: parent
            cornerRadius: 22
            centerX: -0.64
            centerY: -0.8
            radius: 0.78
            stops: [0, "#2EF3B52B", 1, "#00F3B52B"]
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0xF3 / 255, 0xB5 / 255, 0x2B / 255, 0.28)
        }
        BankCardGrainPainter {
            objectName: "native-invite-bank-card-grain"
            anchors.fill: parent
            cornerRadius: 22
        }
        // The sheen fades out well inside the card's rounded corners: a square clip is enough.
        Item {
            anchors.fill: parent
            clip: true
            RadialGlowPainter {
                id: sheen
                objectName: "native-invite-bank-card-sheen"
                width: 2 * parent.width
                height: 2 * parent.height
                property real alignX: -0.3 * tiltState.dx
                property real alignY: -0.3 * tiltState.dy
                Behavior on alignX { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } }
                Behavior on alignY { NumberAnimation { duration: root.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } }
                x: -parent.width / 2 * (1 + alignX)
                y: -parent.height / 2 * (1 + alignY)
                radius: 0.5
                stops: [0, Qt.rgba(1, 1, 1, 0.16), 0.48, Qt.rgba(1, 1, 1, 0)]
                opacity: tiltState.corner ? 0.86 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: root.duration } }
            }
        }

        // Content: brand and chip, the amount, the footer.
        Item {
            id: content
            x: 16
            y: 12
            width: parent.width - 32
            height: parent.height - 24

            Item {
                id: topRow
                width: parent.width
                height: Math.max(32, chip.height)

                Row {
                    id: brand
                    objectName: "native-invite-bank-brand"
                    width: topRow.width - 12 - chip.width
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Item {
                        width: 32
                        height: 32
                        DropShadow {
                            anchors.fill: logo
                            source: logo
                            verticalOffset: 4
                            radius: 8
                            samples: 17
                            transparentBorder: true
                            cached: true
                            color: Qt.rgba(0, 0, 0, 0.45)
                        }
                        RoundedImageItem {
                            id: logo
                            anchors.fill: parent
                            source: SurfaceStyle.logoSource
                            radius: 10
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: brand.width - 40
                        text: "VELLORAN"
                        elide: Text.ElideRight
                        color: Qt.rgba(0xF6 / 255, 0xE2 / 255, 0xA5 / 255, 0.72)
                        font: {
                            var f = Theme.data.labelSmall.font(root.textScale)
                            f.pixelSize = Math.max(1, Math.round(9 * root.textScale))
                            f.weight = Font.Bold
                            f.letterSpacing = 1.1
                            return f
                        }
                    }
                }

                Item {
                    id: chip
                    objectName: "native-invite-bank-chip"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 26
                    DropShadow {
                        anchors.fill: chipBody
                        source: chipBody
                        verticalOffset: 3
                        radius: 8
                        samples: 17
                        transparentBorder: true
                        cached: true
                        color: Qt.rgba(0, 0, 0, 0.32)
                    }
                    DiagonalGradientItem {
                        id: chipBody
                        anchors.fill: parent
                        radius: 7
                        stops: [0, "#FFF4D77A", 1, "#FFB98712"]
                    }
                    BankChipPainter {
                        objectName: "native-invite-bank-chip-painter"
                        anchors.fill: parent
                    }
                }
            }

            // The reward amount, centred in the height left between the rows.
            Item {
                id: middle
                y: topRow.height + 8
                width: parent.width
                height: footer.y - 8 - y
                Column {
                    id: reward
                    objectName: "native-invite-bank-reward"
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.isChinese ? "可提现佣金" : "Available commission"
                        elide: Text.ElideRight
                        color: Qt.rgba(1, 1, 1, 0.46)
                        font: {
                            var f = Theme.data.labelMedium.font(root.textScale)
                            f.pixelSize = Math.max(1, Math.round(10.5 * root.textScale))
                            f.weight = Font.Bold
                            f.letterSpacing = 1.0
                            return f
                        }
                    }
                    Item {
                        id: amountBox
                        objectName: "native-invite-available-commission"
                        width: parent.width
                        height: Math.max(38, 1.15 * 30 * root.textScale)
                        readonly property real fitScale: amount.implicitWidth > 0 ? Math.min(1, width / amount.implicitWidth) : 1
                        Item {
                            id: amountLayer
                            anchors.centerIn: parent
                            width: amount.implicitWidth
                            height: amount.implicitHeight
                            scale: amountBox.fitScale
                            // Three shadows under the text: a gold glow far below, a dark edge up-left,
                            // a light edge down-right. The text itself stays on top, so it shows
                            // where effects are not drawn (the software renderer).
                            DropShadow {
                                anchors.fill: amount
                                source: amount
                                verticalOffset: 10
                                radius: 24
                                samples: 49
                                transparentBorder: true
                                cached: true
                                color: Qt.rgba(0xF3 / 255, 0xB5 / 255, 0x2B / 255, 0.16)
                            }
                            DropShadow {
                                anchors.fill: amount
                                source: amount
                                horizontalOffset: -1
                                verticalOffset: -1
                                radius: 1
                                samples: 3
                                transparentBorder: true
                                cached: true
                                color: Qt.rgba(0, 0, 0, 0.72)
                            }
                            DropShadow {
                                anchors.fill: amount
                                source: amount
                                horizontalOffset: 1
                                verticalOffset: 1
                                radius: 1
                                samples: 3
                                transparentBorder: true
                                cached: true
                                color: Qt.rgba(1, 1, 1, 0.18)
                            }
                            Text {
                                id: amount
                                objectName: "native-invite-available-commission-text"
                                text: root.amountText
                                textFormat: Text.PlainText
                                wrapMode: Text.NoWrap
                                color: "#FFF6E2A5"
                                lineHeightMode: Text.ProportionalHeight
                                lineHeight: 1.05
                                font: InviteStyle.monoFont(30, Font.ExtraBold, 0, root.textScale)
                            }
                        }
                    }
                }
            }

            Item {
                id: footer
                objectName: "native-invite-bank-footer"
                y: parent.height - height
                width: parent.width
                height: Math.max(users.height, rateMetric.height)
                InviteBankMetric {
                    id: users
                    objectName: "native-invite-registered-users"
                    anchors.bottom: parent.bottom
                    width: (parent.width - 12) / 2
                    label: root.isChinese ? "已注册用户数" : "Registered users"
                    value: root.registeredUsers
                    textScale: root.textScale
                }
                InviteBankMetric {
                    id: rateMetric
                    objectName: "native-invite-commission-rate"
                    anchors.bottom: parent.bottom
                    x: parent.width - width
                    width: (parent.width - 12) / 2
                    alignEnd: true
                    label: root.isChinese ? "佣金比例" : "Commission rate"
                    value: root.rate + "%"
                    textScale: root.textScale
                }
            }
        }
    }
}
