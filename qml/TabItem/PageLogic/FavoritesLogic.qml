import QtQuick
import Kestrova

// The favourites page: its cards are appended 20 at a time as the reader nears the end of the page, and the
// changes of favourites made elsewhere are patched into the cards shown, or the page is read again. A reload
// waits while the page is hidden or the favourites are being synchronised.
PageLogic {
    id: favoritesLogic

    // The page state made for this logic; the search page's logic makes its own kind.
    property Component statusComponent: Component {
        FavoritesPageStatus {}
    }
    // The page state by its own type: whichever kind the component makes is a favourites page state.
    readonly property FavoritesPageStatus favoritesStatus: status as FavoritesPageStatus
    property bool nothingFoundLogged: false
    // None before a sign-in.
    readonly property FavoritesSyncManager syncManager: Kestrova.favoritesSyncMngr
    readonly property bool syncActive: syncManager ? syncManager.active : false

    // Every text bound for a page script goes in as a script string: a card holds the user's titles and
    // notes, and a backtick, "${" or a line separator there must stay text and never end the string.
    function scriptString(text) {
        // Qt 6.4's tool knows no regular-expression literal.
        return JSON.stringify(String(text)).replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029") // qmllint disable compiler
    }

    function appendFavorite(): bool {
        var script = ""
        var count = 0
        while (count < 20) {
            var html = favoritesStatus.getNextFavoriteItem()
            if (html === "")
                break
            script += "appendFavorite(" + scriptString(html) + ");\n"
            ++count
        }
        if (script !== "") {
            runScript(script)
            console.log("appendFavorite: append %1 items".arg(count))
            return count === 20
        }
        if (!nothingFoundLogged) {
            nothingFoundLogged = true
            console.log("FavoritesLogic.qml: appendFavorite: Nothing found")
        }
        return false
    }

    function reloadPage(reason) {
        console.log(reason)
        favoritesStatus.delayedPageReload = false
        reloadView()
    }

    // Qt 6.4's tool sees a loader's item as a plain QObject.
    Component.onCompleted: status = statusComponent.createObject(favoritesLogic) // qmllint disable compiler

    onPageLoaded: {
        nothingFoundLogged = false
        runScriptAtOnce("showPage()")
        if (appendFavorite())
            refill.arm()
    }

    onScrollPositionChanged: {
        if (!pageWasLoaded || activeScriptCount > 0 || refill.needed)
            return
        if (refill.fill())
            refill.arm()
    }

    onVisibleChanged: {
        if (visible && favoritesStatus && favoritesStatus.delayedPageReload && !syncActive)
            reloadPage("Отложенная перезагрузка страницы")
    }

    onSyncActiveChanged: {
        if (!syncActive && visible && favoritesStatus && favoritesStatus.delayedPageReload)
            reloadPage("Перезагрузка страницы после окончания синхронизации избранного")
    }

    Connections {
        target: favoritesLogic.favoritesStatus

        function onNeedReloadPage() {
            if (favoritesLogic.visible && !favoritesLogic.syncActive) {
                favoritesLogic.reloadView()
            } else if (favoritesLogic.syncActive) {
                favoritesLogic.favoritesStatus.delayedPageReload = true
                console.log("Страница будет перезагружена позже: идёт синхронизация избранного")
            } else {
                favoritesLogic.favoritesStatus.delayedPageReload = true
                console.log("Страница будет перезагружена позже: страница не показывается")
            }
        }

        function onNeedUpdateElements(elements) {
            let script = ""
            // Qt 6.4's tool does not type an untyped argument or a script value.
            for (var i = 0; i < elements.length; ++i) { // qmllint disable compiler
                script += "replaceElement(" + favoritesLogic.scriptString(elements[i].elementId) + ", "
                        + favoritesLogic.scriptString(elements[i].html) + ");\n"
            }
            if (script !== "")
                favoritesLogic.runScript(script)
        }

        // The ids come as script strings already.
        function onNeedRemoveElements(ids) {
            favoritesLogic.runScript("removeElements([" + ids + "])")
            refill.arm()
        }
    }

    // Twenty cards more whenever the end of the page is within half the tab's height; a batch short of twenty was
    // the last.
    PageRefill {
        id: refill
        objectName: "refillTimer"
        pageLogic: favoritesLogic
        reserve: favoritesLogic.tabItem ? favoritesLogic.tabItem.height / 2 : 0
        onEndNeared: {
            if (favoritesLogic.appendFavorite())
                added()
        }
        onNeededChanged: console.log("FavoritesLogic: addContentIsNeed timer " + (needed ? "started" : "stopped"))
    }
}
