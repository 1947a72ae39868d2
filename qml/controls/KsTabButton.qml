import QtQuick
import QtQuick.Controls
import Kestrova

// A small tab inside a page, in the palette's text colour; the current one is underlined as wide as its text.
TabButton {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp

    padding: 2 * dp
    horizontalPadding: padding
    font.pixelSize: 13 * dp
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    background: null

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight

        Text {
            id: label
            objectName: "label"
            anchors.fill: parent
            text: control.text
            font: control.font
            color: control.palette.windowText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        // Right under the letters; its height follows the tab's, so it is left out of the tab's size.
        Rectangle {
            objectName: "underline"
            width: Math.min(label.contentWidth, parent.width)
            height: Math.max(control.height / 70, 1)
            y: Math.round((label.height + label.contentHeight) / 2)
            anchors.horizontalCenter: parent.horizontalCenter
            color: control.palette.windowText
            visible: control.checked
        }
    }
}
