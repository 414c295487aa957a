import QtQuick
import Velloran

// The terms of service (in Chinese, whatever the interface language).
VelloranLegalPage {
    objectName: "tos-screen"
    readonly property var text: LegalContent.page("tos")
    title: text.title
    sections: text.sections
}
