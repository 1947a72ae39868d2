// The reader as a person meets it, on the large sample library, each run a process of its own started by this
// one, which also runs the stand-in service. Medians of several runs, in milliseconds:
//   - cold start signed in: from the process start to the first frame that shows the first tab's page, beside a
//     bare process that shows one page of the program's scheme in the engine's view (the engine's floor);
//   - a section row clicked in the catalogue, to the first frame that shows the section's text (the content
//     view's reveal after the load included), beside the book cursor and the HTML of the same first batch
//     without the engine;
//   - a new tab made and sent to the same section, to the first frame that shows its text;
//   - the anchor of the last two: a bare view of the engine in a process of its own, moving between two pages of
//     the scheme that load the same style sheet, scripts and faces as the program's pages.
// Each of the program's rows is broken down into its phases, each measured from the row's start (the process
// start, the click, the new tab): the page view's load started, the page process ready (a new one started or the
// one before kept), the page asked of the scheme, the last of its resources asked, the script channel's
// handshake, the load ended, the reader script's text in place (the section current and the view shown) and the
// first frame.
//
//   bench_reader [runs]      (default 7)
//
// The first run prepares, untimed, what the others keep beside this program in reader-large/: the large
// library (as `samplelibrary --size large` writes it), the stand-in's sign-ins, and the program's profile signed
// in, updated and indexed. Delete that folder to prepare anew. Frames are those of the off-screen platform with
// the engine drawing in software, so the times hold for a machine without a display. A presented frame is looked
// at by grabbing the window, whose first grab after a change holds the window's thread for some 10 to 20 ms.
// The exit code is 0 when every goal is met.

#include "OffscreenScreen.h"
#include "Pictures.h"

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/ProgramEntry.h"
#include "app/ProgramStatistic.h"
#include "app/Settings.h"
#include "app/UserObject.h"
#include "app/Utf8Locale.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"
#include "platform/ContentSchemeBridge.h"
#include "platform/PageScriptBridge.h"
#include "tabs/PageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/WebResource.h"

#include "BenchSignIn.h"
#include "SampleLibrary.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkProxy>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QtWebEngineQuick/qquickwebengineprofile.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using KC = KestrovaConstants;

constexpr int g_batchCount = 30;
constexpr int g_batchLength = 2500;

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Runs the event loop until the condition holds, looking every few milliseconds; whether it came to hold.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&] { loop.exit(1); });
    poll.start(10);
    return loop.exec() == 0;
}

// Calls back with the time of the first frame the window presents, once `ready` holds, in which the region of
// the window named by `area` shows text. A frame is looked at after it is presented, so the picture may be of a
// frame or two later; one frame at a time is looked at.
class FirstTextFrame : public QObject
{
public:
    FirstTextFrame(QQuickWindow *window, const QElapsedTimer &clock, std::function<bool()> ready,
                   std::function<QRect()> area, std::function<void(qint64)> shown,
                   std::function<bool(const QImage &)> accept = {})
        : m_window(window)
        , m_clock(clock)
        , m_ready(std::move(ready))
        , m_area(std::move(area))
        , m_shown(std::move(shown))
        , m_accept(std::move(accept))
    {
        connect(window, &QQuickWindow::frameSwapped, this, &FirstTextFrame::framePresented);
    }

private:
    void framePresented()
    {
        if (m_done || m_looking || !m_ready())
            return;
        m_looking = true;
        const qint64 at = m_clock.elapsed();
        QMetaObject::invokeMethod(
            this,
            [this, at] {
                m_looking = false;
                if (m_done)
                    return;
                const QImage picture = m_window->grabWindow();
                if (kestrova::test::colourCount(picture, m_area(), 16) < 16 || (m_accept && !m_accept(picture)))
                    return;
                m_done = true;
                m_shown(at);
            },
            Qt::QueuedConnection);
    }

