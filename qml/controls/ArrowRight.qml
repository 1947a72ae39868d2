import QtQuick

// A step forward: the same arrow as the step back, turned round so the two always match.
ArrowLeft {
    id: control

    contentItem: SVGColor {
        source: "ArrowLeft.svg"
        color: control.currentColor
        rotation: 180
    }
}
