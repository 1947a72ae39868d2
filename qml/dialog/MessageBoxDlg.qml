import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// An error, a warning or a piece of information in a window of its own, in the look of the question dialog:
// the title as its headline (none when the title is empty) and the text below it, as it is, since texts of
// the service and of the library may hold characters that look like markup.
KsDialog {
    id: dialog

    property string text

    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    closeButtonVisible: true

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

        Keys.onReturnPressed: dialog.accept()
        Keys.onEnterPressed: dialog.accept()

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
                text: dialog.title
                visible: text !== ""
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 22 * dialog.dp
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Label {
                objectName: "textLabel"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: content.textWidth
                text: dialog.text
                visible: text !== ""
                textFormat: Text.PlainText
                font.pixelSize: 16 * dialog.dp
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item {
                Layout.preferredHeight: 20 * dialog.dp
            }

            DarkGoldButton {
                objectName: "acceptButton"
                Layout.alignment: Qt.AlignHCenter
                dp: dialog.dp
                text: qsTr("Ок")
                onClicked: dialog.accept()
            }
        }
    }
}
