import QtQuick
import Velloran

// The privacy policy (in Chinese, whatever the interface language).
VelloranLegalPage {
    objectName: "privacy-screen"
    readonly property var text: LegalContent.page("privacy")
    title: text.title
    sections: text.sections
}
