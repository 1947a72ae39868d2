#include "app/Kestrova.h"

#include "app/ApplicationServices.h"
#include "search/FTSearchThreadManager.h"
#include "app/ClipboardTextFormattingWatcher.h"
#include "app/DebugHelper.h"
#include "app/Initializer.h"
#include "app/KestrovaAPI.h"
#include "app/LocationInfo.h"
#include "app/LoginKey.h"
#include "app/ProgramEntry.h"
#include "app/SecondThread.h"
#include "app/Settings.h"
#include "app/UserObject.h"
#include "core/CryptHelper.h"
#include "core/Exception.h"
#include "core/GlossaryTreeMngr.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "pages/HTMLCreator.h"
#include "database/DBException.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "database/LibraryFile.h"
#include "app/IndexingProgressInfo.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/SearchStop.h"
#include "indexing/WordByWordIndex.h"
#include "platform/UpdateCompleter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonValue>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

namespace {

const QString g_keyToken = QStringLiteral("Login/Token");
const QString g_groupUser = QStringLiteral("User");
const QString g_keyAiAccessVerifiedAt = QStringLiteral("User/aiAccessVerifiedAt");
// The size and time of the unreadable library of the earlier layout the reader was last told of.
const QString g_keyUnreadableLibraryTold = QStringLiteral("Locations/UnreadableLibraryTold");
const QByteArray g_tokenPrefix = QByteArrayLiteral("Token:");
constexpr qint64 g_aiAccessFreshMs = 86400000;

QString libraryOpenFailedText()
{
    return QCoreApplication::translate("Kestrova", "Не удалось открыть библиотеку аккаунта. Данные сохранены; "
                                                   "закройте и повторно откройте приложение.");
}

QString librarySetAsideText(const QString &keptAs)
{
    return QCoreApplication::translate("Kestrova", "Файл библиотеки повреждён и не читается. Он сохранён как «%1»; "
                                                   "библиотека будет загружена заново. Избранное, которое не успело "
                                                   "синхронизироваться с аккаунтом, осталось только в сохранённом "
                                                   "файле.")
        .arg(keptAs);
}

} // namespace

// The saved token is encrypted with the secret of the data directory, never with anything stored beside it.
void Kestrova::setLoginKey()
{
    m_cryptHelper->setKey(LoginKey::get(m_locationInfo->getDataLocation()));
}

void Kestrova::startApplication()
{
    if (loadTokenAndUserAndInit()) {
        m_startupPhase = QStringLiteral("fresh-identity");
        m_startupBusy = true;
        emit startupChanged();
        emit startupActivity();
        return;
    }
    if (!m_runtimeReady && !m_startupRestartRequired) {
        emit startupLoginRequired();
        return;
    }
    requireRestart();
}

// The start-up page with the library's failure, and only closing left to do.
void Kestrova::requireRestart()
{
    m_startupRestartRequired = true;
    m_startupError = tr("Не удалось открыть сохранённую библиотеку. Данные сохранены; закройте приложение и "
                        "повторите запуск.");
    m_startupBusy = false;
    m_startupOfflineAvailable = false;
    emit startupChanged();
    emit startupActivity();
}

