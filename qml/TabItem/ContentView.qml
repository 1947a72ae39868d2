import QtQuick
import Kestrova

// Hosts the tab's web view and the page logic of the page kind shown, runs page scripts one at a time and
// decides when the page becomes visible. An open book switched to another language is opened under pictures
// of the page and of the whole tab, taken away only once the translation shows its section; reading mode is
// toggled here.
Rectangle {
    id: contentView

    property Item tabItem: null
    property TabStatus tabStatus: null
    // The web view; it offers url, loading, scrollPosition, contentsSize, canGoBack, canGoForward,
    // runJavaScript, reload, stop, goBack, goForward and the signals loadingChanged and loadFailed.
    property Component webViewComponent: Component {
        ContentWebView {
            tabStatus: contentView.tabStatus
        }
    }

    readonly property Item webView: webViewLoader.item
    readonly property Item pageLogic: logicLoader.item
    readonly property int pageType: tabStatus ? tabStatus.pageType : UrlCreator.InvalidQuery
    readonly property bool newTabPage: pageType === UrlCreator.NewTab

    // Script queue: {source, callback, generation}; a callback runs only in the document it was queued in.
    property var scriptQueue: []
    property int activeScriptCount: 0
    property bool scriptExecuting: false
    property int documentGeneration: 0
    readonly property string documentUrl: webView ? urlWithoutFragment(webView.url) : ""

    property int newTabPresentationGeneration: 0
    property string logicFile: ""
    property bool pageLogicBusy: false

    // The load failure panel and the address "Повторить" opens again.
    property string loadErrorText: ""
    property string loadErrorMessage: ""
    property url requestedUrl: ""

    // The switch of the open book to another language: its generation, whether it runs, whether the view was
    // sent to the target, the target, and which of the page and the catalogue are ready.
    property int languageTransitionGeneration: 0
    property bool languageTransitionActive: false
    property bool languageTransitionStarted: false
    property url languageTransitionTarget: ""
    property bool languageReaderReady: false
    property bool languageCatalogReady: false
    // How long a switch may take before it is given up, in milliseconds.
    property int languageTransitionTimeout: 15000
    // The picture of the whole tab laid over it during a switch; null when none.
    property Item languageTransitionPicture: null
    // Where the keys went before the switch; they go there again when the picture goes.
    property Item languageFocusBefore: null

    // Reading-mode toggles keep the reading position while the page reflows.
    property bool bookModeRestoring: false
    property real restoreContentHeight: -1
    property int restoreUnchangedTicks: 0

    signal exportAllFavoritesClicked()
    signal presentationReadinessChanged()
    signal sortNavigationRequested(url url)

    color: {
        if (!tabStatus || newTabPage || pageType === UrlCreator.InvalidQuery)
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

    function urlWithoutFragment(address) {
        const text = String(address)
        const hash = text.indexOf("#")
        return hash < 0 ? text : text.substring(0, hash)
    }

    function urlHasFragment(address) {
        return String(address).indexOf("#") >= 0
    }

    // --- page logic -------------------------------------------------------------------------------------

    function logicNameFor(type) {
        switch (type) {
        case UrlCreator.OpenBook: return "OpenBookLogic.qml"
        case UrlCreator.OpenBookCover: return "OpenBookCoverLogic.qml"
        case UrlCreator.OpenAuthor: return "OpenAuthorLogic.qml"
        case UrlCreator.NewTab: return "NewTabLogic.qml"
        case UrlCreator.FTSearch: return "FTSearchLogic.qml"
        case UrlCreator.WBWSearch: return "WBWSearchLogic.qml"
        case UrlCreator.GlossarySearch: return "GlossarySearchLogic.qml"
        case UrlCreator.Glossary: return "GlossaryLogic.qml"
        case UrlCreator.Converter: return "ConverterLogic.qml"
        case UrlCreator.Favorites: return "FavoritesLogic.qml"
        case UrlCreator.FavoritesSearch: return "FavoritesSearchLogic.qml"
        case UrlCreator.Redirect: return ""
        default:
            console.warn("Invalid page type: " + type)
            return ""
        }
    }

    function updatePageLogic() {
        pageLogicBusy = false
        if (!tabStatus)
            return
        const name = logicNameFor(pageType)
        const file = name === "" ? "" : "qrc:/TabItem/PageLogic/" + name
        // A page of the same kind keeps its logic and page state.
        if (file === logicFile)
            return
        logicFile = file
        if (file === "") {
            logicLoader.source = ""
            return
        }
        logicLoader.setSource(file, { "tabItem": contentView.tabItem, "tabStatus": contentView.tabStatus })
    }

    onPageTypeChanged: updatePageLogic()

    Loader {
        id: logicLoader
        onLoaded: {
            if (item.status)
                item.status.initialize()
        }
        onStatusChanged: {
            if (status === Loader.Error)
                console.warn("ContentView: page logic not loaded: " + contentView.logicFile)
        }
    }

    // --- script queue -----------------------------------------------------------------------------------

    function runScript(script, callback) {
        scriptQueue.push({ "source": script, "callback": callback, "generation": documentGeneration })
        ++activeScriptCount
        runNextScript()
    }

    function runNextScript() {
        if (scriptExecuting || scriptQueue.length === 0 || !webView)
            return
        const entry = scriptQueue.shift()
        scriptExecuting = true
        webView.runJavaScript(entry.source, function(result) {
            // The page it ran in is gone and its queue with it; the engine may even never answer for it.
            if (entry.generation !== documentGeneration)
                return
            scriptExecuting = false
            --activeScriptCount
            if (typeof entry.callback === "function")
                entry.callback(result)
            runNextScript()
        })
    }

    // The queue belongs to one document: scripts queued for a document that is gone would act on the next one,
    // and the script still running there is no longer waited for.
    function dropQueuedScripts() {
        ++documentGeneration
        scriptQueue = []
        scriptExecuting = false
        activeScriptCount = 0
    }

    onDocumentUrlChanged: {
        dropQueuedScripts()
        // The view went elsewhere than the switch sent it.
        if (languageTransitionActive && languageTransitionStarted
                && documentUrl !== urlWithoutFragment(languageTransitionTarget))
            cancelLanguageTransition()
    }

    // --- opening ----------------------------------------------------------------------------------------

    function navigate(address) {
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
        cancelLanguageTransition()
        if (languageTransitionPossible(address))
            startLanguageTransition(address)
        else
            navigate(address)
    }

    function openBookSection(language, bookOfCatalog, itemPath) {
        cancelLanguageTransition()
        const creator = tabStatus.newUrlCreator()
        creator.queryType = UrlCreator.OpenBook
        creator.language = language
        creator.catalogTab = bookOfCatalog
        creator.itemPath = itemPath
        const status = tabStatus.pageStatus
        if (status && status.type === UrlCreator.OpenBook && pageLogic && typeof pageLogic.seekSection === "function"
                && status.canSeekSection(creator)) {
            pageLogic.seekSection(creator.getSectionCode())
            return
        }
        const address = creator.toUrl()
        console.log("ContentView::openBookSection: " + address)
        navigate(address)
    }

    // A new tab of the main window, showing the address; nothing when no tab can be made.
    function openNewView(address) {
        const tabControl = Kestrova.tabControl
        const tab = tabControl && typeof tabControl.addTab === "function" ? tabControl.addTab() : null
        if (tab)
            tab.openUrl(address)
    }

    // --- language switch --------------------------------------------------------------------------------

    // The same book in another language, from a book the tab shows whole and still; only a view that can lay
    // a picture of its page over itself can hide the translation while it is laid out.
    function languageTransitionPossible(address) {
        if (!webView || typeof webView.captureReaderFrame !== "function" || webView.loading || !webView.visible
                || loadErrorText !== "" || !tabStatus || tabStatus.pageType !== UrlCreator.OpenBook)
            return false
        const status = tabStatus.pageStatus
        if (!status || status.type !== UrlCreator.OpenBook || !status.isBookOpen)
            return false
        const creator = tabStatus.newUrlCreator()
        const sameBook = creator.fromUrl(address) && creator.queryType === UrlCreator.OpenBook
                && creator.getBookId() === tabStatus.bookId && creator.language !== tabStatus.pageLanguage
        creator.destroy()
        return sameBook
    }

    function languageTransitionCurrent(generation) {
        return languageTransitionActive && generation === languageTransitionGeneration
    }

    function bookCatalog() {
        return tabItem && tabItem.bookCatalog ? tabItem.bookCatalog : null
    }

    // The page's picture over the view, the tab's over the tab, a frame presented with them, and only then
    // the view sent to the translation.
    function startLanguageTransition(address) {
        const generation = ++languageTransitionGeneration
        clearLoadError()
        requestedUrl = address
        languageTransitionTarget = address
        languageReaderReady = false
        languageCatalogReady = false
        languageTransitionStarted = false
        languageTransitionActive = true
        languageFocusBefore = contentView.Window.activeFocusItem
        showTimer.stop()
        webView.visible = true
        languageWatchdog.interval = languageTransitionTimeout
        languageWatchdog.restart()
        console.info("Reader transition generation=" + generation + " phase=started")
        webView.captureReaderFrame(generation, address, function(captured) {
            if (!languageTransitionCurrent(generation))
                return
            if (!captured) {
                failLanguageTransition(generation, "the page's picture was not taken")
                return
            }
            const catalog = bookCatalog()
            if (catalog)
                catalog.beginTransition(generation)
            captureTabPicture(generation, function(shown) {
                if (!languageTransitionCurrent(generation))
                    return
                if (!shown) {
                    failLanguageTransition(generation, "the tab's picture was not taken")
                    return
                }
                webView.waitForSceneFrame(generation, function(presented) {
                    if (!languageTransitionCurrent(generation))
                        return
                    if (!presented) {
                        failLanguageTransition(generation, "the window presents no frame")
                        return
                    }
                    languageTransitionStarted = true
                    webView.url = address
                })
            })
        })
    }

    function captureTabPicture(generation, callback) {
        if (!tabItem) {
            callback(false)
            return
        }
        const started = tabItem.grabToImage(function(result) {
            if (!languageTransitionCurrent(generation))
                return
            releaseTabPicture(false)
            const picture = tabPictureComponent.createObject(tabItem, { "grab": result })
            if (!picture) {
                callback(false)
                return
            }
            picture.source = result.url
            languageTransitionPicture = picture
            if (picture.status !== Image.Ready) {
                callback(false)
                return
            }
            picture.forceActiveFocus()
            callback(true)
        })
        if (!started)
            callback(false)
    }

    function releaseTabPicture(restoreFocus) {
        const picture = languageTransitionPicture
        languageTransitionPicture = null
        if (!picture)
            return
        const hadFocus = picture.activeFocus
        picture.visible = false
        picture.destroy()
        if (restoreFocus && hadFocus && languageFocusBefore)
            languageFocusBefore.forceActiveFocus()
    }

    function endLanguageTransition(generation) {
        languageWatchdog.stop()
        languageTransitionActive = false
        languageTransitionStarted = false
        const catalog = bookCatalog()
        if (catalog)
            catalog.releaseTransition(generation)
        releaseTabPicture(true)
        languageFocusBefore = null
    }

    // The reader logic has laid out the translation at its section: the catalogue shows the new path (not in
    // reading mode, where it is hidden) and the page confirms the section is drawn.
    function languageSectionReady(generation, success) {
        if (!languageTransitionCurrent(generation) || !languageTransitionStarted)
            return
        if (!success) {
            failLanguageTransition(generation, "the reader did not reach the section")
            return
        }
        const catalog = bookCatalog()
        if (!catalog || tabStatus.bookMode) {
            languageCatalogReady = true
        } else {
            catalog.prepareTransition(generation, function(ready) {
                if (!languageTransitionCurrent(generation))
                    return
                if (!ready) {
                    failLanguageTransition(generation, "the catalogue cannot show the book")
                    return
                }
                languageCatalogReady = true
                finishLanguageTransition(generation)
            })
        }
        webView.waitForReaderFrame(generation, tabStatus.sectionCode)
    }

    function finishLanguageTransition(generation) {
        if (!languageTransitionCurrent(generation) || !languageReaderReady || !languageCatalogReady)
            return
        endLanguageTransition(generation)
        // The page's picture stays until the window has presented the translation under it.
        webView.releaseReaderFrame(generation, true)
        console.info("Reader transition generation=" + generation + " phase=finished")
    }

    function failLanguageTransition(generation, reason) {
        if (!languageTransitionCurrent(generation))
            return
        console.info("Reader transition generation=" + generation + " phase=failed: " + reason)
        endLanguageTransition(generation)
        if (webView)
            webView.releaseReaderFrame(generation, false)
        showLoadError(qsTr("Не удалось открыть перевод книги."), "")
        if (webView)
            webView.stop()
    }

    // Another page was asked for: the switch ends without a word, and the pictures go at once.
    function cancelLanguageTransition() {
        if (!languageTransitionActive)
            return
        const generation = languageTransitionGeneration
        console.info("Reader transition generation=" + generation + " phase=cancelled")
        endLanguageTransition(generation)
        if (!webView)
            return
        webView.releaseReaderFrame(generation, false)
        // A load under way was kept visible for the switch; from now on it is any other load.
        if (webView.loading) {
            showTimer.stop()
            webView.visible = urlHasFragment(webView.url)
        }
    }

    Timer {
        id: languageWatchdog
        repeat: false
        onTriggered: contentView.failLanguageTransition(contentView.languageTransitionGeneration, "timed out")
    }

    // The whole tab as it was, over the tab: catalogue, search bar, page, panels and view bar stay still while
    // the translation is laid out under it, and no click, wheel turn or key reaches them.
    Component {
        id: tabPictureComponent
        Item {
            objectName: "languageTransitionPicture"
            property var grab: null
            property alias source: tabImage.source
            readonly property int status: tabImage.status
            anchors.fill: parent
            z: 1000
            Keys.onPressed: (event) => { event.accepted = true }
            Keys.onReleased: (event) => { event.accepted = true }

            Image {
                id: tabImage
                anchors.fill: parent
                cache: false
                smooth: false
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
                onWheel: (wheel) => { wheel.accepted = true }
            }
        }
    }

    // --- context menu -----------------------------------------------------------------------------------

    function openContextMenu(request) {
        if (!contextMenuLoader.item)
            contextMenuLoader.setSource("WebContextMenu.qml", { "contentView": contentView })
        if (contextMenuLoader.item)
            contextMenuLoader.item.open(request)
    }

    // Made on first use: most tabs never show it.
    Loader {
        id: contextMenuLoader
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
            if (newTabPage) {
                // The page shows itself only once its text is laid out; until then the view's own dark
                // colour stands in for it.
                webView.visible = false
                applyCompactLayout(false)
                const generation = newTabPresentationGeneration
                const address = String(webView.url)
                runScript("(function() {\n"
                          + "    var page = document.querySelector(\"div.invisible\");\n"
                          + "    showPage();\n"
                          + "    return Boolean(page) && String(getComputedStyle(page).opacity) === \"1\";\n"
                          + "})()", function(shown) {
                    if (shown === true && generation === newTabPresentationGeneration && newTabPage
                            && webView && !webView.loading && String(webView.url) === address && loadErrorText === "")
                        webView.visible = true
                    else
                        console.warn("New tab preparation failed; keeping the dark placeholder")
                })
                initializePageStatus()
            } else {
                applyCompactLayout(false)
                initializePageStatus()
                showTimer.restart()
            }
            return
        }
        showTimer.stop()
        // A new document at the same address (a reload) ends the queue as well; an anchor link does not.
        if (!urlHasFragment(webView.url))
            dropQueuedScripts()
        // The switch keeps the page as it is: its pictures lie over it.
        if (languageTransitionActive)
            return
        // An anchor link inside a book loads without end; the page must stay readable meanwhile.
        webView.visible = urlHasFragment(webView.url)
    }

    Timer {
        id: showTimer
        interval: 100
        onTriggered: {
            if (contentView.webView && contentView.loadErrorText === "" && !contentView.newTabPage
                    && !contentView.languageTransitionActive)
                contentView.webView.visible = true
        }
    }

    // --- failures ---------------------------------------------------------------------------------------

    function clearLoadError() {
        loadErrorText = ""
        loadErrorMessage = ""
    }

    function showLoadError(text, message) {
        dropQueuedScripts()
        showTimer.stop()
        pageLogicBusy = false
        if (webView)
            webView.visible = false
        loadErrorMessage = message ? String(message) : ""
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
        cancelLanguageTransition()
        dropQueuedScripts()
        showTimer.stop()
        if (webView) {
            webView.visible = false
            webView.stop()
        }
        if (tabStatus) {
            tabStatus.bookMode = false
            tabStatus.openBasePage()
        }
    }

    Connections {
        target: contentView.webView
        ignoreUnknownSignals: true
        function onLoadingChanged() {
            contentView.handleLoadingChanged(contentView.webView.loading)
        }
        function onLoadFailed(message) {
            if (contentView.languageTransitionActive)
                contentView.failLanguageTransition(contentView.languageTransitionGeneration, message)
            else
                contentView.showLoadError(qsTr("Не удалось открыть страницу."), message)
        }
        function onReaderFrameReady(generation) {
            if (!contentView.languageTransitionCurrent(generation))
                return
            contentView.languageReaderReady = true
            contentView.finishLanguageTransition(generation)
        }
        function onReaderFrameFailed(generation, message) {
            contentView.failLanguageTransition(generation, message)
        }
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

    // --- layout, colour and content toggles -------------------------------------------------------------

    function applyCompactLayout(afterZoom) {
        if (!webView || String(webView.url) === "")
            return
        const zoom = newTabPage ? 1 : Kestrova.webviewZoomFactor
        const compact = zoom > 0 && webView.width / zoom <= 720
        const extreme = zoom >= 4
        const script = "(function() {\n"
                + "    var body = document.body;\n"
                + "    if (!body)\n"
                + "        return false;\n"
                + "    body.style.zoom = " + JSON.stringify(String(zoom)) + ";\n"
                + "    document.documentElement.style.setProperty(\"--new-tab-text-size\", "
                + JSON.stringify((14 * zoom) + "px") + ");\n"
                + "    document.documentElement.style.setProperty(\"--new-tab-title-size\", "
                + JSON.stringify((20 * zoom) + "px") + ");\n"
                + "    body.classList.toggle(\"new-tab-page\", " + newTabPage + ");\n"
                + "    body.classList.toggle(\"compact-layout\", " + compact + ");\n"
                + "    body.classList.toggle(\"extreme-zoom\", " + extreme + ");\n"
                + "    return true;\n"
                + "})()"
        runScript(script, function() {
            if (afterZoom && contentView.pageLogic)
                contentView.pageLogic.zoomChanged()
        })
    }

    function setZoomFactor(zoomFactor) {
        Kestrova.settings.zoomFactor = zoomFactor
        applyCompactLayout(true)
    }

    function colorModeText(mode) {
        switch (mode) {
        case KestrovaConstants.Light: return "light"
        case KestrovaConstants.Dark: return "dark"
        case KestrovaConstants.Mixed: return "mixed"
        default: return ""
        }
    }

    function applyColorMode() {
        if (!webView || !pageLogic || !pageLogic.status || webView.loading)
            return
        const text = colorModeText(Kestrova.currentColorMode)
        if (text !== "")
            runScript("setColorMode(" + JSON.stringify(text) + ")")
    }

    function toggleContent(className, show) {
        if (!webView || String(webView.url) === "")
            return
        runScript((show ? "showContent(" : "hideContent(") + JSON.stringify(className) + ")")
    }

    onWidthChanged: {
        if (webView && !webView.loading)
            applyCompactLayout(false)
    }

    Connections {
        target: Kestrova
        ignoreUnknownSignals: true
        function onCurrentColorModeChanged() {
            contentView.applyColorMode()
        }
    }

    Connections {
        target: Kestrova.settings
        ignoreUnknownSignals: true
        function onShowSanskritChanged() {
            contentView.toggleContent("hide-sanskrit", Kestrova.settings.showSanskrit)
        }
        function onShowDiacriticChanged() {
            contentView.toggleContent("hide-diacritic", Kestrova.settings.showDiacritic)
        }
        function onShowWordByWordChanged() {
            contentView.toggleContent("hide-word-by-word", Kestrova.settings.showWordByWord)
        }
        function onShowTranslateChanged() {
            contentView.toggleContent("hide-translate", Kestrova.settings.showTranslate)
        }
        function onShowCommentChanged() {
            contentView.toggleContent("hide-comment", Kestrova.settings.showComment)
        }
    }

    Connections {
        target: Kestrova.translatorMngr
        ignoreUnknownSignals: true
        function onLanguageChanged() {
            if (contentView.webView && String(contentView.webView.url) !== "")
                contentView.webView.reload()
        }
    }

    // --- reading mode -----------------------------------------------------------------------------------

    function toggleBookMode() {
        tabStatus.bookMode = !tabStatus.bookMode
        restoreContentHeight = webView ? webView.contentsSize.height : -1
        restoreUnchangedTicks = 0
        bookModeRestoring = true
    }

    function changeBookMode() {
        if (!tabStatus)
            return
        // A toggle while the previous one is still restoring keeps the position saved then.
        if (webView && webView.scrollPosition.y > 2000 && !restoreTimer.running) {
            runScript("saveScrollPosition()", function() {
                contentView.toggleBookMode()
            })
            return
        }
        toggleBookMode()
    }

    Timer {
        id: restoreTimer
        interval: 1
        repeat: true
        running: contentView.bookModeRestoring && contentView.webView !== null && contentView.webView.visible
                 && !contentView.webView.loading
        onTriggered: {
            const height = contentView.webView.contentsSize.height
            if (height !== contentView.restoreContentHeight) {
                contentView.restoreContentHeight = height
                contentView.restoreUnchangedTicks = 0
                contentView.runScript("restoreScrollPosition()")
                return
            }
            if (++contentView.restoreUnchangedTicks > 100) {
                contentView.runScript("removeSavedScrollPosition()")
                contentView.bookModeRestoring = false
            }
        }
    }

    // --- view -------------------------------------------------------------------------------------------

    Loader {
        id: webViewLoader
        anchors.fill: parent
        sourceComponent: contentView.webViewComponent
        onLoaded: item.visible = false
    }

    Item {
        id: busyIndicator
        readonly property bool wanted: contentView.webView !== null
                                       && (contentView.webView.loading || contentView.pageLogicBusy)
                                       && !contentView.newTabPage
                                       && !contentView.urlHasFragment(contentView.webView.url)
                                       && contentView.loadErrorText === ""
        anchors.centerIn: parent
        width: 32
        height: 32
        opacity: wanted ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: 100 }
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 3
            border.color: Constants.lightGray
        }
        Rectangle {
            width: 8
            height: 8
            radius: 4
            color: Constants.lightGray
            x: parent.width / 2 - width / 2
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: busyIndicator.visible
            }
            transformOrigin: Item.Center
        }
    }

    Rectangle {
        id: loadErrorPanel
        anchors.fill: parent
        visible: contentView.loadErrorText !== ""
        color: Constants.lightBlack

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width * 0.92, 560)
            spacing: 16

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Constants.white
                font.pixelSize: 18
                text: contentView.loadErrorText
                      + (contentView.loadErrorMessage !== "" ? "\n" + contentView.loadErrorMessage : "")
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12

                Repeater {
                    model: [
                        { "label": qsTr("Повторить"), "action": "retry" },
                        { "label": qsTr("Назад"), "action": "back" }
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        width: Math.max(96, buttonText.implicitWidth + 24)
                        height: 32
                        radius: 4
                        color: buttonArea.pressed ? Constants.lightGray : "transparent"
                        border.width: 1
                        border.color: Constants.lightGray
                        Text {
                            id: buttonText
                            anchors.centerIn: parent
                            color: Constants.white
                            font.pixelSize: 14
                            text: modelData.label
                        }
                        MouseArea {
                            id: buttonArea
                            anchors.fill: parent
                            onClicked: {
                                if (modelData.action === "retry") {
                                    contentView.retryLoad()
                                } else {
                                    contentView.clearLoadError()
                                    if (contentView.webView)
                                        contentView.webView.goBack()
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
