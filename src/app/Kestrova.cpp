#include "app/Kestrova.h"

#include "app/ApplicationServices.h"
#include "search/FTSearchThreadManager.h"
#include "search/OffThePath.h"
#include "app/ClipboardTextFormattingWatcher.h"
#include "app/CrashDumpCreator.h"
#include "app/DPCalculate.h"
#include "app/DebugHelper.h"
#include "app/IndexingProgressInfo.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/SecondThread.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"
#include "app/UserObject.h"
#include "core/CryptHelper.h"
#include "core/Exception.h"
#include "core/GlossaryTreeMngr.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "pages/HTMLCreator.h"
#include "core/KestrovaText.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "database/LibraryFile.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/WordByWordIndex.h"
#include "platform/LinuxAutoUpdater.h"
#include "platform/StoreAutoUpdater.h"
#include "platform/UpdateCompleter.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"
#include "update/DatabaseUpdater.h"

#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QLockFile>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>

namespace {

const char *const g_version = "2.1.28";
constexpr int g_mainBusyTimeoutMs = 60000;
const QString g_translatorServiceKey = QStringLiteral("Translator/ServiceUrl");
// The desktop update service whose Linux list names the newest version; unset, no update is looked for.
const QString g_updateServiceKey = QStringLiteral("Update/ServiceUrl");
// The AI chat's service and the domain of its session cookie; unset, the web service and its host alone.
const QString g_aiServiceKey = QStringLiteral("Ai/ServiceUrl");
const QString g_aiCookieDomainKey = QStringLiteral("Ai/CookieDomain");

} // namespace

Kestrova::Kestrova(int &argc, char **argv, Settings *settings)
    : QApplication(argc, argv)
    , m_secondThread(new SecondThread(nullptr))
    , m_settings(settings)
{
    ApplicationServices::setSettings(m_settings);
    ApplicationServices::setSecondThread(m_secondThread);
    m_locationInfo = new LocationInfo(m_settings, this);
    // The crash report packs the log folder of the data directory, also when the program only sends it.
    ApplicationServices::setLocationInfo(m_locationInfo);
    ApplicationServices::setColorMode(int(m_currentColorMode));
    ApplicationServices::setZoomFactor(m_webviewZoomFactor);
    connect(m_settings, &Settings::colorModeChanged, this, &Kestrova::updateCurrentColorMode);
    m_crashDumpCreator = CrashDumpCreator::create();
    m_translatorMngr = new TranslatorMngr(m_settings, nullptr);
    m_profileLock = new QLockFile(m_locationInfo->getDataLocation() + QStringLiteral("/lock"));
    m_constants = new KestrovaConstants(nullptr);
    m_events = new KestrovaEvents(nullptr);
    ApplicationServices::setEvents(m_events);
    ApplicationServices::setApplication(this);
    ApplicationServices::setErrorReceiver(
        [this](const QString &title, const QString &msg) { qShowError(title, msg); });
    ApplicationServices::setInformationReceiver(
        [this](const QString &title, const QString &msg) { showInformation(title, msg); });
    ApplicationServices::setLibraryDamageReceiver([this](const QString &path, const QString &error) {
        const quint64 runtime = m_runtimeSerial.load();
        QMetaObject::invokeMethod(
            this, [this, runtime, path, error] { libraryDamaged(runtime, path, error); }, Qt::QueuedConnection);
        // Only once the news is on its way: an error of this runtime that sees the mark can wait behind it.
        m_damageReportedRuntime.store(runtime);
    });
    ApplicationServices::setQuitReceiver([this](const QString &msg, int exitCode) { quitWithError(msg, exitCode); });
    m_api = new KestrovaAPI(nullptr);
    m_user = new UserObject(nullptr);
    m_cryptHelper = new CryptHelper;
    m_cryptHelper->setIV(m_locationInfo->getDataLocation());
    const QString updateService = m_settings->value(g_updateServiceKey).toString().trimmed();
    m_storeBuild = updateService.isEmpty();
    if (m_storeBuild)
        m_autoUpdater = new StoreAutoUpdater(nullptr);
    else
        m_autoUpdater = new LinuxAutoUpdater(updateService, nullptr);
    m_glossaryTreeMngr = new GlossaryTreeMngr(m_events, nullptr);
    ApplicationServices::setGlossaryTreeMngr(m_glossaryTreeMngr);
    m_tabStatusMngr = new TabStatusMngr(nullptr);
    ApplicationServices::setTabStatusMngr(m_tabStatusMngr);
    // Updates are looked for only when the settings dialog asks.
    m_autoUpdater->setAutomaticallyChecksForUpdates(false);
    m_autoUpdater->setAutomaticallyDownloadsUpdates(false);
    connect(m_settings, &Settings::zoomFactorChanged, this, &Kestrova::reloadWebviewZoomFactor);
    readAiSettings();
}

