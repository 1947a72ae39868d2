// The AI chat as its user meets it, in the whole program against the stand-in service with the demo library, on
// the real engine: the left menu's entry shows the chat under the header's title, the chat reports itself ready,
// a typed question gets the service's answer, whose book link opens the book in the current tab and brings the
// tabs back; the bootstrap script hands the page only what it should, and only on the chat's own host; the view
// reloads for a new session or language, shows its failure panel when the service does not answer and recovers
// on "Повторить"; markup in an answer stays text; the chat reaches no other origin; and losing the access takes
// the chat away. Pictures of the answered chat and of the failure panel are kept.

#include "ProgramSession.h"

#include "common/LogWatch.h"
#include "common/RealTimeListeners.h"

#include "SampleLibrary.h"

#include "app/KestrovaAPI.h"
#include "app/TranslatorMngr.h"
#include "app/UserObject.h"
#include "libraryservice/LibraryService.h"
#include "pages/UrlCreator.h"
#include "tabs/TabStatus.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::findItem;
using kestrova::test::jsString;
using kestrova::test::pageAnswer;

namespace {

QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// What the bootstrap script left in a page: the globals, the storages, the cookie and the root's marks.
const char *const g_bootstrapStateScript = R"(
(function() {
    var root = document.documentElement;
    return {
        scale: window.__KESTROVA_DESKTOP_TEXT_SCALE__ === undefined ? null : window.__KESTROVA_DESKTOP_TEXT_SCALE__,
        fontSize: root.style.fontSize,
        token: window.__KESTROVA_DESKTOP_AUTH_TOKEN__ === undefined ? null : window.__KESTROVA_DESKTOP_AUTH_TOKEN__,
        user: window.__KESTROVA_DESKTOP_USER__ === undefined ? null : window.__KESTROVA_DESKTOP_USER__,
        sessionToken: sessionStorage.getItem("kestrova-desktop-api-token"),
        cookie: document.cookie,
        language: localStorage.getItem("language"),
        colorMode: localStorage.getItem("kestrova-color-mode"),
        history: localStorage.getItem("desktop-history-collapsed"),
        desktopClass: root.classList.contains("kestrova-desktop"),
        theme: root.getAttribute("data-theme")
    };
})()
)";

// Where the element is drawn; from the first call on, the page notes whether the pointer is over it.
const char *const g_pointScript = R"(
(function(selector) {
    var element = document.querySelector(selector);
    if (!element)
        return null;
    window.chatTarget = element;
    if (!window.chatFollowsPointer) {
        window.chatFollowsPointer = true;
        document.addEventListener("mousemove", function(event) {
            var target = window.chatTarget;
            window.chatHover = Boolean(target) && (event.target === target || target.contains(event.target));
        }, true);
    }
    var box = element.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) {
        element.scrollIntoView({ block: "center" });
        box = element.getBoundingClientRect();
    }
    if (box.width <= 0 || box.height <= 0)
        return null;
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
})(%1)
)";

// The messages of the chat, oldest first.
const char *const g_messagesScript = R"(
Array.from(document.querySelectorAll(".desktop-chat-message")).map(function(message) {
    return {
        kind: message.className,
        text: message.textContent,
        links: Array.from(message.querySelectorAll("a")).map(function(link) { return link.href; }),
        elements: message.querySelectorAll("*").length - message.querySelectorAll("a").length
    };
})
)";

} // namespace

class TestAiChat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void entryShowsTheChatWhoseBookLinkOpensTheBook();
    void markupInAnAnswerStaysText();
    void bootstrapScriptHandsOverOnlyOnItsHost_data();
    void bootstrapScriptHandsOverOnlyOnItsHost();
    void secondStartLoadsNothing();
    void textScaleChangesWithoutReload();
    void sessionAndLanguageChangesReload_data();
    void sessionAndLanguageChangesReload();
    void failingServiceShowsThePanelUntilRetried();
    void chatReachesNoOtherOrigin();
    // Last: the chat it takes away comes back as a new view.
    void losingAccessReturnsToTheTabs();

