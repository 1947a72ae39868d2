// A tab's page view on the real engine, shown off screen: one tab of the program over the hand-made library, a
// Russian book open in it whose text holds links of every kind. The tab's script queue outlives no page, the links
// a reader clicks in the book go where a reader expects (the system browser with the reader's own environment), the
// book's page reaches no socket and opens nothing by itself, the view's load state ends with the page asked for, and
// the tabs come back when the page process they share ends, idle or loading, and again later.

#include "common/MessageLog.h"
#include "common/ViewPicture.h"
#include "common/QmlScene.h"
#include "common/RealTimeListeners.h"
#include "common/TestMain.h"
#include "common/UrlCatcher.h"

#include "LibraryFixture.h"
#include "TabApplication.h"
#include "ThreadLibrary.h"

#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreator.h"
#include "platform/EngineNetwork.h"
#include "platform/KestrovaWebViewHost.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/KestrovaSchemeHandler.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>

using KC = KestrovaConstants;
using kestrova::test::QmlScene;
using kestrova::test::TabApplication;
using kestrova::test::g_enginePageTimeoutMs;
using kestrova::test::UrlCatcher;

// A check made in a helper ends the test function too.
#define CHECKED(call)                                                                                              \
    do {                                                                                                           \
        call;                                                                                                      \
        if (QTest::currentTestFailed())                                                                            \
            return;                                                                                                \
    } while (false)

namespace {

constexpr int g_book = 900;
constexpr int g_otherBook = 901;

QUrl pageOf(UrlCreator::QueryType type, int bookId)
{
    UrlCreatorImpl address;
    address.queryType = type;
    address.setLanguage(KC::Russian);
    address.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookId}});
    return address.toUrl();
}

// The other book, as the links of the book's text name it.
QUrl otherBookPage()
{
    return pageOf(UrlCreator::OpenBook, g_otherBook);
}

// The page that sends the view on to the other book by its refresh, as the pages a glossary search opened from outside
// the program's pages goes through.
QUrl redirectToOtherBook()
{
    UrlCreatorImpl hop;
    hop.queryType = UrlCreator::Redirect;
    hop.setLanguage(KC::Russian);
    hop.setRedirect(otherBookPage().toString());
    return hop.toUrl();
}

// An author the library does not hold (until a test adds one), as a link of the book's text names it.
constexpr int g_missingAuthor = 12;

QUrl missingAuthorPage()
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenAuthor;
    address.setLanguage(KC::Russian);
    address.setItemPath(std::vector<ParentHierarchyItem>{{KC::Author, g_missingAuthor}});
    return address.toUrl();
}

QString longText(const QString &start)
{
    QString text = start;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral(" Слово за словом, строка за строкой, стих продолжается и ведёт читателя дальше.");
    return text;
}

// The book's first section ends in links as a book's text writes them: to web pages, to a mail address, to a
// file server, to another book of the program, once in a new window, and to an author the library lacks.
void addBooks(KestrovaDB &db)
{
    using namespace LibraryFixture;
    const QString links = QStringLiteral(
        " <a id=\"https-link\" href=\"https://example.org/about?lang=ru\">сайт</a>"
        " <a id=\"http-link\" href=\"http://example.org/old\">старый сайт</a>"
        " <a id=\"mail-link\" href=\"mailto:reader@example.org\">почта</a>"
        " <a id=\"ftp-link\" href=\"ftp://example.org/file\">файл</a>"
        " <a id=\"book-link\" href=\"%1\">другая книга</a>"
        " <a id=\"book-blank-link\" href=\"%1\" target=\"_blank\">в новом окне</a>"
        " <a id=\"missing-author-link\" href=\"%2\">автор</a>")
                              .arg(otherBookPage().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                   missingAuthorPage().toString(QUrl::FullyEncoded).toHtmlEscaped());
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << longText(i == 0 ? QStringLiteral("Глава первая.") : QStringLiteral("Стих %1.").arg(i))
                     + (i == 0 ? links : QString());
    addBook(db, g_book, KC::Russian, texts, g_bhagavatam);
    addBook(db, g_otherBook, KC::Russian, {longText(QStringLiteral("Другая книга."))}, g_bhagavatam);
    // The text serves as the sections' names too; a name is no place for links.
    const int language = int(KC::Russian);
    db.exec(QStringLiteral("UPDATE BookSections%1 SET name='Раздел', nameLC='раздел', title='Раздел'").arg(language));
    db.exec(QStringLiteral("UPDATE BookParts%1 SET title='Раздел'").arg(language));
}

// The tab, a page script's answer outside the tab's queue, and what the callbacks of queued scripts received.
const QByteArray g_scene = R"QML(
import QtQuick
import "qrc:/TabItem"

Item {
    id: root
    width: 1000
    height: 700
    property alias tab: tab
    readonly property Item view: tab.webView
    property var answers: ({})
    property int asked: 0
    property var callbacks: []

    function ask(script) {
        return askIn(view, script)
    }
    function askIn(target, script) {
        const id = ++asked
        target.runJavaScript(script, function(result) { root.answers[id] = { "value": result } })
        return id
    }
    // The tab the reader looks at; the others are hidden, as the tab bar hides them.
    function show(shown) {
        for (let i = 0; i < children.length; ++i)
            children[i].visible = children[i] === shown
    }
    function newTab() {
        return tabComponent.createObject(root)
    }
    // As the program's own links to web pages open them (the legal pages, the tutorial).
    function openExternally(address) {
        Qt.openUrlExternally(address)
    }
    function answered(id) { return root.answers[id] !== undefined }
    function answer(id) { return root.answers[id].value }
    function queue(script, tag) {
        tab.runScript(script, function() { root.callbacks = root.callbacks.concat([tag]) })
    }

    TabItem {
        id: tab
        anchors.fill: parent
    }

    Component {
        id: tabComponent
        TabItem {
            anchors.fill: parent
            visible: false
        }
    }
}
)QML";

// The variables the program sets for itself alone: the engine's flags, and the controls style of its interface.
const QByteArrayList g_programsOwnVariables{"QTWEBENGINE_CHROMIUM_FLAGS", "QT_QUICK_CONTROLS_STYLE"};
// What each held when the test started (as the reader started the program); nothing when unset.
QHash<QByteArray, std::optional<QByteArray>> g_readersValues;

// As the sign-in page opens its links, before any page view exists.
const QByteArray g_opener = R"QML(
import QtQml

QtObject {
    function open(address) {
        Qt.openUrlExternally(address)
    }
}
)QML";

// Ends the page process of the engine's view: true once the signal is sent.
bool endPageProcessOf(QQuickItem *engineView)
{
    const qint64 process = engineView->property("renderProcessPid").toLongLong();
    return process > 0 && ::kill(pid_t(process), SIGKILL) == 0;
}

// Acts once on a load of the address of an engine's view: from the engine's report that the load has started, or from
// its question whether the view lets it go there (the first the program hears of a load the page started). By
// default the action ends the page process.
class AtLoadStart : public QObject
{
    Q_OBJECT

public:
    enum Moment { StartReport, NavigationRequest };

    // action: true when done.
    AtLoadStart(QQuickItem *engineView, const QUrl &address, Moment moment = StartReport,
                std::function<bool()> action = {})
        : m_address(address)
        , m_action(action ? std::move(action) : [engineView] { return endPageProcessOf(engineView); })
    {
        if (moment == StartReport)
            connect(engineView, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), this,
                    SLOT(report(QWebEngineLoadingInfo)));
        else
            connect(engineView, SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), this,
                    SLOT(asked(QWebEngineNavigationRequest*)));
    }

    bool done = false;

private slots:
    void report(const QWebEngineLoadingInfo &info)
    {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            actFor(info.url());
    }
    void asked(QWebEngineNavigationRequest *request)
    {
        if (request->isMainFrame())
            actFor(request->url());
    }

private:
    void actFor(const QUrl &url)
    {
        if (!done && url == m_address)
            done = m_action();
    }

    QUrl m_address;
    std::function<bool()> m_action;
};

// Where the engine's view is in its history, and how long that is.
struct HistoryPlace
{
    int index = -1;
    int count = -1;
    bool operator==(const HistoryPlace &) const = default;
};

HistoryPlace historyPlace(QQuickItem *engineView)
{
    const auto *history = engineView ? engineView->property("history").value<QWebEngineHistory *>() : nullptr;
    return history ? HistoryPlace{history->currentItemIndex(), history->count()} : HistoryPlace{};
}

char *toString(const HistoryPlace &place)
{
    return qstrdup(QByteArray("entry " + QByteArray::number(place.index) + " of " + QByteArray::number(place.count))
                       .constData());
}


} // namespace

class TestTabView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void busyScriptDoesNotHoldTheNextPage_data();
    void busyScriptDoesNotHoldTheNextPage();
    void pageAskedForWhileTheProcessIsBusyLoadsFirst_data();
    void pageAskedForWhileTheProcessIsBusyLoadsFirst();
    void webLinksGoToTheSystemBrowser_data();
    void webLinksGoToTheSystemBrowser();
    void newWindowLinksOpenANewTab_data();
    void newWindowLinksOpenANewTab();
    void socketsReachNoListener_data();
    void socketsReachNoListener();
    void scriptsOpenNothingByThemselves_data();
    void scriptsOpenNothingByThemselves();
    void programPageInAFrameLeavesTheTabAlone();
    void realTimeConnectionsReachNoHost_data();
    void realTimeConnectionsReachNoHost();
    void endedPageProcessBringsEveryTabBack();
    void pageProcessEndingDuringALoadBringsEveryTabBack_data();
    void pageProcessEndingDuringALoadBringsEveryTabBack();
    void pageProcessEndingDuringAMoveBringsEveryTabBack_data();
    void pageProcessEndingDuringAMoveBringsEveryTabBack();
    void pageProcessEndingAfterTwoQuickMovesBringsTheTabBack_data();
    void pageProcessEndingAfterTwoQuickMovesBringsTheTabBack();
    void retryTriesTheAddressThatFailed_data();
    void retryTriesTheAddressThatFailed();
    void pageProcessEndingAgainBringsEveryTabBack_data();
    void pageProcessEndingAgainBringsEveryTabBack();
    void loadStateEndsWithThePageAskedFor_data();
    void loadStateEndsWithThePageAskedFor();
    void openedProgramsGetTheReadersEnvironment_data();
    void openedProgramsGetTheReadersEnvironment();

