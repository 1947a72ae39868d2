// The reader as a person meets it, on the large sample library, each run a process of its own started by this
// one, which also runs the stand-in service. Medians of several runs, in milliseconds:
//   - cold start signed in: from the process start to the first frame that shows the first tab's page, beside a
//     bare process that shows one page of the program's scheme in the engine's view (the engine's floor);
//   - a section row clicked in the catalogue, to the first frame that shows the section's text (the content
//     view's reveal after the load included), beside the book cursor and the HTML of the same first batch
//     without the engine.
//
//   bench_reader [runs]      (default 7)
//
// The first run prepares, untimed, what the others keep beside this program in reader-large/: the large
// library (as `samplelibrary --size large` writes it), the stand-in's sign-ins, and the program's profile signed
// in, updated and indexed. Delete that folder to prepare anew. Frames are those of the off-screen platform with
// the engine drawing in software, so the times hold for a machine without a display. A presented frame is looked
// at by grabbing the window, whose first grab after a change holds the window's thread for some 10 to 20 ms.
// The exit code is 0 when both goals are met.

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
#include "tabs/PageStatus.h"
#include "tabs/TabStatus.h"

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
                   std::function<QRect()> area, std::function<void(qint64)> shown)
        : m_window(window)
        , m_clock(clock)
        , m_ready(std::move(ready))
        , m_area(std::move(area))
        , m_shown(std::move(shown))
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
                if (m_done || kestrova::test::colourCount(m_window->grabWindow(), m_area(), 16) < 16)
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

// --- the program ----------------------------------------------------------------------------------------------

struct Target
{
    int bookId = 0;
    KC::Language language = KC::English;
    QString code;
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
bool clickSectionRow(QQuickWindow *window, const Target &target, QElapsedTimer &clock)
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
        QElapsedTimer sinceStart;
        sinceStart.start();
        const auto pageShown = [&](qint64 at) {
            say("shown " + QByteArray::number(sinceStart.elapsed() - at));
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
                    const Target target = pickTarget(*app.db(), KC::English);
                    if (!tabStatus || tabStatus->catalogLanguage() != target.language) {
                        QCoreApplication::exit(7);
                        return;
                    }
                    // Ready once the load has hidden the view and the tab shows it again at the section, so that
                    // no frame of the page before is looked at; the text is looked for in the top third of the
                    // view, where the section begins and the busy mark does not reach.
                    opened = std::make_unique<FirstTextFrame>(
                        window, clock,
                        [tabStatus, target, hidden = false]() mutable {
                            QQuickItem *view = currentWebView();
                            if (!view || tabStatus->sectionCode() != target.code)
                                return false;
                            hidden = hidden || !view->isVisible();
                            return hidden && view->isVisible();
                        },
                        [] {
                            const QRect page = sceneRect(currentWebView());
                            return QRect(page.topLeft(), QSize(page.width(), page.height() / 3));
                        },
                        [](qint64 at) {
                            say("opened " + QByteArray::number(at));
                            QCoreApplication::quit();
                        });
                    if (target.code.isEmpty() || !clickSectionRow(window, target, clock))
                        QCoreApplication::exit(7);
                },
                Qt::QueuedConnection);
        };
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

void printLine(const char *label, qint64 value, qint64 goal = 0)
{
    if (goal > 0)
        std::printf("  %-58s %6lld   (goal <= %lld%s)\n", label, static_cast<long long>(value),
                    static_cast<long long>(goal), value >= 0 && value <= goal ? "" : ", MISSED");
    else
        std::printf("  %-58s %6lld\n", label, static_cast<long long>(value));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0) {
        const QByteArray mode = argv[2];
        if (mode == "bare")
            return bareChild(argc, argv);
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
    std::vector<qint64> start;
    std::vector<qint64> open;
    std::vector<qint64> batch;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(runChild(QStringLiteral("bare")).shown);
        const Run opened = runChild(QStringLiteral("open"));
        start.push_back(opened.shown);
        open.push_back(opened.measured);
        batch.push_back(runChild(QStringLiteral("batch")).measured);
    }
    printLine("bare process, one page of the scheme shown", median(bare));
    printLine("cold start signed in, first tab's page shown", median(start), 1000);
    printLine("section row clicked, its text shown", median(open), 300);
    printLine("the same first batch: cursor and HTML without the engine", median(batch));
    const bool met = median(start) >= 0 && median(start) <= 1000 && median(open) >= 0 && median(open) <= 300;
    return met ? 0 : 1;
}