private:
    QObject *aiView() const { return m_program.main->property("aiView").value<QObject *>(); }
    QQuickItem *aiWebView() const { return findItem(m_program.window, "aiWebView"); }
    bool aiActive() const { return m_program.main->property("aiActive").toBool(); }
    QVariant chatAnswer(const QString &script) const { return pageAnswer(aiWebView(), script); }
    // The chat shown through the left menu's entry, and ready.
    void showChat();
    void waitForReady();
    // A click where the chat draws the first element the selector matches, once the page sees the pointer there.
    void clickInChat(const QString &selector, const QString &what);
    // Typed key by key into the question box, then sent with the button; until the answer to it has come.
    QVariantMap ask(const QString &question);

    kestrova::test::ProgramSession m_program;
    QString m_token;
};

void TestAiChat::initTestCase()
{
    CHECKED(m_program.startWithDemoLibrary(SampleLibraryOptions().seed));
    m_program.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_program.window));
    QVERIFY(!app()->aiServiceUrl().isEmpty());
    QCOMPARE(app()->aiServiceUrl(), m_program.service->baseUrl());
    // The texts below are the Russian interface's.
    app()->translatorMngr()->setLanguage(KC::Russian);
    m_token = app()->api()->token();
    QVERIFY(!m_token.isEmpty());
}

void TestAiChat::cleanup()
{
    // A test that stopped half-way leaves the next one the chat as it found it.
    m_program.service->setAiHealthy(true);
    app()->translatorMngr()->setLanguage(KC::Russian);
    app()->api()->setToken(m_token);
    app()->user()->setAiAccess(true);
    if (aiView())
        aiView()->setProperty("startupTimeout", 30000);
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    m_program.warnings.clear();
    m_program.errors.clear();
}

void TestAiChat::cleanupTestCase()
{
    m_program.finish();
}

// --- helpers -----------------------------------------------------------------------------------------------------

void TestAiChat::waitForReady()
{
    QTRY_VERIFY_WITH_TIMEOUT(aiView() && aiView()->property("ready").toBool(), 30000);
    QVERIFY(!aiView()->property("startupFailed").toBool());
}

void TestAiChat::showChat()
{
    if (!aiActive())
        CHECKED(m_program.click(findItem(m_program.window, "aiButton"), QStringLiteral("the AI chat's entry")));
    QTRY_VERIFY(aiActive());
    CHECKED(waitForReady());
}

void TestAiChat::clickInChat(const QString &selector, const QString &what)
{
    const QString script = QString::fromLatin1(g_pointScript).arg(jsString(selector));
    QVariantMap target;
    QVERIFY2(QTest::qWaitFor([&] { return !(target = chatAnswer(script).toMap()).isEmpty(); }, 20000),
             qPrintable(what + QStringLiteral(": not drawn in the chat")));
    QPoint at;
    int moves = 0;
    QVERIFY2(QTest::qWaitFor([&] {
        const QVariantMap now = chatAnswer(script).toMap();
        if (!now.isEmpty())
            target = now;
        at = aiWebView()
                 ->mapToScene(QPointF(target.value(QStringLiteral("x")).toDouble(),
                                      target.value(QStringLiteral("y")).toDouble()))
                 .toPoint();
        QTest::mouseMove(m_program.window, at + QPoint(0, moves++ % 2));
        return chatAnswer(QStringLiteral("window.chatHover === true")).toBool();
    }, 30000), qPrintable(what + QStringLiteral(": the chat never sees the pointer over it")));
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, at + QPoint(0, (moves - 1) % 2));
}

