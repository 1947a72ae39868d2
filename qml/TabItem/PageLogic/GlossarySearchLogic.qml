import QtQuick
import Kestrova 1.0
import ".."

// The glossary results page: definitions by category and glossary.
JobSearchLogic {
    tidyScript: "glossarySearchProcessHiddenElements();"
    status: GlossarySearchPageStatus {}

    onPageLoaded: runScript("showPage()")
}