void Kestrova::readAiSettings()
{
    // The chat page receives the session token, and its view lets it reach this origin alone: an address that
    // could carry the token in clear to another machine is refused outright.
    const QString configured = m_settings->value(g_aiServiceKey, m_api->baseUrl()).toString().trimmed();
    const QUrl url(configured, QUrl::TolerantMode);
    if (KestrovaAPI::isSafeUrl(url)) {
        QUrl origin;
        origin.setScheme(url.scheme().toLower());
        origin.setHost(url.host());
        origin.setPort(url.port());
        m_aiServiceUrl = origin.toString();
    } else {
        qCritical("Kestrova: the AI service address \"%s\" (%s) is refused: it must be https, or plain http to a "
                  "loopback host; the AI chat will not be loaded",
                  qUtf8Printable(configured), qUtf8Printable(g_aiServiceKey));
    }
    // The domain goes into the cookie's attributes: anything but a host name could add attributes of its own.
    static const QRegularExpression hostName(QStringLiteral("^\\.?[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    const QString domain = m_settings->value(g_aiCookieDomainKey).toString().trimmed();
    if (domain.isEmpty() || hostName.match(domain).hasMatch())
        m_aiCookieDomain = domain;
    else
        qWarning("Kestrova: the AI cookie domain \"%s\" (%s) is not a host name; the cookie stays with the chat's "
                 "host", qUtf8Printable(domain), qUtf8Printable(g_aiCookieDomainKey));
}

Kestrova::~Kestrova()
{
    releaseAccountRuntime();
    // The last results of the searches are freed before the process ends.
    OffThePath::pool().waitForDone();
    ApplicationServices::setTabStatusMngr(nullptr);
    delete m_tabStatusMngr;
    ApplicationServices::setErrorReceiver(nullptr);
    ApplicationServices::setInformationReceiver(nullptr);
    ApplicationServices::setLibraryDamageReceiver(nullptr);
    ApplicationServices::setQuitReceiver(nullptr);
    ApplicationServices::setApplication(nullptr);
    ApplicationServices::setEvents(nullptr);
    // Before the web client, on whose network manager its list may still be on the way.
    delete m_autoUpdater;
    delete m_cryptHelper;
    delete m_user;
    delete m_api;
    delete m_events;
    delete m_constants;
    delete m_profileLock;
    delete m_translatorMngr;
    delete m_crashDumpCreator;
    ApplicationServices::setLocationInfo(nullptr);
    ApplicationServices::setSettings(nullptr);
}

bool Kestrova::acquireProfileLock()
{
    if (m_profileLock->isLocked())
        return true;
    if (m_profileLock->tryLock(100))
        return true;
    throw Exception(tr("Приложение уже запущено!"));
}

void Kestrova::init(std::thread::id threadId)
{
    if (m_runtimeReady || m_dbThreadMngr)
        throw Exception("Runtime initialization is one-shot");
    if (!m_locationInfo->isAccountLibrarySelected())
        throw Exception("Select an authenticated account library before opening workers");
    ++m_runtimeSerial;
    acquireProfileLock();
    m_locationInfo->freezeLibraryDirectory();
    KestrovaText::initTextTables();
    m_cryptHelper->setIV(m_locationInfo->getDataLocation());

    // Made whole before any connection opens it: a making that stops leaves nothing under the library's name.
    LibraryFile::create(m_locationInfo->getDBFilePath());
    m_dbThreadMngr = new DBThreadMngr(threadId);
    ApplicationServices::setDBThreadMngr(m_dbThreadMngr);
    m_db = m_dbThreadMngr->getDatabase(std::this_thread::get_id(), true, g_mainBusyTimeoutMs);
    m_db->init();
    runMigrationCounters();

    m_secondThread->init();

    // Decided before the index writers are made: they find the completer and put their runs off until it goes.
    if (UpdateCompleter::isNeed(m_db)) {
        qInfo("Need to complete the update");
        m_updateCompleter = new UpdateCompleter(this);
        ApplicationServices::setUpdateCompleter(m_updateCompleter);
        connect(m_updateCompleter, &QObject::destroyed, this, &Kestrova::updateCompleterDestroyed);
        connect(m_updateCompleter, &UpdateCompleter::finished, this, &Kestrova::updateCompleterFinished);
        emit updateCompleterChanged();
    }

    // In the order of the language numbers, which getIndexWriter counts on.
    m_indexWriterThreads.reserve(KestrovaConstants::getAllLanguages().size());
    for (const KestrovaConstants::Language language : {KestrovaConstants::English, KestrovaConstants::Russian,
                                                       KestrovaConstants::Sanskrit}) {
        auto *writer = new IndexWriterThread(language, nullptr);
        m_indexWriterThreads.push_back(writer);
        writer->init();
    }
    ApplicationServices::setIndexWriters(m_indexWriterThreads);
    m_wordByWordIndex = new WordByWordIndex(nullptr);
    ApplicationServices::setWordByWordIndex(m_wordByWordIndex);
    m_wordByWordIndex->init();
    m_indexingProgressInfo = new IndexingProgressInfo(m_indexWriterThreads, nullptr);
    m_glossaryIndex = new GlossaryIndex(nullptr);
    ApplicationServices::setGlossaryIndex(m_glossaryIndex);
    m_glossaryIndex->init();
    m_ftSearchThreadManager = new FTSearchThreadManager(nullptr);
    ApplicationServices::setFTSearchThreadManager(m_ftSearchThreadManager);
    m_htmlCreator = std::make_shared<const HTMLCreator>();
    ApplicationServices::setHtmlCreator(m_htmlCreator);
    m_clipboardWatcher = new ClipboardTextFormattingWatcher(nullptr);
    // The steps run once the search indexes exist, on the second thread.
    if (m_updateCompleter)
        m_updateCompleter->start();
    m_favoriteHelper = new FavoriteHelper(m_db, this);
    ApplicationServices::setFavoriteHelper(m_favoriteHelper);
    m_favoritesSyncMngr = new FavoritesSyncManager(m_settings, m_api, m_db, m_favoriteHelper, this);
    connect(this, &Kestrova::isAuthorizedChanged, m_favoritesSyncMngr, &FavoritesSyncManager::setIsAuthorized);
    if (m_isAuthorized)
        m_favoritesSyncMngr->setIsAuthorized(true);
    m_debugHelper = new DebugHelper(this);

    m_runtimeReady = true;
    emit runtimeInitialized();
}

// Counters of the installation, not of an account: below its threshold a counter runs its action once.
void Kestrova::runMigrationCounters()
{
    const QString reloadBooks = QStringLiteral("RELOADBOOKS");
    if (m_settings->value(reloadBooks, 0).toInt() < 22) {
        DatabaseUpdater::resetStatus(m_db, true);
        m_settings->setValue(reloadBooks, 22);
    }
    const QString reindex = QStringLiteral("REINDEX");
    if (m_settings->value(reindex, 0).toInt() < 14) {
        for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages())
            QDir(m_locationInfo->getIndexDir(language)).removeRecursively();
        m_settings->setValue(reindex, 14);
    }
    const QString updateBooks = QStringLiteral("UPDATEBOOKS");
    if (m_settings->value(updateBooks, 0).toInt() < 3) {
        DatabaseUpdater::resetStatus(m_db, false);
        m_settings->setValue(updateBooks, 3);
    }
}

// The registry is cleared before the change is announced: the index writers read it when the news reaches them.
void Kestrova::updateCompleterFinished()
{
    UpdateCompleter *completer = m_updateCompleter;
    if (!completer || sender() != completer)
        return;
    completer->deleteLater();
    m_updateCompleter = nullptr;
    ApplicationServices::setUpdateCompleter(nullptr);
    emit updateCompleterChanged();
}

void Kestrova::updateCompleterDestroyed(QObject *object)
{
    if (object != static_cast<QObject *>(m_updateCompleter))
        return;
    m_updateCompleter = nullptr;
    ApplicationServices::setUpdateCompleter(nullptr);
    emit updateCompleterChanged();
}

IndexWriterThread *Kestrova::getIndexWriter(KestrovaConstants::Language language) const
{
    const int index = int(language) - 1;
    if (index < 0 || index >= int(m_indexWriterThreads.size()))
        throw std::out_of_range("Kestrova::getIndexWriter: no writer for the language");
    return m_indexWriterThreads[size_t(index)];
}

void Kestrova::setIsAuthorized(bool isAuthorized)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, isAuthorized] { setIsAuthorized(isAuthorized); }, Qt::QueuedConnection);
        return;
    }
    if (m_isAuthorized == isAuthorized)
        return;
    m_isAuthorized = isAuthorized;
    ApplicationServices::setAuthorized(isAuthorized);
    emit isAuthorizedChanged(isAuthorized);
}

