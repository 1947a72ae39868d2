import QtQuick
import Kestrova

// Hosts the tab's web view and the page logic of the page kind shown, runs page scripts one at a time and
// decides when the page becomes visible. Its parts are in the folder of the same name: the view's loader, the
// script queue, the switch of an open book to another language, the reading-mode toggle, the page's look and
// the panel of a failed load.
Rectangle {
    id: contentView

    required property PageHost tabItem
    required property TabStatus tabStatus
    // The tab's catalogue panel, whose list the language switch follows; null until it is made.
    property BookCatalog bookCatalog: null
    // Makes the page view in place of the program's web view (a test's scripted view); null: the web view.
    property Component webViewComponent: null

    readonly property PageView webView: webViewLoader.view
    readonly property PageLogic pageLogic: logicLoader.logic
    readonly property int pageType: tabStatus.pageType
    readonly property bool newTabPage: pageType === UrlCreator.NewTab

    // The page scripts asked for and not answered yet, the running one included.
    readonly property int activeScriptCount: scriptQueue.count
    readonly property string documentUrl: webView ? webView.documentUrl : ""

    property int newTabPresentationGeneration: 0
    property bool pageLogicBusy: false

    // What decides whether the page view is seen. A document is hidden from the start of its load until it has
    // settled: 100 ms after the load's end, or, on the new tab page, once its text is laid out. The page before
    // stays over a load that moves to an anchor (a book's anchor link loads without end, and the page must stay
    // readable meanwhile) and over the language switch's load (its pictures lie over the page). A failure hides
    // the view and ends both, so that a page loaded again shows only once it has settled.
    property bool documentSettled: false
    property bool pageKeptOverLoad: false
    readonly property bool pageShown: loadErrorText === "" && (documentSettled || pageKeptOverLoad)

    // The load failure panel and the address "Повторить" opens again: the page asked for last, or, once a page
    // has loaded, the page the view names (which a link in it, or the history, may have replaced), or, once a load
    // has failed, the address that failed (the view may be back at the page before).
    property string loadErrorText: ""
    property string loadErrorMessage: ""
    property url requestedUrl: ""

    // The switch of the open book to another language, as the tab and its page logic follow it.
    readonly property int languageTransitionGeneration: languageSwitch.generation
    readonly property bool languageTransitionActive: languageSwitch.active
    readonly property bool languageTransitionStarted: languageSwitch.started
    readonly property Item languageTransitionPicture: languageSwitch.picture
    // How long a switch may take before it is given up, in milliseconds.
    property alias languageTransitionTimeout: languageSwitch.timeout

    signal exportAllFavoritesClicked()
    signal presentationReadinessChanged()
    signal sortNavigationRequested(url url)

    color: {
        if (newTabPage || pageType === UrlCreator.InvalidQuery)
            return Constants.lightBlack
        switch (Kestrova.currentColorMode) {
        case KestrovaConstants.Light:
            return Constants.white
        case KestrovaConstants.Dark:
            return Constants.lightBlack
        case KestrovaConstants.Mixed:
            return Constants.lightGray
        default:
            console.warn("Invalid currentColorMode")
            return Constants.lightGray
        }
    }

    function urlHasFragment(address): bool {
        return String(address).indexOf("#") >= 0
    }

    // The logic of the page kind shown; the busy indicator's request belonged to the page before.
    function updatePageLogic() {
        pageLogicBusy = false
        logicLoader.load(pageType)
    }

    onPageTypeChanged: updatePageLogic()

    // --- scripts ----------------------------------------------------------------------------------------

    // callback(result), when given, runs with the script's answer, in the document the script was asked in;
    // atOnce: ahead of the queued scripts (see ScriptQueue.runAtOnce).
    function runScript(script, callback, atOnce) {
        if (atOnce === true)
            scriptQueue.runAtOnce(script, callback)
        else
            scriptQueue.run(script, callback)
    }

    onDocumentUrlChanged: {
        scriptQueue.drop()
        // The view went elsewhere than the switch sent it.
        if (languageSwitch.started && (!webView || documentUrl !== webView.documentOf(languageSwitch.target)))
            languageSwitch.cancel()
    }

    // --- opening ----------------------------------------------------------------------------------------

    function navigate(address: url) {
        const failed = loadErrorText !== ""
        clearLoadError()
        requestedUrl = address
        if (!webView)
            return
        // After a failure the view is back at the page before it, whose address, assigned again, would load
        // nothing and leave the hidden view as it is.
        if (failed && String(webView.url) === String(address))
            webView.reload()
        else
            webView.url = address
    }

    function openUrl(address) {
        console.log("ContentView::openUrl: " + address)
        languageSwitch.cancel()
        if (!languageSwitch.possible(address)) {
            navigate(address)
            return
        }
        clearLoadError()
        // Qt 6.4's tool does not type an untyped argument or a script value.
        requestedUrl = address // qmllint disable compiler
        showTimer.stop()
        languageSwitch.start(address)
    }

    function openBookSection(language, bookOfCatalog, itemPath) {
        languageSwitch.cancel()
        const creator = tabStatus.newUrlCreator()
        creator.queryType = UrlCreator.OpenBook
        creator.language = language
        creator.catalogTab = bookOfCatalog
        creator.itemPath = itemPath
        const status = tabStatus.pageStatus as OpenBookStatus
        const reader = pageLogic as OpenBookLogic
        if (status && status.type === UrlCreator.OpenBook && reader && status.canSeekSection(creator)) {
            reader.seekSection(creator.getSectionCode())
            return
        }
        const address = creator.toUrl()
        console.log("ContentView::openBookSection: " + address)
        navigate(address)
    }

    // A new tab of the main window, showing the address; nothing when no tab can be made.
    function openNewView(address) {
        Kestrova.openInNewTab(address)
    }

    // The reader logic has laid out the translation at its section.
    function languageSectionReady(generation, success) {
        languageSwitch.sectionReady(generation, success)
    }

    function openContextMenu(request) {
        if (!contextMenuLoader.item)
            contextMenuLoader.setSource("WebContextMenu.qml", { "contentView": contentView })
        const menu = contextMenuLoader.item as WebContextMenu
        if (menu)
            menu.open(request)
    }

    // --- page load --------------------------------------------------------------------------------------

    function initializePageStatus() {
        if (pageLogic && pageLogic.status)
            pageLogic.status.initializePage()
    }

    function handleLoadingChanged(loading) {
        ++newTabPresentationGeneration
        if (loadErrorText !== "")
            return
        if (!loading) {
            requestedUrl = webView.url
            // Qt 6.4's tool does not follow a block whose names a nested function keeps.
            if (newTabPage) { // qmllint disable compiler
                // The page shows itself only once its text is laid out; until then the view's own dark
                // colour stands in for it.
                awaitDocument(false)
                pageAppearance.applyCompactLayout(false)
                const generation = newTabPresentationGeneration
                const address = String(webView.url)
                runScript("(function() {\n"
                          + "    var page = document.querySelector(\"div.invisible\");\n"
                          + "    showPage();\n"
                          + "    return Boolean(page) && String(getComputedStyle(page).opacity) === \"1\";\n"
                          + "})()", function(shown) {
                    if (shown === true && generation === newTabPresentationGeneration && newTabPage
                            && webView && !webView.loading && String(webView.url) === address && loadErrorText === "")
                        documentSettled = true
                    else
                        console.warn("New tab preparation failed; keeping the dark placeholder")
                })
                initializePageStatus()
            } else {
                pageAppearance.applyCompactLayout(false)
                initializePageStatus()
                showTimer.restart()
            }
            return
        }
        showTimer.stop()
        // A new document at the same address (a reload) ends the queue as well; an anchor link does not.
        if (!urlHasFragment(webView.url))
            scriptQueue.drop()
        // The switch keeps the page as it is: its pictures lie over it.
        if (languageSwitch.active)
            return
        awaitDocument(urlHasFragment(webView.url))
    }

    // A document is on its way, or the page shown may no longer be seen: the view is hidden until a document
    // settles, unless the page before is kept over the load. The kept page is set first, so that a view kept
    // in sight is not hidden for a moment in between.
    function awaitDocument(keepPage: bool) {
        pageKeptOverLoad = keepPage
        documentSettled = false
    }

    // --- failures ---------------------------------------------------------------------------------------

    function clearLoadError() {
        loadErrorText = ""
        loadErrorMessage = ""
    }

    function showLoadError(text: string, message: string) {
        scriptQueue.drop()
        showTimer.stop()
        pageLogicBusy = false
        awaitDocument(false)
        // Qt 6.4's tool does not type an untyped argument or a script value.
        loadErrorMessage = message ? String(message) : "" // qmllint disable compiler
        loadErrorText = text
    }

    function retryLoad() {
        clearLoadError()
        if (!webView)
            return
        if (String(webView.url) === String(requestedUrl))
            webView.reload()
        else
            webView.url = requestedUrl
    }

    function handleBookAccessRevoked() {
        languageSwitch.cancel()
        scriptQueue.drop()
        showTimer.stop()
        awaitDocument(false)
        if (webView)
            webView.stop()
        tabStatus.bookMode = false
        tabStatus.openBasePage()
    }

    // --- zoom and reading mode --------------------------------------------------------------------------

    function setZoomFactor(zoomFactor: real) {
        Kestrova.settings.zoomFactor = zoomFactor
        pageAppearance.applyCompactLayout(true)
    }

    function changeBookMode() {
        readingMode.change()
    }

    onWidthChanged: {
        if (webView && !webView.loading)
            pageAppearance.applyCompactLayout(false)
    }

    // --- parts ------------------------------------------------------------------------------------------

    PageLogicLoader {
        id: logicLoader
        tabItem: contentView.tabItem
        tabStatus: contentView.tabStatus
    }

    ScriptQueue {
        id: scriptQueue
        webView: contentView.webView
    }

    LanguageSwitch {
        id: languageSwitch
        tabItem: contentView.tabItem
        tabStatus: contentView.tabStatus
        webView: contentView.webView as KestrovaWebView
        catalog: contentView.bookCatalog
        pageFailed: contentView.loadErrorText !== ""
        onFailed: {
            contentView.showLoadError(qsTr("Не удалось открыть перевод книги."), "")
            if (contentView.webView)
                contentView.webView.stop()
        }
        // A load under way was kept visible for the switch; from now on it is any other load.
        onCancelled: {
            if (contentView.webView.loading) {
                showTimer.stop()
                contentView.awaitDocument(contentView.urlHasFragment(contentView.webView.url))
            }
        }
    }

    ReadingModeKeeper {
        id: readingMode
        tabStatus: contentView.tabStatus
        webView: contentView.webView
        scriptQueue: scriptQueue
    }

    PageAppearance {
        id: pageAppearance
        webView: contentView.webView
        pageLogic: contentView.pageLogic
        scriptQueue: scriptQueue
        newTabPage: contentView.newTabPage
    }

    Timer {
        id: showTimer
        interval: 100
        onTriggered: {
            if (contentView.webView && contentView.loadErrorText === "" && !contentView.newTabPage
                    && !languageSwitch.active)
                contentView.documentSettled = true
        }
    }

    Connections {
        target: contentView.webView
        function onLoadingChanged() {
            contentView.handleLoadingChanged(contentView.webView.loading)
        }
        function onLoadFailed(message) {
            if (languageSwitch.active)
                languageSwitch.fail(languageSwitch.generation, message)
            else {
                contentView.requestedUrl = contentView.webView.failedUrl
                contentView.showLoadError(qsTr("Не удалось открыть страницу."), message)
            }
        }
    }

    // What only the program's web view reports.
    Connections {
        target: contentView.webView as KestrovaWebView
        function onBookAccessDenied() {
            contentView.handleBookAccessRevoked()
        }
        function onContextMenuRequested(request) {
            contentView.openContextMenu(request)
        }
        // A middle click, a Ctrl+click or a link meant for a new window.
        function onNewWindowRequested(url) {
            contentView.openNewView(url)
        }
        // A click that only sorts the results page again; the main window loads it.
        function onNativeSortUrlRequested(url) {
            contentView.sortNavigationRequested(url)
        }
    }

    Connections {
        target: contentView.pageLogic ? contentView.pageLogic.status : null
        ignoreUnknownSignals: true
        function onBookAccessRevoked() {
            contentView.handleBookAccessRevoked()
        }
    }

    // Made on first use: most tabs never show it.
    Loader {
        id: contextMenuLoader
    }

    PageViewLoader {
        id: webViewLoader
        anchors.fill: parent
        tabStatus: contentView.tabStatus
        shown: contentView.pageShown
        viewComponent: contentView.webViewComponent
    }

    PageBusyIndicator {
        anchors.centerIn: parent
        wanted: contentView.webView !== null && (contentView.webView.loading || contentView.pageLogicBusy)
                && !contentView.newTabPage && !contentView.urlHasFragment(contentView.webView.url)
                && contentView.loadErrorText === ""
    }

    LoadFailurePanel {
        anchors.fill: parent
        text: contentView.loadErrorText
        message: contentView.loadErrorMessage
        onRetryClicked: contentView.retryLoad()
        onBackClicked: {
            contentView.clearLoadError()
            if (contentView.webView)
                contentView.webView.goBack()
        }
    }
}
