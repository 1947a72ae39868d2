import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrova

// Adds a favourite or edits one: its title, note and folder. The dialog only collects them; whoever opened it
// reads them after accepted and stores the favourite.
KsDialog {
    id: dialog

    enum Mode { Add, Edit }

    property int mode: FavoriteDlg.Add
    // The favourite being edited (Edit only): its own title is no duplicate.
    property string favoriteUuid
    property int language: KestrovaConstants.InvalidLanguage
    property int bookId: 0
    property string sectionCode
    // The book and section the favourite lies in, and the title proposed for it.
    property string sectionPath
    property string suggestedTitle
    readonly property alias catalogTree: tree

    function init(): var {
        const helper = Kestrova.favoriteHelper
        // A favourite fetched into a library that lacks its section has no section code; it is kept so that the
        // user can move or delete it, so the dialog opens on it with the section line and the proposal empty.
        const sectionless = mode === FavoriteDlg.Edit && sectionCode === ""
        const info = sectionless ? ({ sectionPath: "", bookName: "" })
                                 : helper ? helper.getBookSectionName(bookId, language, sectionCode) : undefined
        if (!info) {
            console.warn("getBookSectionName failed")
            return false
        }
        // Qt 6.4's tool does not type an untyped argument or a script value.
        sectionPath = info.sectionPath // qmllint disable compiler
        suggestedTitle = sectionless ? "" : suggestTitle(String(info.bookName))
        titleField.text = ""
        noteField.text = ""
        titleField.error = false
        tree.init()
        return true
    }

    // The book's name, or the first "<name> <n>" (n from 2) that no favourite is titled yet; the favourite being
    // edited does not take a title from itself.
    function suggestTitle(bookName) {
        var ignoreUuid = mode === FavoriteDlg.Edit ? favoriteUuid : ""
        var title = bookName
        for (var n = 2; Kestrova.favoriteHelper.hasFavoriteWithTitle(title, ignoreUuid); ++n)
            title = bookName + " " + n
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return title // qmllint disable compiler
    }

    function getFavoriteTitle(): var {
        return titleField.text.trim()
    }

    function setFavoriteTitle(title) {
        titleField.text = title
    }

    function getFavoriteNote(): var {
        return noteField.text.trim()
    }

    function setFavoriteNote(note) {
        noteField.text = note
    }

    function getFavoriteFolderUuid(): var {
        return tree.getSelectedFolderUuid()
    }

    // Whether the folder is in the tree; it is selected then.
    function setFavoriteFolderUuid(folderUuid): var {
        return tree.selectFolder(folderUuid)
    }

    function save() {
        tree.commitEdit()
        const title = getFavoriteTitle()
        if (title === "") {
            Kestrova.showWarning("Kestrova", qsTr("Нужно указать заголовок для избранного!"))
            return
        }
        // A second title alike is allowed, but only once the user has been told and presses again.
        const ignoreUuid = mode === FavoriteDlg.Edit ? favoriteUuid : ""
        if (!titleField.error && Kestrova.favoriteHelper.hasFavoriteWithTitle(title, ignoreUuid)) {
            titleField.error = true
            return
        }
        if (tree.getSelectedFolderUuid() === tree.notSelectedFolder) {
            Kestrova.showWarning(qsTr("Не выбрана папка для избранного!"))
            return
        }
        accept()
    }

    title: mode === FavoriteDlg.Edit ? qsTr("Редактировать избранное") : qsTr("Добавить в избранное")
    width: Math.floor(560 * dp)
    height: Math.floor(700 * dp)
    minimumWidth: Math.floor(460 * dp)
    minimumHeight: Math.floor(560 * dp)

    onVisibleChanged: {
        if (visible)
            titleField.forceActiveFocus()
    }

    FocusScope {
        id: content
        objectName: "content"

        readonly property real padding: Math.floor(30 * dialog.dp)

        anchors.fill: parent
        focus: true

        Keys.onEscapePressed: dialog.reject()

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: content.padding
            spacing: Math.floor(8 * dialog.dp)

            // Titles, notes, book and folder names are the user's and the library's own text: whatever looks like
            // markup in them is shown as written.
            Label {
                objectName: "sectionLabel"
                Layout.fillWidth: true
                text: dialog.sectionPath
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: Math.floor(16 * dialog.dp)
                font.bold: true
            }

            Label {
                Layout.topMargin: Math.floor(10 * dialog.dp)
                text: qsTr("Название")
                color: Constants.grayText
                font.pixelSize: Math.floor(14 * dialog.dp)
            }

            InputFieldError {
                id: titleField
                objectName: "titleField"
                Layout.fillWidth: true
                focus: true
                errorText: qsTr("Закладка с таким именем уже существует.\nСоветуем использовать уникальные имена")
                onTextChanged: error = false
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Math.floor(6 * dialog.dp)
                visible: dialog.suggestedTitle !== ""

                Label {
                    text: qsTr("Вставить название")
                    color: Constants.grayText
                    font.pixelSize: Math.floor(14 * dialog.dp)
                }

                // As wide as the proposal, and no wider than the room left: a long book name is cut at the end.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: suggestionButton.implicitHeight

                    TextButton {
                        id: suggestionButton
                        objectName: "suggestionButton"
                        width: Math.min(implicitWidth, parent.width)
                        text: dialog.suggestedTitle
                        colorStatic: Constants.lightGold
                        font.pixelSize: Math.floor(14 * dialog.dp)
                        onClicked: titleField.text = dialog.suggestedTitle

                        contentItem: Text {
                            objectName: "label"
                            text: suggestionButton.text
                            textFormat: Text.PlainText
                            font.family: suggestionButton.font.family
                            font.pixelSize: suggestionButton.font.pixelSize
                            font.underline: true
                            color: suggestionButton.currentColor
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }

            Label {
                Layout.topMargin: Math.floor(10 * dialog.dp)
                text: qsTr("Заметка")
                color: Constants.grayText
                font.pixelSize: Math.floor(14 * dialog.dp)
            }

            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.floor(110 * dialog.dp)

                TextArea {
                    id: noteField
                    objectName: "noteField"
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    font.pixelSize: Math.floor(15 * dialog.dp)
                    color: Constants.blackText
                    selectionColor: Constants.lightGold
                    selectedTextColor: Constants.blackText
                    padding: Math.floor(8 * dialog.dp)

                    background: Rectangle {
                        color: Constants.lightGray
                        radius: 2 * dialog.dp
                        border.width: Math.round(dialog.dp)
                        border.color: Constants.grayStroke
                    }
                }
            }

            Label {
                Layout.topMargin: Math.floor(10 * dialog.dp)
                text: qsTr("Папка")
                color: Constants.grayText
                font.pixelSize: Math.floor(14 * dialog.dp)
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: Math.floor(120 * dialog.dp)
                color: "transparent"
                border.width: Math.round(dialog.dp)
                border.color: Constants.darkGray
                radius: 2 * dialog.dp

                FavoritesCatalogTree {
                    id: tree
                    objectName: "favoritesCatalogTree"
                    anchors.fill: parent
                    anchors.margins: Math.round(dialog.dp)
                }
            }

            RowLayout {
                Layout.topMargin: Math.floor(12 * dialog.dp)
                Layout.alignment: Qt.AlignHCenter
                spacing: Math.floor(12 * dialog.dp)

                GrayBlankButton {
                    objectName: "rejectButton"
                    text: qsTr("Отмена")
                    onClicked: dialog.reject()
                }

                DarkGoldButton {
                    objectName: "saveButton"
                    text: qsTr("Сохранить")
                    onClicked: dialog.save()
                }
            }
        }
    }
}
