// The context menu's components below reach the view and its state: they are bound to this file.
pragma ComponentBehavior: Bound

import QtQuick
import QtWebChannel
import QtWebEngine
import Kestrova

// The page view of a tab: the engine's view drawn in the scene, its pages served by the tab's content scheme
// and its navigations decided by the program's policy. Assigning the address it already shows does nothing.
PageView {
    id: root

    // The state the tab reads, as the engine's view reports it.
    loading: d.loading
    failed: d.failed
    failedUrl: d.failedUrl
    scrollPosition: view.scrollPosition
    contentsSize: view.contentsSize
    canGoBack: view.canGoBack
    canGoForward: view.canGoForward

    property alias tabStatus: host.tabStatus
    // Entries {sourceCode | sourceUrl, injectionPoint: "start" | "end"}; they apply to documents loaded later.
    property var userScripts: []
    property alias interceptBookLinks: host.interceptBookLinks
    // Bound to no tab: the one origin (scheme, host, port) its pages may reach, e.g. the AI chat's; empty: none.
    property alias allowedOrigin: host.allowedOrigin
    property bool sceneVisibilityBlocked: false
    readonly property bool qaContextTraceEnabled: false
    // The context menu this view shows now, null when none.
    readonly property alias contextMenu: d.menu

    signal nativeBookUrlRequested(url url)
    signal nativeSortUrlRequested(url url)
    signal newWindowRequested(url url)
    signal bookAccessDenied()
    signal contextMenuRequested(var request)
    signal javaScriptConsoleMessage(string message)
    signal navigationStateChanged()
    // The page opened under a reader frame shows its section, or could not.
    signal readerFrameReady(int generation)
    signal readerFrameFailed(int generation, string message)

    // The document is shown as if it came from baseUrl, which becomes the view's address.
    function loadHtml(html, baseUrl) {
        const base = baseUrl === undefined || baseUrl === null ? "" : baseUrl
        d.restore = null
        const before = String(root.url)
        d.adoptingUrl = true
        root.url = base
        d.adoptingUrl = false
        if (String(root.url) === before)
            root.urlChanged()
        d.expectLoad()
        view.loadHtml(html, base)
    }

    // The calls the tab makes (PageView's), passed to the engine's view.
    onJavaScriptRequested: function(script, callback) {
        if (typeof callback === "function")
            view.runJavaScript(script, function(result) { callback(result) })
        else
            view.runJavaScript(script)
    }
    onReloadRequested: {
        // The page is about to be loaded again in any case.
        if (d.restore !== null)
            return
        // After a page process's end the load it cut short is tried again as it was started (a move in the history
        // stays one, a redirect replaces its page again).
        if (d.failed && d.retry !== null && d.named(d.retry) === String(root.url)) {
            d.redo(d.retry)
            return
        }
        d.load = null
        // The engine would reload what it shows after a failure, not the address asked for.
        if (d.failed && String(root.url) !== "")
            view.url = root.url
        else
            view.reload()
    }
    onGoBackRequested: d.moveInHistory(-1)
    onGoForwardRequested: d.moveInHistory(1)
    onStopRequested: {
        view.stop()
        d.load = null
        // The page whose process ended is not shown again: the view shows nothing.
        if (d.restore !== null) {
            d.retry = d.restore
            d.restore = null
            d.failProcessEnded()
            return
        }
        // Stopped before the engine began it, the engine drops the load and falls back to the page it shows, but
        // names the dropped address for a while: the view names that page at once, and the dropped address asked
        // for again is loaded.
        if (d.loading && !view.loading && String(d.shownUrl) !== "" && String(d.shownUrl) !== String(root.url)) {
            d.droppedUrl = view.url
            d.adoptingUrl = true
            root.url = d.shownUrl
            d.adoptingUrl = false
        }
        // A load asked for and stopped before the engine began it is never reported.
        d.loading = view.loading
    }

    // Entries {separator} or {text, enabled = true, index = 0}; callback(index) is called once the chosen
    // entry's menu has closed. A menu of any view closes the one open before it; an empty list shows nothing.
    function showContextMenu(entries, callback) {
        const previous = host.contextMenu()
        if (previous) {
            // Qt 6.4's tool sees the open menu, made from a component of this file, as a plain QObject.
            previous.replaced = true // qmllint disable compiler
            previous.close()
        }
        host.setContextMenu(null)
        if (!entries || entries.length === 0)
            return
        const menu = menuComponent.createObject(root, { "callback": callback, "openedAt": String(root.url) })
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            if (entry.separator === true) {
                menu.addItem(separatorComponent.createObject(menu.contentItem))
                continue
            }
            const item = itemComponent.createObject(menu.contentItem, {
                "text": entry.text === undefined ? "" : String(entry.text),
                "enabled": entry.enabled === undefined ? true : Boolean(entry.enabled),
                "entryIndex": entry.index === undefined ? 0 : Number(entry.index)
            })
            item.triggered.connect(function() {
                menu.chosen = true
                menu.chosenIndex = item.entryIndex
            })
            menu.addItem(item)
        }
        host.setContextMenu(menu)
        d.menu = menu
        menu.open()
    }

    function triggerEditAction(action) {
        if (String(view.url) === "")
            return
        const actions = {
            "cut": WebEngineView.Cut,
            "copy": WebEngineView.Copy,
            "paste": WebEngineView.Paste,
            "selectAll": WebEngineView.SelectAll,
            "undo": WebEngineView.Undo,
            "redo": WebEngineView.Redo
        }
        if (!actions.hasOwnProperty(action)) {
            console.warn("KestrovaWebView: unknown edit action " + action)
            return
        }
        // Qt 6.4's tool has no description of the web engine's actions.
        view.triggerWebAction(actions[action]) // qmllint disable compiler
    }

    // --- reader frames --------------------------------------------------------------------------------------
    // While an open book is switched to another language, a picture of the page lies over the view and takes
    // the input meant for the page (the reader frame below). Every call carries the switch's generation.

    // callback(captured): the picture of the page is over the view; target is the address about to be opened.
    function captureReaderFrame(generation, target, callback) {
        readerFrame.capture(generation, target, callback)
    }

    // callback(presented): true once the window has presented a frame drawn after this call, false when the
    // window cannot present one.
    function waitForSceneFrame(generation, callback) {
        readerFrame.waitForSceneFrame(generation, callback)
    }

    // Asks the page whether it shows the section (an empty code: whatever it shows) once its fonts are in and
    // two of its frames have gone by; answers with readerFrameReady or readerFrameFailed.
    function waitForReaderFrame(generation, sectionCode) {
        readerFrame.waitForPage(generation, sectionCode)
    }

    // Takes the picture away, at once or, with afterSceneFrame, once the window has presented the page under it
    // (at once when the window cannot present).
    function releaseReaderFrame(generation, afterSceneFrame) {
        readerFrame.release(generation, afterSceneFrame)
    }

    QtObject {
        id: d
        property bool completed: false
        property bool loading: false
        property bool failed: false
        // The address whose load failed, while failed: the engine goes back to the page before it (empty: the
        // address the view names).
        property url failedUrl
        property bool adoptingUrl: false
        property QtObject menu: null
        // The address of the last outside page this view refused: the engine still reports the start and the
        // end of its load, which are no load of the page shown.
        property string refusedUrl: ""
        // A load, as the view can start it again: {address, how: "address" | "history" | "redirect", index, from, via,
        // shownAgain}, index being the entry of the history a move in it goes to ("history"), from the entry the engine
        // showed when the tab's moves began, via the page shown whose refresh sent the view on to the address, in its
        // place in the history ("redirect"), shownAgain that it shows the page shown before (which is no new page for
        // the tab). The load under way (null when none: a record lives from the load's asking or start to its end,
        // failure or stop, and is dropped at once for a move the engine makes no load for), the one to start once the
        // page process has ended, and the one whose failure the process's end was, which Retry starts again.
        property var load: null
        property var restore: null
        property var retry: null
        // The address of the document the engine shows, and the one its view names after a load to it was stopped
        // until the engine falls back; empty when none.
        property url shownUrl
        property url droppedUrl
        // An address the engine hands to another program (a mail address, a file server) is reported as a
        // load before the view is asked about it; a tab's view refuses it, so neither report is a load either.
        function handedOutOfTab(url): bool {
            const address = String(url)
            const colon = address.indexOf(":")
            if (host.tabStatus === null || colon <= 0)
                return false
            switch (address.slice(0, colon)) {
            case "kestrova": case "about": case "data": case "blob": case "http": case "https": case "file":
                return false
            default:
                return true
            }
        }

        // The view is asked for another document. The engine reports the start of its load only once it has
        // begun it, which a busy page process may hold up for long: until then the view shows the address asked
        // for over the document before it, and a page logic that took that for the loaded page would run its
        // scripts in the wrong document.
        function expectLoad() {
            loading = true
        }

        // The load the engine asks the view about (type: how it began, -1 when not told) or reports the start of: the
        // one asked for by the program, or one the page or the history started, named only there (the view's address
        // stays on the page shown until the new one commits).
        function begun(url, type): var {
            const address = String(url)
            // The page a redirect came from, loaded again to send the view on once more, is part of the redirect's
            // load.
            // Qt 6.4's tool does not type a script value.
            if (load !== null && (load.address === address || load.via === address)) // qmllint disable compiler
                return load
            // The page shown sends the view on by its refresh (the redirect of a load under way is part of that load).
            // Qt 6.4's tool does not type a script value.
            if (type === WebEngineNavigationRequest.RedirectNavigation // qmllint disable compiler
                    && (load === null || load.address === String(view.url))) // qmllint disable compiler
                return { "address": address, "how": "redirect", "index": -1, "via": String(view.url) }
            // A move in the history the page made (the tab's own ones are known from their start).
            const index = type === WebEngineNavigationRequest.BackForwardNavigation
                        ? host.historyIndexOf(view, url) : -1
            return { "address": address, "how": index >= 0 ? "history" : "address", "index": index }
        }

        // The tab's back and forward: the engine names the page only once it has started the move. The engine counts
        // the entry a move goes to as its current one from the move's start; a move back to the entry it shows (the
        // reader's moves undone before they got anywhere) makes it drop the move under way and load nothing, and
        // tell nothing either.
        function moveInHistory(offset) {
            restore = null
            const entry = host.historyEntry(view, offset)
            // Qt 6.4's tool does not type a script value.
            const moving = load !== null && load.how === "history" // qmllint disable compiler
                    && load.from !== undefined // qmllint disable compiler
            // Qt 6.4's tool does not type a script value.
            const shown = moving ? load.from : host.historyEntry(view, 0).index // qmllint disable compiler
            view.goBackOrForward(offset)
            // Qt 6.4's tool does not type a script value.
            if (entry.address === undefined) // qmllint disable compiler
                return
            // Qt 6.4's tool does not type a script value.
            load = entry.index === shown ? null // qmllint disable compiler
                    : { "address": entry.address, "how": "history", "index": entry.index, "from": shown }
        }

        // Starts the load again as it was started, always with a load the engine carries out. A move in the history
        // goes to its entry, as long as the history still holds it there; but a move to the entry the engine shows
        // would start nothing. The document the engine is at (the page shown, or the entry a move went to) is loaded
        // again by a reload, which keeps its entry of the history; the engine's view loads any other address it is
        // given, the one it names too (a reload would bring the page before a load the process's end cut short).
        function redo(again) {
            load = again
            // Qt 6.4's tool does not type a script value.
            const address = again.address // qmllint disable compiler
            const shownAgain = again.shownAgain === true // qmllint disable compiler
            const history = again.how === "history" // qmllint disable compiler
            if (shownAgain)
                host.showingAgain(address)
            // Qt 6.4's tool does not type a script value.
            if (history && again.index !== again.from // qmllint disable compiler
                    && host.goToHistoryEntry(view, again.index, address)) // qmllint disable compiler
                return
            if ((shownAgain || history) && String(view.url) === address || redirected(again))
                view.reload()
            else
                view.url = address
        }

        // The load is a redirect's whose page the engine shows: loaded again, that page sends the view on once more, in
        // its place in the history (a load of the address would keep that page before it).
        function redirected(again): bool {
            // Qt 6.4's tool does not type a script value.
            return again.how === "redirect" && String(view.url) === again.via // qmllint disable compiler
        }

        // The address the view names while the load is started again: a redirect's comes back through its page.
        function named(again): string {
            // Qt 6.4's tool does not type a script value.
            return redirected(again) ? again.via : again.address // qmllint disable compiler
        }

        // The view names the page it brings back or failed to bring back, as the engine will once that is shown; the
        // tab follows it.
        function name(address) {
            if (String(root.url) === address)
                return
            adoptingUrl = true
            root.url = address
            adoptingUrl = false
        }

        function adoptViewUrl() {
            // The engine falls back to the page before the load the end cut short; the view keeps the address it is
            // to show again.
            if (String(view.url) === "" || restore !== null)
                return
            // A load that has got there is, started again, a load of the entry it is at; a move within the document
            // shown (to an anchor) is through at once.
            // Qt 6.4's tool does not type a script value.
            if (load !== null && load.address === String(view.url)) // qmllint disable compiler
                load = view.loading ? { "address": load.address, "how": "address", "index": -1 } : null
            droppedUrl = ""
            if (!loading)
                shownUrl = view.url
            adoptingUrl = true
            root.url = view.url
            adoptingUrl = false
        }

        // The load of the address failed; message: what the reader is told; logged: what the log says, the message when
        // not given.
        function fail(address: url, message, logged) {
            failedUrl = address
            failed = true
            host.logLoadFailure(logged === undefined ? message : logged, address)
            root.loadFailed(message)
            loading = view.loading
        }

        // The engine gives no words for it: the program's own, in the interface's language. The view names the page
        // whose process ended.
        function failProcessEnded() {
            fail(root.url, qsTr("Процесс, показывавший страницу, завершился."), "Web content process terminated")
        }

        // The page process ended and the view is to show its page again (the host decides, and logs the end). The
        // page is the one being loaded, however its load started (the engine would reload the page before it), or
        // else the page shown, at the place the tab is at in it. The engine tells every view of the end in turn; the
        // page is loaded again once it is done telling, so that no view starts the new process while others still
        // hear of the old one's end.
        function pageProcessEnded(status, exitCode) {
            const shown = { "address": String(root.url), "how": "address", "index": -1, "shownAgain": true }
            const again = load !== null ? load : shown
            name(named(again))
            // Qt 6.4's tool does not type a script value.
            if (!host.restoreAfterPageProcessEnd(again.address, status, exitCode)) { // qmllint disable compiler
                restore = null
                load = null
                retry = again
                failProcessEnded()
                return
            }
            restore = again
            loading = true
            // Qt 6.4's tools take Qt.callLater for a script value that may not be callable.
            Qt.callLater(showAgain) // qmllint disable type compiler
        }

        // The view is given an address: it loads it, unless the engine shows it already.
        function loadAsked() {
            if (!completed || adoptingUrl || String(root.url) === "")
                return
            // With the page process ended, the engine's view shows nothing, whatever address it names.
            const restoring = restore !== null
            restore = null
            if (!restoring && String(view.url) === String(root.url) && String(view.url) !== String(droppedUrl)) {
                // After a failure the engine's view may show nothing (its process ended) while it names the address.
                if (failed) {
                    expectLoad()
                    redo({ "address": String(root.url), "how": "address", "index": -1 })
                }
                return
            }
            droppedUrl = ""
            // A move to an anchor of the document shown, which the engine reports no load for.
            if (!restoring && !loading && !failed && String(root.url).indexOf("#") >= 0
                    && root.documentOf(root.url) === root.documentOf(view.url)) {
                view.url = root.url
                return
            }
            expectLoad()
            load = { "address": String(root.url), "how": "address", "index": -1 }
            view.url = root.url
        }

        function showAgain() {
            const pending = restore
            if (pending === null)
                return
            restore = null
            redo(pending)
        }
    }

    onUrlChanged: d.loadAsked()

    onUserScriptsChanged: {
        if (d.completed)
            host.installUserScripts(view, root.userScripts)
    }

    KestrovaWebViewHost {
        id: host
        url: root.url
        onBookAccessDenied: root.bookAccessDenied()
        onSortUrlRequested: (url) => root.nativeSortUrlRequested(url)
        onBookUrlRequested: (url) => root.nativeBookUrlRequested(url)
        onNewWindowRequested: (url) => root.newWindowRequested(url)
    }

    Component {
        id: menuComponent
        KsMenu {
            id: menu
            property var callback: null
            property string openedAt
            property bool chosen: false
            property int chosenIndex: 0
            // Closed because another menu opened: the page's selection belongs to that one now.
            property bool replaced: false

            onClosed: {
                if (d.menu === menu)
                    d.menu = null
                if (host.contextMenu() === menu)
                    host.setContextMenu(null)
                // Called only now, with the page focused again, so that edit actions reach it.
                // Qt 6.4's tool does not follow the let or const of a block.
                if (chosen) { // qmllint disable compiler
                    const chosenCallback = callback
                    if (typeof chosenCallback === "function")
                        chosenCallback(chosenIndex)
                } else if (!replaced && String(root.url) === openedAt) {
                    view.runJavaScript("{ const s=window.getSelection(); if(s) s.removeAllRanges(); }")
                }
                menu.destroy()
            }
        }
    }

    Component {
        id: itemComponent
        KsMenuItem {
            property int entryIndex: 0
        }
    }

    Component {
        id: separatorComponent
        KsMenuSeparator {}
    }

    Connections {
        target: host.profile
        function onDownloadRequested(download) {
            host.startDownload(download)
        }
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        focus: true
        profile: host.profile
        // Publishes nothing itself: the host moves the pages' connections to the tab's script object.
        webChannel: WebChannel {}
        // A failure is shown by the tab itself, over an empty view.
        settings.errorPageEnabled: false

        onUrlChanged: d.adoptViewUrl()
        onCanGoBackChanged: root.navigationStateChanged()
        onCanGoForwardChanged: root.navigationStateChanged()

        onLoadingChanged: function(info) {
            if (d.handedOutOfTab(info.url))
                return
            // Reports until the page is asked for again are of the loads the process's end cut short.
            if (d.restore !== null)
                return
            if (d.refusedUrl !== "" && String(info.url) === d.refusedUrl) {
                if (info.status !== WebEngineView.LoadStartedStatus) {
                    d.refusedUrl = ""
                    // It may have been asked for by the program itself, which took the view for loading.
                    d.loading = view.loading
                }
                return
            }
            switch (info.status) {
            case WebEngineView.LoadStartedStatus:
                d.load = d.begun(info.url, -1)
                // The page a redirect came from, loaded again, is no page of its own for the host.
                // Qt 6.4's tool does not type a script value.
                if (d.load.via !== String(info.url)) // qmllint disable compiler
                    host.pageLoadStarted(info.url)
                d.failedUrl = ""
                d.failed = false
                d.loading = true
                return
            case WebEngineView.LoadFailedStatus:
                // A navigation replaced by another one, or stopped, is no failure; nor is one that ended without an
                // error, as a load the page process's end cut short does (its end may come after the page is asked
                // for again).
                if (info.errorCode !== -3 && info.errorDomain !== WebEngineView.NoErrorDomain) {
                    d.load = null
                    d.fail(info.url, info.errorString)
                    return
                }
                break
            case WebEngineView.LoadSucceededStatus:
                host.pageLoaded(info.url)
                d.shownUrl = view.url
                d.retry = null
                break
            }
            if (!view.loading)
                d.load = null
            d.loading = view.loading
        }

        onRenderProcessTerminated: function(terminationStatus, exitCode) {
            d.pageProcessEnded(terminationStatus, exitCode)
        }

        onNavigationRequested: function(request) {
            const linkClicked = request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation
            if (host.acceptNavigation(request.url, request.isMainFrame, linkClicked, view.url, d.loading)) {
                // The first the view hears of a load the page started: the page process may end before its start.
                if (request.isMainFrame && !String(request.url).startsWith("about:"))
                    d.load = d.begun(request.url, request.navigationType)
            } else {
                // Only an outside address: a refused page of the program's own may be loaded right after on
                // purpose (an intercepted book or sort link), and that load must count.
                if (request.isMainFrame && !String(request.url).startsWith("kestrova:"))
                    d.refusedUrl = String(request.url)
                request.reject()
            }
        }

        onNewWindowRequested: function(request) {
            host.refuseNewWindow(request.requestedUrl, request.userInitiated)
        }

        onContextMenuRequested: function(request) {
            request.accepted = true
            root.contextMenuRequested({
                "type": "contextMenu",
                "linkUrl": String(request.linkUrl),
                "selectedText": request.selectedText,
                "isContentEditable": request.isContentEditable,
                "x": request.position.x,
                "y": request.position.y
            })
        }

        onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceId) {
            root.javaScriptConsoleMessage(message)
        }
    }

    // The page's picture over the view while a book changes language, swallowing the input meant for the page.
    ReaderFrame {
        id: readerFrame
        anchors.fill: parent
        z: 1
        engineView: view
        pageUrl: root.url
        host: host
        onPageReady: (generation) => root.readerFrameReady(generation)
        onPageFailed: (generation, message) => root.readerFrameFailed(generation, message)
    }

    Component.onCompleted: {
        host.installUserScripts(view, root.userScripts)
        host.serveView(view)
        d.completed = true
        if (String(root.url) !== "")
            view.url = root.url
    }
}
