import QtQuick
import QtQuick.Controls
import Kestrova

// A button that is only an icon, tinted in the colour of its state.
Button {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property url source
    // In dp units.
    property size sourceSize: Qt.size(16, 16)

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

    padding: Math.floor(3 * dp)
    // The style adds 2 to the sides of its buttons; the icon's box is the same all round.
    horizontalPadding: padding
    implicitWidth: Math.ceil(sourceSize.width * dp + leftPadding + rightPadding)
    implicitHeight: Math.ceil(sourceSize.height * dp + topPadding + bottomPadding)
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    background: null

    contentItem: SVGColor {
        source: control.source
        color: control.currentColor
    }
}
