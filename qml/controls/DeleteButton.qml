import QtQuick
import Kestrova

// Deletes what it stands beside.
IconButton {
    svgSource: "delete.svg"
    // Whole pixels keep the thin strokes of the bin sharp.
    svgWidth: Math.floor(16 * dp)
    svgHeight: Math.floor(16 * dp)
    colorStatic: Constants.lightGold
    text: qsTr("Удалить")
}