// Selects the signed-in account's library and opens the runtime; a library found damaged on the way is set
// aside, the reader is told where it is kept, and a fresh one is opened for the first download. The reader is told
// also when the fresh one cannot be opened: their library is no longer where it was. On failure no further sign-in
// is taken in this process.
void Kestrova::selectLibraryAndInit(const char *failureLog, QString setAside)
{
    try {
        // Only the instance that holds the profile lock sets a library of this installation aside.
        acquireProfileLock();
        m_locationInfo->selectLegacyAccountLibrary(m_user->email());
        if (!m_locationInfo->getSetAsideLibrary().isEmpty())
            setAside = m_locationInfo->getSetAsideLibrary();
        tellOfUnreadableLegacyLibrary(m_locationInfo->getUnreadableLegacyLibrary());
        try {
            init(std::this_thread::get_id());
        } catch (const DBDamaged &e) {
            // Damage the look at selection could not see, met while the library opened.
            const QString path = m_locationInfo->getDBFilePath();
            qCritical("The account library is damaged: %s", e.what());
            m_setAsideRuntime = m_runtimeSerial.load();
            releaseAccountRuntime();
            renewRuntimeHolders();
            setAside = LocationInfo::setLibraryAside(path);
            qCritical("The damaged account library is kept as %s", qUtf8Printable(setAside));
            m_locationInfo->selectLegacyAccountLibrary(m_user->email());
            init(std::this_thread::get_id());
        }
    } catch (const std::exception &e) {
        qCritical(failureLog, e.what());
        if (!setAside.isEmpty())
            showWarning(librarySetAsideText(setAside));
        qShowError(libraryOpenFailedText());
        m_startupRestartRequired = true;
        throw;
    }
    if (!setAside.isEmpty())
        showWarning(librarySetAsideText(setAside));
}

// Once for each such file: it is no account's to set aside, and every sign-in finds it again.
void Kestrova::tellOfUnreadableLegacyLibrary(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QString seen = QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (m_settings->value(g_keyUnreadableLibraryTold).toString() == seen)
        return;
    m_settings->setValue(g_keyUnreadableLibraryTold, seen);
    showWarning(tr("Библиотека «%1», оставшаяся от прежней версии программы, повреждена и не читается. Файл оставлен "
                   "на месте.")
                    .arg(path));
}

bool Kestrova::loadTokenAndUserAndInit()
{
    if (loadUser() && loadToken()) {
        try {
            selectLibraryAndInit("Cannot open saved account library: %s");
        } catch (const std::exception &) {
            return false;
        }
        return initAfterLogin(true, true);
    }
    if (m_cryptHelper->hasKey() && m_cryptHelper->hasIV()) {
        m_cryptHelper->setKey(QString());
        qWarning("loadTokenAndUserAndInit: WARN1");
    }
    return false;
}

bool Kestrova::loginApplication(bool remember)
{
    if (m_runtimeReady || m_startupRestartRequired)
        return false;
    try {
        selectLibraryAndInit("Cannot open authenticated account library: %s");
    } catch (const std::exception &) {
        return false;
    }
    if (!initAfterLogin(true, false))
        return false;
    recordFreshAiAccess();
    if (remember)
        saveTokenAndUser();
    emit startupReady();
    return true;
}

bool Kestrova::initAfterLogin(bool loadUser, bool awaitProfile)
{
    if (!m_cryptHelper->hasKey() || !m_cryptHelper->hasIV())
        setLoginKey();
    try {
        if (!m_db)
            throw Exception("no library is open");
        const QString owner = m_db->getSettingsValue(QStringLiteral("DBOwned"), QString()).toString();
        if (!owner.isEmpty()) {
            if (owner.compare(m_user->email(), Qt::CaseInsensitive) != 0)
                throw Exception("Account library owner mismatch; data preserved");
        } else {
            // A library with books but no owner is never adopted.
            for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
                if (m_db->selectBookInfoCount(language) != 0)
                    throw Exception("ERROR 0x87895521");
            }
            m_db->setSettingsValue(QStringLiteral("DBOwned"), m_user->email());
        }
        if (loadUser && m_user->subscribeLevel().isEmpty())
            m_user->setSubscribeLevel(
                m_db->getSettingsValue(QStringLiteral("BooksSubscribeLevel"), QString()).toString());
    } catch (const std::exception &e) {
        qCritical("initAfterLogin: error: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return false;
    }

    if (m_initializer)
        m_initializer->deleteLater();
    m_initializer = new Initializer(loadUser, this);
    if (loadUser) {
        const QPointer<Initializer> current = m_initializer;
        connect(m_initializer, &Initializer::finished, this, [this, current, awaitProfile](bool accountMatches) {
            if (current && current == m_initializer && !m_logoutInProgress)
                accountCheckFinished(accountMatches, awaitProfile);
        });
    }
    connect(m_initializer, &QObject::destroyed, this, &Kestrova::initializerDestroyed);
    emit initializerChanged();
    return true;
}