private:
    QObject *tab() const { return m_root->property("tab").value<QObject *>(); }
    QObject *contentView(QObject *of = nullptr) const
    {
        return (of ? of : tab())->property("contentView").value<QObject *>();
    }
    TabStatus *tabStatus(QObject *of = nullptr) const
    {
        return (of ? of : tab())->property("tabStatus").value<TabStatus *>();
    }
    QQuickItem *webView(QObject *of = nullptr) const
    {
        return (of ? of : tab())->property("webView").value<QQuickItem *>();
    }
    QVariant evaluate(const QString &script) { return kestrova::test::evaluateInPage(m_root, script); }
    // The script's answer in the page of the tab; "<no answer>" when none came.
    QVariant evaluateIn(QObject *of, const QString &script);
    // The page of the type for the book shown, loaded, its scripts run and its content shown.
    bool pageShown(UrlCreator::QueryType type, const QUrl &url, int timeout = g_enginePageTimeoutMs);
    bool pageShownIn(QObject *of, UrlCreator::QueryType type, const QUrl &url, int timeout = g_enginePageTimeoutMs);
    // What pageShownIn looks at, for a failure's message.
    QString pageState(QObject *of = nullptr);
    // Whether a call of the page to the tab's channel is answered.
    bool channelAnswers(QObject *of);
    // The book shown anew: a document no click of the reader has reached yet.
    void freshBookPage();
    // The reader picks the book's third section in the catalogue while the book is shown.
    void pickReadingSection();
    // A click where the page draws the element of the id, once the page sees the pointer over it.
    void clickLink(const QString &id, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {});
    void keepPicture(const QString &name);
    // How often the page's console has said the text so far (the console reaches the log even while a script
    // runs on), and whether it says it once more than that.
    int consoleCount(const QString &text) const;
    bool consoleSaysAgain(const QString &text, int before);
    // Starts a script outside the tab's queue that keeps the page process busy for the milliseconds, and returns
    // once it runs.
    void keepPageProcessBusy(int milliseconds);
    // A tab besides the first, hidden, gone at the test's end.
    QObject *newTab();
    // The tab the reader looks at; the others are hidden behind it.
    void showTab(QObject *which);
    // Two more tabs, hidden behind the first: the book's cover page, and the book read at its third section; kept
    // from one test to the next.
    void openCoverAndReadingTabs();
    // The page process the tabs share, 0 when they share none; the tabs' loads and failures are spied on from now.
    qint64 sharedPageProcess(const QList<QObject *> &tabs);
    // Whether each tab, since the spies were made, has loaded again and now names its page, or has failed.
    bool tabsSettle(const QList<QObject *> &tabs, const QList<QUrl> &pages);
    // Each tab shows its page, as the reader sees it when looking at it: its scripts run, its channel answers, the
    // reading tab at its third section.
    void everyTabShowsItsPage(const QList<QObject *> &tabs, const QList<QUrl> &pages);

    QList<QPointer<QObject>> m_extraTabs;
    QPointer<QObject> m_coverTab;
    QPointer<QObject> m_readTab;
    const QUrl m_coverPage = pageOf(UrlCreator::OpenBookCover, g_book);
    QUrl m_readUrl;
    // How far the clock the views time the pages shown again by is ahead of the steady clock.
    qint64 m_clockAdvance = 0;
    std::vector<std::unique_ptr<QSignalSpy>> m_loads;
    std::vector<std::unique_ptr<QSignalSpy>> m_failures;

    // Holds the stand-in for the desktop's opener of web addresses (xdg-open, found first on the path), which notes
    // the address and its environment in the file "noted" beside it: no test starts the machine's browser.
    QTemporaryDir m_opener;
    // What the opener noted of a link opened before the tab's view existed; empty on the off-screen platform.
    QByteArray m_notedBeforeAnyView;
    // Waits for the opener's note and takes it.
    QByteArray takeNoted();
    std::unique_ptr<kestrova::test::MessageLog> m_messages;
    qsizetype m_warningsMark = 0;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<kestrova::test::TabPageServices> m_services;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    QStringList m_errors;
    std::unique_ptr<QmlScene> m_scene;
    QPointer<QQuickItem> m_root;
    const QUrl m_bookPage = pageOf(UrlCreator::OpenBook, g_book);
};

void TestTabView::initTestCase()
{
    m_messages = std::make_unique<kestrova::test::MessageLog>();
    QVERIFY(m_opener.isValid());
    QFile opener(m_opener.filePath(QStringLiteral("xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\n{ printf '%s\\n' \"$1\"; env; } > '%1.part' && mv '%1.part' '%1'\n")
                     .arg(m_opener.filePath(QStringLiteral("noted")))
                     .toUtf8());
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", QFile::encodeName(m_opener.path()) + ':' + qgetenv("PATH"));
    m_library = std::make_unique<ThreadLibrary>(addBooks);
    m_services = std::make_unique<kestrova::test::TabPageServices>(m_library->settings(), m_errors);

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_library->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
    // The off-screen platform hands no address to the desktop.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        std::unique_ptr<QObject> opener(m_scene->create(QUrl(QStringLiteral("qrc:/tabviewtest/Opener.qml")), g_opener));
        QVERIFY(opener);
        QMetaObject::invokeMethod(opener.get(), "open",
                                  Q_ARG(QVariant, QUrl(QStringLiteral("https://example.org/privacy"))));
        m_notedBeforeAnyView = takeNoted();
        QVERIFY(!m_notedBeforeAnyView.isEmpty());
    }
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/tabviewtest/Scene.qml")), g_scene);
    QVERIFY(m_root);
    // Moved on by the tests, never back, so that what the views noted stays in order.
    KestrovaWebViewHost::setClock([this] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count()
            + m_clockAdvance;
    });
    UrlCreatorImpl sectionAddress;
    sectionAddress.queryType = UrlCreator::OpenBook;
    sectionAddress.setLanguage(KC::Russian);
    sectionAddress.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, g_book},
                                                                {KC::Section, QStringLiteral("900-3")}});
    m_readUrl = sectionAddress.toUrl();
}

void TestTabView::init()
{
    // What the views noted of a page process's end belongs to the tests before, long ago.
    m_clockAdvance += qint64(24) * 60 * 60 * 1000;
    m_app->tabs.opened.clear();
    m_app->errors.clear();
    m_errors.clear();
    m_root->setProperty("callbacks", QVariantList());
    if (!pageShown(UrlCreator::OpenBook, m_bookPage, 0)) {
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, m_bookPage));
        QVERIFY2(pageShown(UrlCreator::OpenBook, m_bookPage), qPrintable(tabStatus()->url().toString()));
        // What the page logics log while a book opens is not the test's.
        m_warningsMark = m_messages->mark();
    }
}

void TestTabView::cleanup()
{
    m_loads.clear();
    m_failures.clear();
    for (const QPointer<QObject> &extra : std::as_const(m_extraTabs))
        delete extra.data();
    m_extraTabs.clear();
    showTab(tab());
    const QStringList warnings = m_messages->qmlWarningsSince(m_warningsMark, {QStringLiteral("[WebView] ")});
    m_warningsMark = m_messages->mark();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    QVERIFY2(m_app->errors.isEmpty(), qPrintable(m_app->errors.join(QLatin1Char('\n'))));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

void TestTabView::cleanupTestCase()
{
    KestrovaWebViewHost::setClock(nullptr);
    delete m_coverTab.data();
    delete m_readTab.data();
    delete m_root;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    m_scene.reset();
    m_services.reset();
    m_library.reset();
}

QVariant TestTabView::evaluateIn(QObject *of, const QString &script)
{
    QVariant id;
    QMetaObject::invokeMethod(m_root, "askIn", Q_RETURN_ARG(QVariant, id),
                              Q_ARG(QVariant, QVariant::fromValue(webView(of))), Q_ARG(QVariant, script));
    return kestrova::test::pageAnswer(m_root, id);
}

bool TestTabView::channelAnswers(QObject *of)
{
    evaluateIn(of, QStringLiteral("window.channelAnswer = undefined; withTabWebChannel(function(channel) {"
                                  " channel.isExistsFovoritesInOpenedBook(function(found) {"
                                  " window.channelAnswer = typeof found; }); }); true"));
    return QTest::qWaitFor(
        [&] { return evaluateIn(of, QStringLiteral("window.channelAnswer")).toString() == QLatin1String("boolean"); },
        10000);
}

bool TestTabView::pageShown(UrlCreator::QueryType type, const QUrl &url, int timeout)
{
    return pageShownIn(tab(), type, url, timeout);
}

bool TestTabView::pageShownIn(QObject *of, UrlCreator::QueryType type, const QUrl &url, int timeout)
{
    const auto shown = [&] {
        TabStatus *status = tabStatus(of);
        QQuickItem *view = webView(of);
        if (status->pageType() != type || !view || view->property("loading").toBool() || !view->isVisible()
            || view->property("url").toUrl().adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash)
                   != url.adjusted(QUrl::StripTrailingSlash)
            || contentView(of)->property("activeScriptCount").toInt() != 0
            || !contentView(of)->property("loadErrorText").toString().isEmpty())
            return false;
        if (type == UrlCreator::OpenBook) {
            const auto *book = qobject_cast<OpenBookStatus *>(status->pageStatus());
            QObject *logic = status->pageLogic();
            if (!book || !book->isBookOpen() || !logic || logic->property("ignoreScroll").toBool()
                || logic->property("refillArmed").toBool())
                return false;
        }
        // The page's own content is shown once the page script has taken its cover away.
        return evaluateIn(of, QStringLiteral("document.readyState === 'complete' && document.body !== null"
                                             " && document.querySelector('div.invisible') === null"))
            .toBool();
    };
    return timeout == 0 ? shown() : QTest::qWaitFor(shown, timeout);
}

