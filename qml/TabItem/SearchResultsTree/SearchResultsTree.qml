import QtQuick
import QtQuick.Controls
import Kestrova

// The tree of a result page's results beside the page. Its rows are the proxy's; the results behind a row
// are asked of the result model, which knows them by its own indexes.
TreeView {
    id: searchResultsTree

    // The result items of the row's whole branch, as the page names them.
    function getBranchIds(index) {
        if (!treeModel)
            return []
        return treeModel.getBranchIds(model.mapToSource(index))
    }

    // The ticks as the page state's hidden results say.
    function restoreCheckState(searchPageStatus) {
        if (treeModel)
            treeModel.restoreCheckState(model, searchPageStatus)
    }

    clip: true

    ScrollBar.vertical: ScrollBar {
        objectName: "scrollBar"
    }
}
