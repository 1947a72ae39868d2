import QtQuick
import Kestrova

// An icon that acts as a button by itself, without the weight of a control; the left menu is made of them.
SVGColor {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    readonly property alias pressed: mouseArea.pressed
    readonly property alias hovered: mouseArea.containsMouse
    property bool checked: false
    // A click toggles `checked` itself; otherwise the owner decides what is checked.
    property bool autoCheckable: false
    property string accessibleName

    property color colorStatic: Constants.colorStatic
    property color colorHover: Constants.colorHover
    property color colorActive: Constants.colorActive
    property color colorPressed: Constants.colorPressed
    property color colorDisabled: Qt.darker(colorStatic, 1.5)
    readonly property color stateColor: !enabled ? colorDisabled
                                        : pressed ? colorPressed
                                        : checked ? colorActive
                                        : hovered ? colorHover
                                        : colorStatic
    property color currentColor: stateColor
    Behavior on currentColor { ColorAnimation { duration: 200 } }

    signal clicked()

    // What a click does; also the press action of assistive tools, which must not reach a disabled button.
    function trigger() {
        if (!enabled)
            return
        if (autoCheckable)
            checked = !checked
        clicked()
    }

    color: currentColor
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.checkable: autoCheckable
    Accessible.checked: checked
    Accessible.onPressAction: trigger()

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: control.trigger()
    }
}
