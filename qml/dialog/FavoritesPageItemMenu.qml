import QtQuick
import Kestrova

// The menu of a folder, book or favourite on the favourites page, shown by the current tab's page view. The user
// may answer it, or a question it asks, after the tab has moved on: an answer counts only while the tab and its
// page state are still the ones the menu was opened on.
Item {
    id: menu

    // The menu shown now, null when none.
    property KsMenu shownMenu: null
    readonly property bool menuVisible: shownMenu !== null && shownMenu.visible === true
    readonly property alias renameDialog: renameDialog
    readonly property alias deleteQuestion: deleteQuestion

    // type: KestrovaConstants.FavoriteFolder, Book or FavoriteItemId; id: a uuid, or a book id.
    signal exportClicked(int elementType, var elementId)

    // Entry indexes, the same whatever the element: the callback tells them apart by index, not by position.
    readonly property int copyEntry: 0
    readonly property int editEntry: 1
    readonly property int renameEntry: 2
    readonly property int deleteEntry: 3
    readonly property int exportEntry: 4

    function openFavoriteFolderMenu(folderUuid) {
        open(KestrovaConstants.FavoriteFolder, String(folderUuid), [renameEntry, deleteEntry, exportEntry])
    }

    function openFavoriteBookMenu(bookId) {
        open(KestrovaConstants.Book, Number(bookId), [deleteEntry, exportEntry])
    }

    function openFavoriteItemMenu(favoriteUuid) {
        open(KestrovaConstants.FavoriteItemId, String(favoriteUuid), [copyEntry, editEntry, deleteEntry, exportEntry])
    }

    function entryText(index): var {
        switch (index) {
        case copyEntry: return qsTr("Скопировать в буфер обмена")
        case editEntry: return qsTr("Редактировать")
        case renameEntry: return qsTr("Переименовать")
        case deleteEntry: return qsTr("Удалить")
        case exportEntry: return qsTr("Экспорт")
        }
        return ""
    }

    function currentContext(): var {
        const tabControl = Kestrova.tabControl as TabControl
        const tab = tabControl ? tabControl.currentTab : null
        const tabStatus = tab ? tab.tabStatus : null
        // The menu is the page view's own; a view that cannot show one shows none.
        const webView = tab ? tab.webView as KestrovaWebView : null
        if (!tab || !tabStatus || !webView)
            return null
        return { "tab": tab, "webView": webView, "pageStatus": tabStatus.pageStatus,
                 "language": tabStatus.pageLanguage }
    }

    function isCurrent(context) {
        const now = currentContext()
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return now !== null && now.tab === context.tab && now.pageStatus === context.pageStatus // qmllint disable compiler
    }

    function open(type, id, indexes) {
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const context = currentContext() // qmllint disable compiler
        if (!context)
            return
        context.type = type
        context.id = id
        const entries = indexes.map(function(index) { return { "text": entryText(index), "index": index } })
        const webView = context.webView
        webView.showContextMenu(entries, function(index) {
            if (isCurrent(context))
                act(context, index)
        })
        shownMenu = webView.contextMenu as KsMenu
    }

    function act(context, index) {
        const helper = Kestrova.favoriteHelper
        switch (index) {
        case copyEntry:
            // Qt 6.4's tool does not type an untyped argument or a script value.
            context.pageStatus.copyFavorite(context.id) // qmllint disable compiler
            break
        case editEntry:
            Kestrova.favoriteEditClicked(context.id)
            break
        case renameEntry:
            renameDialog.context = context
            renameDialog.text = helper.getFolderName(context.id)
            renameDialog.shownName = renameDialog.text
            renameDialog.open()
            break
        case deleteEntry:
            deleteQuestion.context = context
            deleteQuestion.text = context.type === KestrovaConstants.FavoriteFolder
                    ? qsTr("Удалить папку и всё содержимое?")
                    : context.type === KestrovaConstants.Book ? qsTr("Удалить избранное этой книги?")
                                                              : qsTr("Удалить избранное?")
            deleteQuestion.open()
            break
        case exportEntry:
            exportClicked(context.type, context.id)
            break
        }
    }

    function deleteElement(context) {
        const helper = Kestrova.favoriteHelper
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (context.type === KestrovaConstants.FavoriteFolder) // qmllint disable compiler
            helper.removeFolder(context.id)
        else if (context.type === KestrovaConstants.Book)
            helper.deleteBookFavorites(context.id, context.language)
        else
            helper.deleteFavorite(context.id)
    }

    InputTextDialog {
        id: renameDialog
        objectName: "renameFolderDialog"

        property var context: null
        // The name the dialog opened with: left as it was, it is no rename, whatever a sync stored meanwhile.
        property string shownName

        title: qsTr("Переименовать")
        message: qsTr("Введите новое название:")
        btnAcceptText: qsTr("Переименовать")
        onAccepted: {
            if (context && menu.isCurrent(context) && text !== shownName)
                // Qt 6.4's tool does not type a value held in a var property.
                Kestrova.favoriteHelper.renameFolder(context.id, text) // qmllint disable compiler
            context = null
        }
        onRejected: context = null
    }

    QuestionDlg {
        id: deleteQuestion
        objectName: "deleteElementQuestion"

        property var context: null

        btnAcceptText: qsTr("Да")
        btnRejectText: qsTr("Нет")
        onAccepted: {
            if (context && menu.isCurrent(context))
                menu.deleteElement(context)
            context = null
        }
        onRejected: context = null
    }
}
