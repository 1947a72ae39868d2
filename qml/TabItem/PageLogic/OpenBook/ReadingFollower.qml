import QtQuick
import Kestrova

// Follows the reader through an open book: one section more at an end the reader nears, and the section
// under the reader's eye reported to the book's state a moment after the page stops moving.
Item {
    id: follower

    // The logic whose tab runs the scripts, the book, and the batches whose idea of a section this shares.
    required property PageLogic pageLogic
    required property OpenBookStatus book
    required property SectionBatches sectionBatches
    required property PageView webView
    // The reader logic's navigation: while it positions the page, scrolling is its own and not the reader's.
    property bool ignoreScroll: false
    property bool documentLoading: false
    property string documentUrl: ""
    property int navigationGeneration: 0
    // Raised by every sample and every navigation: the answer of an older sample is dropped.
    property int sampleGeneration: 0
    // An end needed a section; checked again on every tick until neither does.
    readonly property alias refillArmed: refill.needed

    // A navigation began: the pending sample is of no use any more.
    function invalidate() {
        ++sampleGeneration
        sampleTimer.stop()
    }

    // The reader moved the page.
    function scrolled() {
        if (ignoreScroll)
            return
        if (!refill.needed && refill.fill())
            refill.arm()
        if (!sampleTimer.running)
            sampleTimer.start()
    }

    // The section before the first one shown, put in above it.
    function prependSection(): bool {
        const section = book.getPreviousSection()
        if (!sectionBatches.isSection(section))
            return false
        // Qt 6.4's tool does not type an untyped argument or a script value.
        pageLogic.runScript("prependSection(\"" + section.html + "\", " // qmllint disable compiler
                            + (section.needUpdateFavoriteButtonsPosition ? "true" : "false") + ")", function(index) {
            if (index !== undefined && index !== null)
                follower.book.setStartPartIndex(Number(index))
        })
        return true
    }

    // The section after the last one shown, put in below it.
    function appendSection(): bool {
        const section = book.getNextSection()
        if (!sectionBatches.isSection(section))
            return false
        // Qt 6.4's tool does not type an untyped argument or a script value.
        pageLogic.runScript("appendSection(\"" + section.html + "\", " // qmllint disable compiler
                            + (section.needUpdateFavoriteButtonsPosition ? "true" : "false") + ")", function(index) {
            if (index !== undefined && index !== null)
                follower.book.setLastPartIndex(Number(index))
        })
        return true
    }

    // callback(committed): whether a section was found under the sampling point and taken as the current one.
    function updateCurrentSection(fallbackToFirst, callback) {
        if (ignoreScroll || documentLoading)
            return
        // Qt 6.4's tool does not follow a variable a nested function shares.
        const sample = ++sampleGeneration // qmllint disable compiler
        const navigation = navigationGeneration
        const document = documentUrl
        const probe = "getSectionCodeByCoords(window.innerWidth * 0.15, window.innerHeight * 0.15)"
        // The sampling point may lie in a margin; the first section of the content stands in for it then.
        const script = !fallbackToFirst ? probe
                : "(function() {\n"
                  + "    var found = " + probe + ";\n"
                  + "    if (found)\n"
                  + "        return found;\n"
                  + "    var content = getContentElement();\n"
                  + "    var first = content ? content.firstElementChild : null;\n"
                  + "    if (!first)\n"
                  + "        return undefined;\n"
                  + "    return { sectionCode: first.id, sectionIndex: first.getAttribute(\"data-section-index\") };\n"
                  + "})()"
        pageLogic.runScriptAtOnce(script, function(result) {
            if (follower.ignoreScroll || follower.documentLoading || sample !== follower.sampleGeneration
                    || navigation !== follower.navigationGeneration || document !== follower.documentUrl)
                return
            let committed = false
            if (result && result.sectionCode) {
                const index = result.sectionIndex === undefined || result.sectionIndex === null
                        ? -1 : Number(result.sectionIndex)
                committed = follower.book.commitVisibleSection(String(result.sectionCode),
                                                                     isNaN(index) ? -1 : index)
            }
            if (typeof callback === "function")
                callback(committed)
        })
    }

    // A section more at an end within three views' height (1200 pixels at least), in a tab in sight; a scroll
    // while a section is being put in keeps it armed, and it gives up on the first tick that adds nothing.
    PageRefill {
        id: refill
        objectName: "refillTimer"
        pageLogic: follower.pageLogic
        reserve: follower.webView ? Math.max(1200, 3 * follower.webView.height) : 1200
        atStart: true
        live: !!follower.pageLogic.tabItem && follower.pageLogic.tabItem.visible
        available: follower.book.isBookOpen && !follower.documentLoading
        onStartNeared: {
            if (follower.prependSection())
                added()
        }
        onEndNeared: {
            if (follower.appendSection())
                added()
        }
    }

    Timer {
        id: sampleTimer
        objectName: "sampleTimer"
        interval: 250
        repeat: false
        onTriggered: {
            if (!follower.ignoreScroll)
                follower.updateCurrentSection(false)
        }
    }
}
