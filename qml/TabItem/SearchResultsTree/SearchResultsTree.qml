import QtQuick
import QtQuick.Controls
import Kestrova

// The tree of a result page's results beside the page. Its rows are the proxy's; the results behind a row
// are asked of the result model, which knows them by its own indexes: each kind of results tree holds its own
// model, and answers getBranchIds(index) and restoreCheckState(searchPageStatus) through it.
TreeView {
    id: searchResultsTree

    clip: true

    ScrollBar.vertical: ScrollBar {
        objectName: "scrollBar"
    }
}
