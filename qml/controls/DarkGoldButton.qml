import QtQuick
import QtQuick.Controls
import Kestrova

// The main action's button: filled in the colour of its state, with a white text.
Button {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp

    property color colorStatic: Constants.darkGold
    property color colorHover: colorActive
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
        color: control.currentColor
        radius: 2 * control.dp
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: Constants.white
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
