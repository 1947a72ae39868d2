import QtQuick
import Kestrova

// A three-state box for the rows of a tree; the row's owner sets checkState in answer to clicked().
Rectangle {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property int checkState: Qt.Unchecked
    // Bound to its own mouse area by default; a row may bind them to its own hover and press instead.
    property bool pressed: mouseArea.pressed
    property bool hovered: mouseArea.containsMouse

    property color colorStatic: Constants.grayText
    property color colorHover: Constants.colorHover
    property color colorActive: Constants.colorActive
    property color colorPressed: Constants.colorPressed
    property color colorDisabled: Qt.darker(colorStatic, 1.5)
    // The border's colour; being checked shows in the inner mark instead.
    readonly property color stateColor: !enabled ? colorDisabled
                                        : pressed ? colorPressed
                                        : hovered ? colorHover
                                        : colorStatic
    property color currentColor: stateColor
    Behavior on currentColor { ColorAnimation { duration: 200 } }

    readonly property real borderWidth: 1 * dp

    signal clicked()

    implicitWidth: 15 * dp
    implicitHeight: 15 * dp
    radius: 2 * dp
    color: "transparent"
    border.width: borderWidth
    border.color: currentColor

    Rectangle {
        objectName: "checkMark"
        anchors.centerIn: parent
        width: control.width - 2 * control.borderWidth - 2 * control.dp
        height: width
        color: control.colorActive
        visible: control.checkState === Qt.Checked
    }

    Rectangle {
        objectName: "partialMark"
        anchors.centerIn: parent
        width: control.width - 2 * control.borderWidth - 3 * control.dp
        height: width
        radius: width / 2
        color: control.colorActive
        visible: control.checkState === Qt.PartiallyChecked
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: control.clicked()
    }
}
