import QtQuick
import Kestrova

// The logic of a results page written whole by its page job: the results tree's ticks hide and show the
// page's items, after which the page tidies what the hiding left behind.
SearchLogic {
    id: jobSearchLogic

    // The page script run after every show or hide.
    property string tidyScript: ""
    // The page state as a results page: what the tree and its ticks read and change.
    readonly property SearchPageStatus searchStatus: status as SearchPageStatus

    function runShowHide(funcName, ids) {
        const script = getSHScript(funcName, ids)
        if (script !== "")
            runScript(script + tidyScript)
    }

    function branchChecked(ids) {
        if (restoringTree)
            return
        searchStatus.setSearchResultsHidden(ids, false)
        runShowHide("showElements", ids)
    }

    function branchUnchecked(ids) {
        if (restoringTree)
            return
        runShowHide("hideElements", ids)
        searchStatus.setSearchResultsHidden(ids, true)
    }

    function allChecked() {
        if (restoringTree)
            return
        runShowHide("showElements", searchStatus.setSearchResultsVisibleAll())
    }

    function allUnchecked() {
        if (restoringTree)
            return
        runShowHide("hideElements", searchStatus.setSearchResultsHiddenAll())
    }

    Connections {
        target: jobSearchLogic.searchStatus
        function onStatusChanged() {
            if (jobSearchLogic.searchStatus.status === KestrovaConstants.SearchFinished)
                jobSearchLogic.initIsNeed()
        }
    }
}