    QQuickWindow *m_window;
    const QElapsedTimer &m_clock;
    std::function<bool()> m_ready;
    std::function<QRect()> m_area;
    std::function<void(qint64)> m_shown;
    std::function<bool(const QImage &)> m_accept;
    bool m_looking = false;
    bool m_done = false;
};

QRect sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

// --- the engine's floor ---------------------------------------------------------------------------------------

class OnePageScheme : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto *body = new QBuffer(job);
        body->setData(QByteArrayLiteral(
            "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"font-family: sans-serif\">"
            "<h2 style=\"text-align: center\">Новая вкладка</h2><p style=\"text-align: center\">Воспользуйтесь "
            "поиском или откройте любую книгу из каталога</p></body></html>"));
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html"), body);
    }
};

int bareChild(int argc, char **argv)
{
    ensureUtf8Locale();
    ProgramEntry::prepareProcess();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    OnePageScheme scheme;
    QQuickWebEngineProfile::defaultProfile()->installUrlSchemeHandler(QByteArrayLiteral("kestrova"), &scheme);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Window\nimport QtWebEngine\n"
                      "Window { width: 1248; height: 702; visible: true\n"
                      "    WebEngineView { anchors.fill: parent; url: \"kestrova://newtab.en/\" } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 3;
    QElapsedTimer sinceStart;
    sinceStart.start();
    FirstTextFrame frame(window, sinceStart, [] { return true; }, [window] { return QRect(QPoint(), window->size()); },
                         [&sinceStart](qint64 at) {
                             say("shown " + QByteArray::number(sinceStart.elapsed() - at));
                             QCoreApplication::quit();
                         });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(6); });
    return QGuiApplication::exec();
}


// Two pages of the scheme with the frame's head of the program's pages (its style sheet, scripts and faces, served
// from the program's resources) and a text of their own on a background of their own, by which a frame of one is
// told from a frame of the other.
class TwoPageScheme : public QWebEngineUrlSchemeHandler
{
public:
    TwoPageScheme()
    {
        const QByteArray frame = HTMLCreator().getBookBase();
        m_head = frame.left(frame.indexOf("<body"));
    }

    static QColor background(int page) { return page == 0 ? QColor(0xff, 0xff, 0xff) : QColor(0xff, 0xf4, 0xd0); }

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        QByteArray mimeType;
        QByteArray data;
        if (WebResource::isRequest(url)) {
            if (!WebResource::load(url, mimeType, data)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
        } else {
            const int page = url.path().endsWith(QLatin1Char('b')) ? 1 : 0;
            mimeType = QByteArrayLiteral("text/html");
            data = m_head + "<body style=\"background: " + background(page).name().toLatin1()
                   + "\"><div id=\"content\"><h2>" + (page == 0 ? "Первая" : "Вторая") + " страница</h2>";
            for (int i = 0; i < 12; ++i)
                data += "<p>Текст раздела, строка за строкой, чтобы страница была похожа на книгу.</p>";
            data += "</div></body></html>";
        }
        auto *body = new QBuffer(job);
        body->setData(data);
        body->open(QIODevice::ReadOnly);
        job->reply(mimeType, body);
    }

private:
    QByteArray m_head;
};

