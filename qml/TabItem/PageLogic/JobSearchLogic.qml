import QtQuick
import Kestrova

// The logic of a results page written whole by its page job: the results tree's ticks hide and show the
// page's items, after which the page tidies what the hiding left behind.
SearchLogic {
    id: jobSearchLogic

    // The page script run after every show or hide.
    property string tidyScript: ""
    // Raised while the tree's ticks are put back from the page state: those are not the reader's.
    property bool restoringTree: false

    function runShowHide(funcName, ids) {
        const script = getSHScript(funcName, ids)
        if (script !== "")
            runScript(script + tidyScript)
    }

    function initIsNeed() {
        const tree = searchResultsTree
        if (!tree || !tree.treeModel || tree.treeModel.getSearchResultsId() === status.getSearchId())
            return
        tree.treeModel.setSearchResults(status)
        restoringTree = true
        tree.restoreCheckState(status)
        restoringTree = false
    }

    function branchChecked(ids) {
        if (restoringTree)
            return
        status.setSearchResultsHidden(ids, false)
        runShowHide("showElements", ids)
    }

    function branchUnchecked(ids) {
        if (restoringTree)
            return
        runShowHide("hideElements", ids)
        status.setSearchResultsHidden(ids, true)
    }

    function allChecked() {
        if (restoringTree)
            return
        runShowHide("showElements", status.setSearchResultsVisibleAll())
    }

    function allUnchecked() {
        if (restoringTree)
            return
        runShowHide("hideElements", status.setSearchResultsHiddenAll())
    }

    Connections {
        target: jobSearchLogic.status
        function onStatusChanged() {
            if (jobSearchLogic.status.status === KestrovaConstants.SearchFinished)
                jobSearchLogic.initIsNeed()
        }
    }
}
