/*
 * Turns change notices, sign-in and the switch into starts of a single timer, whose timeout
 * creates a FavoritesSyncManagerImpl that is dropped once it reports its end. A non-null m_impl
 * marks a run in progress and keeps a second one from starting. The timer repeats until stopped,
 * and its last interval stays readable after a stop, which the back-off relies on.
 * FavoriteHelper's signals arrive for the user's edits and for the run's own writes alike, so the
 * two have to be told apart.
 */
#include "favorites/FavoritesSyncManager.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManagerImpl.h"
#include "update/DatabaseUpdater.h"

#include <QTimer>

#include <algorithm>
#include <exception>

using namespace std::chrono_literals;

namespace {

const QString g_enabledKey = QStringLiteral("FavoritesSyncEnabled");

// While a library update loads books the run would compete with it for the network and the database.
constexpr auto g_loadingBooksWait = 9876ms;
// Each further change restarts the wait, so a burst ends in one run: edits at 0, 400 and 900 ms
// start it at about 1900 ms.
constexpr auto g_afterChange = 1000ms;
constexpr auto g_afterSignIn = 5000ms;
constexpr auto g_afterSwitchOn = 1ms;
// Five hours: the longest back-off after failing runs.
constexpr qint64 g_maxBackOffMs = 18000000;

} // namespace

FavoritesSyncManager::FavoritesSyncManager(Settings *settings, KestrovaAPI *apiClient,
                                           const std::shared_ptr<KestrovaDB> &db, FavoriteHelper *favoriteHelper,
                                           QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_apiClient(apiClient)
    , m_db(db)
    , m_favoriteHelper(favoriteHelper)
    , m_syncTimer(new QTimer(this))
    , m_enabled(settings->value(g_enabledKey, true).toBool())
{
    connect(m_syncTimer, &QTimer::timeout, this, &FavoritesSyncManager::onTimerStartSyncTimeout);
    connect(favoriteHelper, &FavoriteHelper::favoriteFoldersAdded, this, &FavoritesSyncManager::onFavoritesChanged);
    connect(favoriteHelper, &FavoriteHelper::favoriteFoldersChanged, this,
            &FavoritesSyncManager::onFavoritesChanged);
    connect(favoriteHelper, &FavoriteHelper::favoriteFoldersDeleted, this,
            &FavoritesSyncManager::onFavoritesChanged);
    connect(favoriteHelper, &FavoriteHelper::favoritesAdded, this, &FavoritesSyncManager::onFavoritesChanged);
    connect(favoriteHelper, &FavoriteHelper::favoritesChanged, this, &FavoritesSyncManager::onFavoritesChanged);
    connect(favoriteHelper, &FavoriteHelper::favoritesDeleted, this, &FavoritesSyncManager::onFavoritesChanged);
    if (!m_enabled)
        qInfo("Синхронизация избранного отключена");
}

FavoritesSyncManager::~FavoritesSyncManager() = default;

bool FavoritesSyncManager::active() const
{
    return m_impl && !m_impl->timerRestartActive();
}

// A database error is shown to the user and answered with false, so false does not prove that
// nothing changed.
bool FavoritesSyncManager::isNeedFavoritesSync()
{
    try {
        const bool need = m_db->needFavoritesSync();
        qDebug("needFavoritesSync=%d", need);
        return need;
    } catch (const std::exception &e) {
        qWarning("FavoritesSyncManager::isNeedFavoritesSync: error: %s", e.what());
        ApplicationServices::qShowError(QString(), tr("Не удалось проверить статус синхронизации избранного"));
        return false;
    }
}

void FavoritesSyncManager::startSyncTimer(const std::chrono::milliseconds &interval)
{
    qDebug("Запуск таймера для синхронизации избранного с таймаутом %d мс.", int(interval.count()));
    m_syncTimer->start(interval);
}

void FavoritesSyncManager::stopSyncTimer()
{
    m_syncTimer->stop();
}

void FavoritesSyncManager::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    qDebug("FavoritesSyncManager::setEnabled: %d", enabled);
    m_enabled = enabled;
    m_settings->setValue(g_enabledKey, enabled);
    emit enabledChanged();
    // Only the timer stops here; a run already going is left to reach its end.
    if (!enabled)
        stopSyncTimer();
    else if (m_isAuthorized)
        startSyncTimer(g_afterSwitchOn);
}

void FavoritesSyncManager::setIsAuthorized(bool isAuthorized)
{
    m_isAuthorized = isAuthorized;
    if (!isAuthorized) {
        stopSyncTimer();
        if (m_impl) {
            // The server keeps this device's start; this device's next run goes on from it.
            qWarning("Прерывание синхронизации избранного после logout'а");
            m_impl->deleteLater();
            m_impl = nullptr;
            emit activeChanged();
        }
        return;
    }
    if (m_enabled)
        startSyncTimer(g_afterSignIn);
}

