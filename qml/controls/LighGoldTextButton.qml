import QtQuick
import Kestrova 1.0

// A text button that reads as a link on the dark pages.
TextButton {
    colorStatic: Constants.lightGold
}
