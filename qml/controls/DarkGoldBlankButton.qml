import QtQuick
import Kestrova

// An outlined button in dark gold, lighting up to the active colour under the mouse.
BlankButton {
    colorStatic: Constants.darkGold
    colorHover: colorActive
}