// A bare view of the engine in its process, moving between the two pages; each move after the first page is
// reported from the address set to the first frame of the other page.
int anchorChild(int argc, char **argv)
{
    ensureUtf8Locale();
    ProgramEntry::prepareProcess();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    TwoPageScheme scheme;
    QQuickWebEngineProfile::defaultProfile()->installUrlSchemeHandler(QByteArrayLiteral("kestrova"), &scheme);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Window\nimport QtWebEngine\n"
                      "Window { width: 1248; height: 702; visible: true\n"
                      "    property alias view: view\n"
                      "    WebEngineView { id: view; anchors.fill: parent; url: \"kestrova://book.en/a\" } }",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 3;
    QObject *view = root->property("view").value<QObject *>();
    constexpr int moves = 5;
    int page = 0;
    int moved = 0;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<FirstTextFrame> frame;
    std::function<void()> watch = [&] {
        const int shownPage = page;
        const QUrl target(shownPage == 0 ? QStringLiteral("kestrova://book.en/a") : QStringLiteral("kestrova://book.en/b"));
        frame = std::make_unique<FirstTextFrame>(
            window, clock, [view, target] { return view->property("url").toUrl() == target; },
            [window] { return QRect(QPoint(), window->size()); },
            [&, shownPage](qint64 at) {
                if (moved > 0)
                    say("moved " + QByteArray::number(at));
                if (moved++ == moves) {
                    QCoreApplication::quit();
                    return;
                }
                QMetaObject::invokeMethod(
                    &app,
                    [&, shownPage] {
                        page = 1 - shownPage;
                        watch();
                        clock.start();
                        view->setProperty("url", QUrl(page == 0 ? QStringLiteral("kestrova://book.en/a")
                                                                : QStringLiteral("kestrova://book.en/b")));
                    },
                    Qt::QueuedConnection);
            },
            [shownPage](const QImage &picture) {
                return picture.pixelColor(2, picture.height() - 3) == TwoPageScheme::background(shownPage);
            });
    };
    watch();
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(6); });
    return QGuiApplication::exec();
}

// --- the program ----------------------------------------------------------------------------------------------

struct Target
{
    int bookId = 0;
    KC::Language language = KC::English;
    QString code;
};

// --- the phases of a row --------------------------------------------------------------------------------------

// The engine's page view inside the program's view item: the item that has the engine's process id.
QObject *engineView(QQuickItem *item)
{
    if (!item)
        return nullptr;
    const auto children = item->findChildren<QQuickItem *>();
    for (QQuickItem *child : children)
        if (child->metaObject()->indexOfProperty("renderProcessPid") >= 0)
            return child;
    return nullptr;
}

// The phases of one row, each the first time it was seen since the row's start (the resources: the last one
// asked before the text was in place). The view is looked at every millisecond or two.
class Phases : public QObject
{
public:
    static const std::vector<QByteArray> &names()
    {
        static const std::vector<QByteArray> all = {"load",      "process", "page",   "resources",
                                                    "handshake", "loaded",  "script", "paint"};
        return all;
    }

    Phases()
    {
        ContentSchemeBridge::setRequestObserver([this](const QUrl &url) {
            if (!m_on)
                return;
            if (WebResource::isRequest(url)) {
                if (!m_at.count("script"))
                    m_at["resources"] = m_clock.elapsed();
            } else {
                mark("page");
            }
        });
        PageScriptBridge::setHandshakeObserver([this] { mark("handshake"); });
        connect(&m_poll, &QTimer::timeout, this, &Phases::look);
        m_poll.setTimerType(Qt::PreciseTimer);
    }
    ~Phases() override
    {
        ContentSchemeBridge::setRequestObserver({});
        PageScriptBridge::setHandshakeObserver({});
    }

    // From the clock's start, which the caller has set; view() is the page view of the row, script() whether
    // the text is in place. A page process other than pidBefore (by default the view's own now) is a new one.
    void start(const QElapsedTimer &clock, std::function<QQuickItem *()> view, std::function<bool()> script,
               qint64 pidBefore = -1)
    {
        m_clock = clock;
        m_view = std::move(view);
        m_script = std::move(script);
        m_at.clear();
        QObject *engine = engineView(m_view());
        m_pidBefore = pidBefore >= 0 ? pidBefore : engine ? engine->property("renderProcessPid").toLongLong() : 0;
        m_on = true;
        m_poll.start(1);
    }

    void mark(const QByteArray &name)
    {
        if (m_on && !m_at.count(name))
            m_at[name] = m_clock.elapsed();
    }

