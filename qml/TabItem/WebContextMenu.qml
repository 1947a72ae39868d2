import QtQuick
import Kestrova

// What the page's context menu offers and does, shown as a menu by the page view. The request tells whether the
// click met a link, an editable element or selected text; the plain page is none of the three. An entry acts
// only while the page it was opened on is still shown as it was: the user may choose long after opening, and
// the tab may have moved on meanwhile.
Item {
    id: webContextMenu

    required property ContentView contentView
    // The program's web view, which shows the menu; null beside a view of another kind. The content view goes
    // first when a closed tab is torn down.
    readonly property KestrovaWebView webView: contentView ? contentView.webView as KestrovaWebView : null
    readonly property TabStatus tabStatus: contentView ? contentView.tabStatus : null
    // Increases on every opening and on every change of the page that makes an open menu stale.
    property int revision: 0
    // What the menu opened last was opened on.
    property var context: null
    // Longer selections are no favourite: the mark and its quoted text would swamp the page.
    readonly property int longestFavoriteText: 50000
    readonly property alias favoriteDlgLoader: favoriteDlgLoader
    readonly property FavoriteDlg favoriteDlg: favoriteDlgLoader.item as FavoriteDlg

    function open(request) {
        if (!webView || !tabStatus || !request)
            return
        const pageStatus = tabStatus.pageStatus
        const menuContext = {
            "revision": ++revision,
            "pageStatus": pageStatus,
            "bookId": tabStatus.bookId,
            "language": tabStatus.pageLanguage,
            "url": String(webView.url),
            // Qt 6.4's tool does not type an untyped argument or a script value.
            "link": request.linkUrl ? String(request.linkUrl) : "", // qmllint disable compiler
            "editable": request.isContentEditable === true,
            "selectedText": request.selectedText ? String(request.selectedText) : "",
            "bookPage": pageStatus !== null && pageStatus.type === UrlCreator.OpenBook,
            "favoritesPage": pageStatus !== null && (pageStatus.type === UrlCreator.Favorites
                                                     || pageStatus.type === UrlCreator.FavoritesSearch),
            "position": null
        }
        context = menuContext
        if (menuContext.bookPage && menuContext.selectedText !== "") {
            // The source of a copy needs the place of the selection in the section's text.
            webView.runJavaScript("getSelectionTextPosition()", function(position) {
                if (!isCurrent(menuContext))
                    return
                if (position && typeof position === "object")
                    menuContext.position = position
                show(menuContext)
            })
            return
        }
        show(menuContext)
    }

    function isCurrent(menuContext) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return menuContext === context && menuContext.revision === revision && webView !== null && tabStatus !== null // qmllint disable compiler
                && tabStatus.pageStatus === menuContext.pageStatus && tabStatus.bookId === menuContext.bookId
                && tabStatus.pageLanguage === menuContext.language && String(webView.url) === menuContext.url
                && webView.visible && !webView.loading
    }

    function translatorAvailable(): bool {
        const settings = Kestrova.settings
        return settings ? settings.getString("Translator/ServiceUrl").trim() !== "" : false
    }

    function rowsOf(menuContext): var {
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const view = webView // qmllint disable compiler
        const selected = menuContext.selectedText !== ""
        const link = menuContext.link !== ""
        const editable = menuContext.editable
        const plain = !link && !editable && !selected
        const start = menuContext.position && menuContext.position.startPosition
                ? menuContext.position.startPosition : null
        const sectionCode = start && start.sectionCode ? String(start.sectionCode) : ""
        const favoriteText = selectionText(menuContext)
        const favoriteCanBeAdded = menuContext.bookPage && selected && start !== null
                && favoriteText.length < longestFavoriteText
        const edit = function(action) {
            return function() { view.triggerEditAction(action) }
        }
        return [
            { "text": qsTr("Открыть в новой вкладке"), "available": link,
              "action": function() { contentView.openNewView(menuContext.link) } },
            { "text": qsTr("Назад"), "available": plain, "enabled": view.canGoBack,
              "action": function() { view.goBack() } },
            { "text": qsTr("Вперёд"), "available": plain, "enabled": view.canGoForward,
              "action": function() { view.goForward() } },
            { "text": qsTr("Отменить"), "available": editable, "action": edit("undo") },
            { "text": qsTr("Повторить"), "available": editable, "action": edit("redo") },
            { "separator": true, "available": editable },
            { "text": qsTr("Вырезать"), "available": editable, "action": edit("cut") },
            { "text": qsTr("Копировать"), "available": editable || selected, "enabled": selected,
              "action": edit("copy") },
            { "text": qsTr("Копировать с источником"), "available": menuContext.bookPage && selected,
              "enabled": sectionCode !== "",
              "action": function() { copyWithSource(menuContext, sectionCode) } },
            { "text": qsTr("Вставить"), "available": editable, "action": edit("paste") },
            { "text": qsTr("Выделить всё"), "available": editable, "action": edit("selectAll") },
            { "separator": true, "available": favoriteCanBeAdded },
            { "text": qsTr("Добавить в избранное"), "available": favoriteCanBeAdded,
              "action": function() { addFavorite(menuContext, sectionCode, favoriteText) } },
            { "text": qsTr("Экспорт всего избранного"), "available": menuContext.favoritesPage && !selected,
              "action": function() { contentView.exportAllFavoritesClicked() } },
            { "text": qsTr("Перевести в Google"),
              "available": menuContext.bookPage && selected && translatorAvailable(),
              "action": function() { Kestrova.translateUsingGoogleTranslator(menuContext.selectedText) } },
            { "text": qsTr("Убрать выделение"), "available": selected,
              "action": function() {
                  view.runJavaScript("{ const s=window.getSelection(); if(s) s.removeAllRanges(); }")
              } }
        ]
    }

    function show(menuContext) {
        const entries = []
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const actions = [] // qmllint disable compiler
        for (const row of rowsOf(menuContext)) {
            if (!row.available)
                continue
            if (row.separator === true) {
                if (entries.length > 0 && entries[entries.length - 1].separator !== true)
                    entries.push({ "separator": true })
                continue
            }
            entries.push({ "text": row.text, "enabled": row.enabled !== false, "index": actions.length })
            actions.push(row.action)
        }
        while (entries.length > 0 && entries[entries.length - 1].separator === true)
            entries.pop()
        webView.showContextMenu(entries, function(index) {
            if (isCurrent(menuContext) && index >= 0 && index < actions.length)
                actions[index]()
        })
    }

    // The page script's own reading of the selection where it has one: the request's may differ in white space.
    function selectionText(menuContext) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        const position = menuContext.position // qmllint disable compiler
        return position && typeof position.selectedText === "string" && position.selectedText !== ""
                ? position.selectedText : menuContext.selectedText
    }

    function copyWithSource(menuContext, sectionCode) {
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const text = selectionText(menuContext) // qmllint disable compiler
        webView.runJavaScript("getSelectionTextNote()", function(result) {
            if (!isCurrent(menuContext))
                return
            const note = result && result.note !== undefined && result.note !== null ? String(result.note) : ""
            menuContext.pageStatus.copyWithSource(sectionCode, text, note)
        })
    }

    // The selection is taken when the dialog opens; the page may change while the user fills it in.
    function addFavorite(menuContext, sectionCode, text) {
        favoriteDlgLoader.active = true
        const dialog = favoriteDlg
        if (!dialog)
            return
        dialog.mode = FavoriteDlg.Add
        dialog.favoriteUuid = ""
        // Qt 6.4's tool does not type an untyped argument or a script value.
        dialog.language = menuContext.language // qmllint disable compiler
        dialog.bookId = menuContext.bookId
        dialog.sectionCode = sectionCode
        if (!dialog.init())
            return
        favoriteDlgLoader.pending = {
            "bookId": menuContext.bookId,
            "language": menuContext.language,
            "start": menuContext.position.startPosition,
            "end": menuContext.position.endPositon,
            "text": text
        }
        dialog.open()
    }

    // Kept for a while after use: favourites are often added in runs.
    Loader {
        id: favoriteDlgLoader
        objectName: "favoriteDlgLoader"
        active: false
        source: "../dialog/FavoriteDlg.qml"
        // The selection the open dialog adds.
        property var pending: null
    }

    Timer {
        id: favoriteDlgUnloadTimer
        interval: 300000
        onTriggered: {
            console.log("Delete FavoriteDlg")
            favoriteDlgLoader.active = false
        }
    }

    Connections {
        target: webContextMenu.favoriteDlg
        function onVisibleChanged() {
            if (webContextMenu.favoriteDlg.visible)
                favoriteDlgUnloadTimer.stop()
            else
                favoriteDlgUnloadTimer.restart()
        }
        function onAccepted() {
            const dialog = webContextMenu.favoriteDlg
            const selection = favoriteDlgLoader.pending
            favoriteDlgLoader.pending = null
            if (!selection)
                return
            // Qt 6.4's tool does not type an untyped argument or a script value.
            Kestrova.favoriteHelper.addFavorite(selection.bookId, selection.language, selection.start, selection.end, // qmllint disable compiler
                                                dialog.getFavoriteTitle(), dialog.getFavoriteNote(), selection.text,
                                                dialog.getFavoriteFolderUuid())
        }
        function onRejected() {
            favoriteDlgLoader.pending = null
        }
    }

    Connections {
        target: webContextMenu.webView
        function onUrlChanged() {
            ++webContextMenu.revision
        }
        function onLoadingChanged() {
            ++webContextMenu.revision
        }
        function onVisibleChanged() {
            ++webContextMenu.revision
        }
    }

    Connections {
        target: webContextMenu.tabStatus
        function onPageStatusChanged() {
            ++webContextMenu.revision
        }
    }
}
