import QtQuick

// The AI chat as the main window sees it: whether it has come up, the page view a change of the window may
// cover, and the books of the library its links ask for. AiView is the program's; the tests give their own,
// without a page.
Rectangle {
    property bool ready: false
    property bool startupFailed: false
    property Item sceneWebView: null

    signal openNativeSource(url sourceUrl)
}
