import QtQuick
import QtQuick.Window
import QtQuick.Templates as T
import Velloran

// The node picker dialog: filter pills, the automatic row and one row per node, drawn from
// the state object `sheet`. Rows are made only as the list scrolls.
FocusScope {
    id: root
    objectName: "node-picker-sheet"
    property int dialogId: -1
    property NodePickerSheet sheet: null
    // Closes the route that shows the picker; the dialog presenter's when empty.
    property var closeHandler: null

    readonly property var tokens: Theme.tokens
    readonly property int fadeMs: WebMotionPolicy.reduceMotion ? 0 : 220
    readonly property bool controlsEnabled: sheet !== null && !sheet.busy

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        closeHandler: root.closeHandler
        title: L10n.texts.selectNode ?? "Select node"
        subtitle: root.sheet ? root.sheet.nodeCountLabel : ""
        icon: "server"
        maxWidth: 520
        showClose: true
        padding: 0
        scrollable: false
        headerActions: [refreshButton]

        Item {
            id: body
            objectName: "node-picker-body"
            width: parent.width
            height: root.sheet ? root.sheet.bodyHeight(shell.screenHeight) : 360

            VelloranFeedbackBanner {
                id: banner
                objectName: "node-picker-error-banner"
                x: 16
                y: 16
                width: body.width - 32
                visible: root.sheet !== null && root.sheet.showErrorBanner
                tone: VelloranFeedbackTone.Danger
                message: root.sheet ? root.sheet.errorText : ""
                action: Component {
                    AppButton {
                        objectName: "node-picker-error-banner-retry"
                        kind: "text"
                        enabled: root.controlsEnabled
                        text: L10n.texts.retry ?? "Retry"
                        onClicked: root.sheet.refresh()
                    }
                }
            }

            Item {
                id: views
                width: body.width
                y: banner.visible ? banner.y + banner.height : 0
                height: body.height - y
                readonly property int current: root.sheet ? root.sheet.view : NodePickerView.Loading

                // Loading
                Item {
                    objectName: "node-picker-loading"
                    anchors.fill: parent
                    opacity: views.current === NodePickerView.Loading ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: root.fadeMs } }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.texts.loading ?? "Loading"
                    VelloranLoader {
                        anchors.centerIn: parent
                        size: 28
                        label: L10n.texts.loading ?? "Loading..."
                    }
                }

                // No subscription
                VelloranEmptyState {
                    objectName: "node-picker-no-subscription"
                    anchors.fill: parent
                    opacity: views.current === NodePickerView.NoSubscription ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: root.fadeMs } }
                    icon: "premium"
                    title: L10n.texts.noSubscription ?? "No subscription"
                    message: L10n.texts.noSubscriptionMessage ?? "Choose a plan to view and connect to available nodes."
                    action: Component {
                        AppButton {
                            objectName: "node-picker-open-plans"
                            kind: "filled"
                            iconName: "arrowForward"
                            text: L10n.texts.subscribePlans ?? "Plans"
                            onClicked: root.sheet.openPlans()
                        }
                    }
                }

                // Error without nodes
                VelloranEmptyState {
                    objectName: "node-picker-error"
                    anchors.fill: parent
                    opacity: views.current === NodePickerView.Error ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: root.fadeMs } }
                    icon: "cloudOff"
                    title: L10n.texts.loadNodesFailed ?? "Failed to load nodes"
                    message: L10n.texts.loadNodesFailedMessage ?? "Request failed. Check your connection and try again."
                    action: Component {
                        AppButton {
                            objectName: "node-picker-error-retry"
                            kind: "filled"
                            iconName: "refresh"
                            enabled: root.controlsEnabled
                            text: L10n.texts.retry ?? "Retry"
                            onClicked: root.sheet.refresh()
                        }
                    }
                }

                // Empty
                VelloranEmptyState {
                    objectName: "node-picker-empty"
                    anchors.fill: parent
                    opacity: views.current === NodePickerView.Empty ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: root.fadeMs } }
                    icon: "server"
                    title: L10n.texts.noNodes ?? "No nodes"
                    message: L10n.texts.noNodesMessage ?? "No nodes are available right now. Refresh to try again."
                    action: Component {
                        AppButton {
                            objectName: "node-picker-empty-refresh"
                            kind: "outlined"
                            iconName: "refresh"
                            enabled: root.controlsEnabled
                            text: L10n.texts.refresh ?? "Refresh"
                            onClicked: root.sheet.refresh()
                        }
                    }
                }

                // The list: filter bar and automatic row scroll with the node rows.
                ListView {
                    id: list
                    objectName: "node-picker-content"
                    anchors.fill: parent
                    opacity: views.current === NodePickerView.List ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: root.fadeMs } }
                    clip: true
                    spacing: 8
                    boundsBehavior: Flickable.StopAtBounds
                    reuseItems: true
                    cacheBuffer: 320
                    model: root.sheet ? root.sheet.rows : null
                    bottomMargin: 16
                    T.ScrollBar.vertical: AppScrollBar {}
                    // A new set of rows starts at the top, filter bar included.
                    Connections {
                        target: root.sheet ? root.sheet.rows : null
                        function onModelReset() { Qt.callLater(list.toTop) }
                    }

                    // Deferred: positioning while the list builds its header would re-enter that build.
                    function toTop() { positionViewAtBeginning() }
                    onVisibleChanged: if (visible) Qt.callLater(list.toTop)

                    header: Column {
                        width: list.width
                        spacing: 0
                        // The header grows once the sheet's texts arrive; keep it in view.
                        onHeightChanged: Qt.callLater(list.toTop)
                        Item { width: 1; height: 16 }
                        NodeCountryFilterBar {
                            x: 16
                            width: parent.width - 32
                            sheet: root.sheet
                        }
                        Item { width: 1; height: 12 }
                        NodeAutoRow {
                            x: 16
                            width: parent.width - 32
                            visible: root.sheet !== null && root.sheet.autoRowVisible
                            sheet: root.sheet
                        }
                        Item { width: 1; height: 8; visible: root.sheet !== null && root.sheet.autoRowVisible }
                    }

                    delegate: NodeRow {
                        x: 16
                        width: list.width - 32
                        sheet: root.sheet
                    }
                }
            }
        }
    }

    AppIconButton {
        id: refreshButton
        objectName: "node-picker-refresh-button"
        width: 44
        height: 44
        iconName: "refresh"
        toolTip: L10n.texts.refreshSubscription ?? "Refresh subscription"
        enabled: root.controlsEnabled
        iconColor: root.sheet && (root.sheet.refreshing || root.sheet.testingLatency) ? "transparent"
                                                                                     : Theme.data.iconButtonForeground(enabled)
        onClicked: root.sheet.refresh()
        VelloranLoader {
            objectName: "node-picker-refresh-spinner"
            anchors.centerIn: parent
            size: 17
            visible: root.sheet !== null && (root.sheet.refreshing || root.sheet.testingLatency)
        }
    }
}
