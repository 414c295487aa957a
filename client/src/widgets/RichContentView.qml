import QtQuick
import Velloran

// Rich content from the back end (announcements, help articles, plan descriptions) in the
// app's type and colours. The HTML is read by RichContentDocument, never by a browser engine:
// nothing in it runs, styles itself or loads from anywhere but http(s). Links open through the
// one link policy; marked links become buttons. Callers add handlers of their own with
// `extensions` (a matcher in C++ and a delegate; they come first).
Item {
    id: view
    objectName: "rich-content-view"
    property string html: ""
    property list<RichContentExtension> extensions
    property color textColor: Theme.tokens.textPrimary
    readonly property alias document: document

    implicitWidth: 480
    implicitHeight: blocks.implicitHeight

    RichContentDocument {
        id: document
        html: view.html
        extensions: view.extensions
        bodySize: Theme.data.bodyMedium.size
        titleSize: Theme.data.titleMedium.size
        linkColor: Theme.tokens.accentStrong
        codeColor: Theme.tokens.textPrimary
        codeBackground: Theme.tokens.isDark ? Theme.tokens.surfaceMuted : Theme.tokens.canvasSoft
    }

    RichContentBlocks {
        id: blocks
        width: view.width
        model: document
        document: document
        textColor: view.textColor
    }
}