AppVersion Kestrova::version()
{
    if (!m_appVersion.isValid()) {
        try {
            m_appVersion = AppVersion::fromString(QString::fromLatin1(g_version));
        } catch (const std::exception &e) {
            qCritical("Kestrova::version: %s", e.what());
        }
    }
    return m_appVersion;
}

QString Kestrova::sVersion()
{
    return version().toString();
}

// --- messages ---------------------------------------------------------------------------------------------

// Logs what the user is shown, in the form of its operation, and hands it to the main page.
void Kestrova::show(QtMsgType type, const char *operation, MessageSignal signal, const QString *title,
                    const QString &msg)
{
    const QString line = title ? QStringLiteral("%1: Title: %2; Msg: %3").arg(QLatin1String(operation), *title, msg)
                               : QStringLiteral("%1: Msg: %2").arg(QLatin1String(operation), msg);
    switch (type) {
    case QtCriticalMsg:
        qCritical("%s", qUtf8Printable(line));
        break;
    case QtWarningMsg:
        qWarning("%s", qUtf8Printable(line));
        break;
    default:
        qInfo("%s", qUtf8Printable(line));
        break;
    }
    emit(this->*signal)(title ? *title : QString(), msg);
}

void Kestrova::showError(const QString &msg)
{
    showErrorOf(m_runtimeSerial.load(), std::nullopt, msg);
}

