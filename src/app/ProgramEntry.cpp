/*
 * Brings the program up in a fixed order and keeps it running until the event loop ends. run()
 * sets the process-wide options of Qt and the web engine, then makes the settings, the graphics
 * attributes, the application object and the log. The profile lock, the QML engine and the main
 * page follow under a guard that turns exceptions into exit codes. Some steps work only before the
 * application object exists and others only after it, so they cannot be swapped freely. Between
 * calls only the replaceable warning box and the two flags that keep QML registration to once per
 * process are remembered.
 */
#include "app/ProgramEntry.h"

#include "app/ApplicationIdentity.h"
#include "app/CrashDumpCreator.h"
#include "app/DPCalculate.h"
#include "app/DebugHelper.h"
#include "app/IndexingProgressInfo.h"
#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Log.h"
#include "app/ProgramStatistic.h"
#include "app/Settings.h"
#include "app/SqlQueryModel.h"
#include "app/TintedImageProvider.h"
#include "app/TranslatorMngr.h"
#include "app/LocalFiles.h"
#include "app/UserObject.h"
#include "app/Utf8Locale.h"
#include "app/WindowGeometry.h"
#include "core/Exception.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "favorites/FavoriteLogic.h"
#include "favorites/FavoritesExporter.h"
#include "favorites/FavoritesImporter.h"
#include "indexing/IndexWriterThread.h"
#include "models/BooksSearchResultsModel.h"
#include "models/CatalogAuthorsModel.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogGlossariesModel.h"
#include "models/CatalogGlossariesNamesModel.h"
#include "models/CatalogNamesModel.h"
#include "models/CatalogTreeHelper.h"
#include "models/FavoritesByBooksModel.h"
#include "models/FavoritesCatalogModel.h"
#include "models/FavoritesDlgCatalogModel.h"
#include "models/FilterSearchThread.h"
#include "models/GlossarySearchResultsModel.h"
#include "models/SearchResultsModel.h"
#include "models/TreeViewProxyModel.h"
#include "pages/CatalogHelper.h"
#include "pages/UrlCreator.h"
#include "platform/EngineFlags.h"
#include "platform/EngineNetwork.h"
#include "platform/KestrovaWebViewHost.h"
#include "platform/PageView.h"
#include "search/AutocompletHelper.h"
#include "search/NumberOccurrencesHelper.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchSettingsCreator.h"
#include "search/SearchSettings.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/ConverterPageStatus.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/FavoritesPageStatus.h"
#include "tabs/GlossarySearchPageStatus.h"
#include "tabs/SearchPageStatus.h"
#include "tabs/WBWSearchPageStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SimplePageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabWebChannel.h"
#include "update/DatabaseUpdater.h"

#include <QCommandLineParser>
#include <QFontDatabase>
#include <QMessageBox>
#include <QQmlApplicationEngine>
#include <QQmlFileSelector>
#include <QQuickStyle>
#include <QWebEngineUrlScheme>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <exception>

