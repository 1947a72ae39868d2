import QtQuick
import Kestrova

// A tab as the page logic it holds sees it: the page view, the tab's queue of page scripts, the busy mark over
// the page and the switch of an open book to another language. TabItem is the program's; the tests give their
// own over a scripted view. The functions here do nothing: a tab gives its own.
Item {
    property PageView webView: null
    // The page scripts asked for and not answered yet, the running one included.
    property int activeScriptCount: 0
    // An open book is being switched to another language, under pictures of the page and the tab.
    property bool languageTransitionActive: false
    property int languageTransitionGeneration: 0

    // Queues a page script; callback(result), when given, runs with its answer, in the document the script was
    // queued in.
    function runScript(script, callback) {
    }

    // The page is shown as busy while the logic works on it (a search running for the page).
    function setPageBusy(busy) {
    }

    // The reader logic has laid out the translation at its section.
    function languageSectionReady(generation, success) {
    }
}
