import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// Zoom control: a label, a minus button, the zoom in per cent and a plus button.
RowLayout {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property string text: qsTr("Масштаб:")
    // The zoom factor shown, 1 for 100 %; this shadows the item's own scale, which the control never uses.
    property real scale: 1
    property real minScale: 0.5
    // Just below 3, so that a zoom of 3 has no step left upwards.
    property real maxScale: 2.9999

    signal minusClicked()
    signal plusClicked()

    spacing: Math.floor(6 * dp)

    Text {
        text: control.text
        font.pixelSize: 16 * control.dp
        color: Constants.grayText
    }

    SVGButton {
        id: minusButton
        objectName: "minusButton"
        dp: control.dp
        source: "ScaleMinus.svg"
        sourceSize: Qt.size(13, 1)
        enabled: control.scale > control.minScale
        Layout.alignment: Qt.AlignVCenter
        onClicked: control.minusClicked()
    }

    Text {
        id: percentage
        objectName: "percentage"
        // The widest text so far: the buttons stay where they are when the number gets fewer digits.
        property real widest: 0
        // Qt 6.4's tool cannot choose between a C++ method's overloads for untyped arguments.
        text: (control.scale * 100).toLocaleString(Qt.locale(), "f", 0) + "%" // qmllint disable compiler
        font.pixelSize: 18 * control.dp
        font.bold: true
        color: control.enabled ? Constants.colorActive : Qt.darker(Constants.colorActive, 1.5)
        horizontalAlignment: Text.AlignHCenter
        Layout.minimumWidth: widest
        onImplicitWidthChanged: widest = Math.max(widest, implicitWidth)
        Component.onCompleted: widest = Math.max(widest, implicitWidth)
    }

    SVGButton {
        id: plusButton
        objectName: "plusButton"
        dp: control.dp
        source: "ScalePlus.svg"
        sourceSize: Qt.size(13, 13)
        enabled: control.scale < control.maxScale
        Layout.alignment: Qt.AlignVCenter
        onClicked: control.plusClicked()
    }
}
