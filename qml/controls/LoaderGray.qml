import QtQuick
import Kestrova

// A busy spinner; it turns only while it is shown, so a hidden one costs nothing.
Item {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    readonly property bool running: visible

    implicitWidth: 36 * dp
    implicitHeight: 36 * dp

    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        source: "LoaderGray.svg"
        sourceSize.width: Math.round(width)
        sourceSize.height: Math.round(height)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }

    Timer {
        interval: 100
        repeat: true
        running: control.running
        onTriggered: picture.rotation = picture.rotation + 30 >= 360 ? 0 : picture.rotation + 30
    }
}
