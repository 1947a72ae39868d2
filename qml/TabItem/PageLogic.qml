import QtQuick
import Kestrova

// The base of every page logic: the content view loads one per page kind and hands it the tab item and the
// tab. The logic makes its own page state and binds it to the tab.
Item {
    id: pageLogic

    property PageStatus status: null
    property TabStatus tabStatus: null
    property PageHost tabItem: null

    readonly property bool pageLoading: tabStatus ? tabStatus.pageLoading : false
    readonly property point scrollPosition: tabItem && tabItem.webView ? tabItem.webView.scrollPosition
                                                                       : Qt.point(0, 0)
    readonly property int activeScriptCount: tabItem ? tabItem.activeScriptCount : 0
    property bool pageWasLoaded: false

    signal pageLoaded()

    function runScript(script, callback) {
        if (tabItem)
            tabItem.runScript(script, callback)
    }

    // Ahead of the tab's queued scripts: for reads that must not wait behind queued insertions. Nothing to read
    // without a page view.
    function runScriptAtOnce(script, callback) {
        if (tabItem && tabItem.webView)
            tabItem.scriptRequested(script, callback, true)
    }

    function zoomChanged() {
    }

    // The tab's view shows the page as busy while the logic works on it (a search running for the page).
    function setBusy(busy) {
        if (tabItem)
            tabItem.pageBusyRequested(busy)
    }

    // The page read again from its address.
    function reloadView() {
        if (tabItem && tabItem.webView)
            tabItem.webView.reload()
    }

    Binding {
        target: pageLogic.status
        property: "tabStatus"
        value: pageLogic.tabStatus
        when: pageLogic.status !== null
    }

    onPageLoadingChanged: {
        if (pageLoading)
            return
        // A failed load leaves the document of the page before it, which is no page of this logic's to show.
        if (tabItem && tabItem.webView && tabItem.webView.failed)
            return
        pageWasLoaded = true
        pageLoaded()
    }
}
