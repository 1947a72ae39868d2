import QtQuick
import Kestrova 1.0

// A quiet text button for secondary actions.
TextButton {
    colorStatic: Constants.grayStroke
}
