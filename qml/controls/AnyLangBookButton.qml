import QtQuick

// Leads to the same book in the other languages of the library.
IconButton {
    svgSource: "IconGlobus.svg"
    svgWidth: 16 * dp
    svgHeight: 16 * dp
}