    // Ends the row with its first frame and says its phases; a page process kept from before says "kept".
    void end(const QByteArray &row, qint64 paint)
    {
        look();
        m_on = false;
        m_poll.stop();
        m_at["paint"] = paint;
        for (const QByteArray &name : names()) {
            const auto found = m_at.find(name);
            say("phase " + row + " " + name + " " + (found == m_at.end() ? QByteArray("-1")
                                                                          : QByteArray::number(found->second)));
        }
        say("process " + row + " " + (m_at.count("process") ? "new" : "kept"));
    }

private:
    void look()
    {
        if (!m_on)
            return;
        QQuickItem *view = m_view();
        const bool loading = view && view->property("loading").toBool();
        if (loading)
            mark("load");
        else if (view && m_at.count("load"))
            mark("loaded");
        QObject *engine = engineView(view);
        const qint64 pid = engine ? engine->property("renderProcessPid").toLongLong() : 0;
        if (pid != 0 && pid != m_pidBefore)
            mark("process");
        if (m_script())
            mark("script");
    }

    QElapsedTimer m_clock;
    std::function<QQuickItem *()> m_view;
    std::function<bool()> m_script;
    std::map<QByteArray, qint64> m_at;
    qint64 m_pidBefore = 0;
    bool m_on = false;
    QTimer m_poll;
};

// The section clicked: the middle one of the book with the most sections in the language.
Target pickTarget(KestrovaDB &db, KC::Language language)
{
    Target target;
    target.language = language;
    QSqlQuery most(QStringLiteral("SELECT bookId FROM BookSections%1 GROUP BY bookId ORDER BY count(*) DESC, bookId "
                                  "LIMIT 1")
                       .arg(int(language)),
                   db.sqlDatabase());
    if (!most.next())
        return target;
    target.bookId = most.value(0).toInt();
    const auto sections = db.selectBookSections(target.bookId, language);
    if (!sections.empty())
        target.code = sections[sections.size() / 2]->code;
    return target;
}

QObject *currentTab()
{
    QObject *tabs = Kestrova::instance()->tabControl();
    return tabs ? tabs->property("currentTab").value<QObject *>() : nullptr;
}

QQuickItem *currentWebView()
{
    QObject *tab = currentTab();
    return tab ? tab->property("webView").value<QQuickItem *>() : nullptr;
}

// Shows the section's row in the catalogue of the current tab and clicks it once it stands still; the click
// time is taken by the clock.
bool clickSectionRow(QQuickWindow *window, const Target &target, QElapsedTimer &clock,
                     const std::function<void()> &clicking)
{
    QObject *tab = currentTab();
    QQuickItem *tree = nullptr;
    if (!waitUntil(
            [&] {
                tree = tab ? tab->findChild<QQuickItem *>(QStringLiteral("categoriesTree")) : nullptr;
                return tree && tree->property("count").toInt() > 0;
            },
            30000))
        return false;
    QVariantList path;
    QMetaObject::invokeMethod(tree->property("treeModel").value<QObject *>(), "getParentHierarchy",
                              Q_RETURN_ARG(QVariantList, path), Q_ARG(QVariant, target.code),
                              Q_ARG(KestrovaConstants::CatalogItemType, KC::Section));
    QVariant row;
    QMetaObject::invokeMethod(tree, "showItem", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, QVariant(path)));
    if (row.toInt() < 0)
        return false;
    QQuickItem *item = nullptr;
    QPointF last(-1, -1);
    if (!waitUntil(
            [&] {
                QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item),
                                          Q_ARG(int, row.toInt()));
                if (!item || !item->isVisible())
                    return false;
                const QPointF place = item->mapToItem(tree, QPointF(0, 0));
                const bool still = place == last && place.y() >= 0 && place.y() + item->height() <= tree->height();
                last = place;
                return still;
            },
            10000))
        return false;
    // Through the platform's entry for input, as a person's click comes.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    clock.start();
    clicking();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    return true;
}

