import QtQuick
import QtQuick.Controls
import Kestrova

// The AI chat: the chat application kept in the resources, run on a document whose base address is the AI
// service's origin, so that it talks to the service's "/api" as a page of that service. The page view may
// reach that origin alone. The user's session, language and text scale reach the page through a bootstrap
// script; the chat reports itself ready through a mark on the document's root, and a chat that does not
// within the start-up time gives way to a panel with a retry.
AiPanel {
    id: aiView

    property bool started: false
    // The origin the chat is a page of; empty when the configured one was refused.
    readonly property string serviceUrl: Kestrova.aiServiceUrl
    readonly property string bootstrapHtml: "<!doctype html><html><head><meta charset='utf-8'>"
                                            + "<meta name='viewport' content='width=device-width,initial-scale=1'>"
                                            + "</head><body><div id='app'></div></body></html>"
    readonly property string languageCode: Kestrova.translatorMngr
                                           && Kestrova.translatorMngr.language === KestrovaConstants.English
                                           ? "en" : "ru"
    readonly property real aiTextScale: Math.min(1.5, Math.max(1.0, Kestrova.webviewZoomFactor))
    readonly property string colorMode: "light"
    readonly property string bootstrapScript: d.makeBootstrapScript(Kestrova.api ? Kestrova.api.token : "",
                                                                    d.userRecord(), languageCode, aiTextScale)
    // How long the chat has to report itself ready after a load starts.
    property int startupTimeout: 30000

    sceneWebView: webView
    color: "#f2f2f2"

    function installBootstrapScript() {
        // Built here rather than read from bootstrapScript: a change handler may run before the binding has
        // taken the new value.
        webView.userScripts = [
            { "sourceCode": d.makeBootstrapScript(Kestrova.api ? Kestrova.api.token : "", d.userRecord(),
                                                  d.currentLanguageCode(), aiTextScale),
              "injectionPoint": "end" },
            { "sourceUrl": "qrc:/Ai/DesktopChatBundle.js", "injectionPoint": "end" },
            { "sourceUrl": "qrc:/Ai/AiResponsive.js", "injectionPoint": "end" }
        ]
    }

    function start() {
        if (started)
            return
        if (serviceUrl === "") {
            console.warn("AiView: no AI service address that may be used; the AI chat is not loaded")
            return
        }
        installBootstrapScript()
        started = true
        loadWorkspace()
    }

    function loadWorkspace() {
        if (serviceUrl === "")
            return
        ++d.generation
        ready = false
        pollTimer.stop()
        startupFailed = false
        startupTimer.restart()
        webView.loadHtml(bootstrapHtml, serviceUrl)
    }

    QtObject {
        id: d
        // Counts the loads, so that an answer of the page for an earlier one is not taken for this one.
        property int generation: 0

        function currentLanguageCode(): string {
            return Kestrova.translatorMngr && Kestrova.translatorMngr.language === KestrovaConstants.English
                    ? "en" : "ru"
        }

        function text(value): var {
            return value === undefined || value === null ? "" : String(value)
        }

        function userRecord(): var {
            const user = Kestrova.user
            if (!user)
                return { "id": "", "email": "", "name": "", "last_name": "", "spiritual_name": "",
                         "subscribe_level": "", "ai_access": false, "isAdmin": false }
            return {
                "id": text(user.id),
                "email": text(user.email),
                "name": text(user.name),
                "last_name": text(user.lastName),
                "spiritual_name": text(user.spiritualName),
                "subscribe_level": text(user.subscribeLevel),
                "ai_access": user.aiAccess === true,
                "isAdmin": false
            }
        }

        // A value as a script literal: JSON, with the two line separators JSON allows in strings but older
        // script engines end a line at escaped as well. Nothing from outside is ever pasted as script text.
        function literal(value): string {
            // Qt 6.4's tool knows no regular-expression literal.
            return JSON.stringify(value).replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029") // qmllint disable compiler
        }

        function serviceHost(): var {
            // Qt 6.4's tool knows no regular-expression literal.
            const match = /^[a-z][a-z0-9+.-]*:\/\/(\[[^\]]*\]|[^:\/?#]*)/i.exec(aiView.serviceUrl) // qmllint disable compiler
            return match ? match[1].toLowerCase() : ""
        }

        function makeBootstrapScript(token, user, language, scale): string {
            const values = "var host = " + literal(serviceHost()) + ";\n"
                    + "var scale = " + literal(Number(scale)) + ";\n"
                    + "var token = " + literal(text(token)) + ";\n"
                    + "var user = " + literal(user) + ";\n"
                    + "var language = " + literal(language) + ";\n"
                    + "var colorMode = " + literal(aiView.colorMode) + ";\n"
                    + "var cookieDomain = " + literal(text(Kestrova.aiCookieDomain)) + ";"
            return "(function() {\n" + values + "\n" + bootstrapBody + "\n})();\n"
        }

        // What the bootstrap does in the page, with the values above in scope.
        readonly property string bootstrapBody: `
if (window.location.hostname.toLowerCase() !== host)
    return;
var root = document.documentElement;
window.__KESTROVA_DESKTOP_TEXT_SCALE__ = scale;
if (root)
    root.style.fontSize = (16 * scale) + 'px';
if (token) {
    window.__KESTROVA_DESKTOP_AUTH_TOKEN__ = token;
    window.__KESTROVA_DESKTOP_USER__ = user;
    try {
        window.sessionStorage.setItem('kestrova-desktop-api-token', token);
    } catch (error) {
        console.warn('Desktop session storage unavailable');
    }
    try {
        document.cookie = 'api_token=' + encodeURIComponent(token) + '; Path=/'
            + (cookieDomain ? '; Domain=' + cookieDomain : '') + '; Secure; SameSite=None';
    } catch (error) {
        console.warn('Desktop cookie storage unavailable');
    }
}
try {
    window.localStorage.setItem('language', language);
    window.localStorage.setItem('kestrova-color-mode', colorMode);
    if (window.localStorage.getItem('desktop-history-collapsed') === null)
        window.localStorage.setItem('desktop-history-collapsed', 'false');
} catch (error) {
    console.warn('Desktop local storage unavailable');
}
function applyTheme() {
    var element = document.documentElement;
    if (!element)
        return;
    element.classList.add('kestrova-desktop');
    if (colorMode === 'dark')
        element.removeAttribute('data-theme');
    else
        element.setAttribute('data-theme', colorMode);
}
applyTheme();
document.addEventListener('DOMContentLoaded', applyTheme);`

        function fail() {
            aiView.ready = false
            aiView.startupFailed = true
            pollTimer.stop()
            startupTimer.stop()
        }

        function reload() {
            aiView.installBootstrapScript()
            // Signing out clears the session just before the window goes: a load started now would still be
            // asking the view about its navigation while the view is taken apart.
            if (aiView.started && Kestrova.isAuthorized)
                aiView.loadWorkspace()
        }
    }

    KestrovaWebView {
        id: webView
        objectName: "aiWebView"
        anchors.fill: parent
        url: "about:blank"
        allowedOrigin: aiView.serviceUrl
        interceptBookLinks: true
        visible: !aiView.startupFailed

        onLoadingChanged: {
            if (loading) {
                aiView.ready = false
                pollTimer.stop()
                return
            }
            opacity = 1
            if (!aiView.startupFailed)
                pollTimer.start()
        }
        onLoadFailed: function(message) {
            console.warn("AiView: the AI chat failed to load: " + message)
            d.fail()
        }
        onNativeBookUrlRequested: function(url) { aiView.openNativeSource(url) }
        onJavaScriptConsoleMessage: function(message) { console.warn("[AI WKWebView] " + message) }
    }

    Timer {
        id: pollTimer
        interval: 50
        repeat: true
        // Qt 6.4's tool does not follow a block whose names a nested function keeps.
        onTriggered: { // qmllint disable compiler
            const generation = d.generation
            webView.runJavaScript(
                "document.documentElement && document.documentElement.dataset.kestrovaReady === 'true'",
                function(result) {
                    if (generation !== d.generation || aiView.startupFailed || result !== true)
                        return
                    aiView.ready = true
                    startupTimer.stop()
                    pollTimer.stop()
                })
        }
    }

    Timer {
        id: startupTimer
        interval: aiView.startupTimeout
        onTriggered: {
            if (!aiView.ready)
                d.fail()
        }
    }

    Connections {
        target: Kestrova.api
        function onTokenChanged() { d.reload() }
    }

    Connections {
        target: Kestrova.translatorMngr
        function onLanguageChanged() { d.reload() }
    }

    onAiTextScaleChanged: {
        installBootstrapScript()
        if (started)
            webView.runJavaScript("window.__KESTROVA_DESKTOP_TEXT_SCALE__ = " + aiTextScale
                                  + "; document.documentElement.style.fontSize = '" + (16 * aiTextScale) + "px'")
    }

    onVisibleChanged: {
        if (visible)
            start()
    }

    Rectangle {
        id: failurePanel
        objectName: "aiFailurePanel"
        anchors.fill: parent
        color: aiView.color
        visible: aiView.startupFailed

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 520)
            spacing: 16

            Label {
                objectName: "aiFailureText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Constants.blackText
                text: aiView.languageCode === "en"
                      ? "AI could not finish loading. Check your connection and try again."
                      : "Не удалось загрузить AI. Проверьте соединение и попробуйте ещё раз."
            }

            DarkGoldButton {
                objectName: "aiRetryButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: aiView.languageCode === "en" ? "Retry" : "Повторить"
                onClicked: {
                    aiView.installBootstrapScript()
                    aiView.loadWorkspace()
                }
            }
        }
    }

    // Once every item of the view is complete: the page view loads its own address at its completion, which
    // must come before the workspace.
    // Qt 6.4's tools take Qt.callLater for a script value that may not be callable.
    Component.onCompleted: Qt.callLater(start) // qmllint disable type compiler
    // A navigation still under way would report to a view whose items are gone.
    Component.onDestruction: {
        ++d.generation
        pollTimer.stop()
        startupTimer.stop()
        webView.stop()
    }
}
