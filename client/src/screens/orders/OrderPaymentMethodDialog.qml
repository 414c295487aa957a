import QtQuick
import Velloran

// The payment-method choice of a continued payment: one row per method; a pick closes the
// dialog with the method's id, any other close with nothing.
FocusScope {
    id: root
    objectName: "native-orders-method-dialog"
    property int dialogId: -1
    // [{id, name, iconUrl}]: iconUrl is empty unless the method's icon is a web picture.
    property var methods: []
    readonly property bool chinese: OrderRecords.chinese(L10n.locale)

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: root.chinese ? "选择支付方式" : "Choose payment method"
        subtitle: root.chinese ? "选择后将打开对应的支付页面。" : "The selected provider will open for payment."
        icon: "creditCard"
        maxWidth: 460
        showClose: true
        scrollable: true

        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: root.methods
                delegate: VelloranSurface {
                    id: option
                    required property var modelData
                    objectName: "native-orders-method-" + modelData.id
                    width: parent.width
                    interactive: true
                    hoverable: true
                    radius: 10
                    padX: 14
                    padY: 12
                    semanticLabel: modelData.name
                    onTapped: DialogPresenter.close(root.dialogId, modelData.id)

                    Row {
                        width: option.width - 2 * option.padX
                        spacing: 12
                        Item {
                            width: 28
                            height: 28
                            anchors.verticalCenter: parent.verticalCenter
                            Image {
                                id: picture
                                anchors.fill: parent
                                source: option.modelData.iconUrl
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                visible: status === Image.Ready
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                visible: picture.status !== Image.Ready
                                name: "creditCard"
                                size: 24
                                color: Theme.tokens.textSecondary
                            }
                        }
                        AppText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 28 - 16 - 2 * parent.spacing
                            text: option.modelData.name
                            textStyle: Theme.data.bodyLarge
                            weight: Font.DemiBold
                            color: Theme.tokens.textPrimary
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                        }
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrowForward"
                            size: 16
                            color: Theme.tokens.textSecondary
                        }
                    }
                }
            }
        }
    }
}
