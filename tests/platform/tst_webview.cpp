// The page view on the real engine, shown off screen: views bound to tabs of the hand-made fixture library, the
// scheme registered as the program registers it, and each view with the profile, scheme bridge and request
// blocker its host gives it.

#include "common/MessageLog.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/ProgramEntry.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "platform/ContentSchemeBridge.h"
#include "platform/DownloadTarget.h"
#include "tabs/ContentRequest.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QBuffer>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutex>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRunnable>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <memory>

#include <signal.h>
#include <vector>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// --- addresses -------------------------------------------------------------------------------------------------

QUrl pageUrl(UrlCreator::QueryType kind, KC::Language language, std::vector<ParentHierarchyItem> &&items = {})
{
    // The kind is a plain field, while language and path go through setters. The path is taken by
    // rvalue and moved on, so a caller passes a braced list or gives its vector up. An empty list
    // makes an address without a book or author.
    UrlCreatorImpl address;
    address.queryType = kind;
    address.setLanguage(language);
    address.setItemPath(std::move(items));
    return QUrl(address.toString());
}

// Nothing here asks the library whether the book exists. The test of a missing book depends on
// that: bookPage(999) is a well-formed address of a book the fixture does not hold.
QUrl bookPage(int bookId, KC::Language language = KC::Russian)
{
    return pageUrl(UrlCreator::OpenBook, language, {{KC::Book, bookId}});
}

// How the engine writes an address back: a host address always has a path.
QUrl canonical(QUrl url)
{
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url;
}

// A page that is one link to the address, filling the view's top left (800 by 600).
QString pageOfOneLink(const QUrl &target, const QString &attributes = {})
{
    // Both values go in through one arg() call, which replaces the markers in a single pass. With
    // chained calls, a percent escape such as %20 in the encoded address would itself be taken for
    // a marker. The attributes follow the closing quote directly, so they must begin with a space,
    // as in ' target="_blank"'.
    return QStringLiteral("<!doctype html><meta charset=\"utf-8\"><style>body { margin: 0 }"
                          " a { display: block; width: 800px; height: 600px }</style>"
                          "<a href=\"%1\"%2>Бхагавад-гита</a>")
        .arg(QString::fromLatin1(target.toEncoded()), attributes);
}

// Holds the only thread of the global pool until released, so a page job waits behind it.
class PoolBlocker : public QRunnable
{
public:
    // The semaphore is kept by reference and must outlive run(), so whoever starts a blocker has
    // to wait for the pool before the semaphore leaves scope. The pool deletes the blocker itself
    // after run(), as it does with runnables by default.
    explicit PoolBlocker(QSemaphore &release)
        : m_release(release)
    {
    }
    // With a semaphore created at zero this sleeps until one release(), and that single release
    // frees the thread.
    void run() override { m_release.acquire(); }

private:
    QSemaphore &m_release;
};

// A scene holding one view of the given type, with what the tests ask of its page: scripts whose answers are
// kept, and the loads that ended.
QByteArray sceneQml(const QByteArray &import, const QByteArray &viewType)
{
    // The two arguments are spliced in as QML source: an import line and a type name. The type
    // must offer url, loading and runJavaScript. A script's answer arrives later, so a caller
    // takes the number from ask(), polls answered() and then reads answer(), which would fail on a
    // number not answered yet. endedAt and loadsEnded change together when loading turns false,
    // and loadedAt() reads both.
    return "import QtQuick\n" + import + "\n" + R"QML(
Item {
    id: root
    width: 800
    height: 600
    property alias view: view
    property var answers: ({})
    property int asked: 0
    property int loadsEnded: 0
    property url endedAt

    // The answer of a script, kept as {value} under its number, so that undefined is an answer too.
    function ask(script) {
        const id = ++asked
        view.runJavaScript(script, function(result) { root.answers[id] = { "value": result } })
        return id
    }
    function answered(id) { return root.answers[id] !== undefined }
    function answer(id) { return root.answers[id].value }
    function tell(script) { view.runJavaScript(script) }

    Connections {
        target: view
        function onLoadingChanged() {
            if (!view.loading) {
                root.endedAt = view.url
                ++root.loadsEnded
            }
        }
    }
)QML" + viewType + R"QML( {
        id: view
        anchors.fill: parent
    }
}
)QML";
}

// Both scenes have the same root properties and functions, so the helpers below work on either.
// They differ in the import and in the type of the view.
const QByteArray g_viewScene = sceneQml("import Kestrova 1.0", "KestrovaWebView");
const QByteArray g_contentScene = sceneQml("import \"qrc:/TabItem\"", "ContentWebView");

} // namespace

// The library, services, QML engine and window are built once and shared by all tests, while tabs,
// views and the log mark are renewed around each test or data row. A test makes its views with
// makeView(), notes a count of ended loads, starts a load and waits for it with loadedAt().
// cleanup() then deletes what the test made and fails it on unexpected QML warnings. Changes to
// the library are not undone between tests.
class TestKestrovaWebView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void viewsServeOnlyTheirOwnTabs();
    void lateAnswerToACancelledRequestGoesNowhere();
    void failCodesMapToJobErrors_data();
    void failCodesMapToJobErrors();
    void failedLoadsAreReported_data();
    void failedLoadsAreReported();
    void withoutATabEveryRequestFails();
    void backAndForwardAskTheHandlerAgain();
    void outsideRequestsAreRefused_data();
    void outsideRequestsAreRefused();
    void pageRequestsOfTheSchemeWork_data();
    void pageRequestsOfTheSchemeWork();
    void loadHtmlUsesItsBaseUrl();
    void userScriptsApplyToLaterDocuments();
    void scrollAndSizeFollowThePage();
    void runJavaScriptAnswersTheCallback_data();
    void runJavaScriptAnswersTheCallback();
    void sameUrlChangesNothing();
    void bookMissingFromTheLibraryIsRefused();
    void bookRemovedFromTheLibraryIsLeft();
    void newWindowsAreReportedNotOpened();
    void contextMenuIsReportedNotShown();
    void endedPageProcessIsShownAgainOnce();
    void programPagesBringThePageLibraries();
    void downloadsGoWhereTheUserChooses();
    void viewsShareAProfile_data();
    void viewsShareAProfile();
    void whatThePagesKeptGoesWithTheLastView();

