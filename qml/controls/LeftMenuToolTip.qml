import QtQuick
import QtQuick.Controls
import Kestrova

// The name of a left-menu button, shown at its right once the mouse has rested on it. It lives in the
// window's overlay and is never in the way: it takes neither the focus nor the mouse.
Item {
    id: root
    objectName: "leftMenuToolTip"

    // The scale of the window the tip is in; a plain window has none.
    property real dp: DPCalculate.dp
    property string text
    property int delay: 500
    // The left-menu button the tip names: its parent.
    readonly property SVGSimpleButton button: parent as SVGSimpleButton
    // The button asks for its tip while the mouse rests on it; pressing it takes the tip away.
    readonly property bool requested: button !== null && button.visible && button.hovered
                                      && !button.pressed
    readonly property bool shown: tip.visible

    function hide() {
        delayTimer.stop()
        tip.close()
    }

    onRequestedChanged: {
        if (requested)
            delayTimer.restart()
        else
            hide()
    }

    // A tip left over a window that went to the background, or came back from the dock, would name a
    // button the mouse is no longer on.
    Window.onActiveChanged: {
        if (!Window.active)
            hide()
    }
    Window.onVisibilityChanged: hide()
    Window.onWindowChanged: hide()

    Timer {
        id: delayTimer
        objectName: "delayTimer"
        interval: root.delay
        repeat: false
        onTriggered: {
            if (root.requested)
                tip.open()
        }
    }

    Popup {
        id: tip
        objectName: "toolTipPopup"

        parent: root.button
        x: root.button ? root.button.width + 2 * root.dp : 0
        y: root.button ? Math.round((root.button.height - height) / 2) : 0
        width: label.implicitWidth + 16 * root.dp
        height: label.implicitHeight + 12 * root.dp
        padding: 0
        focus: false
        modal: false
        dim: false
        // Disabled, the mouse goes through it to whatever lies below.
        enabled: false
        closePolicy: Popup.NoAutoClose
        background: null

        contentItem: Item {
            objectName: "toolTipBody"

            Rectangle {
                x: 4 * root.dp
                width: parent.width - x
                height: parent.height
                radius: 2 * root.dp
                color: Constants.darkGray
            }

            // The arrow: a square on its corner, half hidden under the bubble.
            Rectangle {
                width: 8 * root.dp
                height: width
                anchors.verticalCenter: parent.verticalCenter
                rotation: 45
                color: Constants.darkGray
            }

            Text {
                id: label
                objectName: "toolTipText"
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2 * root.dp
                text: root.text
                color: Constants.white
                font.pixelSize: 14 * root.dp
            }
        }
    }
}
