import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// The title and note of a favourite mark, shown beside the mouse when the reader clicks the mark's button. The
// texts can be selected and copied but not changed here: "Редактировать" hands the favourite to the favourite
// dialog, the bin deletes it once the user has agreed.
KsPopup {
    id: popup

    // Longer titles are cut, so that the pop-up stays small beside the text it belongs to.
    readonly property int longestTitle: 43
    readonly property int shortenedTitle: 40
    property string favoriteUuid
    property string title
    property string note
    readonly property alias deleteQuestion: deleteQuestion

    function shownTitle(title: string): string {
        return title.length > longestTitle ? title.substring(0, shortenedTitle) + "..." : title
    }

    function show(favoriteUuid) {
        const helper = Kestrova.favoriteHelper
        const info = helper ? helper.getFavoriteTitleAndNote(favoriteUuid) : undefined
        if (!info)
            return
        popup.favoriteUuid = favoriteUuid
        // Qt 6.4's tool does not type an untyped argument or a script value.
        title = shownTitle(info.title ? String(info.title) : "") // qmllint disable compiler
        note = info.note ? String(info.note) : ""
        titleText.deselect()
        noteText.deselect()
        placeBesideMouse()
        open()
    }

    function placeBesideMouse() {
        if (!parent || !ownerWindow)
            return
        // Qt 6.4's tool does not type a value held in a var property.
        const cursor = Kestrova.getCursorPosition(ownerWindow.screen ? ownerWindow.screen.name : "") // qmllint disable compiler
        const local = parent.mapFromGlobal(cursor.x, cursor.y)
        const gap = Math.floor(8 * dp)
        const popupHeight = implicitHeight
        // Below and to the right of the mouse when there is room, otherwise as near as the window allows.
        let left = local.x + gap
        if (left + width > parent.width)
            left = local.x - gap - width
        let top = local.y + gap
        if (top + popupHeight > parent.height)
            top = local.y - gap - popupHeight
        x = Math.max(0, Math.min(left, parent.width - width))
        y = Math.max(0, Math.min(top, parent.height - popupHeight))
    }

    function editFavorite() {
        const uuid = favoriteUuid
        close()
        Kestrova.favoriteEditClicked(uuid)
    }

    function askToDelete() {
        const uuid = favoriteUuid
        close()
        deleteQuestion.favoriteUuid = uuid
        deleteQuestion.open()
    }

    objectName: "favoriteNotePopup"
    acceptsFocus: true
    width: Math.floor(380 * dp)
    padding: Math.floor(16 * dp)

    contentItem: ColumnLayout {
        spacing: Math.floor(12 * popup.dp)

        RowLayout {
            Layout.fillWidth: true
            spacing: Math.floor(8 * popup.dp)

            // The title and note are the user's words: shown as typed, even when they look like markup.
            TextEdit {
                id: titleText
                objectName: "title"
                Layout.fillWidth: true
                text: popup.title
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: Math.floor(17 * popup.dp)
                font.bold: true
                color: Constants.lightGray
                selectionColor: Constants.lightGold
                selectedTextColor: Constants.blackText
            }

            CloseGrayButton {
                objectName: "closeButton"
                Layout.alignment: Qt.AlignTop
                onClicked: popup.close()
            }
        }

        Rectangle {
            objectName: "noteArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(noteText.implicitHeight, Math.floor(220 * popup.dp)) + 2 * boxPadding
            visible: popup.note !== ""
            color: Constants.lightGray
            border.width: Math.round(popup.dp)
            border.color: Constants.grayStroke
            radius: 2

            readonly property real boxPadding: Math.floor(12 * popup.dp)

            Flickable {
                id: noteFlick
                anchors.fill: parent
                anchors.margins: parent.boxPadding
                contentWidth: width
                contentHeight: noteText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                TextEdit {
                    id: noteText
                    objectName: "note"
                    width: noteFlick.width
                    text: popup.note
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: Math.floor(14 * popup.dp)
                    color: Constants.lightBlack
                    selectionColor: Constants.lightGold
                    selectedTextColor: Constants.lightBlack
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true

            TextButton {
                objectName: "editButton"
                text: qsTr("Редактировать")
                colorStatic: Constants.lightGold
                onClicked: popup.editFavorite()
            }

            Item {
                Layout.fillWidth: true
            }

            DeleteButton {
                objectName: "deleteButton"
                font.pixelSize: Math.floor(14 * popup.dp)
                onClicked: popup.askToDelete()
            }
        }
    }

    QuestionDlg {
        id: deleteQuestion
        objectName: "deleteFavoriteQuestion"

        property string favoriteUuid

        text: qsTr("Вы действительно хотите удалить избранное?")
        btnAcceptText: qsTr("Да")
        btnRejectText: qsTr("Нет")
        onAccepted: Kestrova.favoriteHelper.deleteFavorite(favoriteUuid)
    }
}