// The first batch the reader fills in after a click, made by the cursor and the page builder as the open-book
// page state makes it, without the engine: the section and those after it, then those before it.
qint64 batchWithoutEngine(const std::shared_ptr<KestrovaDB> &db, const Target &target)
{
    QElapsedTimer clock;
    clock.start();
    BookMngr cursor(db);
    const HTMLCreator creator;
    cursor.openBook(target.language, target.bookId);
    cursor.seekSection(target.code);
    const auto size = cursor.sections().size();
    qsizetype length = 0;
    for (int taken = 0; taken < g_batchCount && length < g_batchLength && cursor.lastPosition() + 1 < size; ++taken)
        length += PageStatus::escapeJS(creator.getBookSection(cursor.bookInfo(), cursor.getNext(), nullptr)).size();
    length = 0;
    for (int taken = 0; taken < g_batchCount && length < g_batchLength && cursor.firstPosition() - 1 < size; ++taken)
        length += PageStatus::escapeJS(creator.getBookSection(cursor.bookInfo(), cursor.getPrevious(), nullptr)).size();
    return clock.elapsed();
}

int signInChild(int argc, char **argv)
{
    ensureUtf8Locale();
    ProgramEntry::prepareProcess();
    Settings settings;
    ProgramEntry::prepareGraphics(settings);
    Kestrova app(argc, argv, &settings);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    return kestrova::bench::signInDemoAccount(app);
}