private:
    // Returns the scene's root, not the view itself, or null if the scene cannot be created.
    // cleanup() deletes the root through m_views, so a test that deletes it earlier must do so in
    // a way the QPointer notices.
    QQuickItem *makeView(const QByteArray &scene, TabStatus *tab);
    static QQuickItem *viewOf(QQuickItem *root) { return root->property("view").value<QQuickItem *>(); }
    // The engine's own view inside the program's, and the profile the program's view gives it.
    static QObject *engineViewOf(QQuickItem *root);
    // Null when the engine's view is not found under the program's view.
    static QObject *profileOf(QQuickItem *root);
    // Runs the script in the view's page and waits for its answer.
    QVariant evaluate(QQuickItem *root, const QString &script);
    // Read this before starting a load and hand the number to loadedAt(), which then ignores loads
    // that had already ended.
    static int loadsEnded(QQuickItem *root) { return root->property("loadsEnded").toInt(); }
    // Waits until a load after the given count of ended loads has ended at the address.
    bool loadedAt(QQuickItem *root, const QUrl &url, int loadsBefore) const;
    // Loads the address and waits. The address must differ from the one shown: assigning the same
    // one starts no load, so the wait would run out and this would return false.
    bool open(QQuickItem *root, const QUrl &url);
    // Shows the given text as the document of the base address, and waits until a load has ended
    // at that address.
    bool loadHtml(QQuickItem *root, const QString &html, const QUrl &base);

    // Declared first and not reset in cleanupTestCase(), so it is destroyed after all the other
    // members and still exists while they are taken down.
    std::unique_ptr<kestrova::test::MessageLog> m_messages;
    // Shared by all tests, so a row one test deletes stays deleted for those that run later.
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<TabStatusMngr> m_tabManager;
    // Its signal is how the tests announce a changed library to the views.
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Weak pointers to the scene roots. An item destroyed elsewhere leaves a null entry, and
    // deleting null does nothing.
    std::vector<QPointer<QQuickItem>> m_views;
    // New for each test, so its address is empty until a handler records a page in it.
    std::unique_ptr<TabStatus> m_tab;
    std::unique_ptr<TabStatus> m_otherTab;
    // Position in the message log at the start of the current test; cleanup() examines what was
    // logged after it.
    qsizetype m_mark = 0;
    // QML warnings a test brings about on purpose, by their beginning.
    QStringList m_expectedWarnings;
};

