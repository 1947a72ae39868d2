import QtQuick
import Kestrova

// The turning circle shown while a page loads or its logic works; it fades in and out.
Item {
    id: busyIndicator

    property bool wanted: false

    width: 32
    height: 32
    opacity: wanted ? 1 : 0
    visible: opacity > 0
    Behavior on opacity {
        NumberAnimation { duration: 100 }
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: Constants.lightGray
    }
    Rectangle {
        width: 8
        height: 8
        radius: 4
        color: Constants.lightGray
        x: parent.width / 2 - width / 2
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: busyIndicator.visible
        }
        transformOrigin: Item.Center
    }
}
