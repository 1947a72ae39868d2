import QtQuick
import Kestrova

// The magnifier of the search pages, drawn beside texts rather than as a button.
SVGColor {
    // The scale of the window the icon is in; a plain window has none.
    property real dp: DPCalculate.dp

    implicitWidth: 20 * dp
    implicitHeight: 20 * dp
    source: "Search.svg"
}
