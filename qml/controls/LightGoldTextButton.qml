import QtQuick
import Kestrova

// A text button that reads as a link on the dark pages.
TextButton {
    colorStatic: Constants.lightGold
}
