import QtQuick

// Opens the list of places visited.
IconButton {
    svgSource: "HistoryIcon.svg"
    svgWidth: 20 * dp
    svgHeight: 20 * dp
    text: qsTr("История")
}
