import QtQuick
import Kestrova

// Stands in for a page that could not be opened: what went wrong, and the buttons to try the same address
// again or to go back to the page before. Shown while there is a text to show.
Rectangle {
    id: loadFailurePanel

    property string text: ""
    // The engine's own words for the failure; empty when it gave none.
    property string message: ""

    signal retryClicked()
    signal backClicked()

    visible: text !== ""
    color: Constants.lightBlack

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.92, 560)
        spacing: 16

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Constants.white
            font.pixelSize: 18
            text: loadFailurePanel.text + (loadFailurePanel.message !== "" ? "\n" + loadFailurePanel.message : "")
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            Repeater {
                model: [
                    { "label": qsTr("Повторить"), "retry": true },
                    { "label": qsTr("Назад"), "retry": false }
                ]
                delegate: Rectangle {
                    id: button
                    required property var modelData
                    width: Math.max(96, buttonText.implicitWidth + 24)
                    height: 32
                    radius: 4
                    color: buttonArea.pressed ? Constants.lightGray : "transparent"
                    border.width: 1
                    border.color: Constants.lightGray
                    Text {
                        id: buttonText
                        anchors.centerIn: parent
                        color: Constants.white
                        font.pixelSize: 14
                        // Qt 6.4's tool does not type a delegate's model data.
                        text: button.modelData.label // qmllint disable compiler
                    }
                    MouseArea {
                        id: buttonArea
                        anchors.fill: parent
                        onClicked: {
                            // Qt 6.4's tool does not type a delegate's model data.
                            if (button.modelData.retry) // qmllint disable compiler
                                loadFailurePanel.retryClicked()
                            else
                                loadFailurePanel.backClicked()
                        }
                    }
                }
            }
        }
    }
}
