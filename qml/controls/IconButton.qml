import QtQuick
import QtQuick.Controls
import Kestrova

// A button made of an icon and a text side by side, both in the colour of its state.
Button {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property url svgSource
    // In pixels, so that a user can round the icon's size the way its picture needs.
    property real svgWidth: 16 * dp
    property real svgHeight: 16 * dp
    // Turns the icon, in degrees.
    property real iconRotation: 0

    property color colorStatic: Constants.colorStatic
    property color colorHover: Constants.colorHover
    property color colorActive: Constants.colorActive
    property color colorPressed: Constants.colorPressed
    property color colorDisabled: Qt.darker(colorStatic, 1.5)
    readonly property color stateColor: !enabled ? colorDisabled
                                        : pressed ? colorPressed
                                        : checked ? colorActive
                                        : hovered ? colorHover
                                        : colorStatic
    property color currentColor: stateColor
    Behavior on currentColor { ColorAnimation { duration: 200 } }

    padding: Math.floor(5 * dp)
    // The style adds to the sides' padding; the icon button has the same padding all round.
    horizontalPadding: padding
    spacing: 6 * dp
    font.pixelSize: 16 * dp
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    background: null

    contentItem: Row {
        spacing: control.spacing

        SVGColor {
            objectName: "icon"
            width: control.svgWidth
            height: control.svgHeight
            anchors.verticalCenter: parent.verticalCenter
            source: control.svgSource
            color: control.currentColor
            rotation: control.iconRotation
            visible: String(control.svgSource) !== ""
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.currentColor
            // Without a text the icon alone sets the size, with no gap after it.
            visible: text !== ""
        }
    }
}
