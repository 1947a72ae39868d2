import QtQuick
import QtQuick.Controls
import Kestrova

// An icon button that opens and closes something below it: it stays checked while that is open, and its
// drop-down arrow turns over to show it. The open state looks like the resting one unless told otherwise,
// so the mouse over it must still show.
Button {
    id: control

    // The scale of the window the control is in; a plain window has none.
    property real dp: DPCalculate.dp
    property url svgSource
    // In pixels, so that a user can round the icon's size the way its picture needs.
    property real svgWidth: 16 * dp
    property real svgHeight: 16 * dp

    property color colorStatic: Constants.colorStatic
    property color colorHover: Constants.colorHover
    property color colorActive: colorStatic
    property color colorPressed: Constants.colorPressed
    property color colorDisabled: Qt.darker(colorStatic, 1.5)
    readonly property color stateColor: !enabled ? colorDisabled
                                        : pressed ? colorPressed
                                        : hovered ? colorHover
                                        : checked ? colorActive
                                        : colorStatic
    property color currentColor: stateColor
    Behavior on currentColor { ColorAnimation { duration: 200 } }

    checkable: true
    padding: Math.floor(5 * dp)
    // The style adds to the sides' padding; the icon button has the same padding all round.
    horizontalPadding: padding
    spacing: 6 * dp
    font.pixelSize: 16 * dp
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    background: null

    contentItem: Row {
        spacing: control.spacing

        SVGColor {
            objectName: "icon"
            width: control.svgWidth
            height: control.svgHeight
            anchors.verticalCenter: parent.verticalCenter
            source: control.svgSource
            color: control.currentColor
            visible: String(control.svgSource) !== ""
        }

        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: control.currentColor
            visible: text !== ""
        }

        SVGColor {
            objectName: "indicator"
            width: 10 * control.dp
            height: 6 * control.dp
            anchors.verticalCenter: parent.verticalCenter
            source: "IconButtonIndicator.svg"
            color: control.currentColor
            rotation: control.checked ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 100 } }
        }
    }
}
