import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// Asks for one line of text, such as a name; an empty line cannot be accepted.
KsDialog {
    id: dialog

    property string message
    property string btnRejectText: qsTr("Отмена")
    property string btnAcceptText: qsTr("Ок")
    property alias text: input.text

    function acceptText() {
        // The input's own Enter and the dialog's key may both report one press.
        if (visible && text !== "")
            accept()
    }

    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onVisibleChanged: {
        if (visible)
            input.forceActiveFocus()
    }

    FocusScope {
        id: content
        objectName: "content"

        readonly property real horizontalPadding: 60 * dialog.dp
        readonly property real verticalPadding: 45 * dialog.dp
        readonly property real textWidth: Math.floor(500 * dialog.dp) - 2 * horizontalPadding

        anchors.fill: parent
        focus: true
        implicitWidth: column.implicitWidth + 2 * horizontalPadding
        implicitHeight: column.implicitHeight + 2 * verticalPadding

        Keys.onEscapePressed: dialog.reject()
        Keys.onReturnPressed: dialog.acceptText()
        Keys.onEnterPressed: dialog.acceptText()

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.leftMargin: content.horizontalPadding
            anchors.rightMargin: content.horizontalPadding
            anchors.topMargin: content.verticalPadding
            anchors.bottomMargin: content.verticalPadding
            spacing: 20 * dialog.dp

            Label {
                objectName: "headline"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: content.textWidth
                text: dialog.message
                font.bold: true
                font.pixelSize: 22 * dialog.dp
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Item {
                Layout.preferredHeight: 10 * dialog.dp
            }

            InputField {
                id: input
                objectName: "input"
                Layout.fillWidth: true
                focus: true
                onAccepted: dialog.acceptText()
            }

            Item {
                Layout.preferredHeight: 20 * dialog.dp
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 12 * dialog.dp

                GrayBlankButton {
                    objectName: "rejectButton"
                    text: dialog.btnRejectText
                    onClicked: dialog.reject()
                }

                DarkGoldButton {
                    objectName: "acceptButton"
                    text: dialog.btnAcceptText
                    enabled: dialog.text !== ""
                    onClicked: dialog.acceptText()
                }
            }
        }
    }
}
