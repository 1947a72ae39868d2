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

    function dpFloor(value) {
        return Math.floor(dp * value)
    }

    function dpCeil(value) {
        return Math.ceil(dp * value)
    }

    function keepOnScreenLater() {
        if (visible)
            Qt.callLater(windowGeometry.keepOnScreen, window)
    }

    DPCalculate {
        id: dpCalculate
        screenName: window.screen ? window.screen.name : ""
    }

    WindowGeometry {
        id: windowGeometry
    }

    onWidthChanged: keepOnScreenLater()
    onHeightChanged: keepOnScreenLater()
    onScreenChanged: keepOnScreenLater()
    onVisibleChanged: keepOnScreenLater()
}
