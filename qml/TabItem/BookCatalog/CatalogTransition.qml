import QtQuick
import Kestrova

// The panel's part in a transition of the tab (the switch of a book to another language): the generation
// it joined, and the wait for the tree to show the catalogue path of the page the tab shows now.
Item {
    id: catalogTransition

    required property TabStatus tabStatus
    // The tree the panel shows.
    required property CatalogTree tree
    // The generation joined, 0 when none.
    readonly property int generation: d.generation

    // The tree is to be brought up to date; the update ends in `complete`.
    signal updateRequested()

    component TransitionState: QtObject {
        property int generation: 0
        // callback(ready) waiting for the next tree update, and then for the path to be laid out.
        property var callback: null
        property var shown: null
    }
    readonly property TransitionState d: TransitionState {}

    function begin(generation: int) {
        d.generation = generation
        d.callback = null
        d.shown = null
    }

    // callback(ready): whether the current tree shows the catalogue path of the page the tab shows now.
    function prepare(generation, callback) {
        if (generation === 0 || generation !== d.generation) {
            if (callback)
                // Qt 6.4's tool cannot call a function held in a value.
                callback(false) // qmllint disable compiler
            return
        }
        d.callback = callback
        d.shown = null
        updateRequested()
    }

    function release(generation) {
        if (generation !== d.generation)
            return
        d.generation = 0
        d.callback = null
        d.shown = null
        showTimer.stop()
    }

    // At the end of a tree update: a tree of another language or catalogue tab than the page's, or a path it
    // cannot show, is no ready catalogue. The rows the walk opened are laid out by the next turn of the event
    // loop, and only then is the path shown where it stays.
    function complete(shownRow) {
        var callback = d.callback
        if (!callback)
            return
        d.callback = null
        var matches = tree !== null && tabStatus !== null && tabStatus.pageType === UrlCreator.OpenBook
                && tabStatus.pageLanguage === tabStatus.language && tree.language === tabStatus.language
                && tabStatus.bookOfCatalog === tree.catalogTab
        if (!matches || shownRow < 0) {
            // Qt 6.4's tool cannot call a function held in a value.
            callback(false) // qmllint disable compiler
            return
        }
        d.shown = { "generation": d.generation, "callback": callback }
        showTimer.restart()
    }

    Timer {
        id: showTimer
        interval: 0
        repeat: false
        onTriggered: {
            var shown = catalogTransition.d.shown
            catalogTransition.d.shown = null
            // Qt 6.4's tool does not type a value held in a var property.
            if (!shown || shown.generation !== catalogTransition.d.generation) // qmllint disable compiler
                return
            var tree = catalogTransition.tree
            var row = tree && catalogTransition.tabStatus ? tree.showItem(catalogTransition.tabStatus.itemPath) : -1
            shown.callback(row >= 0)
        }
    }
}
