import QtQuick
import Kestrova

// A tab as the page logic it holds sees it: the page view, the tab's queue of page scripts, the busy mark over
// the page and the switch of an open book to another language. What the logic asks of its tab are signals the
// tab answers: TabItem is the program's; the tests give their own over a scripted view.
Item {
    property PageView webView: null
    // The page scripts asked for and not answered yet, the running one included.
    property int activeScriptCount: 0
    // An open book is being switched to another language, under pictures of the page and the tab.
    property bool languageTransitionActive: false
    property int languageTransitionGeneration: 0

    // A page script for the tab's queue; callback(result), when given, runs with its answer, in the document the
    // script was asked in. atOnce: ahead of the queued scripts, for reads that must not wait behind insertions.
    signal scriptRequested(var script, var callback, bool atOnce)
    // The page is shown as busy while the logic works on it (a search running for the page).
    signal pageBusyRequested(bool busy)
    // The reader logic has laid out the translation at its section.
    signal languageSectionReady(int generation, bool success)

    // Queues a page script (the debug aids call it too).
    function runScript(script, callback) {
        scriptRequested(script, callback, false)
    }
}
