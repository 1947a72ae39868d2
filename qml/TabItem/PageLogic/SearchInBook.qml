import QtQuick
import Kestrova

// The search inside the open book, as the reader shows it: the sections around the first hit written anew
// with every hit marked, then previous and next from mark to mark across the book; ending it gives back the
// page as it was.
Item {
    id: searchInBook

    // The reader's page logic, which writes and scrolls the sections.
    property Item pageLogic: null
    readonly property alias searchInBookStatus: inBookStatus

    function setBusy(busy) {
        if (pageLogic && pageLogic.tabItem && pageLogic.tabItem.contentView)
            pageLogic.tabItem.contentView.pageLogicBusy = busy
    }

    function showSearchResultInBook(sectionCode, matchIndex, script, forceRefill) {
        if (!pageLogic)
            return
        pageLogic.scrollFunc(String(sectionCode), script ? script : "",
                             "showSearchResultInBook(" + JSON.stringify(String(sectionCode)) + ", "
                             + Number(matchIndex) + ")", null, forceRefill === true)
    }

    function goToPreviousBookSearchResult() {
        const hit = inBookStatus.getPreviousMatchInBook()
        if (!hit)
            return false
        showSearchResultInBook(hit.sectionCode, hit.matchIndex)
        return true
    }

    function goToNextBookSearchResult(forceRefill) {
        const hit = inBookStatus.getNextMatchInBook()
        if (!hit)
            return false
        showSearchResultInBook(hit.sectionCode, hit.matchIndex, "", forceRefill === true)
        return true
    }

    // The close button of the search field.
    function endSearchInBook() {
        const tab = pageLogic ? pageLogic.tabStatus : null
        const tabHasResults = !!tab && tab.searchDataStorage.hasSearchResults
        if (tabHasResults && !inBookStatus.canLeaveHighlightText()) {
            pageLogic.restoreAfterSearch(function() { inBookStatus.endSearchInBook() })
            return
        }
        inBookStatus.endSearchInBook()
        if (!tabHasResults && pageLogic)
            pageLogic.runScript("endSearchInBook()")
    }

    SearchInBookStatus {
        id: inBookStatus
        openBookStatus: searchInBook.pageLogic ? searchInBook.pageLogic.status : null

        onStatusChanged: {
            const logic = searchInBook.pageLogic
            switch (status) {
            case KestrovaConstants.InvalidSearchStatus:
                if (logic)
                    logic.invalidateSectionNavigation()
                searchInBook.setBusy(false)
                break
            case KestrovaConstants.Searching:
                if (logic) {
                    logic.invalidateSectionNavigation()
                    logic.ignoreScroll = true
                }
                searchInBook.setBusy(true)
                break
            case KestrovaConstants.SearchFinished:
                if (!nothingFound) {
                    if (!searchInBook.goToNextBookSearchResult(true) && logic) {
                        logic.ignoreScroll = false
                        logic.runScript("endSearchInBook()")
                    }
                } else {
                    inBookStatus.endSearchInBook()
                    if (logic) {
                        logic.ignoreScroll = false
                        logic.runScript("endSearchInBook()")
                    }
                }
                searchInBook.setBusy(false)
                break
            }
        }
    }
}
