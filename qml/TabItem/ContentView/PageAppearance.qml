import QtQuick
import Kestrova

// Carries the program's look into the page: the zoom and the compact layout of a narrow view, the colour
// mode, and which parts of a book's text are shown. The interface language reloads the page, whose text
// it is written in.
Item {
    id: pageAppearance

    // The tab's view: its url, width and loading are read, and it is reloaded. The program's KestrovaWebView or a
    // test's stand-in of another type, so no QML type can name it.
    required property PageView webView
    required property PageLogic pageLogic
    required property ScriptQueue scriptQueue
    property bool newTabPage: false

    function applyCompactLayout(afterZoom) {
        if (!webView || String(webView.url) === "")
            return
        const zoom = newTabPage ? 1 : Kestrova.webviewZoomFactor
        const compact = zoom > 0 && webView.width / zoom <= 720
        const extreme = zoom >= 4
        const script = "(function() {\n"
                + "    var body = document.body;\n"
                + "    if (!body)\n"
                + "        return false;\n"
                + "    body.style.zoom = " + JSON.stringify(String(zoom)) + ";\n"
                + "    document.documentElement.style.setProperty(\"--new-tab-text-size\", "
                + JSON.stringify((14 * zoom) + "px") + ");\n"
                + "    document.documentElement.style.setProperty(\"--new-tab-title-size\", "
                + JSON.stringify((20 * zoom) + "px") + ");\n"
                + "    body.classList.toggle(\"new-tab-page\", " + newTabPage + ");\n"
                + "    body.classList.toggle(\"compact-layout\", " + compact + ");\n"
                + "    body.classList.toggle(\"extreme-zoom\", " + extreme + ");\n"
                + "    return true;\n"
                + "})()"
        scriptQueue.run(script, function() {
            if (afterZoom && pageAppearance.pageLogic)
                pageAppearance.pageLogic.zoomChanged()
        })
    }

    function colorModeText(mode): string {
        switch (mode) {
        case KestrovaConstants.Light: return "light"
        case KestrovaConstants.Dark: return "dark"
        case KestrovaConstants.Mixed: return "mixed"
        default: return ""
        }
    }

    function applyColorMode() {
        if (!webView || !pageLogic || !pageLogic.status || webView.loading)
            return
        const text = colorModeText(Kestrova.currentColorMode)
        if (text !== "")
            scriptQueue.run("setColorMode(" + JSON.stringify(text) + ")")
    }

    function toggleContent(className, show) {
        if (!webView || String(webView.url) === "")
            return
        scriptQueue.run((show ? "showContent(" : "hideContent(") + JSON.stringify(className) + ")")
    }

    Connections {
        target: Kestrova
        ignoreUnknownSignals: true
        function onCurrentColorModeChanged() {
            pageAppearance.applyColorMode()
        }
    }

    Connections {
        target: Kestrova.settings
        ignoreUnknownSignals: true
        function onShowSanskritChanged() {
            pageAppearance.toggleContent("hide-sanskrit", Kestrova.settings.showSanskrit)
        }
        function onShowDiacriticChanged() {
            pageAppearance.toggleContent("hide-diacritic", Kestrova.settings.showDiacritic)
        }
        function onShowWordByWordChanged() {
            pageAppearance.toggleContent("hide-word-by-word", Kestrova.settings.showWordByWord)
        }
        function onShowTranslateChanged() {
            pageAppearance.toggleContent("hide-translate", Kestrova.settings.showTranslate)
        }
        function onShowCommentChanged() {
            pageAppearance.toggleContent("hide-comment", Kestrova.settings.showComment)
        }
    }

    Connections {
        target: Kestrova.translatorMngr
        ignoreUnknownSignals: true
        function onLanguageChanged() {
            if (pageAppearance.webView && String(pageAppearance.webView.url) !== "")
                pageAppearance.webView.reload()
        }
    }
}