QString TestTabView::pageState(QObject *of)
{
    TabStatus *status = tabStatus(of);
    QQuickItem *view = webView(of);
    const auto *book = qobject_cast<OpenBookStatus *>(status->pageStatus());
    QObject *logic = status->pageLogic();
    return QStringLiteral("type %1, view %2%3%4, scripts %5, error '%6', book %7, logic %8/%9, document %10")
        .arg(int(status->pageType()))
        .arg(view->property("url").toUrl().toString(),
             view->property("loading").toBool() ? QStringLiteral(" loading") : QString(),
             view->isVisible() ? QString() : QStringLiteral(" hidden"))
        .arg(contentView(of)->property("activeScriptCount").toInt())
        .arg(contentView(of)->property("loadErrorText").toString())
        .arg(book ? (book->isBookOpen() ? QStringLiteral("open") : QStringLiteral("closed")) : QStringLiteral("none"))
        .arg(logic ? logic->property("ignoreScroll").toString() : QStringLiteral("none"),
             logic ? logic->property("refillArmed").toString() : QString())
        .arg(evaluateIn(of, QStringLiteral("location.href + (document.querySelector('div.invisible') === null"
                                           " ? '' : ' covered')"))
                 .toString());
}

void TestTabView::clickLink(const QString &id, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // Brought into the middle of the view; from then on the page notes whether the pointer is over the link, so
    // that the click waits until the page would take it as the reader's.
    const QString script = QStringLiteral(R"(
(function(id) {
    var link = document.getElementById(id);
    if (!link)
        return null;
    if (window.probeTarget !== link) {
        window.probeTarget = link;
        window.probeHover = false;
        link.scrollIntoView({ block: "center" });
    }
    if (!window.probeFollowsPointer) {
        window.probeFollowsPointer = true;
        var follow = function(event) {
            var target = window.probeTarget;
            window.probeHover = Boolean(target) && (event.target === target || target.contains(event.target));
        };
        document.addEventListener("mousemove", follow, true);
        document.addEventListener("mouseover", follow, true);
    }
    // The first line's box: a link broken over two lines has a bounding box that may hold no part of it.
    var box = link.getClientRects()[0];
    if (!box)
        return null;
    var x = box.left + Math.min(8, box.width / 2), y = box.top + box.height / 2;
    var at = document.elementFromPoint(x, y);
    return { x: x, y: y, hit: Boolean(at) && (at === link || link.contains(at)) };
})(%1)
)").arg(QStringLiteral("\"%1\"").arg(id));
    QPoint at;
    int moves = 0;
    // Away first, so that the page sees the pointer arrive over the link.
    QTest::mouseMove(m_scene->window(), QPoint(2, 2));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QVariantMap target = evaluate(script).toMap();
                     if (!target.value(QStringLiteral("hit")).toBool())
                         return false;
                     at = webView()
                              ->mapToScene(QPointF(target.value(QStringLiteral("x")).toDouble(),
                                                   target.value(QStringLiteral("y")).toDouble()))
                              .toPoint();
                     QTest::mouseMove(m_scene->window(), at + QPoint(0, moves++ % 2));
                     return evaluate(QStringLiteral("window.probeHover === true")).toBool();
                 },
                 20000),
             qPrintable(id + QStringLiteral(": the page never sees the pointer over it")));
    QTest::mouseClick(m_scene->window(), button, modifiers, at + QPoint(0, (moves - 1) % 2));
}

void TestTabView::pickReadingSection()
{
    QMetaObject::invokeMethod(tab(), "openBookSection", Q_ARG(QVariant, int(KC::Russian)),
                              Q_ARG(QVariant, int(tabStatus()->bookOfCatalog())),
                              Q_ARG(QVariant, UrlCreatorImpl::fromUrl(m_readUrl).itemPath()));
}

void TestTabView::keepPicture(const QString &name)
{
    kestrova::test::keepViewPicture(m_scene->window(), webView(), name);
}

namespace {

// Keeps the page process busy for the milliseconds, saying in the page's console when it begins and ends.
QString busyScript(int milliseconds)
{
    return QStringLiteral("(function() { console.log('the page process is busy'); var start = Date.now();"
                          " while (Date.now() - start < %1) {} console.log('the page process is free'); return 1; })()")
        .arg(milliseconds);
}

const QString g_busy = QStringLiteral("the page process is busy");
const QString g_free = QStringLiteral("the page process is free");

} // namespace

int TestTabView::consoleCount(const QString &text) const
{
    return m_messages->count(QtWarningMsg, QStringLiteral("[WebView] ") + text);
}

bool TestTabView::consoleSaysAgain(const QString &text, int before)
{
    return QTest::qWaitFor([&] { return consoleCount(text) > before; }, 20000);
}

void TestTabView::keepPageProcessBusy(int milliseconds)
{
    const int before = consoleCount(g_busy);
    QVariant id;
    QMetaObject::invokeMethod(m_root, "ask", Q_RETURN_ARG(QVariant, id), Q_ARG(QVariant, busyScript(milliseconds)));
    QVERIFY2(consoleSaysAgain(g_busy, before), "the busy script never starts");
}

void TestTabView::busyScriptDoesNotHoldTheNextPage_data()
{
    QTest::addColumn<QString>("next"); // "cover": the book's cover page; "reload": the book again

    QTest::newRow("the book's cover page") << QStringLiteral("cover");
    QTest::newRow("the book reloaded") << QStringLiteral("reload");
}

// A page script still busy when its page is left: the engine may never answer it. The next page shows, its own
// scripts run, and nothing queued for the page that went away reaches it.
void TestTabView::busyScriptDoesNotHoldTheNextPage()
{
    QFETCH(QString, next);

    const int busyBefore = consoleCount(g_busy);
    const int freeBefore = consoleCount(g_free);
    QMetaObject::invokeMethod(m_root, "queue", Q_ARG(QVariant, busyScript(3000)),
                              Q_ARG(QVariant, QStringLiteral("busy")));
    for (const char *tag : {"second", "third"})
        QMetaObject::invokeMethod(m_root, "queue",
                                  Q_ARG(QVariant, QStringLiteral("window.leftBehind = (window.leftBehind || 0) + 1")),
                                  Q_ARG(QVariant, QString::fromLatin1(tag)));
    QCOMPARE(contentView()->property("activeScriptCount").toInt(), 3);
    // The page is left while the script runs.
    QVERIFY2(consoleSaysAgain(g_busy, busyBefore), "the busy script never starts");

    QUrl target = m_bookPage;
    if (next == QLatin1String("cover")) {
        target = pageOf(UrlCreator::OpenBookCover, g_book);
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, target));
    } else {
        QMetaObject::invokeMethod(webView(), "reload");
    }
    const UrlCreator::QueryType type = next == QLatin1String("cover") ? UrlCreator::OpenBookCover : UrlCreator::OpenBook;
    QVERIFY2(pageShown(type, target),
             qPrintable(QStringLiteral("scripts counted: %1; page: %2")
                            .arg(contentView()->property("activeScriptCount").toInt())
                            .arg(tabStatus()->url().toString())));
    QCOMPARE(evaluate(QStringLiteral("window.leftBehind === undefined")).toBool(), true);
    // A late answer of the page that is gone is dropped too: the script has ended, and the page process has
    // answered a question asked after that.
    QVERIFY2(consoleSaysAgain(g_free, freeBefore), "the busy script never ends");
    QCOMPARE(evaluate(QStringLiteral("true")).toBool(), true);
    QCOMPARE(m_root->property("callbacks").toList(), QVariantList());
    QCOMPARE(contentView()->property("activeScriptCount").toInt(), 0);
}

void TestTabView::pageAskedForWhileTheProcessIsBusyLoadsFirst_data()
{
    QTest::addColumn<int>("fromType");
    QTest::addColumn<int>("toType");
    QTest::addColumn<int>("toBook");

    QTest::newRow("the cover page, then the book")
        << int(UrlCreator::OpenBookCover) << int(UrlCreator::OpenBook) << g_book;
    QTest::newRow("the book, then the other book") << int(UrlCreator::OpenBook) << int(UrlCreator::OpenBook)
                                                   << g_otherBook;
    QTest::newRow("the book, then its cover page") << int(UrlCreator::OpenBook) << int(UrlCreator::OpenBookCover)
                                                   << g_book;
}

// The engine begins a page asked for only once the page process has time for it. Until the page has loaded, the
// view counts as loading: the page logics wait for it, and what the tab runs in the page once the view is done
// runs in the new page, with that page's own script, never in the page before.
void TestTabView::pageAskedForWhileTheProcessIsBusyLoadsFirst()
{
    QFETCH(int, fromType);
    QFETCH(int, toType);
    QFETCH(int, toBook);
    const QUrl from = pageOf(UrlCreator::QueryType(fromType), g_book);
    const QUrl to = pageOf(UrlCreator::QueryType(toType), toBook);
    if (!pageShown(UrlCreator::QueryType(fromType), from, 0)) {
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, from));
        QVERIFY(pageShown(UrlCreator::QueryType(fromType), from));
    }
    evaluate(QStringLiteral("window.pageBefore = true"));
    const qsizetype mark = m_messages->mark();

    CHECKED(keepPageProcessBusy(3000));
    QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, to));
    QQuickItem *view = webView();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !view->property("loading").toBool()
                && view->property("url").toUrl().adjusted(QUrl::RemoveFragment) == to;
        },
        30000));
    const QVariantMap shown = evaluate(QStringLiteral("({ address: location.href, before: window.pageBefore === true,"
                                                      " reader: typeof appendSection === 'function' })"))
                                  .toMap();
    QCOMPARE(shown.value(QStringLiteral("address")).toUrl(), to);
    QCOMPARE(shown.value(QStringLiteral("before")).toBool(), false);
    QCOMPARE(shown.value(QStringLiteral("reader")).toBool(), toType == UrlCreator::OpenBook);

    // The page logic of the new page has filled it, and nothing of the tab ran in a page without its script.
    QVERIFY(pageShown(UrlCreator::QueryType(toType), to));
    const QStringList pageErrors = m_messages->qmlWarningsSince(mark).filter(QStringLiteral("[WebView] Uncaught"));
    QVERIFY2(pageErrors.isEmpty(), qPrintable(pageErrors.join(QLatin1Char('\n'))));
    if (toType == UrlCreator::OpenBook)
        QCOMPARE(evaluate(QStringLiteral("findSection('%1-1') !== null").arg(toBook)).toBool(), true);
}

