import QtQuick
import QtQuick.Controls
import Kestrova

// A plain text that acts as a button; light enough to sit inside a line of other texts.
Label {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    readonly property alias pressed: mouseArea.pressed
    readonly property alias hovered: mouseArea.containsMouse
    property bool checked: false
    property bool autoCheckable: false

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

    font.pixelSize: 14 * dp
    color: currentColor
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    Accessible.role: Accessible.Button
    Accessible.name: text

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            if (control.autoCheckable)
                control.checked = !control.checked
            control.clicked()
        }
    }
}
