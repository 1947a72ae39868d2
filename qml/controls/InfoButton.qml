import QtQuick

// Opens the description of the book.
IconButton {
    svgSource: "IconInfo.svg"
    svgWidth: 16 * dp
    svgHeight: 16 * dp
    text: qsTr("О книге")
}
