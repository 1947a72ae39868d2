import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// A yes-or-no question in a window of its own, as large as its texts need. The buttons and the keys go
// through the two handlers, so a user can put its own step before (or instead of) closing.
KsDialog {
    id: dialog

    property string text
    property string message
    property string btnRejectText: qsTr("Отмена")
    property string btnAcceptText: qsTr("Ок")
    property var rejectHandler: function() { dialog.reject() }
    property var acceptHandler: function() { dialog.accept() }

    function dismiss(): void {
        dialog.answer(dialog.rejectHandler)
    }
    // Runs one of the two handlers, whichever function the user set.
    function answer(handler) {
        // Qt 6.4's tool cannot call a function held in a value.
        handler() // qmllint disable compiler
    }

    readonly property real desiredWidth: content.implicitWidth
    readonly property real desiredHeight: content.implicitHeight

    width: desiredWidth
    height: desiredHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onVisibleChanged: {
        if (visible)
            content.forceActiveFocus()
    }

    FocusScope {
        id: content
        objectName: "content"

        readonly property real horizontalPadding: 60 * dialog.dp
        readonly property real verticalPadding: 45 * dialog.dp
        readonly property real textWidth: Math.floor(500 * dialog.dp) - 2 * horizontalPadding

        anchors.fill: parent
        focus: true
        implicitWidth: Math.min(column.implicitWidth + 2 * horizontalPadding, Math.floor(500 * dialog.dp))
        implicitHeight: Math.min(column.implicitHeight + 2 * verticalPadding, Math.floor(800 * dialog.dp))

        Keys.onReturnPressed: dialog.answer(dialog.acceptHandler)
        Keys.onEnterPressed: dialog.answer(dialog.acceptHandler)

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
                text: dialog.text
                visible: text !== ""
                font.bold: true
                font.pixelSize: 22 * dialog.dp
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Label {
                objectName: "body"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: content.textWidth
                text: dialog.message
                visible: text !== ""
                font.pixelSize: 16 * dialog.dp
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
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
                    onClicked: dialog.answer(dialog.rejectHandler)
                }

                DarkGoldButton {
                    objectName: "acceptButton"
                    text: dialog.btnAcceptText
                    onClicked: dialog.answer(dialog.acceptHandler)
                }
            }
        }
    }
}
