import QtQuick
import Kestrova

// An outline for finding an item's bounds while laying out a page; never left in a finished page.
Rectangle {
    property real dp: DPCalculate.dp

    anchors.fill: parent
    color: "transparent"
    border.width: dp
    border.color: "red"
}
