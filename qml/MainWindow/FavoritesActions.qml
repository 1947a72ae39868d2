import QtQuick
import Kestrova

// What the main window does for the favourites the pages ask about: the note pop-up, the menu of a page
// item, the export, the import and the edit dialog. The window keeps the dialogs' loaders, so that they stay
// where they always were; this says when each is loaded, opened and let go.
Item {
    id: actions

    // Loaded on first use and kept: the dialog holds the selection between its question and the file.
    required property Loader exportLoader
    required property Loader importFileLoader
    required property Loader importLoader
    // The edit dialog stays loaded for a while after use: editing often comes in runs.
    required property Loader editLoader
    // Where the note pop-up and the page item menu are shown.
    required property Item popupParent
    // The note pop-up and the page item menu are made on first use and kept; they are small and used in turns.
    property FavoriteNotePopup favoriteNotePopup: null
    property FavoritesPageItemMenu favoritesPageItemMenu: null
    // What the edit dialog showed of the stored favourite when it opened: "title", "note", "folder".
    property var editShown: null

    function exportDialog(): FavoritesExportDlg {
        exportLoader.active = true
        return exportLoader.item as FavoritesExportDlg
    }

    function exportAll() {
        const dialog = exportDialog()
        if (dialog)
            dialog.exportAll()
    }

    // type: KestrovaConstants.FavoriteFolder, Book or FavoriteItemId; a book in the current page's language.
    function exportElement(type, id) {
        const dialog = exportDialog()
        if (dialog)
            dialog.exportElement(type, id)
    }

    function pageItemMenu() {
        if (!favoritesPageItemMenu)
            // Qt 6.4's tool sees a loader's item as a plain QObject.
            favoritesPageItemMenu = favoritesPageItemMenuComponent.createObject(popupParent) // qmllint disable compiler
        return favoritesPageItemMenu
    }

    function editFavorite(favoriteUuid) {
        const info = Kestrova.favoriteHelper.getFavoriteInfo(favoriteUuid)
        if (!info) {
            console.error("ERROR 0x86448FAD")
            return
        }
        editLoader.active = true
        const dialog = editLoader.item as FavoriteDlg
        if (!dialog)
            return
        dialog.mode = FavoriteDlg.Edit
        // Qt 6.4's tool does not type an untyped argument or a script value.
        dialog.favoriteUuid = String(info.uuid) // qmllint disable compiler
        dialog.language = info.language
        dialog.bookId = info.bookId
        dialog.sectionCode = String(info.sectionCode)
        if (!dialog.init())
            return
        dialog.setFavoriteTitle(String(info.title))
        dialog.setFavoriteNote(String(info.note))
        if (!dialog.setFavoriteFolderUuid(String(info.folderUuid)))
            return
        editShown = { "title": dialog.getFavoriteTitle(), "note": dialog.getFavoriteNote(),
                      "folder": dialog.getFavoriteFolderUuid() }
        dialog.open()
    }

    // Saves what the reader changed in the edit dialog, and only that, over the favourite as stored now: while
    // the dialog was open a sync may have brought another device's edit of a field the reader left alone.
    function saveEdit(dialog) {
        const shown = editShown
        editShown = null
        const title = dialog.getFavoriteTitle()
        const note = dialog.getFavoriteNote()
        const folder = dialog.getFavoriteFolderUuid()
        // Qt 6.4's tool does not type a value held in a var property.
        const unchanged = shown && title === shown.title && note === shown.note // qmllint disable compiler
                          && folder === shown.folder // qmllint disable compiler
        if (unchanged)
            return
        const stored = shown ? Kestrova.favoriteHelper.getFavoriteInfo(dialog.favoriteUuid) : null
        // Deleted meanwhile: the service has said so.
        if (shown && !stored)
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        Kestrova.favoriteHelper.updateFavorite(dialog.favoriteUuid, // qmllint disable compiler
                                               !shown || title !== shown.title ? title : String(stored.title),
                                               !shown || note !== shown.note ? note : String(stored.note),
                                               !shown || folder !== shown.folder ? folder : String(stored.folderUuid))
    }

    function exportCurrentPage() {
        const status = Kestrova.curTabStatus
        // Only the favourites pages say what they show.
        // Qt 6.4's tool knows no instanceof.
        const favorites = status && status.pageStatus instanceof FavoritesPageStatus ? status.pageStatus : null // qmllint disable compiler
        const info = favorites ? favorites.getPageInfo() : null
        if (info && info.allFavorites)
            exportAll()
        else if (info && info.favoriteFolderUuid)
            exportElement(KestrovaConstants.FavoriteFolder, info.favoriteFolderUuid)
        else if (info && info.bookId)
            exportElement(KestrovaConstants.Book, info.bookId)
        else
            console.log("onFavoriteExportClicked: unknown page status")
    }

    Component {
        id: favoriteNotePopupComponent
        FavoriteNotePopup {}
    }

    Component {
        id: favoritesPageItemMenuComponent
        FavoritesPageItemMenu {
            onExportClicked: function(elementType, elementId) { actions.exportElement(elementType, elementId) }
        }
    }

    Connections {
        target: actions.importFileLoader.item
        function onAccepted() {
            actions.importLoader.active = true
            const dialog = actions.importLoader.item as FavoritesImportDlg
            const file = actions.importFileLoader.item as FavoritesImportSelectFileDlg
            if (dialog && dialog.init(file.fileUrl))
                dialog.open()
        }
    }

    Timer {
        id: editUnloadTimer
        interval: 300000
        onTriggered: {
            console.log("Delete FavoriteDlg(2)")
            actions.editLoader.active = false
        }
    }

    Connections {
        target: actions.editLoader.item
        function onVisibleChanged() {
            if ((actions.editLoader.item as FavoriteDlg).visible)
                editUnloadTimer.stop()
            else
                editUnloadTimer.restart()
        }
        function onAccepted() {
            actions.saveEdit(actions.editLoader.item as FavoriteDlg)
        }
    }

    Connections {
        target: Kestrova
        function onFavoriteMessageButtonClicked(favoriteUuid) {
            if (!actions.favoriteNotePopup)
                // Qt 6.4's tool sees a loader's item as a plain QObject.
                actions.favoriteNotePopup = favoriteNotePopupComponent.createObject(actions.popupParent) // qmllint disable compiler
            actions.favoriteNotePopup.show(favoriteUuid)
        }
        function onFavoriteFolderMenuClicked(favoriteFolderUuid) {
            actions.pageItemMenu().openFavoriteFolderMenu(favoriteFolderUuid)
        }
        function onFavoriteBookMenuClicked(bookId) {
            actions.pageItemMenu().openFavoriteBookMenu(bookId)
        }
        function onFavoriteItemMenuClicked(favoriteUuid) {
            actions.pageItemMenu().openFavoriteItemMenu(favoriteUuid)
        }
        function onFavoriteExportClicked() {
            actions.exportCurrentPage()
        }
        function onFavoriteImportClicked() {
            actions.importFileLoader.active = true
            const dialog = actions.importFileLoader.item as FavoritesImportSelectFileDlg
            if (dialog)
                dialog.open()
        }
        function onFavoriteEditClicked(favoriteUuid) {
            actions.editFavorite(favoriteUuid)
        }
    }
}
