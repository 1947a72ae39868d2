import QtQuick
import QtQuick.Controls
import Kestrova 1.0

// A pop-up drawn in the window's own scene: the page view is part of the scene too, so nothing covers it.
// It closes when the item it belongs to is hidden or its window is minimised or hidden.
Popup {
    id: popup

    property real dp: Window.window && Window.window.dp !== undefined ? Window.window.dp : 1
    property bool acceptsFocus: modal
    property Item anchorItem: null

    focus: acceptsFocus
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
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
        target: popup.Window.window
        function onVisibilityChanged(visibility) {
            if (visibility === Window.Minimized || visibility === Window.Hidden)
                popup.close()
        }
    }
}