void TestKestrovaWebView::initTestCase()
{
    m_messages = std::make_unique<kestrova::test::MessageLog>();
    m_library = std::make_unique<ThreadLibrary>();
    // The HTML creator is handed over as a shared pointer. The tab manager and the events object
    // are handed over as raw pointers and remain owned by this test, so cleanupTestCase() must
    // withdraw them before it destroys them.
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    m_tabManager = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabManager.get());
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());
    // A cover of book 100 for every language, a picture 3 by 2 pixels.
    QImage cover(3, 2, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels until it is filled. The size matters more than the
    // colour: the image row of pageRequestsOfTheSchemeWork expects the page to report 3x2.
    cover.fill(Qt::darkGreen);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(cover.save(&png, "PNG"));
    // No other book gets a cover here. The failure row that asks for the cover of g_sanskritBook
    // needs that book to stay without one.
    KestrovaDB::getThreadDB()->upsertCover(g_bhagavatamBook, KestrovaDB::PNG, png.data());

    // Has to come before the first makeView(), because the view scene imports Kestrova 1.0 and
    // could not be created without the type.
    ProgramEntry::registerQmlTypes();
    m_engine = std::make_unique<QQmlEngine>();
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(800, 600);
    // The views are drawn in this window and the mouse tests click in it, so it has to be shown
    // and exposed first. If a check in this function fails, Qt Test runs none of the tests.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestKestrovaWebView::init()
{
    // Runs before each test and before each row of a data-driven one, so an address recorded by
    // one row cannot satisfy a check in the next.
    m_tab = std::make_unique<TabStatus>();
    m_otherTab = std::make_unique<TabStatus>();
    m_mark = m_messages->mark();
    m_expectedWarnings.clear();
}

void TestKestrovaWebView::cleanup()
{
    // Views go before the tabs they are bound to. Qt Test calls this after a failed test too, so a
    // test that stops early leaves no views behind for the next one.
    for (const QPointer<QQuickItem> &view : m_views)
        delete view.data();
    m_views.clear();
    // The views' profiles and their pages go in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions are sent explicitly above, because processEvents() by itself does not
    // carry them out at this point; this call then delivers what those deletions posted.
    QCoreApplication::processEvents();
    // The tabs can go now that the views and their deferred objects have been dealt with.
    m_tab.reset();
    m_otherTab.reset();
    // Read after the teardown, so a warning logged while a view is being destroyed fails the test
    // as well. Lines beginning with an entry of m_expectedWarnings are left out.
    const QStringList warnings = m_messages->qmlWarningsSince(m_mark, m_expectedWarnings);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestKestrovaWebView::cleanupTestCase()
{
    // The window and the QML engine go first, while the services the QML types may ask for are
    // still registered.
    m_window.reset();
    m_engine.reset();
    // Jobs still on the pool may be building pages from the library with the shared HTML creator,
    // so they have to finish before either is taken away.
    QThreadPool::globalInstance()->waitForDone();
    // Each raw pointer is withdrawn from ApplicationServices before its object is destroyed, so
    // the services never hold a dangling one.
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    ApplicationServices::setTabStatusMngr(nullptr);
    m_tabManager.reset();
    ApplicationServices::setHtmlCreator(nullptr);
    // Last of the members reset here, after the pool and the services that could still read from
    // it.
    m_library.reset();
}

QQuickItem *TestKestrovaWebView::makeView(const QByteArray &scene, TabStatus *tab)
{
    // The component may be a local: the item it creates does not depend on it once create() has
    // returned.
    QQmlComponent component(m_engine.get());
    // The scene comes from memory, and no resource of this name is needed. The address serves as
    // the base for relative references and as the file name in QML error messages.
    component.setData(scene, QUrl(QStringLiteral("qrc:/webviewtest/Scene.qml")));
    // create() returns null when the scene has errors. The reason is then logged and null
    // returned, which the calling tests check.
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    // A visual parent places the item in the window but does not own it as a QObject parent would.
    // That is why the root is also entered in m_views, where cleanup() finds it.
    root->setParentItem(m_window->contentItem());
    m_views.emplace_back(root);
    // The tab is bound before the caller sets any address, so the first request already has its
    // tab. A null tab is allowed and leaves the view without one.
    viewOf(root)->setProperty("tabStatus", QVariant::fromValue(tab));
    return root;
}

QObject *TestKestrovaWebView::engineViewOf(QQuickItem *root)
{
    // The engine's view is recognised by a property it has, renderProcessPid, and not by its type
    // name. The search goes through all levels of QObject children, and the first match is
    // returned.
    const auto children = viewOf(root)->findChildren<QQuickItem *>();
    for (QQuickItem *child : children)
        if (child->metaObject()->indexOfProperty("renderProcessPid") >= 0)
            return child;
    return nullptr;
}

QObject *TestKestrovaWebView::profileOf(QQuickItem *root)
{
    // Tests compare the returned pointer between views, or keep it in a QPointer to see when the
    // profile is destroyed.
    QObject *view = engineViewOf(root);
    return view ? view->property("profile").value<QObject *>() : nullptr;
}

QVariant TestKestrovaWebView::evaluate(QQuickItem *root, const QString &script)
{
    return kestrova::test::evaluateInPage(root, script);
}

bool TestKestrovaWebView::loadedAt(QQuickItem *root, const QUrl &url, int loadsBefore) const
{
    // Three conditions must hold at once: a further load has ended, none is running now, and the
    // last one ended at the expected address. With loadsBefore 2 the count must reach 3, so the
    // page already shown cannot pass for the new one. A load that ends elsewhere keeps the wait
    // going until the timeout, and the result is false.
    return QTest::qWaitFor(
        [&] {
            return loadsEnded(root) > loadsBefore && !viewOf(root)->property("loading").toBool()
                   && root->property("endedAt").toUrl() == canonical(url);
        },
        kestrova::test::g_enginePageTimeoutMs);
}

bool TestKestrovaWebView::open(QQuickItem *root, const QUrl &url)
{
    // The count is taken before the address is set. Taken afterwards, it could already include the
    // new load, and loadedAt() would wait for one that never comes.
    const int before = loadsEnded(root);
    viewOf(root)->setProperty("url", url);
    return loadedAt(root, url, before);
}

bool TestKestrovaWebView::loadHtml(QQuickItem *root, const QString &html, const QUrl &base)
{
    const int before = loadsEnded(root);
    // The view's function is found by name at run time with untyped QML parameters, so both
    // arguments must be passed as QVariant; a plain QString or QUrl would not match its signature.
    QMetaObject::invokeMethod(viewOf(root), "loadHtml", Q_ARG(QVariant, html), Q_ARG(QVariant, base));
    return loadedAt(root, base, before);
}

// --- the tab's own requests ------------------------------------------------------------------------------------

void TestKestrovaWebView::viewsServeOnlyTheirOwnTabs()
{
    QQuickItem *first = makeView(g_viewScene, m_tab.get());
    QQuickItem *second = makeView(g_viewScene, m_otherTab.get());
    QVERIFY(first && second);
    // The spies are made before any address is set, so their counts cover all that the handlers
    // record in either tab.
    QSignalSpy firstRecorded(m_tab.get(), &TabStatus::urlChanged);
    QSignalSpy secondRecorded(m_otherTab.get(), &TabStatus::urlChanged);

    const QUrl gita = bookPage(g_gitaBook);
    const QUrl bhagavatam = bookPage(g_bhagavatamBook);
    // Both loads are started before either is waited for, so the requests of the two tabs are
    // under way together. A handler that mixed up its tabs would show here.
    viewOf(first)->setProperty("url", gita);
    viewOf(second)->setProperty("url", bhagavatam);
    // Zero is the right count to start from, since these views are new and have ended no load yet.
    QVERIFY(loadedAt(first, gita, 0));
    QVERIFY(loadedAt(second, bhagavatam, 0));

    // Each handler recorded its own tab's page, once, and the other tab heard nothing of it.
    QCOMPARE(firstRecorded.size(), 1);
    // Exactly one entry each: a second would mean that a tab heard of the other view's request.
    QCOMPARE(secondRecorded.size(), 1);
    QCOMPARE(m_tab->url(), gita);
    QCOMPARE(m_otherTab->url(), bhagavatam);
    // The pages' own scripts came through the same views.
    QCOMPARE(evaluate(first, QStringLiteral("typeof appendSection")).toString(), QStringLiteral("function"));
    QCOMPARE(evaluate(second, QStringLiteral("typeof appendSection")).toString(), QStringLiteral("function"));

    // Rebound to the other tab, the first view's next page is recorded there.
    viewOf(first)->setProperty("tabStatus", QVariant::fromValue(m_otherTab.get()));
    const QUrl newTab = pageUrl(UrlCreator::NewTab, KC::Russian);
    QVERIFY(open(first, newTab));
    // Still 1: after the rebinding, the first tab no longer hears of what the first view loads.
    QCOMPARE(firstRecorded.size(), 1);
    // The other tab now names the new tab page although the second view still shows its book,
    // because the tab follows the request handled last.
    QCOMPARE(m_otherTab->url(), canonical(newTab));
}

void TestKestrovaWebView::lateAnswerToACancelledRequestGoesNowhere()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    // The view's type is known here only at run time, so its signals are spied on by their text
    // form. The tab's signals, with a C++ class at hand, use member pointers.
    QSignalSpy failed(view, SIGNAL(loadFailed(QString)));

    // The cover page is built on the pool, which is busy until released.
    QThreadPool *pool = QThreadPool::globalInstance();
    // Remembered because the global pool serves the whole program; it is put back once the blocker
    // and the waiting page job are done.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    pool->start(new PoolBlocker(release));
    // The beginning of the warning that marks a dropped answer. The count is compared with its
    // value before the test, so earlier lines do not matter.
    const QString dropped = QStringLiteral("SchemeHandlerJob: job=0");
    const int droppedBefore = m_messages->count(QtWarningMsg, dropped);

    const QUrl cover = pageUrl(UrlCreator::OpenBookCover, KC::Russian, {{KC::Book, g_bhagavatamBook}});
    view->setProperty("url", cover);
    // The address recorded in the tab shows that the handler has the request. Navigating away
    // sooner could cancel the load before any job was waiting, and the case would not be reached.
    QTRY_COMPARE(m_tab->url(), cover);
    // Navigating away cancels the waiting request; the engine deletes its job.
    const QUrl newTab = pageUrl(UrlCreator::NewTab, KC::Russian);
    // This load has to end while the only pool thread is held, so the new tab page must not need
    // the pool.
    QVERIFY(open(root, newTab));

    release.release();
    // The wait covers both the blocker, which refers to the semaphore on this stack, and the cover
    // page's job, whose answer now comes too late.
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    // Polled, since the late answer may be delivered through the event loop after the pool has
    // finished.
    QTRY_COMPARE(m_messages->count(QtWarningMsg, dropped), droppedBefore + 1);
    QCoreApplication::processEvents();
    QCOMPARE(viewOf(root)->property("url").toUrl(), canonical(newTab));
    // A request cancelled by navigation must not count as a failed load; otherwise the reader
    // would see an error over the new page.
    QCOMPARE(failed.size(), 0);
    QCOMPARE(evaluate(root, QStringLiteral("document.querySelector('div.new-tab') !== null")).toBool(), true);
}

// --- failures --------------------------------------------------------------------------------------------------

void TestKestrovaWebView::failCodesMapToJobErrors_data()
{
    // The codes are plain integers, so rows can also hold values outside the enumeration.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("jobError");

    QTest::newRow("denied") << int(ContentRequest::RequestDenied) << int(QWebEngineUrlRequestJob::RequestDenied);
    QTest::newRow("failed") << int(ContentRequest::RequestFailed) << int(QWebEngineUrlRequestJob::RequestFailed);
    QTest::newRow("not found") << int(ContentRequest::UrlNotFound) << int(QWebEngineUrlRequestJob::UrlNotFound);
    QTest::newRow("invalid") << int(ContentRequest::UrlInvalid) << int(QWebEngineUrlRequestJob::UrlInvalid);
    // 7 and -1 match none of the four codes, and both must give RequestFailed, so a wrong code
    // still ends the request with an error.
    QTest::newRow("unknown code") << 7 << int(QWebEngineUrlRequestJob::RequestFailed);
    QTest::newRow("negative code") << -1 << int(QWebEngineUrlRequestJob::RequestFailed);
}

void TestKestrovaWebView::failCodesMapToJobErrors()
{
    QFETCH(int, code);
    QFETCH(int, jobError);
    // The mapping is a static function, so this test needs neither a view nor a page.
    QCOMPARE(int(ContentSchemeBridge::jobError(code)), jobError);
}

void TestKestrovaWebView::failedLoadsAreReported_data()
{
    QTest::addColumn<QString>("html");    // a page shown first, from the base address
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QString>("script");  // run in that page to start the request
    QTest::addColumn<QUrl>("url");        // or the address loaded
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");  // the handler's reason

    const QUrl newTab = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    // The first page is given as text with a base of its own, so nothing is fetched from that
    // host; names under .invalid are reserved and never resolve. The script then leads to a page
    // of the program, and the request is refused because of where it started.
    QTest::newRow("denied: a page of another origin")
        << QStringLiteral("<p>outside</p>") << QUrl(QStringLiteral("http://outside.invalid/"))
        << QStringLiteral("location.href = %1").arg(QString::fromLatin1("'" + newTab.toEncoded() + "'")) << QUrl()
        << QStringLiteral("ERR_ACCESS_DENIED") << QStringLiteral("Invalid initiator");
    // The page has the same origin as its target, so the initiator is acceptable, and the method
    // alone is what the handler objects to.
    QTest::newRow("failed: posted to")
        << QStringLiteral("<form method='post' action='%1'><input name='q' value='1'></form>")
               .arg(QString::fromLatin1(newTab.toEncoded()))
        << newTab << QStringLiteral("document.forms[0].submit()") << QUrl() << QStringLiteral("ERR_FAILED")
        << QStringLiteral("Invalid method");
    // The library holds this book but initTestCase() stored no cover for it, so the failure
    // appears only when the cover is looked up.
    QTest::newRow("failed: built on the pool")
        << QString() << QUrl() << QString()
        << pageUrl(UrlCreator::GetBookCover, KC::Sanskrit, {{KC::Book, g_sanskritBook}})
        << QStringLiteral("ERR_FAILED") << QStringLiteral("Book cover not found");
    QTest::newRow("failed: an author the library does not hold")
        << QString() << QUrl() << QString() << pageUrl(UrlCreator::OpenAuthor, KC::Russian, {{KC::Author, 999}})
        << QStringLiteral("ERR_FAILED") << QStringLiteral("getAuthorPage: Not found: ");
    // The scheme is the program's own but the host names no kind of page, so the address itself is
    // rejected and not some item it refers to.
    QTest::newRow("invalid: no page address")
        << QString() << QUrl() << QString() << QUrl(QStringLiteral("kestrova://nosuchpage.ru/Book-100"))
        << QStringLiteral("ERR_INVALID_URL") << QStringLiteral("Invalid request");
}

void TestKestrovaWebView::failedLoadsAreReported()
{
    QFETCH(QString, html);
    QFETCH(QUrl, base);
    QFETCH(QString, script);
    QFETCH(QUrl, url);
    QFETCH(QString, message);
    QFETCH(QString, logged);

    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    if (!html.isEmpty())
        QVERIFY(loadHtml(root, html, base));
    // The spies are made after the preparatory page has loaded, so its signals are not counted
    // among those of the failing request.
    QSignalSpy failed(view, SIGNAL(loadFailed(QString)));
    QSignalSpy loading(view, SIGNAL(loadingChanged()));
    // Counted before the request starts. The handler's reason must then appear exactly once more,
    // which ties the reported error to the expected cause.
    const int loggedBefore = m_messages->count(QtWarningMsg, logged);
    // A row gives either a script or an address. The script goes through tell(), which expects no
    // answer, because the page it runs in is being left.
    if (!script.isEmpty())
        QMetaObject::invokeMethod(root, "tell", Q_ARG(QVariant, script));
    else
        view->setProperty("url", url);

    // A failure that starts in the engine can take longer than the usual five seconds of
    // QTRY_COMPARE.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
    QVERIFY2(failed.at(0).at(0).toString().contains(message), qPrintable(failed.at(0).at(0).toString()));
    QCOMPARE(m_messages->count(QtWarningMsg, logged), loggedBefore + 1);
    QTRY_VERIFY(!view->property("loading").toBool());
    // The failure is reported before the load ends, so the tab shows it instead of an empty page.
    QVERIFY(!loading.isEmpty());

    // After a failure, a reload asks for the address again.
    if (!url.isEmpty()) {
        // Rows that start from a script have no address of their own and skip this part. For the
        // others the count of failures goes from 1 to 2, and the handler's reason is logged a
        // second time, so the reload really reached the handler.
        QMetaObject::invokeMethod(view, "reload");
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 15000);
        QCOMPARE(m_messages->count(QtWarningMsg, logged), loggedBefore + 2);
    }
}

