#pragma once

#include "core/AppVersion.h"
#include "core/KestrovaConstants.h"

#include <QApplication>
#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ClipboardTextFormattingWatcher;
class AutoUpdater;
class CrashDumpCreator;
class DPCalculate;
class CryptHelper;
class DBThreadMngr;
class DebugHelper;
class FavoriteHelper;
class FavoritesSyncManager;
class HTMLCreator;
class GlossaryIndex;
class GlossaryTreeMngr;
class IndexingProgressInfo;
class FTSearchThreadManager;
class IndexWriterThread;
class Initializer;
class KestrovaAPI;
class KestrovaDB;
class KestrovaEvents;
class LocationInfo;
class QLockFile;
class QWindow;
class SecondThread;
class Settings;
class TabStatus;
class TabStatusMngr;
class TranslatorMngr;
class UpdateCompleter;
class UserObject;
class WordByWordIndex;

// The application object: the one QApplication of the process and the owner of every long-lived service.
// Some live for the whole run; the account runtime (the library connection and the services working on the
// account's library) exists from the one-shot init after a sign-in until sign-out or exit.
class Kestrova : public QApplication
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/DPCalculate.h")
    Q_MOC_INCLUDE("app/DebugHelper.h")
    Q_MOC_INCLUDE("app/IndexingProgressInfo.h")
    Q_MOC_INCLUDE("app/Initializer.h")
    Q_MOC_INCLUDE("app/KestrovaAPI.h")
    Q_MOC_INCLUDE("app/KestrovaEvents.h")
    Q_MOC_INCLUDE("app/LocationInfo.h")
    Q_MOC_INCLUDE("app/Settings.h")
    Q_MOC_INCLUDE("app/UserObject.h")
    Q_MOC_INCLUDE("favorites/FavoriteHelper.h")
    Q_MOC_INCLUDE("app/TranslatorMngr.h")
    Q_MOC_INCLUDE("favorites/FavoritesSyncManager.h")
    Q_MOC_INCLUDE("platform/AutoUpdater.h")
    Q_MOC_INCLUDE("platform/UpdateCompleter.h")
    Q_MOC_INCLUDE("tabs/TabStatus.h")
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(LocationInfo *locationInfo READ locationInfo CONSTANT)
    Q_PROPERTY(KestrovaConstants *constants READ constants CONSTANT)
    Q_PROPERTY(KestrovaEvents *events READ events CONSTANT)
    Q_PROPERTY(KestrovaAPI *api READ api CONSTANT)
    Q_PROPERTY(UserObject *user READ user CONSTANT)
    Q_PROPERTY(Initializer *initializer READ initializer NOTIFY initializerChanged)
    Q_PROPERTY(AutoUpdater *autoUpdater READ autoUpdater CONSTANT)
    Q_PROPERTY(bool storeBuild READ storeBuild CONSTANT)
    Q_PROPERTY(TranslatorMngr *translatorMngr READ translatorMngr CONSTANT)
    Q_PROPERTY(QString sVersion READ sVersion CONSTANT)
    Q_PROPERTY(bool isAuthorized READ isAuthorized WRITE setIsAuthorized NOTIFY isAuthorizedChanged)
    Q_PROPERTY(bool runtimeReady READ runtimeReady NOTIFY runtimeInitialized)
    Q_PROPERTY(IndexingProgressInfo *indexingProgressInfo READ indexingProgressInfo NOTIFY runtimeInitialized)
    Q_PROPERTY(FavoriteHelper *favoriteHelper READ favoriteHelper NOTIFY runtimeInitialized)
    Q_PROPERTY(FavoritesSyncManager *favoritesSyncMngr READ favoritesSyncMngr NOTIFY runtimeInitialized)
    Q_PROPERTY(DebugHelper *debugHelper READ debugHelper NOTIFY runtimeInitialized)
    Q_PROPERTY(bool preparedLibraryEnabled READ preparedLibraryEnabled CONSTANT)
    Q_PROPERTY(QObject *preparedUpdate READ preparedUpdate CONSTANT)
    Q_PROPERTY(QString startupPhase READ startupPhase NOTIFY startupChanged)
    Q_PROPERTY(QString startupError READ startupError NOTIFY startupChanged)
    Q_PROPERTY(qint64 startupCompleted READ startupCompleted NOTIFY startupChanged)
    Q_PROPERTY(qint64 startupTotal READ startupTotal NOTIFY startupChanged)
    Q_PROPERTY(bool startupBusy READ startupBusy NOTIFY startupChanged)
    Q_PROPERTY(bool startupOfflineAvailable READ startupOfflineAvailable NOTIFY startupChanged)
    Q_PROPERTY(bool startupRestartRequired READ startupRestartRequired NOTIFY startupChanged)
    Q_PROPERTY(UpdateCompleter *updateCompleter READ updateCompleter NOTIFY updateCompleterChanged)
    Q_PROPERTY(DPCalculate *mainWindowDPCalculate READ mainWindowDPCalculate WRITE setMainWindowDPCalculate
                   NOTIFY mainWindowDPCalculateChanged)
    Q_PROPERTY(double webviewZoomFactor READ webviewZoomFactor NOTIFY webviewZoomFactorChanged)
    Q_PROPERTY(TabStatus *curTabStatus READ curTabStatus WRITE setCurTabStatus NOTIFY curTabStatusChanged)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode NOTIFY curTabBookModeChanged)
    Q_PROPERTY(KestrovaConstants::ColorMode currentColorMode READ currentColorMode NOTIFY currentColorModeChanged)
    Q_PROPERTY(QObject *tabControl READ tabControl WRITE setTabControl NOTIFY tabControlChanged)
    Q_PROPERTY(QString aiServiceUrl READ aiServiceUrl CONSTANT)
    Q_PROPERTY(QString aiCookieDomain READ aiCookieDomain CONSTANT)

