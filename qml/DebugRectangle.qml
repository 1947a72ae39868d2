import QtQuick
import Kestrova

// An outline for finding an item's bounds while laying out a page; never left in a finished page.
Rectangle {

    anchors.fill: parent
    color: "transparent"
    border.width: DPCalculate.dp
    border.color: "red"
}
