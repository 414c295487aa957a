import QtQuick
import Velloran

// Offers a new version's download page. A mandatory update cannot be closed: no close
// button, no "Later", and Escape and the barrier do nothing.
FocusScope {
    id: root
    objectName: "app-update-dialog"
    property int dialogId: -1
    property string version: ""
    property string url: ""
    property bool mandatory: false
    property string changelog: ""
    readonly property bool hasChangelog: !PageStyle.isBlank(changelog)

    implicitWidth: shell.width
    implicitHeight: shell.height
    width: shell.width
    height: shell.height
    focus: true

    AppUpdateDialogState {
        id: state
        url: root.url
        mandatory: root.mandatory
        onCloseRequested: DialogPresenter.close(root.dialogId, true)
    }

    VelloranDialogShell {
        id: shell
        dialogId: root.dialogId
        title: L10n.texts.newVersionAvailable ?? "New Version Available"
        subtitle: "v" + root.version
        icon: "update"
        maxWidth: 480
        showClose: !root.mandatory
        closeHandler: root.mandatory ? function () {} : null
        padding: 24
        scrollable: true

        AppText {
            objectName: "app-update-required"
            visible: root.mandatory
            width: parent.width
            text: L10n.texts.updateRequired ?? "This update is required"
            weight: 600
        }
        Item { width: 1; height: 16; visible: root.mandatory }
        AppText {
            objectName: "app-update-changelog"
            visible: root.hasChangelog
            width: parent.width
            text: root.changelog
            color: Theme.tokens.textSecondary
        }
        Item { width: 1; height: 16; visible: state.failed }
        AppText {
            objectName: "app-update-failed"
            visible: state.failed
            width: parent.width
            text: L10n.texts.updateLinkFailed ?? "Could not open the download link. Please try again."
            color: Theme.tokens.danger
        }

        actions: root.mandatory ? [updateButton] : [laterButton, updateButton]
    }

    AppButton {
        id: laterButton
        objectName: "app-update-later"
        kind: "text"
        visible: !root.mandatory
        text: L10n.texts.updateLater ?? "Later"
        onClicked: DialogPresenter.dismiss(root.dialogId)
    }
    AppButton {
        id: updateButton
        objectName: "app-update-now"
        kind: "filled"
        enabled: !state.opening
        text: L10n.texts.updateNow ?? "Update Now"
        onClicked: state.download()
    }

    Component.onCompleted: updateButton.forceActiveFocus()
}