void Kestrova::accountCheckFinished(bool accountMatches, bool awaitProfile)
{
    m_startupBusy = false;
    if (!accountMatches) {
        setIsAuthorized(false);
        removeSavedToken();
        removeSavedUser();
        m_api->setToken(QString());
        m_startupRestartRequired = true;
        startupFailed(tr("Сохранённая сессия принадлежит другому аккаунту. Книги не удалены. Закройте приложение "
                         "и войдите снова."),
                      false);
        emit startupActivity();
        return;
    }
    emit startupChanged();
    if (awaitProfile)
        emit startupReady();
}

void Kestrova::initializerDestroyed(QObject *object)
{
    if (object != m_initializer)
        return;
    m_initializer = nullptr;
    emit initializerChanged();
}

bool Kestrova::loadUser()
{
    m_user->setId(m_settings->value(QStringLiteral("User/id"), 0).toInt());
    m_user->setName(m_settings->value(QStringLiteral("User/name")).toString());
    m_user->setLastName(m_settings->value(QStringLiteral("User/lastName")).toString());
    m_user->setSpiritualName(m_settings->value(QStringLiteral("User/spiritualName")).toString());
    m_user->setEmail(m_settings->value(QStringLiteral("User/email")).toString());
    m_user->setSubscribeLevel(m_settings->value(QStringLiteral("User/subscribeLevel")).toString());
    // AI access counts only while the service confirmed it within the last day.
    const qint64 verifiedAt = m_settings->value(g_keyAiAccessVerifiedAt, 0).toLongLong();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_user->setAiAccess(m_settings->value(QStringLiteral("User/aiAccess"), false).toBool() && verifiedAt > 0
                        && now >= verifiedAt && now - verifiedAt <= g_aiAccessFreshMs);
    setLoginKey();
    return m_user->id() != 0;
}

void Kestrova::saveUser()
{
    m_settings->setValue(QStringLiteral("User/id"), m_user->id());
    m_settings->setValue(QStringLiteral("User/name"), m_user->name());
    m_settings->setValue(QStringLiteral("User/lastName"), m_user->lastName());
    m_settings->setValue(QStringLiteral("User/spiritualName"), m_user->spiritualName());
    m_settings->setValue(QStringLiteral("User/email"), m_user->email());
    m_settings->setValue(QStringLiteral("User/subscribeLevel"), m_user->subscribeLevel());
    m_settings->setValue(QStringLiteral("User/aiAccess"), m_user->aiAccess());
    if (!m_user->aiAccess())
        m_settings->remove(g_keyAiAccessVerifiedAt);
}

bool Kestrova::loadToken()
{
    if (!m_cryptHelper->hasKey() || !m_cryptHelper->hasIV())
        return false;
    const QByteArray stored = m_settings->value(g_keyToken).toByteArray();
    if (stored.isEmpty())
        return false;
    QByteArray plain = m_cryptHelper->decode(stored);
    if (!plain.startsWith(g_tokenPrefix))
        return false;
    plain.remove(0, g_tokenPrefix.size());
    if (plain.isEmpty())
        return false;
    m_api->setToken(QString::fromUtf8(plain));
    emit tokenLoaded();
    return true;
}

void Kestrova::saveToken()
{
    m_settings->setValue(g_keyToken, m_cryptHelper->encode(g_tokenPrefix + m_api->token().toUtf8()));
}

void Kestrova::saveTokenAndUser()
{
    saveToken();
    saveUser();
}

void Kestrova::removeSavedToken()
{
    m_settings->remove(g_keyToken);
}

void Kestrova::removeSavedUser()
{
    m_settings->remove(g_groupUser);
    m_user->clear();
    m_cryptHelper->setKey(QString());
}

void Kestrova::removeSavedTokenAndUser()
{
    removeSavedToken();
    removeSavedUser();
}