void TestTabView::webLinksGoToTheSystemBrowser_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QUrl>("browser"); // what the system browser is handed; empty: nothing

    QTest::newRow("https") << QStringLiteral("https-link") << QUrl(QStringLiteral("https://example.org/about?lang=ru"));
    QTest::newRow("http") << QStringLiteral("http-link") << QUrl(QStringLiteral("http://example.org/old"));
    QTest::newRow("mail address") << QStringLiteral("mail-link") << QUrl();
    QTest::newRow("file server") << QStringLiteral("ftp-link") << QUrl();
}

// The view shows no page of the web: a web link the reader clicks opens in the system browser instead, and the
// book stays as it was, with no failure shown; a link of another kind does nothing.
void TestTabView::webLinksGoToTheSystemBrowser()
{
    QFETCH(QString, link);
    QFETCH(QUrl, browser);

    UrlCatcher catcher;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                              QStringLiteral("ftp")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const auto unset = qScopeGuard([&] {
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    });
    evaluate(QStringLiteral("window.sameDocument = true"));
    // The engine reports the end of the load it was refused; a failure would show with that report.
    QSignalSpy loads(kestrova::test::engineViewOf(webView()), SIGNAL(loadingChanged(QWebEngineLoadingInfo)));
    QVERIFY(loads.isValid());
    CHECKED(clickLink(link));
    if (!browser.isEmpty())
        QTRY_COMPARE(catcher.urls, QList<QUrl>{browser});
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const QList<QVariant> &load : std::as_const(loads)) {
                         // The report has no empty form, so the variant is read in place.
                         const QVariant &report = load.constFirst();
                         if (report.metaType() != QMetaType::fromType<QWebEngineLoadingInfo>())
                             continue;
                         const auto *info = static_cast<const QWebEngineLoadingInfo *>(report.constData());
                         if (info->status() != QWebEngineLoadingInfo::LoadStartedStatus
                             && info->url().scheme() != KestrovaSchemeHandler::schemeName())
                             return true;
                     }
                     return false;
                 },
                 20000),
             "the engine never ends the refused load");
    QCOMPARE(evaluate(QStringLiteral("window.sameDocument === true")).toBool(), true);
    QCOMPARE(catcher.urls, browser.isEmpty() ? QList<QUrl>() : QList<QUrl>{browser});
    QCOMPARE(contentView()->property("loadErrorText").toString(), QString());
    QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
    QCOMPARE(m_app->tabs.opened, QList<QUrl>());
    if (link == QLatin1String("https-link"))
        CHECKED(keepPicture(QStringLiteral("tabview-after-web-link.png")));
}

void TestTabView::newWindowLinksOpenANewTab_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("middle click") << QStringLiteral("book-link") << int(Qt::MiddleButton) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+click") << QStringLiteral("book-link") << int(Qt::LeftButton) << int(Qt::ControlModifier);
    QTest::newRow("a link for a new window") << QStringLiteral("book-blank-link") << int(Qt::LeftButton)
                                             << int(Qt::NoModifier);
}

// The page stays where it is; the address opens in a new tab, as "Открыть в новой вкладке" opens it.
void TestTabView::newWindowLinksOpenANewTab()
{
    QFETCH(QString, link);
    QFETCH(int, button);
    QFETCH(int, modifiers);

    evaluate(QStringLiteral("window.sameDocument = true"));
    CHECKED(clickLink(link, Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers)));
    QTRY_COMPARE(m_app->tabs.opened, QList<QUrl>{otherBookPage()});
    // The page has answered a question asked after the click, and what the click asked for besides has come.
    QCOMPARE(evaluate(QStringLiteral("true")).toBool(), true);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_app->tabs.opened.size(), 1);
    QCOMPARE(evaluate(QStringLiteral("window.sameDocument === true")).toBool(), true);
    QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
}

void TestTabView::socketsReachNoListener_data()
{
    QTest::addColumn<QString>("scheme");

    QTest::newRow("ws") << QStringLiteral("ws");
    QTest::newRow("wss") << QStringLiteral("wss");
}

// Book text enters the page as it stands; a socket it opens must reach nothing, here a listener on this machine.
void TestTabView::socketsReachNoListener()
{
    QFETCH(QString, scheme);

    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    // The far ports of the connections the listener took.
    QList<quint16> connections;
    QByteArray received;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            connections.append(socket->peerPort());
            connect(socket, &QTcpSocket::readyRead, this, [&received, socket] { received += socket->readAll(); });
        }
    });
    const QString address = QStringLiteral("%1://127.0.0.1:%2/probe").arg(scheme).arg(listener.serverPort());
    QCOMPARE(evaluate(QStringLiteral(R"(
(function(address) {
    window.socketProbe = "pending";
    var socket = new WebSocket(address);
    socket.onopen = function() { window.socketProbe = "open"; };
    socket.onclose = function() { if (window.socketProbe === "pending") window.socketProbe = "closed"; };
    return true;
})(%1)
)").arg(QStringLiteral("\"%1\"").arg(address)))
                 .toBool(),
             true);
    // Refused, the socket closes at once; let through, it would wait for the listener's answer.
    const bool closed = QTest::qWaitFor(
        [&] { return evaluate(QStringLiteral("window.socketProbe")).toString() != QLatin1String("pending"); }, 20000);
    // The test's own connection, made once the page's socket has closed: the listener takes connections in the
    // order they came, so one of the page's would come before it.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(QTest::qWaitFor(
        [&] { return probe.state() == QAbstractSocket::ConnectedState && connections.contains(probe.localPort()); },
        20000));
    QVERIFY2(connections == QList<quint16>{probe.localPort()}, received.constData());
    QVERIFY(closed);
    QCOMPARE(evaluate(QStringLiteral("window.socketProbe")).toString(), QStringLiteral("closed"));
}

void TestTabView::realTimeConnectionsReachNoHost_data()
{
    QTest::addColumn<QString>("servers"); // UDP and TCP stand for the ports of the two listeners
    QTest::addColumn<bool>("inFrame");    // made through a frame the script makes, a page of its own

    QTest::newRow("address lookup over UDP") << QStringLiteral("[{urls: 'stun:127.0.0.1:UDP'}]") << false;
    QTest::newRow("relay over UDP") << QStringLiteral(
        "[{urls: 'turn:127.0.0.1:UDP?transport=udp', username: 'u', credential: 'c'}]") << false;
    QTest::newRow("relay over TCP") << QStringLiteral(
        "[{urls: 'turn:127.0.0.1:TCP?transport=tcp', username: 'u', credential: 'c'}]") << false;
    QTest::newRow("relay over TCP by name") << QStringLiteral(
        "[{urls: 'turn:localhost:TCP?transport=tcp', username: 'u', credential: 'c'}]") << false;
    QTest::newRow("all of them from a frame") << QStringLiteral(
        "[{urls: 'stun:127.0.0.1:UDP'}, {urls: ['turn:127.0.0.1:UDP?transport=udp', "
        "'turn:127.0.0.1:TCP?transport=tcp'], username: 'u', credential: 'c'}]") << true;
}

// Book text enters the page as it stands, scripts and all, and a real-time connection's sockets pass no request
// filter: whatever servers a script names, nothing reaches them, here listeners on this machine.
void TestTabView::realTimeConnectionsReachNoHost()
{
    QFETCH(QString, servers);
    QFETCH(bool, inFrame);

    kestrova::test::RealTimeListeners listeners;
    QVERIFY(listeners.listen());
    CHECKED(freshBookPage());
    QCOMPARE(evaluate(listeners.connectionScript(servers, inFrame)).toString(), QStringLiteral("made"));
    // A listener that received something ends the wait early.
    QTRY_VERIFY_WITH_TIMEOUT(listeners.received() > 0 || evaluate(listeners.gatheredScript()).toBool(), 60000);
    evaluate(listeners.closeScript());
    QCoreApplication::processEvents();
    QCOMPARE(listeners.received(), 0);
}

void TestTabView::freshBookPage()
{
    QMetaObject::invokeMethod(webView(), "reload");
    QVERIFY(QTest::qWaitFor([&] { return webView()->property("loading").toBool(); }, 10000)
            || pageShown(UrlCreator::OpenBook, m_bookPage, 0));
    QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
}

void TestTabView::scriptsOpenNothingByThemselves_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("refusal"); // what the view logs when it refuses

    const QString browser = QStringLiteral("a page script's web link was not opened");
    const QString window = QStringLiteral("no window opened for");
    QTest::newRow("the page sent to a web page") << QStringLiteral("location.href = 'https://example.org/away'")
                                                 << browser;
    QTest::newRow("a web link clicked by a script") << QStringLiteral("document.getElementById('https-link').click()")
                                                    << browser;
    QTest::newRow("a program page in a new window")
        << QStringLiteral("window.open('%1')").arg(QString::fromLatin1(otherBookPage().toEncoded())) << window;
    QTest::newRow("a link for a new window clicked by a script")
        << QStringLiteral("document.getElementById('book-blank-link').click()") << window;
    QTest::newRow("a web page in a new window") << QStringLiteral("window.open('https://example.org/away')")
                                                << window;
}

// Book text enters the page as it stands, scripts and all. Only the reader's own click or key opens the system
// browser or a new tab; a script alone opens neither, and the book stays as it was.
void TestTabView::scriptsOpenNothingByThemselves()
{
    QFETCH(QString, script);
    QFETCH(QString, refusal);

    CHECKED(freshBookPage());
    UrlCatcher catcher;
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https")};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const auto unset = qScopeGuard([&] {
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    });
    const int refusedBefore = m_messages->count(QtInfoMsg, refusal);
    evaluate(QStringLiteral("window.sameDocument = true; %1; true").arg(script));
    QTRY_VERIFY(m_messages->count(QtInfoMsg, refusal) > refusedBefore);
    // What a refusal might still have set off has had its turn once the page answers again.
    QCOMPARE(evaluate(QStringLiteral("window.sameDocument === true")).toBool(), true);
    QCOMPARE(catcher.urls, QList<QUrl>());
    QCOMPARE(m_app->tabs.opened, QList<QUrl>());
    QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage, 0));
}