void Kestrova::showError(const QString &title, const QString &msg)
{
    showErrorOf(m_runtimeSerial.load(), title, msg);
}

// An error a runtime raises once its library is found damaged is that damage again, or what follows from it: the
// set-aside message tells the reader once what happened and where their library is kept, and the rest goes to the log.
// The news of damage reaches the GUI thread queued, so an error of the same runtime that may have come first waits
// behind it.
void Kestrova::showErrorOf(quint64 runtime, const std::optional<QString> &title, const QString &msg, bool afterNews)
{
    if (runtime == m_setAsideRuntime) {
        qWarning("showError: not shown, the reader is told the library was set aside: %s", qUtf8Printable(msg));
        return;
    }
    if (!afterNews && runtime == m_damageReportedRuntime.load()) {
        QMetaObject::invokeMethod(
            this, [this, runtime, title, msg] { showErrorOf(runtime, title, msg, true); }, Qt::QueuedConnection);
        return;
    }
    show(QtCriticalMsg, "showError", &Kestrova::errorMessage, title ? &*title : nullptr, msg);
}

void Kestrova::showWarning(const QString &msg)
{
    show(QtWarningMsg, "showWarning", &Kestrova::warningMessage, nullptr, msg);
}

void Kestrova::showWarning(const QString &title, const QString &msg)
{
    show(QtWarningMsg, "showWarning", &Kestrova::warningMessage, &title, msg);
}

void Kestrova::showInformation(const QString &msg)
{
    show(QtInfoMsg, "showInformation", &Kestrova::informationMessage, nullptr, msg);
}

void Kestrova::showInformation(const QString &title, const QString &msg)
{
    show(QtInfoMsg, "showInformation", &Kestrova::informationMessage, &title, msg);
}

void Kestrova::showMessage(const QString &msg)
{
    show(QtInfoMsg, "showMessage", &Kestrova::message, nullptr, msg);
}

void Kestrova::showMessage(const QString &title, const QString &msg)
{
    show(QtInfoMsg, "showMessage", &Kestrova::message, &title, msg);
}

// Known by the runtime running as it is raised, on whatever thread: it may be shown after that runtime has gone.
void Kestrova::qShowError(const QString &msg)
{
    const quint64 runtime = m_runtimeSerial.load();
    QMetaObject::invokeMethod(
        this, [this, runtime, msg] { showErrorOf(runtime, std::nullopt, msg); }, Qt::QueuedConnection);
}