void Kestrova::recordFreshAiAccess()
{
    if (m_user->aiAccess())
        m_settings->setValue(g_keyAiAccessVerifiedAt, QDateTime::currentMSecsSinceEpoch());
    else
        m_settings->remove(g_keyAiAccessVerifiedAt);
}

void Kestrova::applyFreshPresentationProfile(const QJsonObject &profile)
{
    const auto text = [&](const char *key, void (UserObject::*set)(const QString &)) {
        const QJsonValue value = profile.value(QLatin1String(key));
        if (value.isString() || value.isNull())
            (m_user->*set)(value.toString());
    };
    text("name", &UserObject::setName);
    text("last_name", &UserObject::setLastName);
    text("spiritual_name", &UserObject::setSpiritualName);
    const QJsonValue aiAccess = profile.value(QLatin1String("ai_access"));
    m_user->setAiAccess(aiAccess.isBool() && aiAccess.toBool());
    recordFreshAiAccess();
}

void Kestrova::startupFailed(const QString &message, bool offline)
{
    m_startupBusy = false;
    m_startupError = message;
    m_startupOfflineAvailable = offline && !m_startupRestartRequired && !m_runtimeReady;
    emit startupChanged();
}

// --- sign-out ---------------------------------------------------------------------------------------------

void Kestrova::logout()
{
    qDebug("Kestrova::logout");
    if (m_logoutInProgress)
        return;
    m_logoutInProgress = true;
    setIsAuthorized(false);
    m_settings->remove(g_keyToken);
    m_settings->remove(g_groupUser);
    // On disk at once: a process killed right after must not come back signed in.
    m_settings->sync();
    m_api->setToken(QString());
    emit accountRuntimeClosing();
    QTimer::singleShot(0, this, &Kestrova::finishLogout);
}

void Kestrova::finishLogout()
{
    closeAccountRuntime();
    m_user->clear();
    m_cryptHelper->setKey(QString());
    m_api->clearSessionRequests();

    m_startupBusy = false;
    m_startupOfflineAvailable = false;
    m_startupRestartRequired = false;
    m_startupPhase.clear();
    m_startupError.clear();
    m_startupCompleted = 0;
    m_startupTotal = 0;
    m_logoutInProgress = false;
    emit initializerChanged();
    emit runtimeInitialized();
    emit startupChanged();
    emit startupLoginRequired();
}

// Once the window's deletions are done: the account runtime released and the next one's holders made.
void Kestrova::closeAccountRuntime()
{
    sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setCurTabStatus(nullptr);
    releaseAccountRuntime();
    renewRuntimeHolders();
}

// What the next account runtime starts from; the released runtime took the earlier ones with it.
void Kestrova::renewRuntimeHolders()
{
    m_secondThread = new SecondThread(nullptr);
    ApplicationServices::setSecondThread(m_secondThread);
    m_glossaryTreeMngr = new GlossaryTreeMngr(m_events, nullptr);
    ApplicationServices::setGlossaryTreeMngr(m_glossaryTreeMngr);
}

// --- a damaged library ------------------------------------------------------------------------------------

// SQLite met damage in the open library, on whatever thread: no statement on it can be trusted any more, so the
// window goes, the file is set aside and the account's runtime opens again on a fresh file, as a sign-in does.
void Kestrova::libraryDamaged(quint64 runtime, const QString &path, const QString &error)
{
    if (runtime != m_runtimeSerial.load() || !m_runtimeReady || m_logoutInProgress || m_libraryReopening
        || path != m_locationInfo->getDBFilePath())
        return;
    qCritical("The account library is damaged: %s", qUtf8Printable(error));
    m_setAsideRuntime = runtime;
    m_libraryReopening = true;
    emit accountRuntimeClosing();
    QTimer::singleShot(0, this, &Kestrova::reopenOnFreshLibrary);
}