// The program as its main runs it; "prepare" waits for the first update and indexing, "start" reports the first
// frame of the first tab's page, "open" then clicks a section and reports the first frame of its text, "batch"
// makes the first batch of that section without the window.
int programChild(int argc, char **argv, const QByteArray &mode)
{
    // The cold start's phases count from here, which is some tens of milliseconds after the process start.
    QElapsedTimer sinceMain;
    sinceMain.start();
    ensureUtf8Locale();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    ProgramEntry::prepareProcess();
    Settings settings;
    ProgramEntry::prepareGraphics(settings);
    Kestrova app(argc, argv, &settings);
    ProgramEntry::startLog(app, settings, arguments);
    ps::ProgramStatistic statistic(ps::Program::Kestrova);
    QTimer::singleShot(mode == "prepare" ? 3 * 3600 * 1000 : 120000, &app, [] { QCoreApplication::exit(6); });

    if (mode == "batch") {
        QObject::connect(&app, &Kestrova::runtimeInitialized, &app, [&app] {
            const Target target = pickTarget(*app.db(), KC::English);
            say("batch " + QByteArray::number(batchWithoutEngine(app.db(), target)));
            // The library may open before the event loop runs.
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.acquireProfileLock();
        app.startApplication();
        return QCoreApplication::exec();
    }

    return ProgramEntry::runGuarded([&] {
        app.acquireProfileLock();
        QQmlApplicationEngine engine;
        ProgramEntry::prepareEngine(engine, app);
        engine.load(ProgramEntry::g_mainPage);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!window)
            return 3;

        if (mode == "prepare") {
            // Done when the library is complete and the window has shown no dialog for a while: indexing starts a
            // moment after the update has ended.
            int quiet = 0;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &app, [&app, &quiet] {
                QObject *main = app.tabControl() ? app.tabControl()->parent() : nullptr;
                while (main && !main->property("updateDialogLoader").isValid())
                    main = main->parent();
                const bool done = main && app.runtimeReady() && !app.isNeedUpdateDatabase()
                                  && !main->property("showUpdate").toBool() && !main->property("showIndexing").toBool();
                quiet = done ? quiet + 1 : 0;
                if (quiet >= 5)
                    QCoreApplication::quit();
            });
            poll.start(1000);
            return QCoreApplication::exec();
        }

        QElapsedTimer clock;
        std::unique_ptr<FirstTextFrame> opened;
        std::unique_ptr<FirstTextFrame> tabShown;
        QPointer<QObject> newTab;
        Phases phases;
        QElapsedTimer sinceStart;
        sinceStart.start();
        const Target target = mode == "open" ? pickTarget(*app.db(), KC::English) : Target();
        const auto tabView = [&newTab]() -> QQuickItem * {
            return newTab ? newTab->property("webView").value<QQuickItem *>() : nullptr;
        };
        // The new tab shows the section's text: its section is current and its view shown.
        const auto tabReady = [&newTab, &tabView, target] {
            auto *status = newTab ? newTab->property("tabStatus").value<TabStatus *>() : nullptr;
            QQuickItem *view = tabView();
            return status && view && currentTab() == newTab && status->sectionCode() == target.code
                   && view->isVisible();
        };
        const auto openNewTab = [&] {
            QObject *tab = currentTab();
            auto *status = tab ? tab->property("tabStatus").value<TabStatus *>() : nullptr;
            const QUrl address = status ? status->url() : QUrl();
            QVariant made;
            // The page process the first tab shows its pages in; the new tab's is new when it differs.
            QObject *engine = engineView(currentWebView());
            const qint64 shared = engine ? engine->property("renderProcessPid").toLongLong() : 0;
            clock.start();
            phases.start(clock, tabView, tabReady, shared);
            QMetaObject::invokeMethod(Kestrova::instance()->tabControl(), "addTab", Q_RETURN_ARG(QVariant, made));
            newTab = made.value<QObject *>();
            if (!newTab || address.isEmpty()) {
                QCoreApplication::exit(8);
                return;
            }
            tabShown = std::make_unique<FirstTextFrame>(
                window, clock, tabReady,
                [&tabView] {
                    const QRect page = sceneRect(tabView());
                    return QRect(page.topLeft(), QSize(page.width(), page.height() / 3));
                },
                [&phases](qint64 at) {
                    say("newtab " + QByteArray::number(at));
                    phases.end("newtab", at);
                    QCoreApplication::quit();
                });
            QMetaObject::invokeMethod(newTab, "openUrl", Q_ARG(QVariant, address));
        };
        const auto pageShown = [&](qint64 at) {
            say("shown " + QByteArray::number(sinceStart.elapsed() - at));
            phases.end("start", sinceMain.elapsed() - (sinceStart.elapsed() - at));
            if (mode != "open") {
                QCoreApplication::quit();
                return;
            }
            QMetaObject::invokeMethod(
                &app,
                [&] {
                    QObject *tab = currentTab();
                    auto *tabStatus = tab ? tab->property("tabStatus").value<TabStatus *>() : nullptr;
                    // The batch runs pick the same section, in the language the first tab's catalogue starts in.
                    if (!tabStatus || tabStatus->catalogLanguage() != target.language) {
                        QCoreApplication::exit(7);
                        return;
                    }
                    // Ready once the load has hidden the view and the tab shows it again at the section, so that
                    // no frame of the page before is looked at; the text is looked for in the top third of the
                    // view, where the section begins and the busy mark does not reach.
                    const auto sectionShown = [tabStatus, target, hidden = false]() mutable {
                        QQuickItem *view = currentWebView();
                        if (!view || tabStatus->sectionCode() != target.code)
                            return false;
                        hidden = hidden || !view->isVisible();
                        return hidden && view->isVisible();
                    };
                    opened = std::make_unique<FirstTextFrame>(
                        window, clock, sectionShown,
                        [] {
                            const QRect page = sceneRect(currentWebView());
                            return QRect(page.topLeft(), QSize(page.width(), page.height() / 3));
                        },
                        [&](qint64 at) {
                            say("opened " + QByteArray::number(at));
                            phases.end("open", at);
                            // The new tab once the first one is still.
                            QTimer::singleShot(500, &app, openNewTab);
                        });
                    // The phases' view is looked at from the click on.
                    const auto clicking = [&, tabStatus] {
                        phases.start(clock, [] { return currentWebView(); }, sectionShown);
                    };
                    if (target.code.isEmpty() || !clickSectionRow(window, target, clock, clicking))
                        QCoreApplication::exit(7);
                },
                Qt::QueuedConnection);
        };
        phases.start(sinceMain, [] { return currentWebView(); },
                      [] {
                          QQuickItem *view = currentWebView();
                          return view && view->isVisible();
                      });
        FirstTextFrame shown(
            window, sinceStart,
            [] {
                QQuickItem *view = currentWebView();
                return view && view->isVisible();
            },
            [] { return sceneRect(currentWebView()); }, pageShown);
        return QCoreApplication::exec();
    });
}