void Kestrova::qShowError(const QString &title, const QString &msg)
{
    if (title.isEmpty()) {
        qShowError(msg);
        return;
    }
    const quint64 runtime = m_runtimeSerial.load();
    QMetaObject::invokeMethod(
        this, [this, runtime, title, msg] { showErrorOf(runtime, title, msg); }, Qt::QueuedConnection);
}

// --- page view zoom ---------------------------------------------------------------------------------------

void Kestrova::setMainWindowDPCalculate(DPCalculate *dpCalculate)
{
    if (dpCalculate == m_mainWindowDPCalculate)
        return;
    if (m_mainWindowDPCalculate)
        disconnect(m_mainWindowDPCalculate, nullptr, this, nullptr);
    m_mainWindowDPCalculate = dpCalculate;
    if (m_mainWindowDPCalculate) {
        connect(m_mainWindowDPCalculate, &QObject::destroyed, this, &Kestrova::mainWindowDPCalculateDestroyed);
        connect(m_mainWindowDPCalculate, &DPCalculate::defaultDpChanged, this, &Kestrova::reloadWebviewZoomFactor);
    }
    emit mainWindowDPCalculateChanged();
    reloadWebviewZoomFactor();
}

void Kestrova::mainWindowDPCalculateDestroyed(QObject *object)
{
    if (!m_mainWindowDPCalculate || object != m_mainWindowDPCalculate)
        return;
    m_mainWindowDPCalculate = nullptr;
    emit mainWindowDPCalculateChanged();
}

// The reader's zoom is on top of the window's own density, so pages look alike on every screen.
void Kestrova::reloadWebviewZoomFactor()
{
    if (!m_mainWindowDPCalculate) {
        qCritical("m_mainWindowDPCalculate=0");
        return;
    }
    setWebviewZoomFactor(m_settings->zoomFactor() * m_mainWindowDPCalculate->defaultDp());
}

void Kestrova::setWebviewZoomFactor(double value)
{
    if (qFuzzyCompare(value, m_webviewZoomFactor))
        return;
    m_webviewZoomFactor = value;
    ApplicationServices::setZoomFactor(value);
    emit webviewZoomFactorChanged();
}

void Kestrova::setCurTabStatus(TabStatus *tabStatus)
{
    if (tabStatus == m_curTabStatus)
        return;
    TabStatus *previous = m_curTabStatus;
    if (previous) {
        disconnect(previous, &QObject::destroyed, this, &Kestrova::curTabStatusDestroyed);
        disconnect(previous, &TabStatus::bookModeChanged, this, &Kestrova::curTabStatusBookModeChanged);
    }
    m_curTabStatus = tabStatus;
    if (tabStatus) {
        connect(tabStatus, &QObject::destroyed, this, &Kestrova::curTabStatusDestroyed);
        connect(tabStatus, &TabStatus::bookModeChanged, this, &Kestrova::curTabStatusBookModeChanged);
    }
    emit curTabStatusChanged(previous, tabStatus);
    setCurTabBookMode(tabStatus && tabStatus->bookMode());
}

void Kestrova::setTabControl(QObject *tabControl)
{
    if (tabControl == m_tabControl)
        return;
    if (m_tabControl)
        disconnect(m_tabControl, &QObject::destroyed, this, &Kestrova::tabControlDestroyed);
    m_tabControl = tabControl;
    if (m_tabControl)
        connect(m_tabControl, &QObject::destroyed, this, &Kestrova::tabControlDestroyed);
    emit tabControlChanged();
}

void Kestrova::openInNewTab(const QUrl &url)
{
    emit newTabRequested(url);
}

// The window goes with the account runtime, and its tab control with it.
void Kestrova::tabControlDestroyed(QObject *object)
{
    if (object != m_tabControl)
        return;
    m_tabControl = nullptr;
    emit tabControlChanged();
}

void Kestrova::curTabStatusDestroyed(QObject *object)
{
    if (object != m_curTabStatus)
        return;
    m_curTabStatus = nullptr;
    emit curTabStatusChanged(nullptr, nullptr);
    setCurTabBookMode(false);
}

void Kestrova::curTabStatusBookModeChanged()
{
    setCurTabBookMode(m_curTabStatus && m_curTabStatus->bookMode());
}

