import QtQuick

// Opens the window about the program.
SVGButton {
    source: "AboutButton.svg"
    sourceSize: Qt.size(12, 19)
    Accessible.name: qsTranslate("About", "О программе Kestrova")
}