public:
    Kestrova(int &argc, char **argv, Settings *settings);
    ~Kestrova() override;

    static Kestrova *instance() { return qobject_cast<Kestrova *>(QCoreApplication::instance()); }

    Settings *settings() const { return m_settings; }
    LocationInfo *locationInfo() const { return m_locationInfo; }
    KestrovaConstants *constants() const { return m_constants; }
    KestrovaEvents *events() const { return m_events; }
    KestrovaAPI *api() const { return m_api; }
    UserObject *user() const { return m_user; }
    CryptHelper *cryptHelper() const { return m_cryptHelper; }
    Initializer *initializer() const { return m_initializer; }
    TranslatorMngr *translatorMngr() const { return m_translatorMngr; }
    SecondThread *secondThread() const { return m_secondThread; }
    GlossaryTreeMngr *glossaryTreeMngr() const { return m_glossaryTreeMngr; }
    DBThreadMngr *dbThreadMngr() const { return m_dbThreadMngr; }
    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    CrashDumpCreator *crashDumpCreator() const { return m_crashDumpCreator; }
    IndexingProgressInfo *indexingProgressInfo() const { return m_indexingProgressInfo; }
    WordByWordIndex *wordByWordIndex() const { return m_wordByWordIndex; }
    GlossaryIndex *glossaryIndex() const { return m_glossaryIndex; }
    FavoriteHelper *favoriteHelper() const { return m_favoriteHelper; }
    FavoritesSyncManager *favoritesSyncMngr() const { return m_favoritesSyncMngr; }
    DebugHelper *debugHelper() const { return m_debugHelper; }
    const std::shared_ptr<const HTMLCreator> &htmlCreator() const { return m_htmlCreator; }
    // The full-text writer of a book language; std::out_of_range for another language or outside the runtime.
    IndexWriterThread *getIndexWriter(KestrovaConstants::Language language) const;
    std::vector<IndexWriterThread *> indexWriterThreads() const { return m_indexWriterThreads; }
    // The pool of full-text searchers of the open library; null outside it.
    FTSearchThreadManager *ftSearchThreadManager() const { return m_ftSearchThreadManager; }

    // The program's updater for the whole run: the Linux one when "Update/ServiceUrl" names an update
    // service, else the store one, which never finds anything (storeBuild: the settings show the version alone).
    AutoUpdater *autoUpdater() const { return m_autoUpdater; }
    bool storeBuild() const { return m_storeBuild; }
    bool preparedLibraryEnabled() const { return false; }
    QObject *preparedUpdate() const { return nullptr; }
    // The post-update completer while the library still gets its steps; null otherwise.
    UpdateCompleter *updateCompleter() const { return m_updateCompleter; }
    bool isAuthorized() const { return m_isAuthorized; }
    bool runtimeReady() const { return m_runtimeReady; }
    bool logoutInProgress() const { return m_logoutInProgress; }
    QString startupPhase() const { return m_startupPhase; }
    QString startupError() const { return m_startupError; }
    qint64 startupCompleted() const { return m_startupCompleted; }
    qint64 startupTotal() const { return m_startupTotal; }
    bool startupBusy() const { return m_startupBusy; }
    bool startupOfflineAvailable() const { return m_startupOfflineAvailable; }
    bool startupRestartRequired() const { return m_startupRestartRequired; }
    DPCalculate *mainWindowDPCalculate() const { return m_mainWindowDPCalculate; }
    void setMainWindowDPCalculate(DPCalculate *dpCalculate);
    double webviewZoomFactor() const { return m_webviewZoomFactor; }
    TabStatus *curTabStatus() const { return m_curTabStatus; }
    void setCurTabStatus(TabStatus *tabStatus);
    bool curTabBookMode() const { return m_curTabBookMode; }
    TabStatusMngr *tabStatusMngr() const { return m_tabStatusMngr; }
    // The settings' colour mode while the current tab reads a book, light otherwise.
    KestrovaConstants::ColorMode currentColorMode() const { return m_currentColorMode; }
    // The main window's tab control; pages open addresses in new tabs through it.
    QObject *tabControl() const { return m_tabControl; }
    void setTabControl(QObject *tabControl);
    // A page asks for the address in a new tab of the main window; the window opens it when it has room for one
    // and is not busy, and nothing opens otherwise.
    Q_INVOKABLE void openInNewTab(const QUrl &url);
    void setWebviewZoomFactor(double value);
    // The origin of the AI chat ("Ai/ServiceUrl", by default the web service's address), the only one its page
    // may reach; empty when the configured address is refused, and then the chat is never loaded.
    QString aiServiceUrl() const { return m_aiServiceUrl; }
    // The domain of the chat's session cookie ("Ai/CookieDomain"); empty keeps the cookie to the chat's host.
    QString aiCookieDomain() const { return m_aiCookieDomain; }

    AppVersion version();
    QString sVersion();

    // The one-shot initialisation of the account runtime, on the GUI thread, whose id is threadId.
    void init(std::thread::id threadId);
    bool acquireProfileLock();

    Q_INVOKABLE void setIsAuthorized(bool isAuthorized);
    Q_INVOKABLE void checkPreparedUpdate() {}
    Q_INVOKABLE void downloadPreparedUpdate() {}
    Q_INVOKABLE void cancelPreparedUpdate() {}
    Q_INVOKABLE void applyPreparedUpdateAndQuit() {}

    // Start-up and sign-in.
    Q_INVOKABLE void startApplication();
    Q_INVOKABLE bool loginApplication(bool remember);
    Q_INVOKABLE void retryStartup() {}
    Q_INVOKABLE void openStartupOffline() {}
    Q_INVOKABLE void startupSignInAgain() {}
    Q_INVOKABLE bool loadTokenAndUserAndInit();
    Q_INVOKABLE bool initAfterLogin(bool loadUser, bool awaitProfile = true);
    Q_INVOKABLE void saveTokenAndUser();
    bool loadUser();
    void saveUser();
    bool loadToken();
    void saveToken();
    void removeSavedToken();
    void removeSavedUser();
    void removeSavedTokenAndUser();
    void recordFreshAiAccess();
    void applyFreshPresentationProfile(const QJsonObject &profile);
    void startupFailed(const QString &message, bool offline);

    // Messages to the user and small services.
    Q_INVOKABLE bool isNeedUpdateDatabase();
    Q_INVOKABLE void showInformation(const QString &msg);
    Q_INVOKABLE void showWarning(const QString &msg);
    Q_INVOKABLE void showError(const QString &msg);
    Q_INVOKABLE void showMessage(const QString &msg);
    Q_INVOKABLE void showInformation(const QString &title, const QString &msg);
    Q_INVOKABLE void showWarning(const QString &title, const QString &msg);
    Q_INVOKABLE void showError(const QString &title, const QString &msg);
    Q_INVOKABLE void showMessage(const QString &title, const QString &msg);
    Q_INVOKABLE void addHistoryQuery(const QString &query);
    Q_INVOKABLE QString getBookSlug(int bookId);
    Q_INVOKABLE QPoint getCursorPosition(const QString &screenName);
    Q_INVOKABLE void setClipboardText(const QString &text, bool toPlainText = false);
    Q_INVOKABLE void translateUsingGoogleTranslator(const QString &text);
    Q_INVOKABLE QWindow *getParentWindowForPopup();
    // From any thread: shown by showError on the GUI thread.
    void qShowError(const QString &msg);
    void qShowError(const QString &title, const QString &msg);

    // Sign-out.
    Q_INVOKABLE void logout();
    void finishLogout();
    void releaseAccountRuntime();