namespace ProgramEntry {

namespace {

const QString g_sendReportOption = QStringLiteral("SENDREPORT");
// What QML reports when a page tries to create one of the types registered with it; such types can
// still be named for their enums, properties and casts.
const QString g_uncreatable = QStringLiteral("Error class uncreatable");

// Returns a reference, so the same function serves for reading the hook and for replacing it. The
// function-local static is built on first use and starts empty, which means the real box.
std::function<void(const QString &)> &warningBoxHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

} // namespace

void showWarningBox(const QString &text)
{
    // The hook replaces the box completely. Without one the application object must already exist,
    // since QMessageBox is a widget.
    if (warningBoxHook())
        warningBoxHook()(text);
    else
        QMessageBox::warning(nullptr, QString(), text, QMessageBox::Ok);
}

// Has to run before the application object and the web engine are made; run() calls it even before
// the settings, whose store takes its name from the identity applied here.
void prepareProcess()
{
    applyApplicationIdentity();
    // Set for the program alone: the variable QT_QUICK_CONTROLS_STYLE would give the style to every program it
    // starts as well (the reader's browser among them).
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // Book HTML from the service reaches the pages unescaped, so the scheme gets no local-file access and
    // no exemption from content security: a secure origin of its own. The pages load only from their own
    // origin, so no request of theirs needs cross-origin access either.
    QWebEngineUrlScheme scheme(QByteArrayLiteral("kestrova"));
    // Host syntax means addresses of the form scheme, host and path, without port or user, so the
    // host alone tells one origin of the scheme from another.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    // Syntax and flags must be complete by now, because the engine works with what is registered
    // here and later changes to the local object do not reach it.
    QWebEngineUrlScheme::registerScheme(scheme);

    // Every kind and language of page is a host of its own, so a site of its own for the engine, which would
    // start a page process for each new tab and each change of page kind. The program's pages share them.
    QByteArray flags = EngineFlags::flags();
    // Flags that are already set are kept and these two are put behind them. With "--a" set
    // before, the result is "--a --process-per-site --renderer-process-limit=1"; a second call
    // finds both and adds nothing.
    for (const QByteArray &flag :
         {QByteArrayLiteral("--process-per-site"), QByteArrayLiteral("--renderer-process-limit=1")}) {
        // Compares whole words, not substrings: a limit with another value, such as
        // "--renderer-process-limit=10", does not count as present. The list is split anew for
        // each flag, so it includes the one just added.
        if (!flags.split(' ').contains(flag))
            flags += (flags.isEmpty() ? "" : " ") + flag;
    }
    EngineFlags::set(flags);
}

// Qt reads these attributes when the application object is constructed, so setting them later
// would have no effect. That is why the settings object, which holds the OpenGL ES choice, has to
// exist before the application.
void prepareGraphics(const Settings &settings)
{
    if (settings.useOpenGLES())
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    // The web engine draws in a context of its own and hands its textures to the Qt Quick scene,
    // which needs both contexts to share resources.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
}

void startLog(Kestrova &app, Settings &settings, const QStringList &arguments)
{
    // Comes before the lines below so that they go to the log it sets up. It needs the application
    // object for the data locations.
    Log::initialize(&settings, *app.locationInfo());
    qInfo() << "Kestrova 2.1.28.0 Linux" << arguments;
    qInfo() << "Settings file" << settings.format() << settings.scope() << settings.fileName();
    qInfo() << "Data locations" << app.locationInfo()->getDataLocation();
    QApplication::setWindowIcon(QIcon(QStringLiteral("://icons/WindowIcon.png")));
}

// The first argument is taken as the program's name and skipped. The option needs two dashes:
// "--SENDREPORT" sets it, while "-SENDREPORT" would be read as the separate one-letter options S,
// E, N and so on.
bool sendReportRequested(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(g_sendReportOption));
    // Unknown options make parse() answer false; the known one is read all the same.
    parser.parse(arguments);
    return parser.isSet(g_sendReportOption);
}

// Needs the application object, as the font database belongs to the GUI application. An empty path
// list gives an empty result.
QStringList loadFonts(const QStringList &paths)
{
    QStringList families;
    for (const QString &path : paths) {
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qCritical("Load font '%s' error", qUtf8Printable(path));
            continue;
        }
        // One file may bring several families, and several files may bring the same one, so the
        // list can be longer than the paths and can repeat a name.
        families += QFontDatabase::applicationFontFamilies(id);
    }
    qDebug() << "Font families loaded: " << families;
    return families;
}

// Adds the singletons on top of the plain types. Its flag is separate from that of the overload
// without arguments, so a process that registered the plain types earlier still gets the
// singletons here. A second call with another application changes nothing: QML keeps the objects
// of the first.
void registerQmlTypes(Kestrova &app)
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerQmlTypes();
    const char *uri = "Kestrova";
    // The class goes by the name KestrovaApp in QML because the singleton on the next line takes
    // the name Kestrova.
    qmlRegisterUncreatableType<Kestrova>(uri, 1, 0, "KestrovaApp", QStringLiteral("Kestrova is uncreatable type"));
    // QML does not own singleton instances: the application and the objects it gives out below
    // must outlive each engine that uses them. run() ensures this by making the engine last, in an
    // inner scope.
    qmlRegisterSingletonInstance(uri, 1, 0, "Kestrova", &app);
    qmlRegisterSingletonInstance(uri, 1, 0, "Constants", app.constants());
    qmlRegisterSingletonInstance(uri, 1, 0, "Events", app.events());
}

