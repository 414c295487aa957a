import QtQuick
import Velloran

// An article body: the rich-content view with the help centre's picture handler.
RichContentView {
    id: content
    objectName: "native-help-article-content"
    extensions: [
        HelpImageExtension {
            delegate: Component { HelpNetworkImage {} }
        }
    ]
}