// --- the runs -------------------------------------------------------------------------------------------------

struct Run
{
    qint64 shown = -1;    // since the process start, at this end, less the time the child took to see it
    qint64 measured = -1; // as the child measured it
    qint64 newTab = -1;   // the new tab's page, as the child measured it
    std::vector<qint64> moves; // the anchor's moves between its pages
    std::map<QByteArray, qint64> phases; // "row name" to its time
    std::map<QByteArray, bool> newProcess; // row to whether its page process was a new one
};

// One child; its lines are timed as they arrive. The stand-in answers in this process's event loop.
Run runChild(const QString &mode, int *exitCode = nullptr)
{
    Run run;
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QStringLiteral("--child"), mode});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (words.first() == "shown")
                run.shown = clock.elapsed() - words.value(1).toLongLong();
            else if (words.first() == "phase" && words.size() == 4)
                run.phases[words.at(1) + ' ' + words.at(2)] = words.at(3).toLongLong();
            else if (words.first() == "process" && words.size() == 3)
                run.newProcess[words.at(1)] = words.at(2) == "new";
            else if (words.first() == "moved" && words.size() == 2)
                run.moves.push_back(words.at(1).toLongLong());
            else if (words.first() == "newtab" && words.size() == 2)
                run.newTab = words.at(1).toLongLong();
            else if (words.size() == 2)
                run.measured = words.at(1).toLongLong();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    process.start();
    loop.exec();
    if (exitCode)
        *exitCode = process.exitCode();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "run %s ended with %d\n", qPrintable(mode), process.exitCode());
    return run;
}

qint64 median(std::vector<qint64> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1), values.end());
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

void printLine(const char *label, qint64 value)
{
    std::printf("  %-62s %6lld\n", label, static_cast<long long>(value));
}

