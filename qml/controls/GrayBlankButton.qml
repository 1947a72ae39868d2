import QtQuick
import Kestrova

// An outlined button in gray for the less important choice, lighting up to the active colour under the mouse.
BlankButton {
    colorStatic: Constants.grayText
    colorHover: colorActive
}
