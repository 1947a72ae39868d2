import QtQuick
import QtQuick.Controls
import Kestrova

// A row of the kit's menus, in the menu's palette: the row under the mouse and the pressed row show in its
// light and midlight colours.
MenuItem {
    id: control

    // The scale of the menu the row is in, known before the row reaches a window.
    // Qt 6.4's tool knows no instanceof.
    property real dp: menu instanceof KsMenu ? (menu as KsMenu).dp // qmllint disable compiler
                      : DPCalculate.dp

    // A hidden row takes no room in the menu's list.
    height: visible ? implicitHeight : 0
    horizontalPadding: Math.floor(8 * dp)
    verticalPadding: Math.floor(4 * dp)
    spacing: Math.floor(8 * dp)
    icon.width: Math.round(16 * dp)
    icon.height: Math.round(16 * dp)
    opacity: enabled ? 1 : 0.5
    indicator: null
    arrow: null

    contentItem: Row {
        spacing: control.spacing

        SVGColor {
            objectName: "icon"
            width: control.icon.width
            height: control.icon.height
            anchors.verticalCenter: parent.verticalCenter
            source: control.icon.source
            color: control.palette.windowText
            visible: String(control.icon.source) !== ""
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.palette.windowText
        }
    }

    // The marked row stops a pixel short of the menu's border.
    topInset: 1
    bottomInset: 1
    leftInset: 1
    rightInset: 1
    background: Rectangle {
        color: control.pressed ? control.palette.midlight
               : control.highlighted ? control.palette.light
               : "transparent"
    }
}