void TestKestrovaWebView::withoutATabEveryRequestFails()
{
    QQuickItem *root = makeView(g_viewScene, nullptr);
    QVERIFY(root);
    QSignalSpy failed(viewOf(root), SIGNAL(loadFailed(QString)));
    // The new tab page loads without trouble in the other tests, so the missing tab is what makes
    // this request fail.
    viewOf(root)->setProperty("url", pageUrl(UrlCreator::NewTab, KC::Russian));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
    // The request must be answered with an error and not left pending, or the view would go on
    // loading.
    QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("ERR_FAILED")),
             qPrintable(failed.at(0).at(0).toString()));
}

// --- history ---------------------------------------------------------------------------------------------------

void TestKestrovaWebView::backAndForwardAskTheHandlerAgain()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl gita = bookPage(g_gitaBook);
    const QUrl bhagavatam = bookPage(g_bhagavatamBook);
    QVERIFY(open(root, gita));
    QVERIFY(open(root, bhagavatam));
    // Two pages have been opened and the second is shown: there is one to go back to and none
    // ahead.
    QVERIFY(view->property("canGoBack").toBool());
    QVERIFY(!view->property("canGoForward").toBool());

    // Only the handler records a page in the tab: a page taken from a cache would leave the tab behind.
    QSignalSpy recorded(m_tab.get(), &TabStatus::urlChanged);
    // The count is read again before each step; with the first count, the second wait could be met
    // by the load that ended after goBack.
    int before = loadsEnded(root);
    QMetaObject::invokeMethod(view, "goBack");
    QVERIFY(loadedAt(root, gita, before));
    QTRY_COMPARE(m_tab->url(), gita);
    QVERIFY(view->property("canGoForward").toBool());

    before = loadsEnded(root);
    QMetaObject::invokeMethod(view, "goForward");
    QVERIFY(loadedAt(root, bhagavatam, before));
    QTRY_COMPARE(m_tab->url(), bhagavatam);
    // One record for the step back and one for the step forward. The spy was made after both pages
    // were opened, so those do not count.
    QCOMPARE(recorded.size(), 2);
    // A new document each time, with its scripts.
    QCOMPARE(evaluate(root, QStringLiteral("typeof appendSection")).toString(), QStringLiteral("function"));
}

// --- what the pages may load -----------------------------------------------------------------------------------

