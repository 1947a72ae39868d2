import QtQuick
import Kestrova

// More content for a page that grows as the reader nears an end of it: the results, the favourites, a book read
// either way. fill() measures the view against the reserve and has the page logic add at the end it is near;
// the logic says from its handler, by added(), that what it put in may not be all. Once armed, the refill fills
// on every tick and stops after `patience` ticks in a row that added nothing. While the logic cannot add (its
// scripts still running), a tick neither adds nor counts as idle: no scroll may come to go on once they have run.
Timer {
    id: refill

    required property PageLogic pageLogic
    // How near an end of the content the edge of the view comes before more is put in there.
    property real reserve: 0
    // The content grows at its start as well.
    property bool atStart: false
    // Ticks in a row that added nothing before the refill gives up: 0 gives up on the first.
    property int patience: 0
    // While false (a tab in the background) the refill waits, armed.
    property bool live: true
    // The logic cannot add now and the refill waits for it.
    property bool waiting: pageLogic.activeScriptCount > 0
    // Nothing can be added now (no content to add to): the refill gives up.
    property bool available: true
    // Armed and not given up yet.
    property bool needed: false
    property int idleTicks: 0
    // What the handlers of the fill under way said.
    property bool addedInFill: false

    // The view is near the end of the content, or near its start (atStart); added() when more may be needed.
    signal endNeared()
    signal startNeared()

    function added() {
        addedInFill = true
    }

    // Adds where the view is near an end; whether the refill should go on: something added, or waiting.
    function fill(): bool {
        if (waiting)
            return true
        const view = pageLogic.tabItem ? pageLogic.tabItem.webView : null
        if (!view || !available)
            return false
        addedInFill = false
        if (atStart && view.scrollPosition.y < reserve)
            startNeared()
        if (view.contentsSize.height - (view.scrollPosition.y + view.height) < reserve)
            endNeared()
        return addedInFill
    }

    function arm() {
        needed = true
        idleTicks = 0
    }

    interval: 100
    repeat: true
    running: needed && live
    onTriggered: {
        if (fill()) {
            idleTicks = 0
            return
        }
        if (++idleTicks > patience)
            needed = false
    }
}
