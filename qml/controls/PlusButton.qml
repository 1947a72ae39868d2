import QtQuick
import Kestrova

// The "new tab" button at the end of the tab bar; a faint square behind it answers the mouse.
SVGButton {
    id: control

    source: "Plus.svg"
    sourceSize: Qt.size(18, 18)
    Accessible.name: qsTranslate("NewTabStatus", "Новая вкладка")

    background: Rectangle {
        color: control.pressed ? control.colorPressed
               : control.checked || control.hovered ? control.colorHover
               : "transparent"
        opacity: 0.25
        Behavior on color { ColorAnimation { duration: 100 } }
    }
}
