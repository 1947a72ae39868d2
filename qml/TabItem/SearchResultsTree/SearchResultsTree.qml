import QtQuick
import QtQuick.Controls
import Kestrova

// The tree of a result page's results beside the page. Its rows are the proxy's; the results behind a row
// are asked of the result model, which knows them by its own indexes: each kind of results tree sets its own
// model as treeModel, and the tree answers getBranchIds(index) and restoreCheckState(searchPageStatus) through it.
TreeView {
    id: searchResultsTree

    // The tree's model as its results; null before a kind of tree has set one.
    readonly property SearchResultsModel searchResultsModel: treeModel as SearchResultsModel

    // The result items of the row's whole branch, as the page names them.
    function getBranchIds(index) {
        // Qt 6.4's tool has no description of QModelIndex.
        return searchResultsModel ? searchResultsModel.getBranchIds(proxyModel.mapToSource(index)) : [] // qmllint disable compiler
    }

    // The ticks as the page state's hidden results say.
    function restoreCheckState(searchPageStatus) {
        if (searchResultsModel)
            searchResultsModel.restoreCheckState(proxyModel, searchPageStatus)
    }

    clip: true

    ScrollBar.vertical: ScrollBar {
        objectName: "scrollBar"
    }
}