QVariantMap TestAiChat::ask(const QString &question)
{
    const int before = chatAnswer(QString::fromLatin1(g_messagesScript)).toList().size();
    clickInChat(QStringLiteral(".desktop-chat-input"), QStringLiteral("the question box"));
    if (QTest::currentTestFailed())
        return {};
    [&] {
        QTRY_VERIFY2_WITH_TIMEOUT(chatAnswer(QStringLiteral("document.activeElement !== null"
                                                            " && document.activeElement.matches('.desktop-chat-input')"))
                                      .toBool(),
                                  "the question box never takes the focus", 10000);
    }();
    if (QTest::currentTestFailed())
        return {};
    m_program.typeKeys(question);
    [&] { QTRY_COMPARE(chatAnswer(QStringLiteral("document.querySelector('.desktop-chat-input').value")).toString(),
                       question); }();
    if (QTest::currentTestFailed())
        return {};
    clickInChat(QStringLiteral(".desktop-chat-send"), QStringLiteral("the send button"));
    QVariantMap answer;
    const bool answered = QTest::qWaitFor([&] {
        const QVariantList messages = chatAnswer(QString::fromLatin1(g_messagesScript)).toList();
        if (messages.size() < before + 2)
            return false;
        answer = messages.last().toMap();
        return answer.value(QStringLiteral("kind")).toString().contains(QStringLiteral("answer"));
    }, 20000);
    [&] { QVERIFY2(answered, qPrintable(QStringLiteral("no answer; the chat shows ")
                                        + json(chatAnswer(QString::fromLatin1(g_messagesScript))))); }();
    return answer;
}

// --- the chat ----------------------------------------------------------------------------------------------------

// The reader may use the chat: its entry shows it in the tabs' place under the header's title; the chat reports
// itself ready, answers a typed question with the service's answer, and the answer's link opens its book in the
// current tab, the tabs shown again.
void TestAiChat::entryShowsTheChatWhoseBookLinkOpensTheBook()
{
    QQuickItem *entry = findItem(m_program.window, "aiButton");
    QVERIFY(entry);
    QVERIFY(entry->isVisible());
    QCOMPARE(entry->property("accessibleName").toString(), QStringLiteral("AI-чат"));
    // Loaded behind the tabs from the start.
    QVERIFY(m_program.main->property("aiLoaded").toBool());
    QVERIFY(aiView());
    QVERIFY(!aiActive());

    CHECKED(m_program.click(entry, QStringLiteral("the AI chat's entry")));
    QTRY_VERIFY(aiActive());
    QVERIFY(entry->property("checked").toBool());
    QVERIFY(!qobject_cast<QQuickItem *>(m_program.tabControl)->isVisible());
    QQuickItem *title = findItem(m_program.window, "aiTitle");
    QVERIFY(title && title->isVisible());
    QCOMPARE(title->property("text").toString(), QStringLiteral("AI-чат"));
    CHECKED(waitForReady());
    QVERIFY(aiWebView()->isVisible());
    const QVariantMap page = chatAnswer(QStringLiteral(
        "({ ready: document.documentElement.dataset.kestrovaReady, origin: location.origin,"
        "   mounted: !!document.querySelector('#app .desktop-chat'),"
        "   history: !!document.querySelector('.desktop-chat-history'),"
        "   toggle: !!document.querySelector('[data-history-toggle]'),"
        "   style: !!document.getElementById('kestrova-desktop-ai-responsive-style'),"
        "   token: window.__KESTROVA_DESKTOP_AUTH_TOKEN__ })")).toMap();
    QCOMPARE(page.value(QStringLiteral("ready")).toString(), QStringLiteral("true"));
    QCOMPARE(page.value(QStringLiteral("origin")).toString(), m_program.service->baseUrl());
    QVERIFY2(page.value(QStringLiteral("mounted")).toBool() && page.value(QStringLiteral("history")).toBool()
                 && page.value(QStringLiteral("toggle")).toBool() && page.value(QStringLiteral("style")).toBool(),
             qPrintable(json(page)));
    QCOMPARE(page.value(QStringLiteral("token")).toString(), app()->api()->token());

    const QString question = QStringLiteral("Что говорится о свете?");
    const QVariantMap answer = ask(question);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(answer.value(QStringLiteral("text")).toString().contains(question), qPrintable(json(answer)));
    const QStringList links = answer.value(QStringLiteral("links")).toStringList();
    QCOMPARE(links.size(), 1);
    static const QRegularExpression bookLink(QStringLiteral("^https://kestrova\\.org/(ru|en|st)/books/([^/]+)$"));
    const QRegularExpressionMatch match = bookLink.match(links.first());
    QVERIFY2(match.hasMatch(), qPrintable(links.first()));
    // The chat asked as the reader, with the session the program holds.
    const QList<LibraryService::ReceivedRequest> received = m_program.service->receivedRequests();
    QVERIFY(std::any_of(received.begin(), received.end(), [](const LibraryService::ReceivedRequest &request) {
        return request.method == QLatin1String("POST") && request.path == QLatin1String("/api/chat");
    }));
    CHECKED(m_program.keepPicture(aiWebView(), QStringLiteral("aichat-01-answer.png"), true));

    int bookId = 0;
    for (const SampleBook &book : m_program.library->books()) {
        if (book.slug == match.captured(2))
            bookId = book.id;
    }
    QVERIFY(bookId != 0);
    CHECKED(clickInChat(QStringLiteral("a.desktop-chat-link"), QStringLiteral("the answer's book link")));
    QTRY_VERIFY(!aiActive());
    QVERIFY(qobject_cast<QQuickItem *>(m_program.tabControl)->isVisible());
    QVERIFY(!entry->property("checked").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(m_program.tabStatus->pageType() == UrlCreator::OpenBook
                                 && m_program.tabStatus->bookId() == bookId,
                             30000);
    QCOMPARE(m_program.tabControl->property("currentTab").value<QObject *>(), m_program.tab.data());
    // The chat goes on behind the tabs.
    QVERIFY(aiView() && aiView()->property("ready").toBool());
}

// An answer carrying markup (here the question it repeats) is shown as text: no element is made of it and
// nothing in it runs.
void TestAiChat::markupInAnAnswerStaysText()
{
    CHECKED(showChat());
    const QString question = QStringLiteral("<img src=x onerror=window.chatMarkupRan=1>");
    const QVariantMap answer = ask(question);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(answer.value(QStringLiteral("text")).toString().contains(question), qPrintable(json(answer)));
    QCOMPARE(answer.value(QStringLiteral("elements")).toInt(), 0);
    const QVariantMap page = chatAnswer(QStringLiteral(
        "({ images: document.querySelectorAll('#app img').length, ran: window.chatMarkupRan === 1 })")).toMap();
    QCOMPARE(page.value(QStringLiteral("images")).toInt(), 0);
    QCOMPARE(page.value(QStringLiteral("ran")).toBool(), false);
}

// The bootstrap script in a page view of its own (its own storage), on the chat's host or another: the text
// scale clamped, the session handed over only when there is one, and nothing at all on another host.
void TestAiChat::bootstrapScriptHandsOverOnlyOnItsHost_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("chatHost");
    QTest::addColumn<QVariant>("scale");

    QTest::newRow("zoom 0.8") << 0.8 << true << true << QVariant(1.0);
    QTest::newRow("zoom 2.0") << 2.0 << true << true << QVariant(1.5);
    QTest::newRow("no session") << 1.0 << false << true << QVariant(1.0);
    QTest::newRow("another host") << 1.0 << true << false << QVariant();
}