void Kestrova::setCurTabBookMode(bool bookMode)
{
    if (bookMode == m_curTabBookMode)
        return;
    m_curTabBookMode = bookMode;
    emit curTabBookModeChanged();
    updateCurrentColorMode();
}

void Kestrova::updateCurrentColorMode()
{
    const KestrovaConstants::ColorMode mode = m_curTabBookMode ? m_settings->colorMode() : KestrovaConstants::Light;
    if (mode == m_currentColorMode)
        return;
    m_currentColorMode = mode;
    ApplicationServices::setColorMode(int(mode));
    emit currentColorModeChanged();
}

// --- small services ---------------------------------------------------------------------------------------

bool Kestrova::isNeedUpdateDatabase()
{
    try {
        if (!m_db)
            throw Exception("no library is open");
        return m_db->getDatabaseStatus() != KestrovaDB::Complete;
    } catch (const std::exception &e) {
        qWarning("isNeedUpdateDatabase: %s", e.what());
        showError(QStringLiteral("ERROR 0x58962426"));
        return false;
    }
}

void Kestrova::addHistoryQuery(const QString &query)
{
    try {
        if (!m_db)
            throw Exception("no library is open");
        m_db->addHistoryQuery(query);
    } catch (const std::exception &e) {
        qWarning("addHistoryQuery: %s", e.what());
        showError(QString::fromUtf8(e.what()));
    }
}

QString Kestrova::getBookSlug(int bookId)
{
    try {
        if (!m_db)
            throw Exception("no library is open");
        return m_db->getBookSlug(bookId);
    } catch (const std::exception &e) {
        qWarning("getBookSlug: %s", e.what());
        showError(QString::fromUtf8(e.what()));
        return {};
    }
}

QPoint Kestrova::getCursorPosition(const QString &screenName)
{
    for (QScreen *screen : screens()) {
        if (screen->name() == screenName)
            return QCursor::pos(screen);
    }
    qWarning("getCursorPosition: Screen '%s' not found", qUtf8Printable(screenName));
    return {0, 0};
}

void Kestrova::setClipboardText(const QString &text, bool toPlainText)
{
    // The length only: what the reader copies stays out of the log files.
    qDebug("Kestrova::setClipboardText %s, %lld characters", toPlainText ? "true" : "false",
           static_cast<long long>(text.size()));
    if (toPlainText) {
        QTextDocument document;
        document.setHtml(text);
        clipboard()->setText(document.toPlainText(), QClipboard::Clipboard);
    } else {
        clipboard()->setText(text, QClipboard::Clipboard);
    }
}

void Kestrova::translateUsingGoogleTranslator(const QString &text)
{
    const QString service = m_settings->value(g_translatorServiceKey).toString().trimmed();
    QUrl url(service);
    // The host and the length only: the text is the reader's, and the address carries it.
    qDebug("translateUsingGoogleTranslator %s, %lld characters", qUtf8Printable(url.host()),
           static_cast<long long>(text.size()));
    if (service.isEmpty() || !url.isValid()) {
        qWarning("translateUsingGoogleTranslator: no translator address is set (%s)",
                 qUtf8Printable(g_translatorServiceKey));
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sl"), QStringLiteral("auto"));
    query.addQueryItem(QStringLiteral("tl"), KestrovaConstants::languageToShortString(m_translatorMngr->language()));
    // Encoded by hand: the query would leave "+" as it is, which the translator reads as a space.
    url.setQuery(query.toString(QUrl::FullyEncoded) + QStringLiteral("&text=")
                     + QString::fromLatin1(QUrl::toPercentEncoding(text)),
                 QUrl::StrictMode);
    QDesktopServices::openUrl(url);
}

QWindow *Kestrova::getParentWindowForPopup()
{
    QWindow *window = focusWindow();
    if (!window || !window->isVisible()) {
        const QWindowList windows = topLevelWindows();
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            if ((*it)->isVisible()) {
                window = *it;
                break;
            }
        }
    }
    if (window) {
        // A window handed to QML without an owner would otherwise be collected with the script's garbage. A window with
        // an owner (a dialog or a box QML made) is never collected, and keeps the right to be destroyed by its maker.
        if (!window->QObject::parent())
            QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
        qDebug() << "Parent window for message popup:" << window;
    }
    else
        qDebug("Parent window for message popup not found");
    return window;
}