void TestKestrovaWebView::outsideRequestsAreRefused_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("byBlocker"); // the profile's blocker refuses it (the engine refuses file on its own)

    QTest::newRow("http") << QStringLiteral("http") << true;
    QTest::newRow("https") << QStringLiteral("https") << true;
    QTest::newRow("file") << QStringLiteral("file") << false;
}

void TestKestrovaWebView::outsideRequestsAreRefused()
{
    QFETCH(QString, scheme);
    QFETCH(bool, byBlocker);

    // A listener where the request would go: nothing may connect to it.
    QTcpServer server;
    // No port is named, so the system picks a free one, and serverPort() below puts it into the
    // address. With a listener that would accept, a missing connection can only mean that the
    // request was not sent to it.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString target = scheme == QLatin1String("file")
                               ? QUrl::fromLocalFile(QCoreApplication::applicationFilePath()).toString()
                               : QStringLiteral("%1://127.0.0.1:%2/picture.png").arg(scheme).arg(server.serverPort());
    // The picture's outcome comes after the document is parsed, so the handlers leave it on
    // window, where later scripts can read it.
    const QString html = QStringLiteral("<!doctype html><meta charset=\"utf-8\"><img id=\"picture\" src=\"%1\" "
                                        "onerror=\"window.refused = true\" onload=\"window.loaded = true\">")
                             .arg(target);
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    // The line is cut off right after the address, so the rest of the logged text does not matter.
    const QString refusedLine = QStringLiteral("KestrovaWebView: refused request QUrl(\"%1").arg(target);
    const int refusedBefore = m_messages->count(QtDebugMsg, refusedLine);
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    QVERIFY(loadHtml(root, html, base));

    // Polled with a new script each time until the page has seen the error.
    QTRY_VERIFY(evaluate(root, QStringLiteral("window.refused === true")).toBool());
    QCOMPARE(evaluate(root, QStringLiteral("window.loaded === true")).toBool(), false);
    if (byBlocker)
        QCOMPARE(m_messages->count(QtDebugMsg, refusedLine), refusedBefore + 1);
    // QTcpServer takes in connections from the event loop, so without this call one that had
    // arrived might not be listed yet.
    QCoreApplication::processEvents();
    QVERIFY(!server.hasPendingConnections());
}

void TestKestrovaWebView::pageRequestsOfTheSchemeWork_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // Each kind of request a page makes to its own scheme, as the pages make them.
    QTest::newRow("script") << QStringLiteral("typeof appendSection") << QStringLiteral("function");
    // The rules are counted as well as the sheets: a sheet that failed to load can still be
    // listed, but then it has no rules to read.
    QTest::newRow("style sheet") << QStringLiteral("String(document.styleSheets.length > 0 && "
                                                   "document.styleSheets[0].cssRules.length > 0)")
                                 << QStringLiteral("true");
    // These answer later, in window.state.
    QTest::newRow("font") << QStringLiteral("new FontFace('probe', 'url(/resource/web/fonts/PTSans-Regular.woff2)')"
                                            ".load().then(function(face) { window.state = face.status },"
                                            " function(error) { window.state = String(error) }), 'started'")
                          << QStringLiteral("loaded");
    // The cover has another page address than the book page that asks for it. The expected size is
    // that of the picture stored in initTestCase(), so a placeholder of another size would not
    // pass.
    QTest::newRow("image of another page address")
        << QStringLiteral("(function() { var image = new Image();"
                          " image.onload = function() {"
                          " window.state = image.naturalWidth + 'x' + image.naturalHeight };"
                          " image.onerror = function() { window.state = 'error' };"
                          " image.src = '%1'; return 'started'; })()")
               .arg(QString::fromLatin1(
                   pageUrl(UrlCreator::GetBookCover, KC::Russian, {{KC::Book, g_bhagavatamBook}}).toEncoded()))
        << QStringLiteral("3x2");
    // The request is synchronous, so the script returns the result itself. Both the status and a
    // non-empty body are checked, which gives '200 true'.
    QTest::newRow("request") << QStringLiteral("(function() { var r = new XMLHttpRequest();"
                                               " r.open('GET', '/resource/web/css/app.css', false); r.send();"
                                               " return r.status + ' ' + (r.responseText.length > 0); })()")
                             << QStringLiteral("200 true");
}

void TestKestrovaWebView::pageRequestsOfTheSchemeWork()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);

    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    // The page is loaded through the handler, so the scripts run in a document of the program's
    // own scheme with its usual style sheet and scripts.
    QVERIFY(open(root, bookPage(g_bhagavatamBook)));
    const QVariant answer = evaluate(root, script);
    // 'started' means that the real answer will be left in window.state, which is then polled; any
    // other answer is final.
    if (answer.toString() == QLatin1String("started"))
        QTRY_COMPARE(evaluate(root, QStringLiteral("window.state")).toString(), expected);
    else
        QCOMPARE(answer.toString(), expected);
}

void TestKestrovaWebView::loadHtmlUsesItsBaseUrl()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    QSignalSpy urlChanged(view, SIGNAL(urlChanged()));
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    // A relative script address resolves against the base, through the tab's scheme.
    const QString html = QStringLiteral("<!doctype html><meta charset=\"utf-8\">"
                                        "<script src=\"/resource/web/js/myscript.js\"></script><p>Ёжик · ātman</p>");
    // Loaded by hand and not through the helper, because the address has to be checked before the
    // load has ended.
    const int before = loadsEnded(root);
    QMetaObject::invokeMethod(view, "loadHtml", Q_ARG(QVariant, html), Q_ARG(QVariant, base));
    // A direct comparison without waiting: the view takes on the base address as soon as loadHtml
    // returns, and announces it once.
    QCOMPARE(view->property("url").toUrl(), base);
    QCOMPARE(urlChanged.size(), 1);
    QVERIFY(loadedAt(root, base, before));
    // The function is defined by the linked script, so its presence shows that the relative
    // address was resolved and served.
    QCOMPARE(evaluate(root, QStringLiteral("typeof decodeUrlText")).toString(), QStringLiteral("function"));
    QCOMPARE(evaluate(root, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("Ёжик · ātman"));
    QCOMPARE(evaluate(root, QStringLiteral("location.origin")).toString(), QStringLiteral("kestrova://newtab.ru"));
    // The handler served only the script: the document itself is not a request.
    QCOMPARE(m_tab->url(), QUrl());

    // The same base again still announces the address, for the new document.
    QMetaObject::invokeMethod(view, "loadHtml", Q_ARG(QVariant, QStringLiteral("<p>second</p>")),
                              Q_ARG(QVariant, base));
    // The address has the same value as before, yet the count goes from 1 to 2. Assigning an equal
    // url behaves differently and announces nothing.
    QCOMPARE(urlChanged.size(), 2);
    QTRY_COMPARE(evaluate(root, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("second"));
}

void TestKestrovaWebView::userScriptsApplyToLaterDocuments()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    const QString page = QStringLiteral("<!doctype html><meta charset=\"utf-8\"><p>page</p>");
    // A document from before the scripts are set, needed to show that they do not reach back into
    // it.
    QVERIFY(loadHtml(root, page, base));

    const QString missing = QStringLiteral("qrc:/web/js/no-such-script.js");
    const int unreadableBefore = m_messages->count(QtWarningMsg, QStringLiteral("cannot read user script"));
    // The entries cover inline code at the start, inline code without an injection point, a file
    // that does not exist and a file that does. The unreadable one comes before the good one,
    // which shows that the list is worked through past it.
    view->setProperty("userScripts", QVariantList{
        QVariantMap{{QStringLiteral("sourceCode"), QStringLiteral("window.atStart = document.readyState")},
                    {QStringLiteral("injectionPoint"), QStringLiteral("start")}},
        QVariantMap{{QStringLiteral("sourceCode"), QStringLiteral("window.atEnd = document.readyState")}},
        QVariantMap{{QStringLiteral("sourceUrl"), missing},
                    {QStringLiteral("injectionPoint"), QStringLiteral("start")}},
        QVariantMap{{QStringLiteral("sourceUrl"), QStringLiteral("qrc:/web/js/myscript.js")},
                    {QStringLiteral("injectionPoint"), QStringLiteral("start")}}});
    // One warning for the one unreadable file, logged by the time the assignment returns.
    QCOMPARE(m_messages->count(QtWarningMsg, QStringLiteral("cannot read user script")), unreadableBefore + 1);
    // The document shown keeps what it had.
    QCOMPARE(evaluate(root, QStringLiteral("typeof window.atStart")).toString(), QStringLiteral("undefined"));

    QVERIFY(loadHtml(root, page, base));
    // 'loading' means the script ran before the document was parsed.
    QCOMPARE(evaluate(root, QStringLiteral("window.atStart")).toString(), QStringLiteral("loading"));
    // 'interactive' means the document was parsed but not yet complete. The entry named no
    // injection point, so this is also the default one.
    QCOMPARE(evaluate(root, QStringLiteral("window.atEnd")).toString(), QStringLiteral("interactive"));
    QCOMPARE(evaluate(root, QStringLiteral("typeof decodeUrlText")).toString(), QStringLiteral("function"));
}

