import QtQuick
import Kestrova

// The word-by-word results page. A page written again from the kept results shows the items the reader hid
// and tidies their groups.
JobSearchLogic {
    id: wbwSearchLogic

    tidyScript: "wbwSearchProcessHiddenElements();"
    status: WBWSearchPageStatus {
        id: wbwStatus
    }

    // Hidden until the catalogue panel takes it in beside the page.
    searchResultsTree: BooksSearchResultsTree {
        objectName: "searchResultsTree"
        visible: false
        tabStatus: wbwSearchLogic.tabStatus
        onItemChecked: function(index) { wbwSearchLogic.branchChecked(getBranchIds(index)) }
        onItemUnchecked: function(index) { wbwSearchLogic.branchUnchecked(getBranchIds(index)) }
        onAllChecked: wbwSearchLogic.allChecked()
        onAllUnchecked: wbwSearchLogic.allUnchecked()
    }

    onPageLoaded: {
        if (wbwStatus.resultsPageRestored) {
            runScript("showPage(); wbwSearchProcessHiddenElements()")
            initIsNeed()
        } else {
            runScript("showPage()")
        }
    }
}
