import QtQuick
import QtQuick.Controls
import Kestrova

// A colour sample to choose a colour mode by; a mode of two colours shows the second on the right half.
// The selection is drawn as a bar under the sample, which stands on the lower edge of the button.
AbstractButton {
    id: control

    property color firstColor: Constants.white
    // Transparent for a mode of one colour.
    property color secondColor: "transparent"
    property real circleSize: 20 * DPCalculate.dp
    property real barHeight: 6 * DPCalculate.dp

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    implicitWidth: circleSize
    implicitHeight: circleSize + 2 * barHeight

    contentItem: null
    background: Item {
        Rectangle {
            id: circle
            objectName: "circle"
            width: control.circleSize
            height: width
            radius: width / 2
            anchors.centerIn: parent
            color: control.firstColor

            Item {
                objectName: "secondHalf"
                x: parent.width / 2
                width: parent.width - x
                height: parent.height
                clip: true
                visible: control.secondColor.a > 0

                Rectangle {
                    x: -parent.x
                    width: circle.width
                    height: circle.height
                    radius: circle.radius
                    color: control.secondColor
                }
            }
        }

        Rectangle {
            objectName: "selectionBar"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: control.circleSize
            height: control.barHeight
            color: Constants.colorActive
            visible: control.checked
        }
    }
}