void TestKestrovaWebView::scrollAndSizeFollowThePage()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    QVERIFY(loadHtml(root, QStringLiteral("<body style=\"margin: 0\"><div style=\"height: 3000px\"></div></body>"),
                     base));
    // The margin is set to zero in the page; the default margin of the body would otherwise add to
    // the 3000 pixels.
    QTRY_COMPARE(view->property("contentsSize").toSizeF().height(), 3000.0);
    QSignalSpy scrolled(view, SIGNAL(scrollPositionChanged()));
    // The view is 600 high, so the page can scroll as far as 3000 - 600 = 2400, and 1200 is
    // reached without being cut short.
    QMetaObject::invokeMethod(root, "tell", Q_ARG(QVariant, QStringLiteral("window.scrollTo(0, 1200)")));
    QTRY_COMPARE(view->property("scrollPosition").toPointF(), QPointF(0, 1200));
    QVERIFY(!scrolled.isEmpty());
}

void TestKestrovaWebView::runJavaScriptAnswersTheCallback_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("number") << QStringLiteral("6 * 7") << QVariant(42);
    QTest::newRow("text") << QStringLiteral("'Кришна \"ātman\"'") << QVariant(QStringLiteral("Кришна \"ātman\""));
    QTest::newRow("bool") << QStringLiteral("1 < 2") << QVariant(true);
    // The parentheses make the script an object literal; with bare braces it would be read as a
    // block.
    QTest::newRow("object") << QStringLiteral("({ a: [1.5, 'b'], c: { d: true } })")
                            << QVariant(QVariantMap{{QStringLiteral("a"), QVariantList{1.5, QStringLiteral("b")}},
                                                    {QStringLiteral("c"), QVariantMap{{QStringLiteral("d"), true}}}});
    // An empty QVariant stands for undefined. The scene wraps each result in an object, so this
    // answer can be told from one that has not arrived.
    QTest::newRow("nothing") << QStringLiteral("undefined") << QVariant();
}

void TestKestrovaWebView::runJavaScriptAnswersTheCallback()
{
    QFETCH(QString, script);
    QFETCH(QVariant, expected);

    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QVERIFY(open(root, pageUrl(UrlCreator::NewTab, KC::Russian)));
    const QVariant answer = evaluate(root, script);
    // JavaScript has one number type, and 42 may come back as an integer or a double, so numbers
    // are compared as doubles. Other values are compared as JSON, which does the same for numbers
    // inside lists and maps, such as 1.5 in the object row.
    if (expected.typeId() == QMetaType::Int)
        QCOMPARE(answer.toDouble(), expected.toDouble());
    else if (!expected.isValid())
        QVERIFY2(!answer.isValid(), qPrintable(answer.toString()));
    else
        QVERIFY2(QJsonValue::fromVariant(answer) == QJsonValue::fromVariant(expected),
                 qPrintable(QJsonDocument::fromVariant(answer).toJson(QJsonDocument::Compact)));

    // Without a callback the script still runs.
    QMetaObject::invokeMethod(root, "tell", Q_ARG(QVariant, QStringLiteral("window.told = 'yes'")));
    // The page runs scripts in the order they were sent, so this one sees what the one before it
    // set.
    QCOMPARE(evaluate(root, QStringLiteral("window.told")).toString(), QStringLiteral("yes"));
}

void TestKestrovaWebView::sameUrlChangesNothing()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl page = bookPage(g_gitaBook);
    QVERIFY(open(root, page));
    // The marker belongs to this document's window, and a reload would lose it even if the address
    // stayed the same.
    QCOMPARE(evaluate(root, QStringLiteral("window.marker = 'same document'")).toString(),
             QStringLiteral("same document"));

    QSignalSpy urlChanged(view, SIGNAL(urlChanged()));
    QSignalSpy loadingChanged(view, SIGNAL(loadingChanged()));
    const QString request = QStringLiteral("Request: \"GET\"");
    const int requestsBefore = m_messages->count(QtDebugMsg, request);
    // The address is read back from the view, so it is exactly the form the engine keeps, and the
    // test does not depend on a missing slash.
    view->setProperty("url", view->property("url"));
    // A script's round trip through the page: any load the assignment started would have begun by then.
    QCOMPARE(evaluate(root, QStringLiteral("window.marker")).toString(), QStringLiteral("same document"));
    QCOMPARE(urlChanged.size(), 0);
    QCOMPARE(loadingChanged.size(), 0);
    // No further request line: the handler was not asked, whatever the signals say.
    QCOMPARE(m_messages->count(QtDebugMsg, request), requestsBefore);
}

// --- navigation policy -----------------------------------------------------------------------------------------

