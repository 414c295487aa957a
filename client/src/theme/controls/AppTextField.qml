import QtQuick
import QtQuick.Templates as T
import Velloran

// Filled text field with an outline and a label that floats when focused or filled.
T.TextField {
    id: control
    property string label: ""
    property string errorText: ""
    // Text shown before the value, outside it ("¥ ").
    property string prefix: ""
    readonly property bool hasError: errorText !== ""
    readonly property bool floating: activeFocus || text.length > 0
    readonly property var theme: Theme.data

    implicitWidth: 280
    implicitHeight: Math.max(52, contentHeight + topPadding + bottomPadding)
    leftPadding: 16 + (prefix !== "" ? prefixText.implicitWidth : 0)
    rightPadding: 16
    topPadding: label !== "" ? 22 : 14
    bottomPadding: label !== "" ? 8 : 14
    color: theme.tokens.textPrimary
    selectionColor: Theme.withAlpha(theme.tokens.accent, 0.4)
    selectedTextColor: theme.tokens.textPrimary
    placeholderTextColor: theme.tokens.placeholder
    font: theme.bodyLarge.font(UiEnvironment.textScale)
    verticalAlignment: TextInput.AlignVCenter

    AppText {
        id: prefixText
        objectName: "fieldPrefix"
        visible: control.prefix !== ""
        x: 16
        y: control.topPadding
        height: control.height - control.topPadding - control.bottomPadding
        verticalAlignment: Text.AlignVCenter
        text: control.prefix
        textStyle: control.theme.bodyLarge
        color: control.theme.tokens.textSecondary
        wrapMode: Text.NoWrap
    }

    AppText {
        id: placeholderText
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        text: control.placeholderText
        visible: control.text.length === 0 && (control.label === "" || control.floating)
        textStyle: control.theme.bodyLarge
        color: control.placeholderTextColor
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }

    background: Rectangle {
        objectName: "fieldBackground"
        radius: 10
        color: control.theme.textFieldFill()
        border.width: control.theme.textFieldBorderWidth(control.activeFocus, control.hasError)
        border.color: control.theme.textFieldBorder(control.activeFocus, control.hasError)

        AppText {
            objectName: "fieldLabel"
            visible: control.label !== ""
            x: 16
            y: control.floating ? 6 : (parent.height - height) / 2
            text: control.label
            wrapMode: Text.NoWrap
            textStyle: control.floating ? control.theme.labelMedium : control.theme.bodyLarge
            color: control.hasError ? control.theme.tokens.danger
                 : control.floating ? control.theme.tokens.accentStrong : control.theme.tokens.textSecondary
        }
        AppText {
            visible: control.hasError
            y: parent.height + 4
            x: 16
            text: control.errorText
            textStyle: control.theme.bodySmall
            color: control.theme.tokens.danger
        }
    }
}