// A page of the program inside a book's text would be served as the tab's page: the tab's address, page kind
// and page logic would become the frame's while the view still shows the book.
void TestTabView::programPageInAFrameLeavesTheTabAlone()
{
    const int refusedBefore = m_messages->count(QtInfoMsg, QStringLiteral("in a frame"));
    QObject *logic = tabStatus()->pageLogic();
    const QUrl shown = tabStatus()->url();
    const QUrl cover = pageOf(UrlCreator::OpenBookCover, g_book);
    evaluate(QStringLiteral("var frame = document.createElement('iframe'); frame.src = '%1';"
                            " document.body.appendChild(frame); true")
                 .arg(QString::fromLatin1(cover.toEncoded())));
    QTRY_VERIFY(m_messages->count(QtInfoMsg, QStringLiteral("in a frame")) > refusedBefore);
    QCOMPARE(evaluate(QStringLiteral("document.querySelector('iframe') !== null")).toBool(), true);
    QCOMPARE(tabStatus()->pageType(), UrlCreator::OpenBook);
    QCOMPARE(tabStatus()->url(), shown);
    QCOMPARE(tabStatus()->pageLogic(), logic);
    QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage, 0));
    evaluate(QStringLiteral("document.querySelector('iframe').remove(); true"));
}

QObject *TestTabView::newTab()
{
    QVariant made;
    QMetaObject::invokeMethod(m_root, "newTab", Q_RETURN_ARG(QVariant, made));
    m_extraTabs.append(made.value<QObject *>());
    return m_extraTabs.constLast();
}

void TestTabView::showTab(QObject *which)
{
    QMetaObject::invokeMethod(m_root, "show", Q_ARG(QVariant, QVariant::fromValue(which)));
}

namespace {

const QString g_readingPlace = QStringLiteral("(function() { var found = getSectionCodeByCoords("
                                              "window.innerWidth * 0.15, window.innerHeight * 0.15);"
                                              " return found ? found.sectionCode : ''; })()");

} // namespace

void TestTabView::openCoverAndReadingTabs()
{
    for (QPointer<QObject> *kept : {&m_coverTab, &m_readTab}) {
        if (kept->isNull()) {
            QVariant made;
            QMetaObject::invokeMethod(m_root, "newTab", Q_RETURN_ARG(QVariant, made));
            *kept = made.value<QObject *>();
            QVERIFY(*kept);
        }
    }
    showTab(m_coverTab);
    if (!pageShownIn(m_coverTab, UrlCreator::OpenBookCover, m_coverPage, 0)) {
        QMetaObject::invokeMethod(m_coverTab, "openUrl", Q_ARG(QVariant, m_coverPage));
        QVERIFY(pageShownIn(m_coverTab, UrlCreator::OpenBookCover, m_coverPage));
    }
    showTab(m_readTab);
    const auto reading = [&] {
        return pageShownIn(m_readTab, UrlCreator::OpenBook, m_readUrl, 0)
            && evaluateIn(m_readTab, g_readingPlace).toString() == QLatin1String("900-3");
    };
    if (!reading()) {
        QMetaObject::invokeMethod(m_readTab, "openUrl", Q_ARG(QVariant, m_readUrl));
        QVERIFY(QTest::qWaitFor(reading, g_enginePageTimeoutMs));
    }
    showTab(tab());
}

qint64 TestTabView::sharedPageProcess(const QList<QObject *> &tabs)
{
    const qint64 process = kestrova::test::pageProcessOf(webView(tabs.constFirst()));
    for (QObject *each : tabs) {
        if (kestrova::test::pageProcessOf(webView(each)) != process)
            return 0;
    }
    m_loads.clear();
    m_failures.clear();
    for (QObject *each : tabs) {
        m_loads.push_back(std::make_unique<QSignalSpy>(webView(each), SIGNAL(loadingChanged())));
        m_failures.push_back(std::make_unique<QSignalSpy>(webView(each), SIGNAL(loadFailed(QString))));
    }
    return process;
}

bool TestTabView::tabsSettle(const QList<QObject *> &tabs, const QList<QUrl> &pages)
{
    return QTest::qWaitFor(
        [&] {
            for (qsizetype i = 0; i < tabs.size(); ++i) {
                if (!m_failures[i]->isEmpty())
                    continue;
                QQuickItem *view = webView(tabs[i]);
                if (m_loads[i]->isEmpty() || view->property("loading").toBool()
                    || view->property("url").toUrl().adjusted(QUrl::RemoveFragment) != pages[i])
                    return false;
            }
            return true;
        },
        g_enginePageTimeoutMs);
}

void TestTabView::everyTabShowsItsPage(const QList<QObject *> &tabs, const QList<QUrl> &pages)
{
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        QObject *each = tabs[i];
        const auto type = UrlCreatorImpl::fromUrl(pages[i]).queryType;
        showTab(each);
        QVERIFY2(pageShownIn(each, UrlCreator::QueryType(type), pages[i]),
                 qPrintable(pages[i].toString() + QStringLiteral(": ")
                            + webView(each)->property("url").toUrl().toString() + QStringLiteral(" ")
                            + contentView(each)->property("loadErrorText").toString()));
        QVERIFY(channelAnswers(each));
        if (type == UrlCreator::OpenBook) {
            // The section the tab is at, or the book's first.
            const QString section = tabStatus(each)->sectionCode().isEmpty()
                                        ? QStringLiteral("%1-1").arg(pages[i] == otherBookPage() ? g_otherBook : g_book)
                                        : tabStatus(each)->sectionCode();
            QCOMPARE(evaluateIn(each, QStringLiteral("findSection('%1') !== null").arg(section)).toBool(), true);
        }
        if (each == m_readTab) {
            QCOMPARE(tabStatus(each)->sectionCode(), QStringLiteral("900-3"));
            QTRY_COMPARE(evaluateIn(each, g_readingPlace).toString(), QStringLiteral("900-3"));
        }
    }
    showTab(tab());
}

// The tabs share one page process, which ends for reasons of its own (memory, a driver, the system). Every tab
// shows its page again by itself, the hidden ones too: the page it showed (not the one first asked for), its
// scripts and the tab's channel working, at the place the reader was. A page that ends its new process once more
// shows the failure, and "Повторить" shows the page the tab showed; a new tab works at once.
void TestTabView::endedPageProcessBringsEveryTabBack()
{
    // Ends the process the tabs share; true once each tab has loaded a page again or failed.
    const auto endPageProcess = [&](const QList<QObject *> &tabs) {
        const qint64 process = sharedPageProcess(tabs);
        if (process <= 0 || ::kill(pid_t(process), SIGKILL) != 0)
            return false;
        return QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < tabs.size(); ++i) {
                    if (m_failures[i]->isEmpty()
                        && (m_loads[i]->size() < 2 || webView(tabs[i])->property("loading").toBool()))
                        return false;
                }
                return true;
            },
            g_enginePageTimeoutMs);
    };

    // The first tab: the other book, reached by a link in the book.
    CHECKED(clickLink(QStringLiteral("book-link")));
    QVERIFY(pageShown(UrlCreator::OpenBook, otherBookPage()));
    // The second: the book's cover page; the third: the book, read at its third section.
    CHECKED(openCoverAndReadingTabs());
    QObject *coverTab = m_coverTab;
    QObject *readTab = m_readTab;
    const QUrl coverPage = m_coverPage;
    const QUrl readUrl = m_readUrl;
    // The fourth: the book read on from its first section to its third, its address still naming the first.
    QObject *scrolledTab = newTab();
    QVERIFY(scrolledTab);
    showTab(scrolledTab);
    QMetaObject::invokeMethod(scrolledTab, "openUrl", Q_ARG(QVariant, m_bookPage));
    QVERIFY(pageShownIn(scrolledTab, UrlCreator::OpenBook, m_bookPage));
    QTRY_VERIFY(evaluateIn(scrolledTab, QStringLiteral("(function() { var third = findSection('900-3');"
                                                       " if (!third) { window.scrollTo(0, document.body.scrollHeight);"
                                                       " return false; } third.scrollIntoView(); return true; })()"))
                    .toBool());
    QTRY_COMPARE(tabStatus(scrolledTab)->sectionCode(), QStringLiteral("900-3"));
    QTRY_COMPARE(evaluateIn(scrolledTab, g_readingPlace).toString(), QStringLiteral("900-3"));
    const QString scrolledTitle = tabStatus(scrolledTab)->pageStatus()->tabTitle();
    // The reader looks at the first tab; the others are hidden behind it.
    showTab(tab());
    QVERIFY(pageShown(UrlCreator::OpenBook, otherBookPage()));

    const QList<QObject *> tabs{tab(), coverTab, readTab, scrolledTab};
    for (QObject *each : tabs)
        evaluateIn(each, QStringLiteral("window.beforeTheEnd = true"));
    QVERIFY(endPageProcess(tabs));
    for (QObject *each : tabs) {
        QCOMPARE(contentView(each)->property("loadErrorText").toString(), QString());
        QCOMPARE(evaluateIn(each, QStringLiteral("window.beforeTheEnd === undefined")).toBool(), true);
    }
    // As the reader looks at each in turn.
    QVERIFY(pageShown(UrlCreator::OpenBook, otherBookPage()));
    QVERIFY(channelAnswers(tab()));
    showTab(coverTab);
    QVERIFY(pageShownIn(coverTab, UrlCreator::OpenBookCover, coverPage));
    QVERIFY(channelAnswers(coverTab));
    showTab(readTab);
    QVERIFY(pageShownIn(readTab, UrlCreator::OpenBook, readUrl));
    QVERIFY(channelAnswers(readTab));
    QCOMPARE(tabStatus(readTab)->sectionCode(), QStringLiteral("900-3"));
    QTRY_COMPARE(evaluateIn(readTab, g_readingPlace).toString(), QStringLiteral("900-3"));
    CHECKED(kestrova::test::keepViewPicture(m_scene->window(), webView(readTab),
                                            QStringLiteral("tabview-after-page-process-ended.png")));
    // The tab read on comes back where the reader was, not at the section its address names, and keeps its title.
    showTab(scrolledTab);
    QVERIFY(pageShownIn(scrolledTab, UrlCreator::OpenBook, m_bookPage));
    QVERIFY(channelAnswers(scrolledTab));
    QCOMPARE(tabStatus(scrolledTab)->sectionCode(), QStringLiteral("900-3"));
    QTRY_COMPARE(evaluateIn(scrolledTab, g_readingPlace).toString(), QStringLiteral("900-3"));
    QCOMPARE(tabStatus(scrolledTab)->pageStatus()->tabTitle(), scrolledTitle);

    // Ending again with the same pages, a page may be what ends it: the failure, and the reader's retry.
    showTab(tab());
    QVERIFY(endPageProcess(tabs));
    QCOMPARE(contentView()->property("loadErrorText").toString(), QStringLiteral("Не удалось открыть страницу."));
    QCOMPARE(contentView()->property("loadErrorMessage").toString(),
             QStringLiteral("Процесс, показывавший страницу, завершился."));
    QMetaObject::invokeMethod(contentView(), "retryLoad");
    QVERIFY(pageShown(UrlCreator::OpenBook, otherBookPage()));
    QVERIFY(channelAnswers(tab()));

    // A new tab works at once.
    QObject *fresh = newTab();
    QVERIFY(fresh);
    showTab(fresh);
    QMetaObject::invokeMethod(fresh, "openUrl", Q_ARG(QVariant, m_bookPage));
    QVERIFY(pageShownIn(fresh, UrlCreator::OpenBook, m_bookPage));
    QVERIFY(channelAnswers(fresh));
}

