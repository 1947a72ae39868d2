import QtQuick
import QtQuick.Controls
import Kestrova

// A pop-up drawn in the window's own scene: the page view is part of the scene too, so nothing covers it.
// It closes when the item it belongs to is hidden or its window is minimised or hidden.
Popup {
    id: popup

    // A pop-up has no window of its own to attach to; it belongs to the window of the item it is declared in.
    readonly property var ownerWindow: parent ? parent.Window.window : null
    // Qt 6.4's tool does not type a value held in a var property.
    property real dp: ownerWindow && ownerWindow.dp !== undefined ? ownerWindow.dp : 1 // qmllint disable compiler
    property bool acceptsFocus: modal
    property Item anchorItem: null

    focus: acceptsFocus
    // Qt 6.4's tool knows no bitwise or.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside // qmllint disable compiler
    margins: 0

    background: Rectangle {
        color: popup.palette.window
        border.width: Math.round(popup.dp)
        border.color: Constants.grayStroke
    }

    Connections {
        target: popup.anchorItem
        function onVisibleChanged() {
            if (!popup.anchorItem.visible)
                popup.close()
        }
    }

    Connections {
        target: popup.ownerWindow
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Minimized || visibility === Window.Hidden)
                popup.close()
        }
    }
}
