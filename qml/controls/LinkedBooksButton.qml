import QtQuick

// Leads to the books linked with this one; it shows the book of the catalogue trees, so both look alike.
IconButton {
    svgSource: "qrc:/TabItem/TreeView/IconBook.svg"
    svgWidth: 18 * dp
    svgHeight: 18 * dp
}