// Both overloads may be called in either order; this flag makes the later call skip the list. A
// new type for the pages belongs here, unless it needs the running application.
void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    // Metatypes let these enums travel in QVariant values, in queued signals and between C++ and
    // QML.
    qRegisterMetaType<KestrovaConstants::Language>();
    qRegisterMetaType<KestrovaConstants::Catalog>();
    qRegisterMetaType<KestrovaConstants::CatalogTab>();
    qRegisterMetaType<KestrovaConstants::CatalogItemType>();
    qRegisterMetaType<KestrovaConstants::ColorMode>();
    qRegisterMetaType<KestrovaConstants::SearchStatus>();
    qRegisterMetaType<KestrovaConstants::SearchSort>();
    qRegisterMetaType<KestrovaConstants::SearchType>();
    qRegisterMetaType<KestrovaConstants::OriginalChoise>();
    registerSearchSettingsMetaTypes();
    qRegisterMetaType<CatalogModelBase::Role>();

    // Must be the same name and version as in the overload above, so that types and singletons end
    // up in one module and pages need a single import.
    const char *uri = "Kestrova";
    qmlRegisterUncreatableType<KestrovaConstants>(uri, 1, 0, "KestrovaConstants", g_uncreatable);
    qmlRegisterUncreatableType<KestrovaEvents>(uri, 1, 0, "KestrovaEvents", g_uncreatable);
    qmlRegisterType<DPCalculate>(uri, 1, 0, "DPCalculate");
    qmlRegisterUncreatableType<LocationInfo>(uri, 1, 0, "LocationInfo", g_uncreatable);
    qmlRegisterUncreatableType<Settings>(uri, 1, 0, "Settings", g_uncreatable);
    qmlRegisterUncreatableType<KestrovaAPI>(uri, 1, 0, "KestrovaAPI", g_uncreatable);
    qmlRegisterUncreatableType<KestrovaAPIResult>(uri, 1, 0, "KestrovaAPIResult", g_uncreatable);
    qmlRegisterUncreatableType<UserObject>(uri, 1, 0, "UserObject", g_uncreatable);
    qmlRegisterUncreatableType<IndexWriterThread>(uri, 1, 0, "IndexWriterThread", g_uncreatable);
    qmlRegisterType<WindowGeometry>(uri, 1, 0, "WindowGeometry");
    qmlRegisterType<LocalFiles>(uri, 1, 0, "LocalFiles");
    qmlRegisterType<SqlQueryModel>(uri, 1, 0, "SqlQueryModel");
    qmlRegisterType<CatalogCategoriesModel>(uri, 1, 0, "CatalogCategoriesModel");
    qmlRegisterType<CatalogAuthorsModel>(uri, 1, 0, "CatalogAuthorsModel");
    qmlRegisterType<CatalogNamesModel>(uri, 1, 0, "CatalogNamesModel");
    qmlRegisterType<CatalogGlossariesModel>(uri, 1, 0, "CatalogGlossariesModel");
    qmlRegisterType<CatalogGlossariesNamesModel>(uri, 1, 0, "CatalogGlossariesNamesModel");
    qmlRegisterType<FavoritesByBooksModel>(uri, 1, 0, "FavoritesByBooksModel");
    qmlRegisterType<FavoritesCatalogModel>(uri, 1, 0, "FavoritesCatalogModel");
    qmlRegisterType<FavoritesDlgCatalogModel>(uri, 1, 0, "FavoritesDlgCatalogModel");
    qmlRegisterType<BooksSearchResultsModel>(uri, 1, 0, "BooksSearchResultsModel");
    qmlRegisterType<GlossarySearchResultsModel>(uri, 1, 0, "GlossarySearchResultsModel");
    qmlRegisterType<FilterSearchThread>(uri, 1, 0, "FilterSearchThread");
    qmlRegisterType<TreeViewProxyModel>(uri, 1, 0, "TreeViewProxyModel");
    qmlRegisterType<CatalogTreeHelper>(uri, 1, 0, "CatalogTreeHelper");
    qmlRegisterType<SearchSettingsCreator>(uri, 1, 0, "SearchSettingsCreator");
    qmlRegisterType<AutocompletHelper>(uri, 1, 0, "AutocompletHelper");
    qmlRegisterType<NumberOccurrencesHelper>(uri, 1, 0, "NumberOccurrencesHelper");
    qmlRegisterType<DatabaseUpdater>(uri, 1, 0, "DatabaseUpdater");
    qmlRegisterUncreatableType<IndexingProgressInfo>(uri, 1, 0, "IndexingProgressInfo",
                                                     QStringLiteral("IndexingProgressInfo class uncreatable"));
    qmlRegisterUncreatableType<FavoriteHelper>(uri, 1, 0, "FavoriteHelper",
                                               QStringLiteral("FavoriteHelper class uncreatable"));
    qmlRegisterUncreatableType<FavoritesSyncManager>(uri, 1, 0, "FavoritesSyncManager",
                                                     QStringLiteral("FavoritesSyncManager class uncreatable"));
    qmlRegisterUncreatableType<FavoriteLogic>(uri, 1, 0, "FavoriteLogic",
                                              QStringLiteral("FavoriteLogic class uncreatable"));
    qmlRegisterType<FavoritesImporter>(uri, 1, 0, "FavoritesImporter");
    qmlRegisterType<FavoritesExporter>(uri, 1, 0, "FavoritesExporter");
    qmlRegisterUncreatableType<UrlCreator>(uri, 1, 0, "UrlCreator", QStringLiteral("UrlCreator class uncreatable"));
    qmlRegisterType<CatalogHelper>(uri, 1, 0, "CatalogHelper");
    qmlRegisterType<TabStatus>(uri, 1, 0, "TabStatus");
    qmlRegisterType<PageStatus>(uri, 1, 0, "PageStatus");
    qmlRegisterType<NewTabStatus>(uri, 1, 0, "NewTabStatus");
    qmlRegisterType<OpenAuthorStatus>(uri, 1, 0, "OpenAuthorStatus");
    qmlRegisterType<OpenBookCoverStatus>(uri, 1, 0, "OpenBookCoverStatus");
    qmlRegisterType<OpenBookStatus>(uri, 1, 0, "OpenBookStatus");
    qmlRegisterType<GlossaryPageStatus>(uri, 1, 0, "GlossaryPageStatus");
    qmlRegisterType<FTSearchPageStatus>(uri, 1, 0, "FTSearchPageStatus");
    qmlRegisterType<WBWSearchPageStatus>(uri, 1, 0, "WBWSearchPageStatus");
    qmlRegisterType<GlossarySearchPageStatus>(uri, 1, 0, "GlossarySearchPageStatus");
    qmlRegisterType<FavoritesPageStatus>(uri, 1, 0, "FavoritesPageStatus");
    qmlRegisterType<ConverterPageStatus>(uri, 1, 0, "ConverterPageStatus");
    qmlRegisterType<FavoritesSearchPageStatus>(uri, 1, 0, "FavoritesSearchPageStatus");
    qmlRegisterType<SearchInBookStatus>(uri, 1, 0, "SearchInBookStatus");
    // The shared bases of the result pages and of their trees' models, which QML only casts to.
    qmlRegisterUncreatableType<SearchPageStatus>(uri, 1, 0, "SearchPageStatus",
                                                 QStringLiteral("SearchPageStatus class uncreatable"));
    qmlRegisterUncreatableType<SearchResultsModel>(uri, 1, 0, "SearchResultsModel",
                                                   QStringLiteral("SearchResultsModel class uncreatable"));
    qmlRegisterUncreatableType<TabWebChannel>(uri, 1, 0, "TabWebChannel",
                                              QStringLiteral("TabWebChannel class uncreatable"));
    qmlRegisterUncreatableType<SearchDataStorage>(uri, 1, 0, "SearchDataStorage",
                                                  QStringLiteral("SearchDataStorage class uncreatable"));
    qmlRegisterUncreatableType<PageSearchData>(uri, 1, 0, "PageSearchData",
                                               QStringLiteral("PageSearchData class uncreatable"));
    qmlRegisterUncreatableType<DebugHelper>(uri, 1, 0, "DebugHelper", QStringLiteral("DebugHelper class uncreatable"));
    qmlRegisterUncreatableType<SearchResultsPointer>(uri, 1, 0, "SearchResultsPointer",
                                                     QStringLiteral("SearchResultsPointer class uncreatable"));
    qmlRegisterType<KestrovaWebViewHost>(uri, 1, 0, "KestrovaWebViewHost");
    qmlRegisterType<PageView>(uri, 1, 0, "PageView");
    // Written in QML and not in C++: the document is registered under the module, so pages use it
    // by name like the classes above.
    qmlRegisterType(QUrl(QStringLiteral("qrc:/KestrovaWebView.qml")), uri, 1, 0, "KestrovaWebView");
}

