import QtQuick
import Kestrova

// The cross that closes pop-ups, messages and tabs on a light background.
SVGButton {
    source: "CloseDark.svg"
    sourceSize: Qt.size(18, 18)
    colorStatic: Constants.lightBlack
    Accessible.name: qsTranslate("MessagePopup", "Закрыть")
}