signals:
    void runtimeInitialized();
    void startupChanged();
    void startupActivity();
    void startupLoginRequired();
    void accountRuntimeClosing();
    void startupReady();
    void initializerChanged();
    void isAuthorizedChanged(bool isAuthorized);
    void updateCompleterChanged();
    void mainWindowDPCalculateChanged();
    void webviewZoomFactorChanged();
    void curTabStatusChanged(TabStatus *prevTabStatus, TabStatus *newTabStatus);
    void curTabBookModeChanged();
    void currentColorModeChanged();
    void tabControlChanged();
    void newTabRequested(const QUrl &url);
    void informationMessage(const QString &title, const QString &msg);
    void warningMessage(const QString &title, const QString &msg);
    void errorMessage(const QString &title, const QString &msg);
    void message(const QString &title, const QString &msg);
    void tokenLoaded();
    void favoriteMessageButtonClicked(const QString &favoriteUuid);
    void favoriteFolderMenuClicked(const QString &favoriteFolderUuid);
    void favoriteBookMenuClicked(int bookId);
    void favoriteItemMenuClicked(const QString &favoriteUuid);
    void favoriteExportClicked();
    void favoriteImportClicked();
    void favoriteEditClicked(const QString &favoriteUuid);

private slots:
    void curTabStatusDestroyed(QObject *object);
    void curTabStatusBookModeChanged();
    void initializerDestroyed(QObject *object);
    void updateCompleterDestroyed(QObject *object);
    void updateCompleterFinished();
    void mainWindowDPCalculateDestroyed(QObject *object);
    void reloadWebviewZoomFactor();
    void updateCurrentColorMode();
    void tabControlDestroyed(QObject *object);