// Everything here has to be in place before engine.load(), since the main page may use the image
// provider, the fonts and the module as soon as it is created.
void prepareEngine(QQmlApplicationEngine &engine, Kestrova &app, const QUrl &mainPage)
{
    // The engine takes ownership of the provider and deletes it.
    engine.addImageProvider(QStringLiteral("tinted-svg"), new TintedImageProvider);
    // Installs itself in the engine, which is also its parent and so deletes it. From then on a
    // file in a "+appstore" directory is taken instead of the plain one beside it:
    // "+appstore/main.qml" before "main.qml".
    auto *selector = new QQmlFileSelector(&engine, &engine);
    selector->setExtraSelectors({QStringLiteral("appstore")});
    loadFonts({QStringLiteral("://font/PTSans-Bold.ttf"), QStringLiteral("://font/PTSans-BoldItalic.ttf"),
               QStringLiteral("://font/PTSans-Italic.ttf"), QStringLiteral("://font/PTSans-Regular.ttf")});
    registerQmlTypes(app);
    // Before the first view starts the engine: its network flags are read once, at its start.
    EngineNetwork::confine(QUrl(app.aiServiceUrl()));

    // Queued because load() runs before exec(): an exit() called straight from the signal would
    // come before the event loop starts and be lost. Delivered later, it ends the running loop,
    // and run() returns -1. The address is captured by value, as the handler runs after this
    // function has returned.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [mainPage](QObject *object, const QUrl &url) {
            // The signal comes for each root document loaded, so a failure of any other one does
            // not end the program.
            if (!object && url == mainPage)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    // Direct, so the texts on the pages are already translated anew when the emit returns.
    QObject::connect(app.translatorMngr(), &TranslatorMngr::languageChanged, &engine, &QQmlEngine::retranslate,
                     Qt::DirectConnection);
}