namespace {

void addLoadStartColumns()
{
    // How the loading tab's load starts: "asked": the tab opens the page; "link": the reader clicks a link in the
    // book; "section": the reader picks a section of the book shown; "back", "forward": the tab's history;
    // "redirect": the tab opens a page whose refresh sends it on to the page, in place of itself in the history.
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("fromCover");       // the loading tab leaves the cover page, another host, for the book
    // The end comes once the engine reports the load's start (a section: once the tab names it); else at once (a
    // link or a redirect: once the engine asks whether it may go to the page).
    QTest::addColumn<bool>("fromStartReport");
    // The process ends again once the tab is back: the failure, then the reader's "Повторить".
    QTest::addColumn<bool>("endsAgain");
}

} // namespace

void TestTabView::pageProcessEndingDuringALoadBringsEveryTabBack_data()
{
    addLoadStartColumns();
    QTest::newRow("the book to the other book, at once") << "asked" << false << false << false;
    QTest::newRow("the book to the other book, from the load's start") << "asked" << false << true << false;
    QTest::newRow("the cover to the other book, at once") << "asked" << true << false << false;
    QTest::newRow("the cover to the other book, from the load's start") << "asked" << true << true << false;
    QTest::newRow("a link to the other book, at once") << "link" << false << false << false;
    QTest::newRow("a link to the other book, from the load's start") << "link" << false << true << true;
    QTest::newRow("a section of the book, at once") << "section" << false << false << false;
    QTest::newRow("a section of the book, once the tab names it") << "section" << false << true << true;
}

// The history's moves and a redirect: rows of the same case, run apart so that neither half takes the time of both.
void TestTabView::pageProcessEndingDuringAMoveBringsEveryTabBack_data()
{
    addLoadStartColumns();
    QTest::newRow("back to the book, at once") << "back" << false << false << false;
    QTest::newRow("back to the book, from the load's start") << "back" << false << true << true;
    QTest::newRow("forward to the other book, at once") << "forward" << false << false << false;
    QTest::newRow("forward to the other book, from the load's start") << "forward" << false << true << true;
    QTest::newRow("a redirect to the other book, at once") << "redirect" << false << false << false;
    QTest::newRow("a redirect to the other book, from the load's start") << "redirect" << false << true << false;
}

void TestTabView::pageProcessEndingDuringAMoveBringsEveryTabBack()
{
    pageProcessEndingDuringALoadBringsEveryTabBack();
}

// The page process ends while a tab loads another page, however the load started. Every tab comes back by itself
// once, the loading one on the page being loaded (the engine would reload the page before it), with the history as
// the load leaves it, none of them left blank or on the failure, and the new process does not end as well. Should the
// page end its process once more, the tab shows the failure in the program's words, and "Повторить" brings the same
// page. A page reached through a redirect comes back with the redirect's page replaced, as the redirect alone leaves
// it: back goes to the page before.
void TestTabView::pageProcessEndingDuringALoadBringsEveryTabBack()
{
    QFETCH(QString, how);
    QFETCH(bool, fromCover);
    QFETCH(bool, fromStartReport);
    QFETCH(bool, endsAgain);

    QQuickItem *engineView = kestrova::test::engineViewOf(webView());
    const QString readingSection = QStringLiteral("900-3");
    if (fromCover) {
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, m_coverPage));
        QVERIFY(pageShown(UrlCreator::OpenBookCover, m_coverPage));
    } else if (how != QLatin1String("asked") && how != QLatin1String("redirect")) {
        // The book read from its start, its links at hand.
        CHECKED(freshBookPage());
    }
    if (how == QLatin1String("back") || how == QLatin1String("forward")) {
        CHECKED(clickLink(QStringLiteral("book-link")));
        QVERIFY(pageShown(UrlCreator::OpenBook, otherBookPage()));
        if (how == QLatin1String("forward")) {
            QMetaObject::invokeMethod(webView(), "goBack");
            QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
        }
    }
    if (how == QLatin1String("section"))
        QTRY_COMPARE(evaluate(g_readingPlace).toString(), QStringLiteral("900-1"));
    CHECKED(openCoverAndReadingTabs());
    const QList<QObject *> tabs{tab(), m_coverTab, m_readTab};
    for (QObject *each : tabs)
        evaluateIn(each, QStringLiteral("window.beforeTheEnd = true"));
    const int endsBefore = m_messages->count(QtInfoMsg, QStringLiteral("the page process ended"));
    const HistoryPlace before = historyPlace(engineView);
    const qint64 process = sharedPageProcess(tabs);
    QVERIFY(process > 0);

    // The page being loaded, and where the history is once the load is through.
    QUrl target = otherBookPage();
    HistoryPlace after{before.index + 1, before.index + 2};
    if (how == QLatin1String("back")) {
        target = m_bookPage;
        after = {before.index - 1, before.count};
    } else if (how == QLatin1String("forward")) {
        after = {before.index + 1, before.count};
    } else if (how == QLatin1String("section")) {
        target = m_bookPage;
        after = before;
    }
    const auto start = [&] {
        if (how == QLatin1String("asked") || how == QLatin1String("redirect")) {
            QMetaObject::invokeMethod(tab(), "openUrl",
                                      Q_ARG(QVariant, how == QLatin1String("asked") ? otherBookPage()
                                                                                    : redirectToOtherBook()));
        } else if (how == QLatin1String("link")) {
            clickLink(QStringLiteral("book-link"));
        } else if (how == QLatin1String("section")) {
            pickReadingSection();
        } else {
            QMetaObject::invokeMethod(webView(), how == QLatin1String("back") ? "goBack" : "goForward");
        }
    };
    if (how == QLatin1String("section")) {
        start();
        if (fromStartReport)
            QTRY_COMPARE(tabStatus()->sectionCode(), readingSection);
        QCOMPARE(::kill(pid_t(process), SIGKILL), 0);
    } else if (fromStartReport || how == QLatin1String("link") || how == QLatin1String("redirect")) {
        AtLoadStart killer(engineView, target,
                           fromStartReport ? AtLoadStart::StartReport : AtLoadStart::NavigationRequest);
        CHECKED(start());
        QTRY_VERIFY_WITH_TIMEOUT(killer.done, g_enginePageTimeoutMs);
    } else {
        start();
        QCOMPARE(::kill(pid_t(process), SIGKILL), 0);
    }
    const QList<QUrl> pages{target, m_coverPage, m_readUrl};
    QVERIFY(tabsSettle(tabs, pages));
    // The section picked is the tab's place, which the page is filled around.
    if (how == QLatin1String("section"))
        QCOMPARE(tabStatus()->sectionCode(), readingSection);
    for (QObject *each : tabs) {
        QCOMPARE(contentView(each)->property("loadErrorText").toString(), QString());
        QCOMPARE(evaluateIn(each, QStringLiteral("window.beforeTheEnd === undefined")).toBool(), true);
    }
    CHECKED(everyTabShowsItsPage(tabs, pages));
    QCOMPARE(historyPlace(engineView), after);
    QCOMPARE(webView()->property("canGoBack").toBool(), after.index > 0);
    QCOMPARE(webView()->property("canGoForward").toBool(), after.index < after.count - 1);
    QCOMPARE(m_messages->count(QtInfoMsg, QStringLiteral("the page process ended")) - endsBefore, tabs.size());
    CHECKED(keepPicture(QStringLiteral("tabview-after-page-process-ended-during-a-load.png")));
    if (how == QLatin1String("redirect")) {
        QMetaObject::invokeMethod(webView(), "goBack");
        QVERIFY2(pageShown(UrlCreator::OpenBook, m_bookPage), qPrintable(pageState()));
        QCOMPARE(historyPlace(engineView), (HistoryPlace{before.index, after.count}));
    }
    if (!endsAgain)
        return;

    // The page that came back may be what ends the process: the failure, and the reader's retry.
    for (QObject *each : tabs)
        evaluateIn(each, QStringLiteral("window.beforeTheEnd = true"));
    QVERIFY(sharedPageProcess(tabs) > 0);
    QCOMPARE(::kill(pid_t(kestrova::test::pageProcessOf(webView())), SIGKILL), 0);
    QTRY_COMPARE(contentView()->property("loadErrorText").toString(), QStringLiteral("Не удалось открыть страницу."));
    QCOMPARE(contentView()->property("loadErrorMessage").toString(),
             QStringLiteral("Процесс, показывавший страницу, завершился."));
    const QString placeBefore = tabStatus()->sectionCode();
    QMetaObject::invokeMethod(contentView(), "retryLoad");
    QVERIFY2(pageShown(UrlCreator::OpenBook, target), qPrintable(pageState()));
    if (how == QLatin1String("section"))
        QCOMPARE(tabStatus()->sectionCode(), placeBefore);
    QCOMPARE(evaluate(QStringLiteral("window.beforeTheEnd === undefined")).toBool(), true);
    QVERIFY(channelAnswers(tab()));
    QCOMPARE(historyPlace(engineView), after);
}

