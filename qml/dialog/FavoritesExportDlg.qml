import QtCore
import QtQuick
import Kestrova

// Asks before favourites are written to an exchange file, and where to. The exporter reads the chosen part
// first, so the question can tell how much it is and nothing is asked when the reading failed (the exporter
// has shown why); the file is written only once a file has been chosen.
QuestionDlg {
    id: dialog

    // The tab whose page the export was asked from: the names of folders and books come from its page state,
    // the language of a book from its page address.
    property TabStatus tabStatus: Kestrova.curTabStatus
    readonly property alias exporter: exporter
    readonly property alias fileDialog: fileDialog

    title: qsTr("Экспорт избранного")
    btnRejectText: qsTr("Отмена")
    btnAcceptText: qsTr("Да")
    acceptHandler: function() { dialog.chooseFile() }

    function exportAll() {
        if (!exporter.exportAllFavorites())
            return
        ask(qsTr("Вы хотите экспортировать всё избранное?"), true)
    }

    function exportElement(type, id) {
        // Only a favourites page knows the names of its folders and books.
        var favorites = tabStatus ? tabStatus.pageStatus as FavoritesPageStatus : null
        if (type === KestrovaConstants.FavoriteFolder) {
            if (!exporter.exportFavoriteFolder(id))
                return
            var folderName = favorites ? favorites.getFavoriteFolderName(id) : ""
            ask(qsTr("Вы хотите экпортировать папку \"%1\"?").arg(folderName), true)
        } else if (type === KestrovaConstants.Book) {
            var language = tabStatus ? tabStatus.pageLanguage : KestrovaConstants.InvalidLanguage
            if (!exporter.exportFavoritesFromBook(id, language))
                return
            var bookName = favorites ? favorites.getBookName(id, language) : ""
            ask(qsTr("Вы хотите экпортировать всё избранное из книги \"%1\"?").arg(bookName), true)
        } else if (type === KestrovaConstants.FavoriteItemId) {
            if (!exporter.exportFavorite(id))
                return
            ask(qsTr("Вы хотите экспортировать избранное?"), false)
        } else {
            console.warn("FavoritesExportDlg.exportElement: unknown element type", type)
        }
    }

    function ask(question: string, withCount: bool) {
        text = question
        // Qt 6.4's tool does not type an untyped argument or a script value.
        message = withCount ? qsTr("Всего элементов: %1.").arg(exporter.totalExportedElements) : "" // qmllint disable compiler
        open()
    }

    function chooseFile() {
        // Proposed afresh each time: an accepted dialog keeps the file chosen before.
        const documents = StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
        fileDialog.currentFolder = documents
        fileDialog.selectedFile = documents + "/kestrova-favourites.kbm"
        fileDialog.open()
    }

    function findLabel(item: Item, name: string): Item {
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findLabel(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // Folder and book names are the user's and the library's own: a name that looks like markup is still
    // shown as written.
    Component.onCompleted: {
        // Qt 6.4's tool does not follow a for-of loop.
        for (var name of ["headline", "body"]) { // qmllint disable compiler
            var label = findLabel(contentItem, name)
            if (label)
                label.textFormat = Text.PlainText
        }
    }

    FavoritesExporter {
        id: exporter
    }

    KsFileDialog {
        id: fileDialog
        objectName: "fileDialog"
        title: qsTr("Выберите файл для сохранения")
        fileMode: KsFileDialog.SaveFile
        nameFilters: [qsTr("Kestrova избранное (*.kbm)")]
        defaultSuffix: "kbm"
        onAccepted: {
            dialog.accept()
            exporter.doExport(selectedFile)
        }
    }
}
