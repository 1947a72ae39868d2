import QtQuick
import Kestrova

// Switches the tab's reading mode and keeps the reading position while the page reflows: the position is
// restored whenever the page's height changed since the last tick, and forgotten once it stood still for
// more than 100 ticks.
Item {
    id: readingMode

    required property TabStatus tabStatus
    // The tab's view: its scrollPosition, contentsSize, visible and loading are read. The program's KestrovaWebView
    // or a test's stand-in of another type, so no QML type can name it.
    required property PageView webView
    // The tab's queue the position scripts run in.
    required property ScriptQueue scriptQueue
    // The reflow after a toggle is still being followed.
    readonly property bool restoring: d.restoring

    component KeeperState: QtObject {
        property bool restoring: false
        property real contentHeight: -1
        property int unchangedTicks: 0
    }
    readonly property KeeperState d: KeeperState {}

    function toggle() {
        tabStatus.bookMode = !tabStatus.bookMode
        d.contentHeight = webView ? webView.contentsSize.height : -1
        d.unchangedTicks = 0
        d.restoring = true
    }

    function change() {
        if (!tabStatus)
            return
        // A toggle while the previous one is still restoring keeps the position saved then.
        if (webView && webView.scrollPosition.y > 2000 && !restoreTimer.running) {
            scriptQueue.run("saveScrollPosition()", function() {
                readingMode.toggle()
            })
            return
        }
        toggle()
    }

    Timer {
        id: restoreTimer
        interval: 1
        repeat: true
        running: readingMode.d.restoring && readingMode.webView !== null && readingMode.webView.visible
                 && !readingMode.webView.loading
        onTriggered: {
            var height = readingMode.webView.contentsSize.height
            if (height !== readingMode.d.contentHeight) {
                readingMode.d.contentHeight = height
                readingMode.d.unchangedTicks = 0
                readingMode.scriptQueue.run("restoreScrollPosition()")
                return
            }
            if (++readingMode.d.unchangedTicks > 100) {
                readingMode.scriptQueue.run("removeSavedScrollPosition()")
                readingMode.d.restoring = false
            }
        }
    }
}