void TestTabView::pageProcessEndingAfterTwoQuickMovesBringsTheTabBack_data()
{
    // The two moves, the second made before the first has committed: "back", "forward" in the tab's history, "link":
    // the reader clicks a link in the book (the second move comes once the engine reports its start), "section": the
    // reader picks a section of the book shown.
    QTest::addColumn<QStringList>("moves");
    // The process ends once the tab shows the page the moves leave it on; else at once after the second move.
    QTest::addColumn<bool>("idle");

    const QList<QStringList> sequences{{"back", "forward"}, {"forward", "back"}, {"back", "back"}, {"link", "back"},
                                       {"section", "back"}};
    for (const QStringList &moves : sequences) {
        const QByteArray name = moves.join(QStringLiteral(" then ")).toUtf8();
        QTest::addRow("%s, ended at once", name.constData()) << moves << false;
        QTest::addRow("%s, ended once idle", name.constData()) << moves << true;
    }
}

// The reader moves twice before the first move has got anywhere; the engine drops a move that comes back to the page
// shown and loads nothing for it. When the page process ends then, at once or once the tab is idle, the tab comes back
// by itself on the page the moves left it on, with the history as they left it, a fresh document whose scripts and
// channel answer: never a busy tab with nothing behind it.
void TestTabView::pageProcessEndingAfterTwoQuickMovesBringsTheTabBack()
{
    QFETCH(QStringList, moves);
    QFETCH(bool, idle);

    QQuickItem *engineView = kestrova::test::engineViewOf(webView());
    // The history ends in the cover page, the book and the other book; the moves start from the other book, or from
    // the book with the other book ahead of it.
    QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, m_coverPage));
    QVERIFY(pageShown(UrlCreator::OpenBookCover, m_coverPage));
    QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, m_bookPage));
    QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
    CHECKED(clickLink(QStringLiteral("book-link")));
    QVERIFY(pageShown(UrlCreator::OpenBook, otherBookPage()));
    if (moves.constFirst() != QLatin1String("back")) {
        QMetaObject::invokeMethod(webView(), "goBack");
        QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
    }
    if (moves.constFirst() == QLatin1String("section"))
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(g_readingPlace).toString(), QStringLiteral("900-1"),
                                  g_enginePageTimeoutMs);
    const HistoryPlace before = historyPlace(engineView);

    // Where the moves leave the tab: back and forward again, or forward and back again, where it was.
    QUrl page = m_coverPage;
    HistoryPlace after{before.index - 1, before.count};
    if (moves == QStringList{QStringLiteral("back"), QStringLiteral("forward")}) {
        page = otherBookPage();
        after = before;
    } else if (moves == QStringList{QStringLiteral("forward"), QStringLiteral("back")}) {
        page = m_bookPage;
        after = before;
    } else if (moves == QStringList{QStringLiteral("back"), QStringLiteral("back")}) {
        after = {before.index - 2, before.count};
    }
    const auto type = UrlCreator::QueryType(UrlCreatorImpl::fromUrl(page).queryType);
    const auto move = [&](const QString &which) {
        if (which == QLatin1String("section"))
            pickReadingSection();
        else
            QMetaObject::invokeMethod(webView(), which == QLatin1String("back") ? "goBack" : "goForward");
    };
    const auto end = [&] { return idle || endPageProcessOf(engineView); };
    evaluate(QStringLiteral("window.beforeTheEnd = true"));
    QVERIFY(sharedPageProcess({tab()}) > 0);
    if (moves.constFirst() == QLatin1String("link")) {
        AtLoadStart second(engineView, otherBookPage(), AtLoadStart::StartReport, [&] {
            move(moves.constLast());
            return end();
        });
        CHECKED(clickLink(QStringLiteral("book-link")));
        QTRY_VERIFY_WITH_TIMEOUT(second.done, g_enginePageTimeoutMs);
    } else {
        move(moves.constFirst());
        move(moves.constLast());
        QVERIFY(end());
    }
    if (idle) {
        QVERIFY2(pageShown(type, page), qPrintable(pageState()));
        QCOMPARE(historyPlace(engineView), after);
        evaluate(QStringLiteral("window.beforeTheEnd = true"));
        QVERIFY(sharedPageProcess({tab()}) > 0);
        QVERIFY(endPageProcessOf(engineView));
    }

    QVERIFY2(tabsSettle({tab()}, {page}), qPrintable(pageState()));
    QCOMPARE(contentView()->property("loadErrorText").toString(), QString());
    QCOMPARE(evaluate(QStringLiteral("window.beforeTheEnd === undefined")).toBool(), true);
    CHECKED(everyTabShowsItsPage({tab()}, {page}));
    QCOMPARE(historyPlace(engineView), after);
    QCOMPARE(webView()->property("canGoBack").toBool(), after.index > 0);
    QCOMPARE(webView()->property("canGoForward").toBool(), after.index < after.count - 1);
}

void TestTabView::retryTriesTheAddressThatFailed_data()
{
    // "asked": the tab opens a page address that names no page; "link": the reader clicks a link of the book to an
    // author the library lacks, whom the library holds by the time the reader presses "Повторить".
    QTest::addColumn<QString>("how");
    // The page process ends while the panel shows: the page before comes back behind it.
    QTest::addColumn<bool>("endOnPanel");

    QTest::newRow("an unknown page") << "asked" << false;
    QTest::newRow("an unknown page, the page process ending on the panel") << "asked" << true;
    QTest::newRow("a link to an author the library lacks") << "link" << false;
    QTest::newRow("a link to an author the library lacks, the page process ending on the panel") << "link" << true;
}

// A load fails: the engine falls back to the page before, which stays hidden behind the panel of the failure, and the
// panel's "Повторить" tries the address that failed again, never the page before; a page process that ends meanwhile
// changes nothing of that.
void TestTabView::retryTriesTheAddressThatFailed()
{
    QFETCH(QString, how);
    QFETCH(bool, endOnPanel);
    const bool asked = how == QLatin1String("asked");
    const QUrl failing = asked ? QUrl(QStringLiteral("kestrova://nosuchpage.ru/xyz")) : missingAuthorPage();
    // What the handler says each time it is asked for the unknown address.
    const QString refused = QStringLiteral("Invalid request url: QUrl(\"%1\")").arg(failing.toString());
    // The tab takes the address of no page for an error of its own, each time it is given it.
    const QStringList tabErrors = asked ? QStringList{QStringLiteral("Ошибка 0x54256972")} : QStringList();

    QQuickItem *engineView = kestrova::test::engineViewOf(webView());
    CHECKED(freshBookPage());
    const HistoryPlace before = historyPlace(engineView);
    const int refusedBefore = m_messages->count(QtWarningMsg, refused);
    if (asked)
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, failing));
    else
        CHECKED(clickLink(QStringLiteral("missing-author-link")));
    QTRY_COMPARE_WITH_TIMEOUT(contentView()->property("loadErrorText").toString(),
                              QStringLiteral("Не удалось открыть страницу."), g_enginePageTimeoutMs);
    QVERIFY2(contentView()->property("loadErrorMessage").toString().contains(
                 asked ? QLatin1String("ERR_INVALID_URL") : QLatin1String("ERR_FAILED")),
             qPrintable(contentView()->property("loadErrorMessage").toString()));
    // What the panel tries again is the address that failed, while the view is back at the page before.
    QCOMPARE(contentView()->property("requestedUrl").toUrl(), failing);
    QTRY_VERIFY_WITH_TIMEOUT(!webView()->property("loading").toBool(), g_enginePageTimeoutMs);
    QCOMPARE(webView()->property("url").toUrl(), m_bookPage);
    QVERIFY(!webView()->isVisible());
    QCOMPARE(m_errors, tabErrors);
    if (endOnPanel) {
        QVERIFY(sharedPageProcess({tab()}) > 0);
        QVERIFY(endPageProcessOf(engineView));
        QVERIFY(tabsSettle({tab()}, {m_bookPage}));
        QCOMPARE(contentView()->property("loadErrorText").toString(),
                 QStringLiteral("Не удалось открыть страницу."));
        QCOMPARE(contentView()->property("requestedUrl").toUrl(), failing);
        QVERIFY(!webView()->isVisible());
    }
    CHECKED(keepPicture(QStringLiteral("tabview-failed-load.png")));
    if (!asked) {
        KestrovaDB::getThreadDB()->exec(QStringLiteral("INSERT INTO Persons (id, slug, roles, name_ru, lastName_ru)"
                                                       " VALUES (%1, 'found-later', 'author;', 'Найден', 'Позже')")
                                            .arg(g_missingAuthor));
    }
    const auto lacking = qScopeGuard([] {
        KestrovaDB::getThreadDB()->exec(QStringLiteral("DELETE FROM Persons WHERE id = %1").arg(g_missingAuthor));
    });

    QMetaObject::invokeMethod(contentView(), "retryLoad");
    if (asked) {
        // Asked for again, and refused again: the panel stays, naming the same address.
        QTRY_COMPARE_WITH_TIMEOUT(m_messages->count(QtWarningMsg, refused), refusedBefore + 2,
                                  g_enginePageTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(contentView()->property("loadErrorText").toString(),
                                  QStringLiteral("Не удалось открыть страницу."), g_enginePageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!webView()->property("loading").toBool(), g_enginePageTimeoutMs);
        QCOMPARE(contentView()->property("requestedUrl").toUrl(), failing);
        QVERIFY(!webView()->isVisible());
        QCOMPARE(m_errors, tabErrors + tabErrors);
        m_errors.clear();
        // The tab's page logics know no page of that kind.
        const QStringList warnings = m_messages->qmlWarningsSince(m_warningsMark, {QStringLiteral("[WebView] ")});
        QCOMPARE(warnings.filter(QStringLiteral("Invalid page type: 0")), warnings);
        m_warningsMark = m_messages->mark();
        return;
    }
    QVERIFY2(pageShown(UrlCreator::OpenAuthor, failing), qPrintable(pageState()));
    QVERIFY(channelAnswers(tab()));
    QCOMPARE(historyPlace(engineView), (HistoryPlace{before.index + 1, before.index + 2}));
    QMetaObject::invokeMethod(webView(), "goBack");
    QVERIFY2(pageShown(UrlCreator::OpenBook, m_bookPage), qPrintable(pageState()));
}

