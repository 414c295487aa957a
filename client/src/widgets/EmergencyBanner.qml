import QtQuick
import Velloran

// The remote announcement as a feedback banner, or nothing when it is not enabled.
// announcement: { enabled, id, title, content, type, fingerprint }.
Item {
    id: root
    objectName: "emergency-banner"
    property var announcement: null
    property bool dismissible: false
    signal dismissed()
    readonly property bool shown: announcement !== null && announcement !== undefined && announcement.enabled === true

    implicitWidth: shown ? banner.implicitWidth : 0
    implicitHeight: shown ? banner.implicitHeight : 0

    VelloranFeedbackBanner {
        id: banner
        objectName: root.shown ? SharedUi.emergencyKey(String(root.announcement.fingerprint ?? "")) : ""
        visible: root.shown
        width: root.width
        message: root.shown ? String(root.announcement.content ?? "") : ""
        title: root.shown ? String(root.announcement.title ?? "") : ""
        tone: root.shown ? SharedUi.emergencyTone(String(root.announcement.type ?? "")) : VelloranFeedbackTone.Info
        dismissible: root.dismissible
        onDismissed: root.dismissed()
    }
}
