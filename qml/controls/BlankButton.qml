import QtQuick
import QtQuick.Controls
import Kestrova

// An outlined button: a transparent box whose border and text take the colour of its state.
Button {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp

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

    horizontalPadding: 42 * dp
    verticalPadding: 6 * dp
    font.pixelSize: 14 * dp
    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    background: Rectangle {
        color: "transparent"
        radius: 2 * control.dp
        border.width: 1 * control.dp
        border.color: control.currentColor
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.currentColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