void TestAiChat::bootstrapScriptHandsOverOnlyOnItsHost()
{
    QFETCH(double, zoom);
    QFETCH(bool, signedIn);
    QFETCH(bool, chatHost);
    QFETCH(QVariant, scale);

    const double zoomBefore = app()->webviewZoomFactor();
    const QString token = app()->api()->token();
    app()->setWebviewZoomFactor(zoom);
    if (!signedIn)
        app()->api()->setToken(QString());
    QCOMPARE(aiView()->property("aiTextScale").toDouble(), scale.isValid() ? scale.toDouble() : 1.0);
    const QString script = aiView()->property("bootstrapScript").toString();
    app()->setWebviewZoomFactor(zoomBefore);
    app()->api()->setToken(token);

    const QUrl service(m_program.service->baseUrl());
    QUrl base = service;
    if (!chatHost)
        base.setHost(QStringLiteral("localhost"));
    QQmlComponent component(m_program.engine.get());
    component.setData(QStringLiteral("import QtQuick\nimport \"qrc:/\"\nKestrovaWebView { width: 320; height: 240 }")
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/aichattest/Probe.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *view = qobject_cast<QQuickItem *>(object.get());
    view->setParentItem(m_program.window->contentItem());
    view->setZ(-100);
    view->setProperty("allowedOrigin", base);
    view->setProperty("userScripts", QVariantList{QVariantMap{{"sourceCode", script}, {"injectionPoint", "end"}}});
    QVERIFY(QMetaObject::invokeMethod(view, "loadHtml", Q_ARG(QVariant, aiView()->property("bootstrapHtml")),
                                      Q_ARG(QVariant, base)));
    QVariantMap state;
    QVERIFY2(QTest::qWaitFor([&] {
        if (view->property("loading").toBool())
            return false;
        state = pageAnswer(view, QString::fromLatin1(g_bootstrapStateScript)).toMap();
        return !state.isEmpty() && pageAnswer(view, QStringLiteral("location.hostname")).toString() == base.host();
    }, 20000), qPrintable(json(state)));

    if (!chatHost) {
        QVERIFY2(state.value(QStringLiteral("scale")).isNull() && state.value(QStringLiteral("token")).isNull()
                     && state.value(QStringLiteral("user")).isNull()
                     && state.value(QStringLiteral("sessionToken")).isNull()
                     && state.value(QStringLiteral("language")).isNull()
                     && state.value(QStringLiteral("colorMode")).isNull()
                     && state.value(QStringLiteral("history")).isNull()
                     && !state.value(QStringLiteral("desktopClass")).toBool()
                     && state.value(QStringLiteral("theme")).isNull()
                     && !state.value(QStringLiteral("cookie")).toString().contains(QStringLiteral("api_token")),
                 qPrintable(json(state)));
        return;
    }
    QCOMPARE(state.value(QStringLiteral("scale")).toDouble(), scale.toDouble());
    QCOMPARE(state.value(QStringLiteral("fontSize")).toString(), QStringLiteral("%1px").arg(16 * scale.toDouble()));
    QCOMPARE(state.value(QStringLiteral("language")).toString(), QStringLiteral("ru"));
    QCOMPARE(state.value(QStringLiteral("colorMode")).toString(), QStringLiteral("light"));
    QCOMPARE(state.value(QStringLiteral("history")).toString(), QStringLiteral("false"));
    QVERIFY(state.value(QStringLiteral("desktopClass")).toBool());
    QCOMPARE(state.value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
    if (!signedIn) {
        QVERIFY2(state.value(QStringLiteral("token")).isNull() && state.value(QStringLiteral("user")).isNull()
                     && state.value(QStringLiteral("sessionToken")).isNull()
                     && !state.value(QStringLiteral("cookie")).toString().contains(QStringLiteral("api_token")),
                 qPrintable(json(state)));
        return;
    }
    QCOMPARE(state.value(QStringLiteral("token")).toString(), token);
    QCOMPARE(state.value(QStringLiteral("sessionToken")).toString(), token);
    QVERIFY2(state.value(QStringLiteral("cookie")).toString().contains(
                 QStringLiteral("api_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token))),
             qPrintable(json(state)));
    const QVariantMap user = state.value(QStringLiteral("user")).toMap();
    QCOMPARE(user.value(QStringLiteral("id")).toString(), QString::number(app()->user()->id()));
    QCOMPARE(user.value(QStringLiteral("email")).toString(), app()->user()->email());
    QCOMPARE(user.value(QStringLiteral("name")).toString(), app()->user()->name());
    QCOMPARE(user.value(QStringLiteral("last_name")).toString(), app()->user()->lastName());
    QCOMPARE(user.value(QStringLiteral("subscribe_level")).toString(), app()->user()->subscribeLevel());
    QCOMPARE(user.value(QStringLiteral("ai_access")), QVariant(true));
    QCOMPARE(user.value(QStringLiteral("isAdmin")), QVariant(false));
}

// The view shown again starts nothing: the page it shows stays.
void TestAiChat::secondStartLoadsNothing()
{
    CHECKED(showChat());
    QVERIFY(aiView()->property("started").toBool());
    chatAnswer(QStringLiteral("window.chatShownBefore = true; true"));
    QVERIFY(QMetaObject::invokeMethod(aiView(), "start"));
    QVERIFY(!aiWebView()->property("loading").toBool());
    QVERIFY(aiView()->property("ready").toBool());
    QVERIFY(chatAnswer(QStringLiteral("window.chatShownBefore === true")).toBool());
}

// A new reader zoom reaches the shown chat at once, without a reload; what the page writes to its console lands in
// the program's log as a warning.
void TestAiChat::textScaleChangesWithoutReload()
{
    CHECKED(showChat());
    chatAnswer(QStringLiteral("window.chatShownBefore = true; true"));
    const double zoomBefore = app()->webviewZoomFactor();
    app()->setWebviewZoomFactor(1.25);
    QTRY_COMPARE(chatAnswer(QStringLiteral("window.__KESTROVA_DESKTOP_TEXT_SCALE__")).toDouble(), 1.25);
    QCOMPARE(chatAnswer(QStringLiteral("document.documentElement.style.fontSize")).toString(), QStringLiteral("20px"));
    app()->setWebviewZoomFactor(zoomBefore);
    QTRY_COMPARE(chatAnswer(QStringLiteral("window.__KESTROVA_DESKTOP_TEXT_SCALE__")).toDouble(),
                 std::clamp(zoomBefore, 1.0, 1.5));
    QVERIFY(chatAnswer(QStringLiteral("window.chatShownBefore === true")).toBool());
    QVERIFY(aiView()->property("ready").toBool());

    kestrova::test::LogWatch log;
    chatAnswer(QStringLiteral("console.log('said by the chat'); true"));
    QTRY_COMPARE(log.count(QtWarningMsg, QStringLiteral("[AI WKWebView] said by the chat")), 1);
}

void TestAiChat::sessionAndLanguageChangesReload_data()
{
    QTest::addColumn<bool>("language");
    QTest::addColumn<QString>("title");

    QTest::newRow("new session") << false << QStringLiteral("AI-чат");
    QTest::newRow("English interface") << true << QStringLiteral("AI chat");
}

// A new session or interface language loads the chat anew, with the new value handed over.
void TestAiChat::sessionAndLanguageChangesReload()
{
    QFETCH(bool, language);
    QFETCH(QString, title);
    CHECKED(showChat());
    const QString token = app()->api()->token();
    const QString renewed = token + QStringLiteral("-renewed");
    chatAnswer(QStringLiteral("window.chatShownBefore = true; true"));

    if (language)
        app()->translatorMngr()->setLanguage(KC::English);
    else
        app()->api()->setToken(renewed);
    QTRY_VERIFY_WITH_TIMEOUT(!chatAnswer(QStringLiteral("window.chatShownBefore === true")).toBool()
                                 && aiView()->property("ready").toBool(),
                             30000);
    const QVariantMap page = chatAnswer(QStringLiteral(
        "({ token: window.__KESTROVA_DESKTOP_AUTH_TOKEN__, language: localStorage.getItem('language'),"
        "   title: document.querySelector('.desktop-chat-title').textContent })")).toMap();
    QCOMPARE(page.value(QStringLiteral("token")).toString(), language ? token : renewed);
    QCOMPARE(page.value(QStringLiteral("language")).toString(), language ? QStringLiteral("en") : QStringLiteral("ru"));
    QCOMPARE(page.value(QStringLiteral("title")).toString(), title);
    QCOMPARE(aiView()->property("languageCode").toString(), language ? QStringLiteral("en") : QStringLiteral("ru"));

    app()->translatorMngr()->setLanguage(KC::Russian);
    app()->api()->setToken(token);
    QTRY_VERIFY_WITH_TIMEOUT(chatAnswer(QStringLiteral("window.__KESTROVA_DESKTOP_AUTH_TOKEN__")).toString() == token
                                 && aiView()->property("ready").toBool(),
                             30000);
}

// A service that does not answer its health path leaves the chat unready: after the start-up time the failure
// panel takes the page's place, and "Повторить" loads the chat again once the service is back.
void TestAiChat::failingServiceShowsThePanelUntilRetried()
{
    CHECKED(showChat());
    m_program.service->setAiHealthy(false);
    aiView()->setProperty("startupTimeout", 1500);
    QVERIFY(QMetaObject::invokeMethod(aiView(), "loadWorkspace"));
    QTRY_VERIFY_WITH_TIMEOUT(aiView()->property("startupFailed").toBool(), 20000);
    QVERIFY(!aiView()->property("ready").toBool());
    QQuickItem *panel = findItem(m_program.window, "aiFailurePanel");
    QVERIFY(panel && panel->isVisible());
    QVERIFY(!aiWebView()->isVisible());
    QCOMPARE(findItem(m_program.window, "aiFailureText")->property("text").toString(),
             QStringLiteral("Не удалось загрузить AI. Проверьте соединение и попробуйте ещё раз."));
    QQuickItem *retry = findItem(m_program.window, "aiRetryButton");
    QCOMPARE(retry->property("text").toString(), QStringLiteral("Повторить"));
    CHECKED(m_program.keepPicture(panel, QStringLiteral("aichat-02-failure.png"), true));

    m_program.service->setAiHealthy(true);
    aiView()->setProperty("startupTimeout", 30000);
    CHECKED(m_program.click(retry, QStringLiteral("the retry button")));
    QTRY_VERIFY_WITH_TIMEOUT(aiView()->property("ready").toBool(), 30000);
    QVERIFY(!aiView()->property("startupFailed").toBool());
    QVERIFY(!panel->isVisible());
    QVERIFY(aiWebView()->isVisible());
}

// The chat's page reaches its own origin and no other: a request to another origin (here the same service under
// another host name) never arrives.
void TestAiChat::chatReachesNoOtherOrigin()
{
    CHECKED(showChat());
    QUrl other(m_program.service->baseUrl());
    other.setHost(QStringLiteral("localhost"));
    other.setPath(QStringLiteral("/api/from-another-origin"));
    chatAnswer(QStringLiteral(
        "window.chatProbe = {};"
        "fetch('/api/health').then(function(r) { window.chatProbe.own = r.status },"
        "                          function() { window.chatProbe.own = 'refused' });"
        "fetch(%1, { mode: 'no-cors' }).then(function() { window.chatProbe.other = 'answered' },"
        "                                   function() { window.chatProbe.other = 'refused' }); true")
                   .arg(jsString(other.toString())));
    QVariantMap probe;
    QTRY_VERIFY2((probe = chatAnswer(QStringLiteral("window.chatProbe")).toMap()).size() == 2, qPrintable(json(probe)));
    QCOMPARE(probe.value(QStringLiteral("own")).toInt(), 200);
    QCOMPARE(probe.value(QStringLiteral("other")).toString(), QStringLiteral("refused"));
    for (const LibraryService::ReceivedRequest &request : m_program.service->receivedRequests())
        QVERIFY2(request.path != other.path(), "a request of the chat reached another origin");

    // Nor does a real-time connection, whose sockets no request filter sees, as in the tabs.
    kestrova::test::RealTimeListeners listeners;
    QVERIFY(listeners.listen());
    QCOMPARE(chatAnswer(listeners.connectionScript(QStringLiteral(
                            "[{urls: 'stun:127.0.0.1:UDP'}, {urls: 'turn:127.0.0.1:TCP?transport=tcp', "
                            "username: 'u', credential: 'c'}]")))
                 .toString(),
             QStringLiteral("made"));
    QTRY_VERIFY_WITH_TIMEOUT(listeners.received() > 0 || chatAnswer(listeners.gatheredScript()).toBool(), 60000);
    chatAnswer(listeners.closeScript());
    QCoreApplication::processEvents();
    QCOMPARE(listeners.received(), 0);
}

// Losing the access takes the shown chat away at once: the tabs come back, the view is unloaded and the entry
// hidden; regaining it loads a new chat behind the tabs.
void TestAiChat::losingAccessReturnsToTheTabs()
{
    CHECKED(showChat());
    QQuickItem *entry = findItem(m_program.window, "aiButton");
    app()->user()->setAiAccess(false);
    QVERIFY(!aiActive());
    QVERIFY(qobject_cast<QQuickItem *>(m_program.tabControl)->isVisible());
    QVERIFY(!entry->isVisible());
    QVERIFY(!m_program.main->property("aiLoaded").toBool());
    QTRY_VERIFY(!aiView() && !aiWebView());

    app()->user()->setAiAccess(true);
    QTRY_VERIFY(entry->isVisible());
    QVERIFY(!aiActive());
    CHECKED(waitForReady());
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestAiChat>(argc, argv);
}

#include "tst_aichat.moc"