void TestKestrovaWebView::bookMissingFromTheLibraryIsRefused()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl newTab = pageUrl(UrlCreator::NewTab, KC::Russian);
    QVERIFY(open(root, newTab));
    // The spies are made after the new tab page is shown, so its own recording and loading do not
    // count.
    QSignalSpy denied(view, SIGNAL(bookAccessDenied()));
    QSignalSpy failed(view, SIGNAL(loadFailed(QString)));
    QSignalSpy recorded(m_tab.get(), &TabStatus::urlChanged);

    // A link on the page to a book the library does not hold.
    const QUrl missing = bookPage(999);
    QMetaObject::invokeMethod(root, "tell",
                              Q_ARG(QVariant, QStringLiteral("location.href = '%1'")
                                                  .arg(QString::fromLatin1(missing.toEncoded()))));
    QTRY_COMPARE(denied.size(), 1);
    QTRY_VERIFY(!view->property("loading").toBool());
    // The navigation was stopped before the handler served it, so the tab still names the page the
    // reader sees.
    QCOMPARE(recorded.size(), 0);
    // A refusal has its own signal and must not be reported as a failed load as well.
    QCOMPARE(failed.size(), 0);
    QCOMPARE(evaluate(root, QStringLiteral("location.href")).toString(), canonical(newTab).toString());
}

void TestKestrovaWebView::bookRemovedFromTheLibraryIsLeft()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    QVERIFY(open(root, bookPage(g_article, KC::English)));
    QSignalSpy denied(view, SIGNAL(bookAccessDenied()));

    // Another book's change: the page stays.
    m_events->emitBooksForIndexingChanged();
    // A round trip through the page gives a wrong refusal time to show before the count is
    // checked.
    QVERIFY(QTest::qWaitFor([&] { return evaluate(root, QStringLiteral("1")).toInt() == 1; }));
    QCoreApplication::processEvents();
    QCOMPARE(denied.size(), 0);

    // The book tables are separate for each language, with the language's number in the name, so
    // the article is removed from the English one alone. The row stays deleted, so a test added
    // later cannot rely on g_article in English.
    KestrovaDB::getThreadDB()->exec(
        QStringLiteral("DELETE FROM BookInfo%1 WHERE id = %2").arg(int(KC::English)).arg(g_article));
    // Deleting the row tells the view nothing; it looks again when this signal comes.
    m_events->emitBooksForIndexingChanged();
    QTRY_COMPARE(denied.size(), 1);
}

void TestKestrovaWebView::newWindowsAreReportedNotOpened()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    const QUrl target = canonical(bookPage(g_gitaBook));
    // A link for a new window that the reader clicks (a script's window alone opens nothing in a tab's view).
    QVERIFY(loadHtml(root, pageOfOneLink(target, QStringLiteral(" target=\"_blank\"")), base));
    QSignalSpy requested(view, SIGNAL(newWindowRequested(QUrl)));
    // The point lies well inside the link, which fills the 800 by 600 view. A real click matters
    // because the engine treats it as the reader's action.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(200, 150));
    QTRY_COMPARE(requested.size(), 1);
    // The full address is handed over, so the host can open it in a tab of its own.
    QCOMPARE(requested.at(0).at(0).toUrl(), target);
    // Nothing loaded the page: neither this view nor a window of its own.
    QCOMPARE(evaluate(root, QStringLiteral("location.href")).toString(), base.toString());
}

void TestKestrovaWebView::contextMenuIsReportedNotShown()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    const QUrl target = canonical(bookPage(g_gitaBook));
    QVERIFY(loadHtml(root, pageOfOneLink(target), base));
    QSignalSpy requested(view, SIGNAL(contextMenuRequested(QVariant)));
    QTest::mouseClick(m_window.get(), Qt::RightButton, {}, QPoint(200, 150));
    // The request goes to the page's process and back before the signal comes, hence the longer
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 15000);
    // The signal carries one map that describes the place clicked. The link's address and whether
    // the text can be edited are what a host needs to choose its menu entries.
    const QVariantMap request = requested.at(0).at(0).toMap();
    QCOMPARE(request.value(QStringLiteral("type")).toString(), QStringLiteral("contextMenu"));
    QCOMPARE(request.value(QStringLiteral("linkUrl")).toString(), target.toString());
    QCOMPARE(request.value(QStringLiteral("isContentEditable")).toBool(), false);
    // The click opened nothing.
    QCOMPARE(evaluate(root, QStringLiteral("location.href")).toString(), base.toString());
}

void TestKestrovaWebView::endedPageProcessIsShownAgainOnce()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    QQuickItem *view = viewOf(root);
    const QUrl page = pageUrl(UrlCreator::NewTab, KC::Russian);
    QVERIFY(open(root, page));
    QSignalSpy failed(view, SIGNAL(loadFailed(QString)));
    QSignalSpy loads(view, SIGNAL(loadingChanged()));
    // A marker in the old document; its absence later proves that the page was loaded anew.
    evaluate(root, QStringLiteral("window.before = true"));
    // Ended from outside, as the system ends it.
    const auto endPageProcess = [&] {
        // kill() with zero or a negative number signals whole process groups, which could include
        // this test, so a process that was not found must stop here.
        const qint64 process = kestrova::test::pageProcessOf(view);
        return process > 0 && ::kill(pid_t(process), SIGKILL) == 0;
    };
    QVERIFY(endPageProcess());
    // One showing of the page changes loading twice, to true and back to false. Checking loading
    // alone could succeed before the reload had begun.
    QTRY_VERIFY_WITH_TIMEOUT(loads.size() >= 2 && !view->property("loading").toBool(), 15000);
    // The page is shown again in a new process, with no failure.
    QCOMPARE(failed.size(), 0);
    // Both halves are needed: the marker is gone, so the document is new, and the page's own
    // element is there, so it is not an empty one.
    QCOMPARE(evaluate(root, QStringLiteral("window.before === undefined"
                                           " && document.querySelector('div.new-tab') !== null")).toBool(), true);

    // The same page ending its process again is a failure.
    QVERIFY(endPageProcess());
    // The first end led to a reload and this one to a report. Without that limit, a page that ends
    // its process each time would be reloaded forever.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 15000);
    // In the program's own words (the interface's source texts here); the log keeps the English.
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Процесс, показывавший страницу, завершился."));
    QVERIFY(!view->property("loading").toBool());
}

// --- the tab's page view ---------------------------------------------------------------------------------------

void TestKestrovaWebView::programPagesBringThePageLibraries()
{
    // The page console, logged by the view on purpose.
    m_expectedWarnings << QStringLiteral("[WebView] ");
    // The tab's page view, whose import and type differ from the plain view the other tests use.
    QQuickItem *root = makeView(g_contentScene, m_tab.get());
    QVERIFY(root);
    QVERIFY(open(root, pageUrl(UrlCreator::NewTab, KC::Russian)));
    // One script asks about both names; each must be a function, which gives the two words.
    QCOMPARE(evaluate(root, QStringLiteral("typeof QWebChannel + ' ' + typeof decodeUrlText")).toString(),
             QStringLiteral("function function"));

    // The common script found the tab's channel, and a call goes to the tab and back.
    QTRY_VERIFY(evaluate(root, QStringLiteral("g_tabWebChannel !== null")).toBool());
    // The call returns nothing itself. Its answer comes through the callback, which stores it on
    // window as text for the polling below.
    QMetaObject::invokeMethod(root, "tell", Q_ARG(QVariant, QStringLiteral(
                                  "g_tabWebChannel.isExistsFovoritesInOpenedBook(function(found) {"
                                  " window.favorites = String(found) })")));
    QTRY_COMPARE(evaluate(root, QStringLiteral("window.favorites")).toString(), QStringLiteral("false"));
    QCOMPARE(m_messages->count(QtWarningMsg, QStringLiteral("No web channel in this view")), 0);

    // The page's console reaches the log as warnings.
    const QString line = QStringLiteral("[WebView] Кришна 42");
    // The two arguments are joined with a space in the log line. The line is a warning, so
    // cleanup() would fail this test without the entry in m_expectedWarnings.
    QMetaObject::invokeMethod(root, "tell", Q_ARG(QVariant, QStringLiteral("console.log('Кришна', 42)")));
    QTRY_COMPARE(m_messages->count(QtWarningMsg, line), 1);
}