// The order of the handlers matters: Exception must stand before std::exception, or the wider
// handler would catch it and give -3 instead of -2. Without an exception the result of body passes
// through unchanged.
int runGuarded(const std::function<int()> &body)
{
    try {
        return body();
    } catch (const Exception &e) {
        qCritical("main: Error: %s", e.what());
        showWarningBox(QString::fromUtf8(e.what()));
        // A process status keeps only the low eight bits, so -2, passed on as the exit status, is
        // seen by a shell as 254.
        return -2;
    } catch (const std::exception &e) {
        qCritical("main: Unknown exception: %s", e.what());
        showWarningBox(QString::fromUtf8(e.what()));
        return -3;
    } catch (...) {
        // The thrown object has no known type and so no text to show; it is only logged, without a
        // box.
        qCritical("main: Unknown exception");
        return -4;
    }
}

void setWarningBoxHook(std::function<void(const QString &text)> hook)
{
    warningBoxHook() = std::move(hook);
}

int run(int argc, char **argv, const QUrl &mainPage)
{
    ensureUtf8Locale();
    // Copied before the application object gets argc and argv, because Qt removes the options it
    // handles itself. The log thus shows the command line as it was given.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    prepareProcess();

    Settings settings;
    prepareGraphics(settings);
    // Local objects are destroyed in reverse order, so the settings outlive the application that
    // holds their address.
    Kestrova app(argc, argv, &settings);
    startLog(app, settings, arguments);
    // Made after the application and so destroyed before it: its destructor waits for the worker
    // thread, which is gone by the time the application object is.
    ps::ProgramStatistic statistic(ps::Program::Kestrova);

    // Leaves before the profile lock is taken and before any QML is loaded, so sending a report
    // needs neither.
    if (sendReportRequested(QCoreApplication::arguments())) {
        app.crashDumpCreator()->sendReport();
        return 0;
    }

    // The engine lives inside the body and is destroyed when exec() returns or an exception
    // leaves, in both cases before the application whose objects its pages use.
    return runGuarded([&] {
        app.acquireProfileLock();
        QQmlApplicationEngine engine;
        prepareEngine(engine, app, mainPage);
        engine.load(mainPage);
        return QCoreApplication::exec();
    });
}

} // namespace ProgramEntry
