import QtQuick

// Goes back to where the reader came from; it lines up with the text beside it, so no side padding.
IconButton {
    svgSource: "Return.svg"
    svgWidth: 16 * dp
    svgHeight: 16 * dp
    horizontalPadding: 0
}