private:
    using MessageSignal = void (Kestrova::*)(const QString &title, const QString &msg);
    void show(QtMsgType type, const char *operation, MessageSignal signal, const QString *title, const QString &msg);
    // An error raised while the runtime of the serial was running.
    void showErrorOf(quint64 runtime, const std::optional<QString> &title, const QString &msg, bool afterNews = false);
    void setCurTabBookMode(bool bookMode);
    void setLoginKey();
    // setAside: where a library of the account was set aside before, when the selection finds none.
    void selectLibraryAndInit(const char *failureLog, QString setAside = {});
    void tellOfUnreadableLegacyLibrary(const QString &path);
    void accountCheckFinished(bool accountMatches, bool awaitProfile);
    void requireRestart();
    void renewRuntimeHolders();
    void closeAccountRuntime();
    void libraryDamaged(quint64 runtime, const QString &path, const QString &error);
    void reopenOnFreshLibrary();
    void quitWithError(const QString &message, int exitCode);
    void runMigrationCounters();
    void readAiSettings();

    bool m_runtimeReady = false;
    bool m_logoutInProgress = false;
    // Counts the runtimes opened and closed (0 names none), so that news of a damaged library reaches only the runtime
    // that met it, and an error is known by the runtime that was running as it was raised.
    std::atomic<quint64> m_runtimeSerial{1};
    // The last runtime that told of damage to its library, from whatever thread.
    std::atomic<quint64> m_damageReportedRuntime{0};
    // The runtime whose library was set aside for damage: the set-aside message tells the reader, not its errors.
    quint64 m_setAsideRuntime = 0;
    bool m_libraryReopening = false;
    bool m_quitting = false;
    QString m_startupPhase;
    QString m_startupError;
    qint64 m_startupCompleted = 0;
    qint64 m_startupTotal = 0;
    bool m_startupBusy = false;
    bool m_startupOfflineAvailable = false;
    bool m_startupRestartRequired = false;
    SecondThread *m_secondThread = nullptr;
    Settings *m_settings = nullptr;
    LocationInfo *m_locationInfo = nullptr;
    CrashDumpCreator *m_crashDumpCreator = nullptr;
    TranslatorMngr *m_translatorMngr = nullptr;
    QLockFile *m_profileLock = nullptr;
    KestrovaConstants *m_constants = nullptr;
    KestrovaEvents *m_events = nullptr;
    KestrovaAPI *m_api = nullptr;
    UserObject *m_user = nullptr;
    CryptHelper *m_cryptHelper = nullptr;
    Initializer *m_initializer = nullptr;
    AutoUpdater *m_autoUpdater = nullptr;
    bool m_storeBuild = false;
    std::shared_ptr<KestrovaDB> m_db;
    DBThreadMngr *m_dbThreadMngr = nullptr;
    AppVersion m_appVersion;
    bool m_isAuthorized = false;
    GlossaryTreeMngr *m_glossaryTreeMngr = nullptr;
    std::vector<IndexWriterThread *> m_indexWriterThreads;
    WordByWordIndex *m_wordByWordIndex = nullptr;
    IndexingProgressInfo *m_indexingProgressInfo = nullptr;
    GlossaryIndex *m_glossaryIndex = nullptr;
    UpdateCompleter *m_updateCompleter = nullptr;
    FavoriteHelper *m_favoriteHelper = nullptr;
    FavoritesSyncManager *m_favoritesSyncMngr = nullptr;
    DebugHelper *m_debugHelper = nullptr;
    std::shared_ptr<const HTMLCreator> m_htmlCreator;
    DPCalculate *m_mainWindowDPCalculate = nullptr;
    double m_webviewZoomFactor = 1.0;
    TabStatus *m_curTabStatus = nullptr;
    TabStatusMngr *m_tabStatusMngr = nullptr;
    ClipboardTextFormattingWatcher *m_clipboardWatcher = nullptr;
    FTSearchThreadManager *m_ftSearchThreadManager = nullptr;
    bool m_curTabBookMode = false;
    KestrovaConstants::ColorMode m_currentColorMode = KestrovaConstants::Light;
    QObject *m_tabControl = nullptr;
    QString m_aiServiceUrl;
    QString m_aiCookieDomain;
};