void FavoritesSyncManager::onFavoritesChanged()
{
    // The run announces what it fetched through the same helper signals. Taking those for edits
    // would set the flag again and make each run cause another.
    if (m_impl && m_impl->emitChangedSignals())
        return;
    if (!m_isAuthorized) {
        qWarning("Было изменено избранное, но пользователь ещё не авторизован");
        return;
    }
    try {
        qDebug("FavoritesSyncManager::onFavoritesChanged");
        // Set before the switch is looked at, so edits made while synchronisation is off are still
        // found by the next run.
        m_db->setNeedFavoritesSync(true);
        // The run read the flag at its status step and may clear it on completion, so it has to
        // learn of a later edit.
        if (m_impl)
            m_impl->userChangedFavorites();
        if (!m_enabled) {
            qDebug("Было изменено избранное, но синхронизация избранного отключена");
            return;
        }
        if (m_db->isTransactionActive()) {
            qWarning("FavoritesSyncManager::onFavoritesChanged: active transaction");
            // Comes back from the event loop until the open transaction has ended; the timer
            // starts only then, and the flag is written once more outside the transaction.
            QMetaObject::invokeMethod(this, &FavoritesSyncManager::onFavoritesChanged, Qt::QueuedConnection);
            return;
        }
        startSyncTimer(g_afterChange);
    } catch (const std::exception &e) {
        qWarning("FavoritesSyncManager::onFavoritesChanged: error: %s", e.what());
        ApplicationServices::qShowError(QString(), tr("Не удалось синхронизировать избранное!"));
    }
}

void FavoritesSyncManager::onTimerStartSyncTimeout()
{
    if (m_impl) {
        // The timer keeps running: a change made during this run starts the next one soon after it.
        qDebug("Сработал таймер синхронизации избранного, но синхронизация идёт в данный момент");
        return;
    }
    if (DatabaseUpdater::isUpdateInStatus(DatabaseUpdater::LoadingBooks)) {
        // Logs the first postponement only: after it the interval equals the wait, and further
        // timeouts stay silent.
        if (m_syncTimer->intervalAsDuration() != g_loadingBooksWait)
            qDebug("Сработал таймер синхронизации избранного, но в данный момент идёт загрузка книг. Синхронизация "
                   "избранного будет выполнена после загрузки книг");
        startSyncTimer(g_loadingBooksWait);
        return;
    }
    // Keeps the repeating timer from firing all through the run. The interval survives for
    // onSyncError to double.
    stopSyncTimer();
    qDebug("Сработал таймер синхронизации избранного, инициализация синхронизации");
    m_impl = new FavoritesSyncManagerImpl(m_apiClient, m_db, m_favoriteHelper, this);
    connect(m_impl, &FavoritesSyncManagerImpl::syncFinished, this, &FavoritesSyncManager::onSyncFinished);
    connect(m_impl, &FavoritesSyncManagerImpl::syncError, this, &FavoritesSyncManager::onSyncError);
    connect(m_impl, &FavoritesSyncManagerImpl::timerRestartActiveChanged, this,
            &FavoritesSyncManager::onTimerRestartActiveChanged);
    m_impl->startSync();
    emit activeChanged();
}

void FavoritesSyncManager::deleteImpl()
{
    if (m_impl) {
        // The run emits its end from inside its own methods, so it must outlive this call. The
        // pointer is cleared at once, before activeChanged, so that listeners already read
        // active() as false.
        m_impl->deleteLater();
        m_impl = nullptr;
    }
    emit activeChanged();
}

void FavoritesSyncManager::onSyncFinished()
{
    // The timer is left as it is: if an edit during the run restarted it, it must still fire.
    deleteImpl();
}

void FavoritesSyncManager::onSyncError()
{
    deleteImpl();
    // Doubles the last interval used: after sign-in, failing runs wait 10000, 20000, 40000 ms and
    // so on, and the twelfth failure's 20480000 is cut to 18000000. Success resets nothing; the
    // next edit or sign-in sets a short interval again.
    const qint64 doubled = 2 * qint64(m_syncTimer->interval());
    startSyncTimer(std::chrono::milliseconds(std::min(doubled, g_maxBackOffMs)));
}

void FavoritesSyncManager::onTimerRestartActiveChanged()
{
    // Waiting for another device changes active() while m_impl stays the same, so it needs its own
    // notice.
    emit activeChanged();
}
