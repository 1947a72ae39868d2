import QtQuick

// The closing cross in the kit's ordinary colours.
SVGButton {
    source: "CloseDark.svg"
    sourceSize: Qt.size(18, 18)
    Accessible.name: qsTranslate("MessagePopup", "Закрыть")
}
