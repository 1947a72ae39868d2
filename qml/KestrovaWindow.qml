import QtQuick
import QtQuick.Controls
import Kestrova

// Every window of the program: its scale unit follows the screen it is on, and it is kept on screen
// whenever its size or screen changes.
ApplicationWindow {
    id: window

    readonly property alias dpCalculate: dpCalculate
    readonly property real defaultDp: dpCalculate.defaultDp
    readonly property real dp: dpCalculate.dp

    function dpFloor(value): real {
        return Math.floor(dp * value)
    }

    function dpCeil(value): real {
        return Math.ceil(dp * value)
    }

    function keepOnScreenLater() {
        // Qt 6.4's tools take Qt.callLater for a script value that may not be callable.
        if (visible)
            // Qt 6.4's tool takes Qt.callLater for a value that may not be callable.
            Qt.callLater(windowGeometry.keepOnScreen, window) // qmllint disable type compiler
    }

    DPCalculate {
        id: dpCalculate
        screenName: window.Screen.name
    }

    WindowGeometry {
        id: windowGeometry
    }

    onWidthChanged: keepOnScreenLater()
    onHeightChanged: keepOnScreenLater()
    onScreenChanged: keepOnScreenLater()
    onVisibleChanged: keepOnScreenLater()
}
