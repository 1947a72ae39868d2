import QtQuick

// An outline for finding an item's bounds while laying out a page; never left in a finished page.
Rectangle {
    property real dp: Window.window && Window.window.dp !== undefined ? Window.window.dp : 1

    anchors.fill: parent
    color: "transparent"
    border.width: dp
    border.color: "red"
}
