import QtQuick
import Velloran

// The announcement dialog's close control: dismisses unread, off while "Got it" runs.
AppIconButton {
    objectName: "notice-detail-close-button"
    property NoticeDetailDialogState dialogState: null
    iconName: "close"
    iconSize: 20
    toolTip: L10n.texts.closeButtonTooltip ?? "Close"
    enabled: dialogState !== null && !dialogState.isMarking
    onClicked: dialogState.dismiss()
}
