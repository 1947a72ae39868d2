import QtQuick
import Kestrova

// The base of the result pages' logics: the results tree beside the page reads the page state, and its ticks
// hide and show the page's result items.
PageLogic {
    id: searchLogic

    // The results tree of the page; the catalogue panel shows it beside the page.
    property Item searchResultsTree: null

    // One page-script call over the element ids; nothing for an empty list.
    function getSHScript(funcName, docNumbers) {
        if (!docNumbers || docNumbers.length === 0)
            return ""
        return funcName + "(" + JSON.stringify(docNumbers.map(function(number) { return String(number) }))
                + ");\n"
    }
}
