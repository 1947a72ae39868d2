import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// A message for the user in the middle of the window. Its text may be plain or HTML (notes come as HTML);
// the user can select and copy it.
KsPopup {
    id: popup

    property string title
    property string text

    function copyText() {
        if (textEdit.selectedText !== "")
            textEdit.copy()
        else
            Kestrova.setClipboardText(popup.text, true)
    }

    objectName: "messagePopup"
    modal: true
    // Qt 6.4's tool knows no bitwise or.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside // qmllint disable compiler
    padding: 10 * dp
    margins: 0
    x: parent ? Math.floor((parent.width - width) / 2) : 0
    y: parent ? Math.floor((parent.height - height) / 2) : 0
    width: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + 90 * dp)

    onClosed: textEdit.deselect()

    contentItem: ColumnLayout {
        spacing: 25 * popup.dp

        CloseGrayButton {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            onClicked: popup.close()
        }

        Label {
            objectName: "title"
            Layout.fillWidth: true
            Layout.maximumWidth: textBox.width
            Layout.alignment: Qt.AlignHCenter
            text: popup.title
            font.pixelSize: 22 * popup.dp
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 3
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
        }

        Rectangle {
            id: textBox

            readonly property real boxPadding: 25 * popup.dp
            readonly property real widest: popup.parent ? popup.parent.width / 2 : 640 * popup.dp

            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(320 * popup.dp,
                                            Math.min(textEdit.implicitWidth + 2 * boxPadding, widest))
            Layout.preferredHeight: textEdit.implicitHeight + 2 * boxPadding
            color: Constants.lightGray
            border.width: popup.dp
            border.color: Constants.grayStroke
            radius: 2

            TextEdit {
                id: textEdit
                objectName: "text"
                x: textBox.boxPadding
                y: textBox.boxPadding
                width: textBox.width - 2 * textBox.boxPadding
                text: popup.text
                readOnly: true
                selectByMouse: true
                // Choosing "Копировать" from the menu must not lose what was selected.
                persistentSelection: true
                textFormat: TextEdit.AutoText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 14 * popup.dp
                color: Constants.lightBlack
                selectionColor: Constants.lightGold
                selectedTextColor: Constants.lightBlack

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    cursorShape: Qt.IBeamCursor
                    onClicked: contextMenu.open()

                    KsMenu {
                        id: contextMenu
                        objectName: "contextMenu"

                        KsMenuItem {
                            objectName: "copyItem"
                            text: qsTr("Копировать")
                            icon.source: Qt.resolvedUrl("copy.svg")
                            enabled: popup.text !== ""
                            onTriggered: popup.copyText()
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        DarkGoldButton {
            objectName: "closeTextButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Закрыть")
            onClicked: popup.close()
        }

        Item {
            Layout.fillHeight: true
            Layout.preferredHeight: 15 * popup.dp
        }
    }
}
