import QtQuick
import Kestrova

// Fills the empty reader frame: a batch of sections around the target after every load, then one section
// per end while the reader nears it, and reports the section under the reader's eye to the page state.
// Script results arrive later than they were asked for, so every navigation carries a generation and a
// result of an older navigation or document is dropped.
PageLogic {
    id: logic

    // What the search bar calls for a search inside the book.
    readonly property alias searchInBook: searchInBook
    readonly property PageView webView: tabItem ? tabItem.webView : null
    property bool ignoreScroll: false
    property int sectionNavigationGeneration: 0
    property alias sectionSampleGeneration: follower.sampleGeneration
    readonly property string sectionDocumentUrl: webView ? webView.documentUrl : ""
    readonly property bool sectionDocumentLoading: webView ? webView.loading : false
    property alias refillArmed: follower.refillArmed

    property var scrollDelayOperation: null
    property var scrollDelayCallback: null
    property string scrollDelayScript: ""

    status: OpenBookStatus {
        id: bookStatus
        searchInBookStatus: searchInBook.searchInBookStatus
    }

    SearchInBook {
        id: searchInBook
        pageLogic: logic
        onScrollRequested: (sectionCode, script, scrollScript, forceRefill) => {
            logic.scrollFunc(sectionCode, script, scrollScript, null, forceRefill)
        }
        onRestoreRequested: resetSearch => logic.restoreAfterSearch(resetSearch)
        onNavigationInvalidated: logic.invalidateSectionNavigation()
        onIgnoreScrollRequested: ignore => { logic.ignoreScroll = ignore }
    }

    SectionBatches {
        id: batches
        pageLogic: logic
        book: bookStatus
    }

    ReadingFollower {
        id: follower
        pageLogic: logic
        book: bookStatus
        sectionBatches: batches
        webView: logic.webView
        ignoreScroll: logic.ignoreScroll
        documentLoading: logic.sectionDocumentLoading
        documentUrl: logic.sectionDocumentUrl
        navigationGeneration: logic.sectionNavigationGeneration
    }

    function invalidateSectionNavigation() {
        ++sectionNavigationGeneration
        follower.invalidate()
        scrollDelayTimer.stop()
        scrollDelayOperation = null
        scrollDelayCallback = null
        scrollDelayScript = ""
        ignoreScroll = false
    }

    onSectionDocumentUrlChanged: invalidateSectionNavigation()
    onSectionDocumentLoadingChanged: {
        if (sectionDocumentLoading)
            invalidateSectionNavigation()
    }

    // --- navigation operations --------------------------------------------------------------------------

    function newOperation(sectionCode, callback): var {
        return {
            "generation": sectionNavigationGeneration,
            "documentUrl": sectionDocumentUrl,
            "sectionCode": sectionCode,
            "callback": callback,
            "finished": false
        }
    }

    function isOperationCurrent(operation): bool {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return !operation.finished && operation.generation === sectionNavigationGeneration // qmllint disable compiler
                && operation.documentUrl === sectionDocumentUrl && !sectionDocumentLoading
    }

    function finishOperation(operation, success) {
        if (!isOperationCurrent(operation))
            return
        // Qt 6.4's tool does not type an untyped argument or a script value.
        operation.finished = true // qmllint disable compiler
        ignoreScroll = false
        if (typeof operation.callback === "function")
            operation.callback(success)
    }

    function commitOperation(operation): bool {
        if (!isOperationCurrent(operation))
            return false
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return bookStatus.commitVisibleSection(operation.sectionCode, -1) // qmllint disable compiler
    }

    // --- loads ------------------------------------------------------------------------------------------

    // Qt 6.4's tool does not follow a block whose names a nested function keeps.
    onPageLoaded: { // qmllint disable compiler
        invalidateSectionNavigation()
        let transitionGeneration = -1
        let transitionUrl = ""
        if (tabItem && tabItem.languageTransitionActive) {
            transitionGeneration = tabItem.languageTransitionGeneration
            transitionUrl = String(tabStatus.url)
        }
        const prepared = function(success) {
            if (transitionGeneration >= 0 && String(tabStatus.url) === transitionUrl)
                tabItem.languageSectionReady(transitionGeneration, Boolean(success))
        }
        if (!bookStatus.openBook()) {
            prepared(false)
            return
        }
        const baseScript = "showPage()\n"
        const sectionCode = tabStatus.sectionCode
        const favoriteUuid = tabStatus.favoriteItemUuid
        const storage = tabStatus.searchDataStorage
        const fromResult = tabStatus.hasSrItemId && storage.hasSearchResults && storage.searchData
                && storage.searchData.searchType === KestrovaConstants.FullText
        if (fromResult) {
            // The section's first hit, then the hit the result names, once the section's marks are counted.
            const srItemId = tabStatus.srItemId
            scrollToSearchResult(sectionCode, 0, baseScript, function(success) {
                if (!success) {
                    prepared(false)
                    return
                }
                const match = bookStatus.getMatchIndex(sectionCode, srItemId)
                if (match > 0)
                    scrollToSearchResult(sectionCode, match, "", prepared)
                else
                    prepared(true)
            })
        } else if (favoriteUuid !== "") {
            scrollToFavorite(sectionCode, favoriteUuid, baseScript, prepared)
        } else if (sectionCode !== "") {
            seekSection(sectionCode, baseScript, prepared)
        } else {
            const generation = sectionNavigationGeneration
            const document = sectionDocumentUrl
            batches.fill(true, baseScript, function(success) {
                if (!success) {
                    prepared(false)
                    return
                }
                follower.updateCurrentSection(true, prepared)
            }, "", function() {
                return generation === sectionNavigationGeneration && document === sectionDocumentUrl
                        && !sectionDocumentLoading
            })
        }
    }

    // --- after a search in the book ---------------------------------------------------------------------

    // The page written again around the reading place once resetSearch has ended the search: with the tab
    // search's marks, or plain.
    function restoreAfterSearch(resetSearch) {
        invalidateSectionNavigation()
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const operation = newOperation("", null) // qmllint disable compiler
        const bookId = tabStatus.bookId
        const language = tabStatus.pageLanguage
        ignoreScroll = true
        runScript("captureBookReadingAnchor()", function(anchor) {
            if (!isOperationCurrent(operation) || tabStatus.bookId !== bookId || tabStatus.pageLanguage !== language)
                return
            const counter = sectionNavigationGeneration
            const document = sectionDocumentUrl
            resetSearch()
            if (sectionNavigationGeneration !== counter + 1 || sectionDocumentUrl !== document || sectionDocumentLoading
                    || tabStatus.bookId !== bookId || tabStatus.pageLanguage !== language)
                return
            const usable = anchor && anchor.sectionCode && Number.isInteger(anchor.elementIndex)
                    && Number.isFinite(anchor.top)
            if (!usable) {
                runScript("endSearchInBook()")
                console.warn("Search restoration: reading anchor unavailable; retaining current content")
                return
            }
            scrollFunc(String(anchor.sectionCode), "", "restoreBookReadingAnchor(" + JSON.stringify(anchor) + ")",
                       null, true)
        })
    }

    // --- scrolling to a target --------------------------------------------------------------------------

    function scrollFunc(sectionCode, baseScript, scrollScript, callback, forceRefill) {
        invalidateSectionNavigation()
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const operation = newOperation(sectionCode, callback) // qmllint disable compiler
        ignoreScroll = true
        runScript((baseScript ? baseScript : "") + (forceRefill === true ? "false" : scrollScript), function(result) {
            if (!isOperationCurrent(operation))
                return
            if (Boolean(result)) {
                finishOperation(operation, commitOperation(operation))
                return
            }
            if (!bookStatus.seekSection(sectionCode)) {
                finishOperation(operation, false)
                return
            }
            batches.fill(false, "clearContent();\n", function(success) {
                if (!success || !commitOperation(operation)) {
                    finishOperation(operation, false)
                    return
                }
                // The new content can still change its size; the second run lands on the settled layout.
                scrollDelayOperation = operation
                scrollDelayScript = scrollScript
                scrollDelayCallback = callback
                scrollDelayTimer.interval = Kestrova.webviewZoomFactor === 1.0 ? 20 : 50
                scrollDelayTimer.restart()
            }, scrollScript, function() {
                return isOperationCurrent(operation)
            })
        })
    }

    function seekSection(sectionCode, script, callback) {
        const code = String(sectionCode)
        // The reader's place is the section from now on, before the page has got there: the page shown again after
        // its page process ended meanwhile comes back at it.
        bookStatus.commitVisibleSection(code, -1)
        scrollFunc(code, script ? script : "", "scrollToSection(" + JSON.stringify(code) + ")", callback)
    }

    function scrollToSearchResult(sectionCode, matchIndex, script, callback) {
        const code = String(sectionCode)
        scrollFunc(code, script ? script : "",
                   "Boolean(scrollToSearchResult(" + JSON.stringify(code) + ", " + Number(matchIndex) + "))", callback)
    }

    function scrollToFavorite(sectionCode, favoriteItemUuid, script, callback) {
        scrollFunc(String(sectionCode), script ? script : "",
                   "scrollToFavorite(" + JSON.stringify(String(favoriteItemUuid)) + ")", callback)
    }

    Timer {
        id: scrollDelayTimer
        interval: 50
        repeat: false
        // Qt 6.4's tool does not follow a block whose names a nested function keeps.
        onTriggered: { // qmllint disable compiler
            const operation = logic.scrollDelayOperation
            const script = logic.scrollDelayScript
            logic.scrollDelayOperation = null
            logic.scrollDelayCallback = null
            logic.scrollDelayScript = ""
            if (!operation || !logic.isOperationCurrent(operation))
                return
            logic.runScript(script, function(result) {
                if (!Boolean(result))
                    console.warn("scrollFunc: failed. script was: " + script)
                logic.finishOperation(operation, Boolean(result))
            })
        }
    }

    // --- following the reader ---------------------------------------------------------------------------

    onScrollPositionChanged: follower.scrolled()

    // --- changed content --------------------------------------------------------------------------------

    function isUsableAnchor(anchor) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        return Boolean(anchor) && Boolean(anchor.sectionCode) && Number.isInteger(anchor.elementIndex) // qmllint disable compiler
                && Number.isFinite(anchor.top)
    }

    function refreshUpdatedContent() {
        if (sectionDocumentLoading)
            return
        invalidateSectionNavigation()
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const navigation = sectionNavigationGeneration // qmllint disable compiler
        const sample = sectionSampleGeneration
        const document = sectionDocumentUrl
        const bookId = tabStatus.bookId
        const language = tabStatus.pageLanguage
        ignoreScroll = true
        runScript("captureBookReadingAnchor()", function(anchor) {
            if (navigation !== sectionNavigationGeneration || sample !== sectionSampleGeneration
                    || document !== sectionDocumentUrl || sectionDocumentLoading || bookId !== tabStatus.bookId
                    || language !== tabStatus.pageLanguage)
                return
            const preferred = anchor && anchor.sectionCode ? String(anchor.sectionCode) : tabStatus.sectionCode
            const code = bookStatus.refreshUpdatedBook(preferred)
            // Reopening may have reset the search, which invalidates by itself; start from a clean state.
            invalidateSectionNavigation()
            if (!code || !bookStatus.seekSection(code))
                return
            const operation = newOperation(code, null)
            ignoreScroll = true
            let positioning = "Boolean(scrollToSection(" + JSON.stringify(code) + "))"
            if (isUsableAnchor(anchor) && String(anchor.sectionCode) === code)
                positioning = "(Boolean(restoreBookReadingAnchor(" + JSON.stringify(anchor) + ")) || " + positioning + ")"
            batches.fill(false, "clearContent();\n", function(success) {
                finishOperation(operation, success && commitOperation(operation))
            }, positioning, function() {
                return isOperationCurrent(operation)
            })
        })
    }

    function needReloadSections(v) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (!v || !v.sections) // qmllint disable compiler
            return
        const flag = v.needUpdateFavoriteButtonsPosition ? "true" : "false"
        let script = "window.getSelection().removeAllRanges()\n"
        for (let i = 0; i < v.sections.length; ++i) {
            const section = v.sections[i]
            script += "replaceSection(" + JSON.stringify(String(section.sectionCode)) + ", \"" + section.html + "\", "
                    + flag + ");\n"
        }
        runScript(script)
    }

    function zoomChanged() {
        if (bookStatus.favoriteLogic && bookStatus.favoriteLogic.isExistsFovorites())
            runScript("updateFavoriteButtonsPositionDelay()")
    }

    Connections {
        target: bookStatus
        function onBookContentReloadRequested() {
            logic.refreshUpdatedContent()
        }
        function onNeedReloadSections(v) {
            logic.needReloadSections(v)
        }
    }
}
