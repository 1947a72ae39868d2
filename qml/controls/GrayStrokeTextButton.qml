import QtQuick
import Kestrova

// A quiet text button for secondary actions.
TextButton {
    colorStatic: Constants.grayStroke
}