void TestKestrovaWebView::downloadsGoWhereTheUserChooses()
{
    // The directory and the saved file are removed when this function ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString destination = dir.filePath(QStringLiteral("saved.css"));
    QStringList offered;
    // The chooser refers to local variables of this test, so it must be taken away again before
    // they go out of scope.
    DownloadTarget::setChooser([&](const QString &name) {
        offered << name;
        return destination;
    });
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    // Another view of the same profile hears of the download too; the user is asked once.
    QVERIFY(makeView(g_viewScene, m_otherTab.get()));
    const QUrl base = canonical(pageUrl(UrlCreator::NewTab, KC::Russian));
    // The link points to the page's own origin, where the engine honours the download attribute
    // and saves the target instead of opening it.
    QVERIFY(loadHtml(root,
                     QStringLiteral("<a id=\"save\" href=\"/resource/web/css/app.css\" download=\"app.css\">save</a>"),
                     base));
    QMetaObject::invokeMethod(root, "tell", Q_ARG(QVariant, QStringLiteral("document.getElementById('save').click()")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(destination), 15000);
    DownloadTarget::setChooser({});
    // One name in the list means one question, although two views share the profile that announced
    // the download.
    QCOMPARE(offered, QStringList{QStringLiteral("app.css")});
    QFile saved(destination);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QFile resource(QStringLiteral(":/web/css/app.css"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    // The bytes are compared with the resource itself, so an error page saved under the right name
    // would not pass.
    QCOMPARE(saved.readAll(), resource.readAll());
    // The page stays.
    QCOMPARE(evaluate(root, QStringLiteral("location.href")).toString(), base.toString());
}

// --- what the views share --------------------------------------------------------------------------------------

void TestKestrovaWebView::viewsShareAProfile_data()
{
    QTest::addColumn<bool>("secondHasOrigin");
    QTest::addColumn<bool>("shared");
    // Two tabs' views: one profile, whose pages each reach their own tab.
    QTest::newRow("two tabs") << false << true;
    // A view that may reach an origin of its own (the AI chat's) keeps a profile of its own.
    QTest::newRow("a tab and a view with an origin") << true << false;
}

void TestKestrovaWebView::viewsShareAProfile()
{
    QFETCH(bool, secondHasOrigin);
    QFETCH(bool, shared);
    QQuickItem *first = makeView(g_viewScene, m_tab.get());
    // The view with an origin of its own gets no tab.
    QQuickItem *second = makeView(g_viewScene, secondHasOrigin ? nullptr : m_otherTab.get());
    QVERIFY(first && second);
    if (secondHasOrigin)
        viewOf(second)->setProperty("allowedOrigin", QUrl(QStringLiteral("http://127.0.0.1:9/")));
    QVERIFY(open(first, bookPage(g_gitaBook)));
    // about:blank needs no handler, so a view without a tab can load it.
    QVERIFY(open(second, secondHasOrigin ? QUrl(QStringLiteral("about:blank")) : pageUrl(UrlCreator::NewTab, KC::English)));
    // A page of another kind and language in the first view, after the second has its page.
    QVERIFY(open(first, pageUrl(UrlCreator::NewTab, KC::Russian)));

    // The profiles are compared after both views have loaded pages, once each view has the profile
    // it works with.
    QCOMPARE(profileOf(first) == profileOf(second), shared);
    // Each tab's handler still had its own tab's pages.
    QCOMPARE(m_tab->url(), canonical(pageUrl(UrlCreator::NewTab, KC::Russian)));
    if (!secondHasOrigin)
        QCOMPARE(m_otherTab->url(), canonical(pageUrl(UrlCreator::NewTab, KC::English)));
}

void TestKestrovaWebView::whatThePagesKeptGoesWithTheLastView()
{
    QQuickItem *root = makeView(g_viewScene, m_tab.get());
    QVERIFY(root);
    const QUrl page = pageUrl(UrlCreator::NewTab, KC::Russian);
    QVERIFY(open(root, page));
    // The QPointer turns null when the profile is destroyed, which is what the wait below looks
    // for.
    QPointer<QObject> profile = profileOf(root);
    QVERIFY(profile);
    // setItem() returns undefined; the added value gives the script a definite answer.
    evaluate(root, QStringLiteral("localStorage.setItem('kept', 'yes'), true"));
    QCOMPARE(evaluate(root, QStringLiteral("localStorage.getItem('kept')")).toString(), QStringLiteral("yes"));

    // A second view while the first lives: the same profile, and what the page kept.
    QQuickItem *other = makeView(g_viewScene, m_otherTab.get());
    // The same address on purpose: local storage is kept by origin, so a page of another host
    // would not see the entry.
    QVERIFY(other && open(other, page));
    QCOMPARE(profileOf(other), profile.data());
    QCOMPARE(evaluate(other, QStringLiteral("localStorage.getItem('kept')")).toString(), QStringLiteral("yes"));

    // The last view gone (the window of a signed-out account goes with its tabs): the profile goes, and a view
    // made afterwards finds nothing of what the pages kept.
    for (const QPointer<QQuickItem> &view : m_views)
        delete view.data();
    // The views are deleted in the middle of the test, so the list is emptied before the next one
    // is added.
    m_views.clear();
    // Polled, because the profile goes through the event loop after the views and not within their
    // destructors.
    QTRY_VERIFY(profile.isNull());
    QQuickItem *later = makeView(g_viewScene, m_tab.get());
    QVERIFY(later && open(later, page));
    // getItem() answers null for a key it does not hold, so the later view starts with empty
    // storage.
    QVERIFY(evaluate(later, QStringLiteral("localStorage.getItem('kept')")).isNull());
}

int main(int argc, char **argv)
{
    // These two steps come before the application object: Qt reads its environment when that
    // object is made, and the engine requires its setup and custom schemes to be in place by then.
    kestrova::test::prepareEnvironment(true);
    kestrova::test::prepareWebEngine();
    // As in the program; the test library's mouse helpers take the application object for a QApplication.
    QApplication app(argc, argv);
    kestrova::test::prepareApplication();
    // Created after the application and destroyed before it, so the Qt objects it still holds go
    // while the application exists.
    TestKestrovaWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview.moc"