void TestTabView::pageProcessEndingAgainBringsEveryTabBack_data()
{
    // How often the process ends again as soon as the engine has started the new one, while the pages come back;
    // none: it ends again an hour after they came back.
    QTest::addColumn<int>("whileComingBack");

    QTest::newRow("an hour after the pages came back") << 0;
    QTest::newRow("while the pages come back") << 1;
    QTest::newRow("three times in a row while the pages come back") << 3;
}

// The process ends with every tab idle and ends again on the same pages. An hour after they came back, the end says
// nothing about the pages; nor does it while they come back, before a page has run in the new process: every such
// tab comes back again. The third time in a row that a page's process ends before the page has come back, the page
// may be what ends it, as may a page that came back moments before (endedPageProcessBringsEveryTabBack): its tab
// shows the failure, and the reader decides.
void TestTabView::pageProcessEndingAgainBringsEveryTabBack()
{
    QFETCH(int, whileComingBack);

    CHECKED(openCoverAndReadingTabs());
    const QList<QObject *> tabs{tab(), m_coverTab, m_readTab};
    const QList<QUrl> pages{m_bookPage, m_coverPage, m_readUrl};
    for (QObject *each : tabs)
        evaluateIn(each, QStringLiteral("window.beforeTheEnd = true"));
    const int endsBefore = m_messages->count(QtInfoMsg, QStringLiteral("the page process ended"));
    qint64 process = sharedPageProcess(tabs);
    QVERIFY(process > 0);
    QCOMPARE(::kill(pid_t(process), SIGKILL), 0);
    // The tabs that were loading their page each time the process ended again.
    QList<bool> comingBack{true, true, true};
    for (int end = 0; end < whileComingBack; ++end) {
        qint64 fresh = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                fresh = kestrova::test::pageProcessOf(webView());
                return fresh > 0 && fresh != process;
            },
            g_enginePageTimeoutMs));
        for (qsizetype i = 0; i < tabs.size(); ++i)
            comingBack[i] = comingBack[i] && webView(tabs[i])->property("loading").toBool();
        QVERIFY2(comingBack.contains(true), "every page came back before its new process was ended");
        QCOMPARE(::kill(pid_t(fresh), SIGKILL), 0);
        process = fresh;
    }
    if (whileComingBack == 0) {
        QVERIFY(tabsSettle(tabs, pages));
        CHECKED(everyTabShowsItsPage(tabs, pages));
        m_clockAdvance += qint64(60) * 60 * 1000;
        for (QObject *each : tabs)
            evaluateIn(each, QStringLiteral("window.beforeTheEnd = true"));
        process = sharedPageProcess(tabs);
        QVERIFY(process > 0);
        QCOMPARE(::kill(pid_t(process), SIGKILL), 0);
    }
    QVERIFY(tabsSettle(tabs, pages));
    QList<QObject *> back;
    QList<QUrl> backPages;
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const bool expectedBack = comingBack[i] && whileComingBack < 3;
        QCOMPARE(contentView(tabs[i])->property("loadErrorText").toString(),
                 expectedBack ? QString() : QStringLiteral("Не удалось открыть страницу."));
        if (!expectedBack)
            continue;
        QCOMPARE(evaluateIn(tabs[i], QStringLiteral("window.beforeTheEnd === undefined")).toBool(), true);
        back.append(tabs[i]);
        backPages.append(pages[i]);
    }
    CHECKED(everyTabShowsItsPage(back, backPages));
    QCOMPARE(m_messages->count(QtInfoMsg, QStringLiteral("the page process ended")) - endsBefore,
             (1 + qMax(1, whileComingBack)) * tabs.size());
}

void TestTabView::loadStateEndsWithThePageAskedFor_data()
{
    QTest::addColumn<QString>("asked");     // "anchor": the page shown with a fragment; "cover": its cover page
    QTest::addColumn<bool>("stopped");      // stopped at once, before the engine begins the load
    QTest::addColumn<QString>("askedThen"); // what is asked for after the stop ("": nothing)
    QTest::addColumn<QString>("shown");     // the address the view ends on
    QTest::addColumn<bool>("sameDocument"); // the document shown before is still shown
    // The tab shows the page, set up by its page logic. (A load stopped alone leaves the view's document to the next
    // load: the tab's page state followed the address asked for and back.)
    QTest::addColumn<bool>("tabReady");

    QTest::newRow("an anchor of the page shown") << "anchor" << false << "" << "anchor" << true << true;
    QTest::newRow("an anchor of another page") << "cover#part" << false << "" << "cover#part" << false << true;
    QTest::newRow("another page, stopped") << "cover" << true << "" << "book" << true << false;
    QTest::newRow("another page, stopped, asked for again") << "cover" << true << "cover" << "cover" << false << true;
}

// Whatever the tab asks of its view, the view ends its load with the page asked for last, or the page before when
// the load was stopped: the page logics, the context menu and the language switch wait for the view's load to end.
// A move to an anchor of the page shown loads nothing (the engine reports no load for it) and keeps the document.
void TestTabView::loadStateEndsWithThePageAskedFor()
{
    QFETCH(QString, asked);
    QFETCH(bool, stopped);
    QFETCH(QString, askedThen);
    QFETCH(QString, shown);
    QFETCH(bool, sameDocument);
    QFETCH(bool, tabReady);
    const auto address = [&](const QString &name) {
        QUrl page = name.startsWith(QLatin1String("cover")) ? m_coverPage : m_bookPage;
        if (name == QLatin1String("anchor") || name.contains(QLatin1Char('#')))
            page.setFragment(QStringLiteral("part"));
        return page;
    };

    QQuickItem *view = webView();
    evaluate(QStringLiteral("window.sameDocument = true"));
    // As a page logic asks: the tab's own address follows the view's.
    view->setProperty("url", address(asked));
    if (stopped) {
        QMetaObject::invokeMethod(view, "stop");
        if (!askedThen.isEmpty())
            view->setProperty("url", address(askedThen));
    }
    const QUrl expected = address(shown);
    QVERIFY2(QTest::qWaitFor(
                 [&] { return !view->property("loading").toBool() && view->property("url").toUrl() == expected; },
                 20000),
             qPrintable(pageState()));
    QCOMPARE(evaluate(QStringLiteral("window.sameDocument === true")).toBool(), sameDocument);
    QCOMPARE(evaluate(QStringLiteral("location.href")).toUrl(), expected);
    const auto type = shown.startsWith(QLatin1String("cover")) ? UrlCreator::OpenBookCover : UrlCreator::OpenBook;
    if (tabReady)
        QVERIFY2(pageShown(type, expected.adjusted(QUrl::RemoveFragment)), qPrintable(pageState()));
    else
        CHECKED(freshBookPage());
}

QByteArray TestTabView::takeNoted()
{
    const QString noted = m_opener.filePath(QStringLiteral("noted"));
    if (!QTest::qWaitFor([&] { return QFile::exists(noted); }, 20000))
        return {};
    QFile file(noted);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    file.remove();
    return text;
}

void TestTabView::openedProgramsGetTheReadersEnvironment_data()
{
    // "link": a web link clicked in the book; "program": a link of the program's; "before": a link of the program's
    // opened before any page view existed (as the sign-in page opens its links)
    QTest::addColumn<QString>("how");
    QTest::addColumn<QUrl>("address");

    QTest::newRow("a web link in a book")
        << QStringLiteral("link") << QUrl(QStringLiteral("https://example.org/about?lang=ru"));
    QTest::newRow("a link of the program's own (a legal page)")
        << QStringLiteral("program") << QUrl(QStringLiteral("https://example.org/terms"));
    QTest::newRow("a link of the program's own before any page view (the sign-in page)")
        << QStringLiteral("before") << QUrl(QStringLiteral("https://example.org/privacy"));
}

// The flags that confine the engine (a proxy that refuses every connection, no UDP, one process for the pages) are
// the engine's alone, and the controls style the program's alone, at every moment of the run: the program the
// desktop opens a web address with, here the stand-in for xdg-open, gets the environment the test started with.
void TestTabView::openedProgramsGetTheReadersEnvironment()
{
    QFETCH(QString, how);
    QFETCH(QUrl, address);
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("The off-screen platform hands no address to the desktop; tst_tabview_desktop runs this on a display");

    QByteArray noted = m_notedBeforeAnyView;
    if (how != QLatin1String("before")) {
        QFile::remove(m_opener.filePath(QStringLiteral("noted")));
        if (how == QLatin1String("link")) {
            evaluate(QStringLiteral("window.sameDocument = true"));
            CHECKED(clickLink(QStringLiteral("https-link")));
        } else {
            QMetaObject::invokeMethod(m_root, "openExternally", Q_ARG(QVariant, address));
        }
        noted = takeNoted();
    }
    QVERIFY2(!noted.isEmpty(), "the opener was not started");
    QList<QByteArray> lines = noted.split('\n');
    QCOMPARE(QUrl(QString::fromUtf8(lines.takeFirst())), address);
    for (const QByteArray &variable : g_programsOwnVariables) {
        std::optional<QByteArray> value;
        for (const QByteArray &line : std::as_const(lines)) {
            if (line.startsWith(variable + '='))
                value = line.mid(variable.size() + 1);
        }
        QVERIFY2(value == g_readersValues.value(variable),
                 qPrintable(variable + ": " + value.value_or("(unset)")));
    }
    if (how == QLatin1String("link")) {
        QCOMPARE(evaluate(QStringLiteral("window.sameDocument === true")).toBool(), true);
        QVERIFY(pageShown(UrlCreator::OpenBook, m_bookPage));
    }
}


int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // The watchdog times a data-driven function as a whole: the table of loads a page process's end cuts short ends a
    // dozen processes and waits each time for every tab to come back, a minute a row beside a busy machine.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(20 * 60 * 1000));
    for (const QByteArray &variable : g_programsOwnVariables) {
        if (qEnvironmentVariableIsSet(variable.constData()))
            g_readersValues.insert(variable, qgetenv(variable.constData()));
    }
    kestrova::test::prepareWebEngine();
    EngineNetwork::confine(QUrl());
    // As in the program; the test library's mouse helpers take the application object for a QApplication.
    QApplication app(argc, argv);
    kestrova::test::prepareApplication();
    TestTabView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tabview.moc"
