import QtQuick
import QtQuick.Controls
import Kestrova

// A check box with a small outlined box; checked fills an inner square in the active colour.
CheckBox {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp

    property color colorStatic: Constants.colorStatic
    property color colorHover: Constants.colorHover
    property color colorActive: Constants.colorActive
    property color colorPressed: Constants.colorPressed
    property color colorDisabled: Qt.darker(colorStatic, 1.5)
    // The colour of the box's border and of the text; being checked shows in the fill instead.
    readonly property color stateColor: !enabled ? colorDisabled
                                        : pressed ? colorPressed
                                        : hovered ? colorHover
                                        : colorStatic
    property color currentColor: stateColor
    Behavior on currentColor { ColorAnimation { duration: 200 } }

    font.pixelSize: 15 * dp
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    Accessible.name: text

    indicator: Rectangle {
        id: box
        readonly property real borderWidth: 1 * control.dp
        implicitWidth: 15 * control.dp
        implicitHeight: 15 * control.dp
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 2 * control.dp
        color: "transparent"
        border.width: borderWidth
        border.color: control.currentColor

        Rectangle {
            readonly property real side: box.width - 2 * box.borderWidth - 2 * control.dp
            anchors.centerIn: parent
            width: control.checked ? side : 0
            height: width
            color: control.colorActive
            visible: width > 0
            Behavior on width { NumberAnimation { duration: 100 } }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.currentColor
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
