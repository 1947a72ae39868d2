import QtQuick
import Kestrova

// The full-text results page: the blocks of what the query named and the first results once the search has
// finished, more results as the reader nears the end, and the same page again from what the tab holds when
// the reader comes back to it.
SearchLogic {
    id: ftSearchLogic

    status: FTSearchPageStatus {
        id: ftStatus
    }

    // Hidden until the catalogue panel takes it in beside the page.
    searchResultsTree: BooksSearchResultsTree {
        objectName: "searchResultsTree"
        visible: false
        tabStatus: ftSearchLogic.tabStatus
        onItemChecked: function(index) { ftSearchLogic.branchChecked(getBranchIds(index)) }
        onItemUnchecked: function(index) { ftSearchLogic.branchUnchecked(getBranchIds(index)) }
        onAllChecked: ftSearchLogic.allChecked()
        onAllUnchecked: ftSearchLogic.allUnchecked()
    }

    function appendLine(html): string {
        return "appendContent(\"" + html + "\");\n"
    }

    // Up to n results not hidden, hidden ones taken along; the script that appends them.
    function getNVisibleResulst(n): string {
        var script = ""
        var visible = 0
        var all = 0
        while (visible < n) {
            var result = ftStatus.getNextSearchResult()
            if (!result)
                break
            ++all
            // Qt 6.4's tool does not type an untyped argument or a script value.
            if (!result.hidden) // qmllint disable compiler
                ++visible
            script += appendLine(result.html)
        }
        console.log("getNVisibleResulst: visible items: " + visible + "; all items: " + all)
        return script
    }

    function showResults() {
        let script = "clearContent();\n"
        const authors = ftStatus.getAuthorMatchCount()
        const books = ftStatus.getBookNameMatchCount()
        const verses = ftStatus.getShortNameMatchCount()
        // Qt 6.4's tool does not follow the let or const of a block.
        for (let i = 0; i < authors; ++i) // qmllint disable compiler
            script += appendLine(ftStatus.getAuthorMatch(i))
        for (let i = 0; i < books; ++i)
            script += appendLine(ftStatus.getBookNameMatch(i))
        // A page's worth of verse blocks first: a book's short name alone names hundreds, each block made as it
        // is shown; the rest, and the results after them, come as the reader scrolls down.
        const firstVerses = Math.min(verses, 10)
        for (let i = 0; i < firstVerses; ++i)
            script += appendLine(ftStatus.getShortNameMatch(i))
        const results = getNVisibleResulst(verses > firstVerses ? 0 : 10 - (authors + books))
        script += results
        // A page with nothing on it would leave the reader wondering whether the search has ended.
        if (authors + books + verses === 0 && results === "")
            script += "appendContent(" + JSON.stringify("<h2 id=\"nothing-found\">" + qsTr("Ничего не найдено!")
                                                        + "</h2>") + ");\n"
        runScript(script, function() { refill.arm() })
    }

    function appendSearchResult() {
        var script = ""
        var taken = 0
        var visible = 0
        while (taken < 500 && visible < 8 && script.length < 131072) {
            var result = ftStatus.getNextSearchResult()
            if (!result)
                break
            ++taken
            // Qt 6.4's tool does not type an untyped argument or a script value.
            if (!result.hidden) // qmllint disable compiler
                ++visible
            script += appendLine(result.html)
        }
        if (script.length === 0) {
            console.log("FTSearchLogic: appendSearchResult: Nothing found")
            return false
        }
        console.log("FTSearchLogic: appendSearchResult: script.length=%1 i=%2 visibleItemFound=%3"
                    .arg(script.length).arg(taken).arg(visible))
        runScript(script)
        return true
    }

    // Items hidden before and now shown would come at the end of the page, out of order: the page is read again.
    function reloadOrShow(ids) {
        if (ftStatus.isHiddenResultsBecameVisible()) {
            console.log("FTSearchLogic: Reload page...")
            reloadView()
            return
        }
        runShowHide("showElements", ids)
    }

    function runShowHide(funcName, ids) {
        const script = getSHScript(funcName, ids)
        if (script === "") {
            console.log("FTSearchLogic: getSHScript nothing")
            return
        }
        runScript(script, function() {
            const more = getNVisibleResulst(10)
            if (more !== "")
                runScript(more)
            refill.arm()
        })
    }

    // The results tree's ticks, as the tree sends them: the ids of the branch's items.
    function branchChecked(ids) {
        if (restoringTree)
            return
        ftStatus.setSearchResultsHidden(ids, false)
        reloadOrShow(ids)
    }

    function branchUnchecked(ids) {
        if (restoringTree)
            return
        runShowHide("hideElements", ids)
        ftStatus.setSearchResultsHidden(ids, true)
    }

    function allChecked() {
        if (restoringTree)
            return
        reloadOrShow(ftStatus.setSearchResultsVisibleAll())
    }

    function allUnchecked() {
        if (restoringTree)
            return
        runShowHide("hideElements", ftStatus.setSearchResultsHiddenAll())
    }

    Connections {
        target: ftStatus
        function onStatusChanged() {
            switch (ftStatus.status) {
            case KestrovaConstants.InvalidSearchStatus:
                ftSearchLogic.setBusy(false)
                break
            case KestrovaConstants.Searching:
                if (ftSearchLogic.pageWasLoaded)
                    ftSearchLogic.runScript("clearContent();\n")
                ftSearchLogic.setBusy(true)
                break
            case KestrovaConstants.SearchFinished:
                if (ftStatus.resultsPageRestored)
                    break
                ftSearchLogic.showResults()
                ftSearchLogic.initIsNeed()
                ftSearchLogic.setBusy(false)
                break
            }
        }
    }

    onPageLoaded: {
        if (!ftStatus.resultsPageRestored) {
            runScript("showPage()")
            return
        }
        var script = "showPageDelay(100);\n"
        var position = ftStatus.getSavedElemendScrollPositon()
        if (position)
            // Qt 6.4's tool does not type an untyped argument or a script value.
            script += "restoreElementScrollPosition(" + JSON.stringify(String(position.id)) + ", " // qmllint disable compiler
                    + Number(position.yOffset) + ");\n"
        runScript(script)
        initIsNeed()
    }

    onScrollPositionChanged: {
        if (!pageWasLoaded)
            return
        if (activeScriptCount === 0 && !refill.needed && refill.fill())
            refill.arm()
        runScriptAtOnce("getElementScrollPosition()", function(result) {
            if (!result) {
                console.warn("Update scroll position failed")
                return
            }
            ftStatus.setSearchResultFocusElement(result.id, result.yOffset)
        })
    }

    // Results while the end of the page is within three views' height (1200 pixels at least), appended in a
    // tab in sight only, and waiting while the page loads; the refill gives up after ten ticks in a row that add
    // nothing.
    PageRefill {
        id: refill
        pageLogic: ftSearchLogic
        reserve: ftSearchLogic.tabItem && ftSearchLogic.tabItem.webView
                 ? Math.max(1200, 3 * ftSearchLogic.tabItem.webView.height) : 1200
        patience: 10
        live: !!ftSearchLogic.tabItem && ftSearchLogic.tabItem.visible
        waiting: ftSearchLogic.pageLoading || ftSearchLogic.activeScriptCount > 0
        onEndNeared: {
            if (ftSearchLogic.appendSearchResult())
                added()
        }
        onNeededChanged: {
            if (!needed)
                console.log("FTSearchLogic: addContentIsNeed timer stopped")
        }
    }
}