// A goal: the row's figure against a bound; met or missed, with the figures.
bool printGoal(const char *label, qint64 value, double bound, const char *of)
{
    const bool met = value >= 0 && bound >= 0 && value <= bound;
    std::printf("  %-62s %6lld <= %6.0f (%s): %s\n", label, static_cast<long long>(value), bound, of,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0) {
        const QByteArray mode = argv[2];
        if (mode == "bare")
            return bareChild(argc, argv);
        if (mode == "anchor")
            return anchorChild(argc, argv);
        if (mode == "signin")
            return signInChild(argc, argv);
        return programChild(argc, argv, mode);
    }

    // What the runs keep lies beside this program; the children inherit where it is.
    const QString dir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/reader-large");
    const QByteArray root = dir.toUtf8();
    qputenv("HOME", root + "/profile");
    qputenv("XDG_CONFIG_HOME", root + "/profile/config");
    qputenv("XDG_DATA_HOME", root + "/profile/data");
    qputenv("XDG_CACHE_HOME", root + "/profile/cache");
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    QDir().mkpath(dir + QStringLiteral("/runtime"));
    QFile::setPermissions(dir + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(dir + QStringLiteral("/profile"));
    if (!kestrova::test::useLaptopScreen(dir))
        return 1;
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The engine's sandbox refuses to run as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 7;

    // The library, generated once for the port the service first listens on, so that the prepared profile
    // holds the covers of its addresses.
    const QString libraryDir = dir + QStringLiteral("/library");
    std::shared_ptr<const SampleLibrary> library;
    quint16 port = 0;
    QElapsedTimer preparing;
    preparing.start();
    try {
        if (QFile::exists(libraryDir + QStringLiteral("/library.json"))) {
            library = std::make_shared<const SampleLibrary>(SampleLibrary::load(libraryDir));
        } else {
            port = freePort();
            SampleLibraryOptions options;
            options.size = SampleLibraryOptions::Size::Large;
            options.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
            library = std::make_shared<const SampleLibrary>(SampleLibrary::generateTo(options, libraryDir));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    LibraryService service;
    service.setAccounts(ServiceAccounts::demo());
    service.setStatePath(dir + QStringLiteral("/service-state.sqlite"));
    service.setLibrary(library);
    if (service.start(port) == 0)
        return 1;
    qputenv("KESTROVA_API_URL", service.baseUrl().toUtf8());

    const QString preparedMark = dir + QStringLiteral("/profile/prepared");
    const bool prepared = QFile::exists(preparedMark);
    if (!prepared) {
        int code = 0;
        runChild(QStringLiteral("signin"), &code);
        if (code == 0)
            runChild(QStringLiteral("prepare"), &code);
        QFile mark(preparedMark);
        if (code != 0 || !mark.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "preparing the profile failed\n");
            return 1;
        }
    }
    std::printf("bench_reader: sample library \"large\" (seed %u, %d books), %s; median of %d runs (ms)\n",
                library->options().seed, int(library->books().size()),
                prepared ? "kept from an earlier run"
                         : qPrintable(QStringLiteral("prepared in %1 s (not timed)").arg(preparing.elapsed() / 1000)),
                runs);
    std::fflush(stdout);

    std::vector<qint64> bare;
    std::vector<qint64> anchor;
    std::vector<qint64> start;
    std::vector<qint64> open;
    std::vector<qint64> newTab;
    std::vector<qint64> batch;
    std::map<QByteArray, std::vector<qint64>> phases;
    std::map<QByteArray, int> newProcesses;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(runChild(QStringLiteral("bare")).shown);
        const Run moving = runChild(QStringLiteral("anchor"));
        anchor.push_back(median(moving.moves));
        const Run opened = runChild(QStringLiteral("open"));
        start.push_back(opened.shown);
        open.push_back(opened.measured);
        newTab.push_back(opened.newTab);
        for (const auto &[name, at] : opened.phases)
            phases[name].push_back(at);
        for (const auto &[row, fresh] : opened.newProcess)
            newProcesses[row] += fresh ? 1 : 0;
        batch.push_back(runChild(QStringLiteral("batch")).measured);
    }
    printLine("bare process, one page of the scheme shown", median(bare));
    printLine("bare view in one process, moving between two pages (anchor)", median(anchor));
    printLine("cold start signed in, first tab's page shown", median(start));
    printLine("section row clicked, its text shown", median(open));
    printLine("new tab sent to the section, its text shown", median(newTab));
    printLine("the same first batch: cursor and HTML without the engine", median(batch));

    std::printf("\n  phases, ms from the row's start (cold start: from the program's main), medians:\n");
    std::printf("  %-10s", "row");
    for (const QByteArray &name : Phases::names())
        std::printf(" %9s", name.constData());
    std::printf("   new page process\n");
    for (const QByteArray row : {QByteArray("start"), QByteArray("open"), QByteArray("newtab")}) {
        std::printf("  %-10s", row.constData());
        for (const QByteArray &name : Phases::names())
            std::printf(" %9lld", static_cast<long long>(median(phases[row + ' ' + name])));
        std::printf("   %d of %d runs\n", newProcesses[row], runs);
    }

    std::printf("\n  goals:\n");
    bool met = printGoal("section click", median(open), 1.5 * median(anchor), "1.5 x anchor");
    met = printGoal("section click", median(open), 300, "this machine idle") && met;
    met = printGoal("new tab's first page", median(newTab), 1.5 * median(anchor), "1.5 x anchor") && met;
    met = printGoal("cold start to the first page", median(start), 1.5 * median(bare), "1.5 x bare process") && met;
    std::fflush(stdout);
    return met ? 0 : 1;
}
