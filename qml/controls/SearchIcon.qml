import QtQuick

// The magnifier of the search pages, drawn beside texts rather than as a button.
SVGColor {
    // The scale of the window the icon is in; a plain window has none.
    property real dp: Window.window && Window.window.dp !== undefined ? Window.window.dp : 1

    implicitWidth: 20 * dp
    implicitHeight: 20 * dp
    source: "Search.svg"
}
