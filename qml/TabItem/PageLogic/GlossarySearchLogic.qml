import QtQuick
import Kestrova

// The glossary results page: definitions by category and glossary.
JobSearchLogic {
    id: glossarySearchLogic

    tidyScript: "glossarySearchProcessHiddenElements();"
    status: GlossarySearchPageStatus {}

    // Hidden until the catalogue panel takes it in beside the page.
    searchResultsTree: GlossarySearchResultsTree {
        objectName: "searchResultsTree"
        visible: false
        onItemChecked: function(index) { glossarySearchLogic.branchChecked(getBranchIds(index)) }
        onItemUnchecked: function(index) { glossarySearchLogic.branchUnchecked(getBranchIds(index)) }
        onAllChecked: glossarySearchLogic.allChecked()
        onAllUnchecked: glossarySearchLogic.allUnchecked()
    }

    onPageLoaded: runScript("showPage()")
}