void Kestrova::reopenOnFreshLibrary()
{
    m_libraryReopening = false;
    // A sign-out asked meanwhile closes the runtime itself.
    if (m_logoutInProgress || !m_runtimeReady)
        return;
    const QString path = m_locationInfo->getDBFilePath();
    closeAccountRuntime();
    QString keptAs;
    try {
        keptAs = LocationInfo::setLibraryAside(path);
    } catch (const std::exception &e) {
        qCritical("Cannot set the damaged account library aside: %s", e.what());
        qShowError(libraryOpenFailedText());
        requireRestart();
        return;
    }
    qCritical("The damaged account library is kept as %s", qUtf8Printable(keptAs));
    // The reader is told where it is kept once the fresh library opens, or fails to.
    try {
        selectLibraryAndInit("Cannot open the account library again: %s", keptAs);
    } catch (const std::exception &) {
        requireRestart();
        return;
    }
    if (!initAfterLogin(true, false)) {
        requireRestart();
        return;
    }
    emit startupReady();
}

// A failure the program cannot mend ends it, but only once the reader has read why: the box waits for them.
void Kestrova::quitWithError(const QString &message, int exitCode)
{
    if (m_quitting)
        return;
    m_quitting = true;
    qCritical("quitWithError: %s", qUtf8Printable(message));
    ProgramEntry::showWarningBox(message);
    QCoreApplication::exit(exitCode);
}

// Also the first step of the destructor: what the account's services use goes after them.
void Kestrova::releaseAccountRuntime()
{
    // Every search running now, or starting until the end of this, stops within milliseconds: nothing below
    // waits for one, and none reads an index after it is released.
    SearchStop::stopAll();
    const auto allowSearches = qScopeGuard([] { SearchStop::allowAll(); });
    delete m_initializer;
    m_initializer = nullptr;
    // A run under way is dropped; the account keeps this device's start, which its next run goes on from.
    delete m_favoritesSyncMngr;
    m_favoritesSyncMngr = nullptr;
    ApplicationServices::setFavoriteHelper(nullptr);
    delete m_favoriteHelper;
    m_favoriteHelper = nullptr;
    delete m_debugHelper;
    m_debugHelper = nullptr;
    // Each pooled searcher waits for its thread, whose search is stopped: joined before the indexes go.
    ApplicationServices::setFTSearchThreadManager(nullptr);
    delete m_ftSearchThreadManager;
    m_ftSearchThreadManager = nullptr;
    // Page jobs and name matching on the global pool use the services released below; each ends at the stop
    // asked above within milliseconds. The results the searches let go of are freed on a pool of their own,
    // which touches nothing of the account and is not waited for here.
    while (!QThreadPool::globalInstance()->waitForDone(100)) {
    }
    ApplicationServices::setHtmlCreator(nullptr);
    m_htmlCreator.reset();
    for (IndexWriterThread *writer : m_indexWriterThreads)
        writer->release(false);
    // Before the second thread: a run under way ends there, and its worker is deleted there as the thread stops.
    delete m_updateCompleter;
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    delete m_glossaryTreeMngr;
    m_glossaryTreeMngr = nullptr;
    ApplicationServices::setGlossaryIndex(nullptr);
    delete m_glossaryIndex;
    m_glossaryIndex = nullptr;
    delete m_indexingProgressInfo;
    m_indexingProgressInfo = nullptr;
    ApplicationServices::setWordByWordIndex(nullptr);
    delete m_wordByWordIndex;
    m_wordByWordIndex = nullptr;
    delete m_clipboardWatcher;
    m_clipboardWatcher = nullptr;
    ApplicationServices::setSecondThread(nullptr);
    delete m_secondThread;
    m_secondThread = nullptr;
    // Each waits for its worker, which still closes its index on its own connection.
    ApplicationServices::setIndexWriters({});
    for (IndexWriterThread *writer : m_indexWriterThreads)
        delete writer;
    m_indexWriterThreads.clear();
    m_db.reset();
    ApplicationServices::setDBThreadMngr(nullptr);
    delete m_dbThreadMngr;
    m_dbThreadMngr = nullptr;
    m_locationInfo->releaseLibraryDirectory();
    m_runtimeReady = false;
    // What is raised from now on is no longer this runtime's: the application's own word on its end is shown.
    ++m_runtimeSerial;
}
