import QtQuick
import QtQuick.Controls
import Kestrova

// The kit's menu, drawn in the window's own scene. It is as wide as its widest row that is shown, and it
// never outlives a change of the window's active state, so it cannot stay open over another program.
Menu {
    id: control

    // The scale of the window the menu belongs to; a plain window has none.
    // Qt 6.4's tool does not type a value held in a var property.
    property real dp: ownerWindow && ownerWindow.dp !== undefined ? ownerWindow.dp : 1 // qmllint disable compiler
    readonly property var ownerWindow: parent ? parent.Window.window : null

    // Shown where the mouse is, like every context menu.
    function open() {
        popup()
    }

    width: {
        var widest = 0
        for (var i = 0; i < count; ++i) {
            var item = itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(implicitBackgroundWidth + leftInset + rightInset, widest + leftPadding + rightPadding)
    }
    topPadding: Math.floor(4 * dp)
    bottomPadding: Math.floor(4 * dp)
    font.pixelSize: Math.floor(14 * dp)
    palette.windowText: Constants.lightGold
    palette.light: Constants.blackMenu
    palette.midlight: Constants.blackText
    palette.mid: Constants.darkGold
    delegate: KsMenuItem {}

    background: Rectangle {
        implicitWidth: 200 * control.dp
        implicitHeight: 40 * control.dp
        color: control.palette.window
        border.color: Constants.blackMenu
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
    }

    Connections {
        target: control.ownerWindow
        function onActiveChanged() {
            control.close()
        }
    }
}
