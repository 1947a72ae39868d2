import QtQuick
import Kestrova

// The search inside the open book, as the reader shows it: the sections around the first hit written anew
// with every hit marked, then previous and next from mark to mark across the book; ending it gives back the
// page as it was.
Item {
    id: searchInBook

    // The reader's page logic: its tab, its book and its page scripts. The sections themselves are written
    // and scrolled by the logic, asked through the signals below.
    required property PageLogic pageLogic
    readonly property alias searchInBookStatus: inBookStatus

    // The sections around sectionCode written (anew when forceRefill), then scrollScript run on them.
    signal scrollRequested(string sectionCode, string script, string scrollScript, bool forceRefill)
    // The page written again around the reading place once resetSearch has ended the search.
    signal restoreRequested(var resetSearch)
    // What the reader's logic was placing is dropped: the search writes the sections anew.
    signal navigationInvalidated()
    // Scrolling by the reader is followed again, or not while the search places the page.
    signal ignoreScrollRequested(bool ignore)

    function setBusy(busy) {
        if (pageLogic)
            pageLogic.setBusy(busy)
    }

    function showSearchResultInBook(sectionCode, matchIndex, script, forceRefill) {
        if (!pageLogic)
            return
        scrollRequested(String(sectionCode), script ? script : "",
                        "showSearchResultInBook(" + JSON.stringify(String(sectionCode)) + ", "
                        + Number(matchIndex) + ")", forceRefill === true)
    }

    function goToPreviousBookSearchResult(): bool {
        const hit = inBookStatus.getPreviousMatchInBook()
        if (!hit)
            return false
        // Qt 6.4's tool does not type an untyped argument or a script value.
        showSearchResultInBook(hit.sectionCode, hit.matchIndex) // qmllint disable compiler
        return true
    }

    function goToNextBookSearchResult(forceRefill): bool {
        const hit = inBookStatus.getNextMatchInBook()
        if (!hit)
            return false
        // Qt 6.4's tool does not type an untyped argument or a script value.
        showSearchResultInBook(hit.sectionCode, hit.matchIndex, "", forceRefill === true) // qmllint disable compiler
        return true
    }

    // The close button of the search field.
    function endSearchInBook() {
        const tab = pageLogic ? pageLogic.tabStatus : null
        const tabHasResults = !!tab && tab.searchDataStorage.hasSearchResults
        if (tabHasResults && !inBookStatus.canLeaveHighlightText()) {
            restoreRequested(function() { inBookStatus.endSearchInBook() })
            return
        }
        inBookStatus.endSearchInBook()
        if (!tabHasResults && pageLogic)
            pageLogic.runScript("endSearchInBook()")
    }

    SearchInBookStatus {
        id: inBookStatus
        openBookStatus: searchInBook.pageLogic ? searchInBook.pageLogic.status as OpenBookStatus : null

        onStatusChanged: {
            var logic = searchInBook.pageLogic
            switch (status) {
            case KestrovaConstants.InvalidSearchStatus:
                if (logic)
                    searchInBook.navigationInvalidated()
                searchInBook.setBusy(false)
                break
            case KestrovaConstants.Searching:
                if (logic) {
                    searchInBook.navigationInvalidated()
                    searchInBook.ignoreScrollRequested(true)
                }
                searchInBook.setBusy(true)
                break
            case KestrovaConstants.SearchFinished:
                if (!nothingFound) {
                    if (!searchInBook.goToNextBookSearchResult(true) && logic) {
                        searchInBook.ignoreScrollRequested(false)
                        logic.runScript("endSearchInBook()")
                    }
                } else {
                    inBookStatus.endSearchInBook()
                    if (logic) {
                        searchInBook.ignoreScrollRequested(false)
                        logic.runScript("endSearchInBook()")
                    }
                }
                searchInBook.setBusy(false)
                break
            }
        }
    }
}
