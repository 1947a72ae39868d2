import QtQuick

// A step back through pages or results; the arrow is wide and low, so it gets more room above and below.
SVGButton {
    source: "ArrowLeft.svg"
    sourceSize: Qt.size(14, 9)
    horizontalPadding: 4 * dp
    verticalPadding: 6 * dp
}
