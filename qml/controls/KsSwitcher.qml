import QtQuick
import QtQuick.Controls
import Kestrova

// A labelled choice between two values, shown as "label: first | second" with the current one lit.
Control {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property string text
    property string text1
    property string text2
    property var value1
    property var value2
    property var currentValue
    // When false the owner decides from clicked() whether the value changes.
    property bool autoChecked: true

    signal clicked(var value)

    font.pixelSize: 15 * dp

    // The sum of the label's, separator's and values' own widths; given explicitly so that spreading the extra width cannot feed back.
    implicitWidth: leftPadding + rightPadding + label.implicitWidth + button1.implicitWidth
                   + separator.implicitWidth + button2.implicitWidth
    implicitHeight: topPadding + bottomPadding
                    + Math.max(label.implicitHeight, button1.implicitHeight, separator.implicitHeight,
                               button2.implicitHeight)

    function choose(value) {
        if (autoChecked)
            currentValue = value
        clicked(value)
    }

    contentItem: Item {
        // Width beyond the implicit width goes in equal thirds to the label and the two values.
        readonly property real extra: Math.max(0, width - label.implicitWidth - button1.implicitWidth
                                                  - separator.implicitWidth - button2.implicitWidth) / 3

        Label {
            id: label
            objectName: "label"
            width: implicitWidth + parent.extra
            height: parent.height
            text: control.text + ": "
            font: control.font
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        KsSimpleTextButton {
            id: button1
            objectName: "button1"
            x: label.x + label.width
            width: implicitWidth + parent.extra
            height: parent.height
            dp: control.dp
            font: control.font
            text: control.text1
            checked: control.currentValue === control.value1
            onClicked: control.choose(control.value1)
        }

        Label {
            id: separator
            x: button1.x + button1.width
            height: parent.height
            text: " | "
            font: control.font
            verticalAlignment: Text.AlignVCenter
        }

        KsSimpleTextButton {
            id: button2
            objectName: "button2"
            x: separator.x + separator.width
            width: implicitWidth + parent.extra
            height: parent.height
            dp: control.dp
            font: control.font
            text: control.text2
            checked: control.currentValue === control.value2
            onClicked: control.choose(control.value2)
        }
    }
}
