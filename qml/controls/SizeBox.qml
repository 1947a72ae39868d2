import QtQuick

// Shows the area an item takes while laying out a page; never left in a finished page.
Rectangle {
    anchors.fill: parent
    color: "transparent"
    border.width: 1
    border.color: "blue"
    opacity: 0.3
}
