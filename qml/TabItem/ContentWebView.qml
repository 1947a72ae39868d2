import QtQuick
import Kestrova

// The tab's page view: every page gets the channel library and the common page script before its own markup
// is parsed, so the page's scripts and the tab's script calls can rely on them; what the pages write to the
// console goes to the program's log.
KestrovaWebView {
    id: contentWebView

    userScripts: [
        { "injectionPoint": "start", "sourceUrl": "qrc:///qtwebchannel/qwebchannel.js" },
        { "injectionPoint": "start", "sourceUrl": "qrc:/web/js/myscript.js" }
    ]

    onJavaScriptConsoleMessage: (message) => console.warn("[WebView] " + message)
}
