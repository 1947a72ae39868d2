import QtQuick
import QtQuick.Controls
import Kestrova

// An input that can say what is wrong with its text, right under it. Forms whose fields must not move when a
// message comes and goes keep the room for it at all times.
FocusScope {
    id: root

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property alias echoMode: field.echoMode
    readonly property alias length: field.length
    readonly property alias inputField: field
    property bool error: false
    property bool reserveErrorSpace: false
    property string errorText
    property color errorColor: Constants.orange
    readonly property real errorSpace: reserveErrorSpace ? Math.max(34 * dp, errorLabel.implicitHeight)
                                       : errorLabel.visible ? errorLabel.implicitHeight
                                       : 0

    signal accepted()
    signal editingFinished()
    signal textEdited()

    implicitWidth: field.implicitWidth
    implicitHeight: field.implicitHeight + errorSpace

    InputField {
        id: field
        objectName: "field"
        dp: root.dp
        width: root.width
        focus: true
        useBorderSettings: root.error
        borderWidth: Math.floor(2 * root.dp)
        borderColor: root.errorColor
        onAccepted: root.accepted()
        onEditingFinished: root.editingFinished()
        onTextEdited: root.textEdited()
    }

    Text {
        id: errorLabel
        objectName: "errorLabel"
        y: field.height
        width: root.width
        topPadding: Math.floor(4 * root.dp)
        text: root.errorText
        color: root.errorColor
        font.pixelSize: 13 * root.dp
        wrapMode: Text.Wrap
        visible: root.error && text !== ""
    }
}
