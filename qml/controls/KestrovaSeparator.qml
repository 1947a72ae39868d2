import QtQuick
import QtQuick.Shapes
import Kestrova

// A thin horizontal rule through the middle of its area, one device-independent pixel thick at any scale.
Shape {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property color color: Constants.lightBlack
    readonly property real strokeWidth: Math.round(dp)

    implicitWidth: 100 * dp
    implicitHeight: Math.round(dp)

    ShapePath {
        strokeWidth: control.strokeWidth
        strokeColor: control.color
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        startX: 0
        startY: control.height / 2
        PathLine { x: control.width; y: control.height / 2 }
    }
}
