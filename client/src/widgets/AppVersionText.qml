import QtQuick
import Velloran

// "<label> v<version>", or "<label> v--" until the version is known.
AppText {
    id: root
    objectName: "app-version-text"
    property string label: "Velloran"
    property bool uppercase: false

    text: AppVersion.format(label, AppVersion.version, uppercase)
    wrapMode: Text.NoWrap
    elide: Text.ElideRight
    maximumLineCount: 1
    Component.onCompleted: AppVersion.ensureLoaded()
}
