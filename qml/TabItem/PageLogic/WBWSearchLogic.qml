import QtQuick
import Kestrova 1.0
import ".."

// The word-by-word results page. A page written again from the kept results shows the items the reader hid
// and tidies their groups.
JobSearchLogic {
    id: wbwSearchLogic

    tidyScript: "wbwSearchProcessHiddenElements();"
    status: WBWSearchPageStatus {
        id: wbwStatus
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
