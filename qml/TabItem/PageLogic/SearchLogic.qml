import QtQuick
import Kestrova

// The base of the result pages' logics: the results tree beside the page reads the page state, and its ticks
// hide and show the page's result items.
PageLogic {
    id: searchLogic

    // The results tree of the page; the catalogue panel shows it beside the page.
    property SearchResultsTree searchResultsTree: null
    // Raised while the tree's ticks are put back from the page state: those are not the reader's.
    property bool restoringTree: false

    // The tree shows the page's results, with the ticks the page state keeps, unless it shows them already.
    function initIsNeed() {
        const page = status as SearchPageStatus
        const model = searchResultsTree ? searchResultsTree.searchResultsModel : null
        if (!page || !model || model.getSearchResultsId() === page.getSearchId())
            return
        model.setSearchResults(page)
        restoringTree = true
        searchResultsTree.restoreCheckState(page)
        restoringTree = false
    }

    // One page-script call over the element ids; nothing for an empty list.
    function getSHScript(funcName, docNumbers) {
        // Qt 6.4's tool does not type an untyped argument or a script value.
        if (!docNumbers || docNumbers.length === 0) // qmllint disable compiler
            return ""
        return funcName + "(" + JSON.stringify(docNumbers.map(function(number) { return String(number) }))
                + ");\n"
    }
}
