import QtQuick
import Kestrova

// The tab's page view. Its pages name the channel's client and the common page script themselves, so a page
// has them whichever page process shows it; what the pages write to the console goes to the program's log.
KestrovaWebView {
    id: contentWebView

    onJavaScriptConsoleMessage: (message) => console.warn("[WebView] " + message)
}
