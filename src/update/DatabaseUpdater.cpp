/*
 * Runs a library update by moving a worker to a fresh thread and repeating its signals as the
 * facade's own. The connections from the worker are queued, so the mirrored fields change on the
 * facade's thread. init() first takes down the previous worker and thread through release(); a
 * final status makes handleStatusChanged() read the worker's results and then call release()
 * itself. The static queries go through the registry under its mutex and read only the atomic
 * status.
 */
#include "update/DatabaseUpdater.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/UserObject.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "database/KestrovaDB.h"
#include "update/DatabaseUpdaterPrivate.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Guards g_registry and is held through a whole query: the destructor needs it to unregister, so
// an updater cannot go away while another thread asks for its status.
std::mutex g_registryMutex;
std::vector<DatabaseUpdater *> g_registry;
// Lets the static queries answer without the mutex while no updater exists.
std::atomic<bool> g_registryNotEmpty{false};

void notifyActiveChanged()
{
    if (KestrovaEvents *events = ApplicationServices::events())
        events->emitDatabaseUpdaterActiveChanged();
}

} // namespace

DatabaseUpdater::DatabaseUpdater(QObject *parent)
    : QObject(parent)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry.push_back(this);
    g_registryNotEmpty = true;
}

// Unregisters first, so that other threads stop counting this updater before release() waits for
// its thread to end.
DatabaseUpdater::~DatabaseUpdater()
{
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        const auto found = std::find(g_registry.begin(), g_registry.end(), this);
        if (found != g_registry.end())
            g_registry.erase(found);
        g_registryNotEmpty = !g_registry.empty();
    }
    release();
    // A status still active here means that no final one was handled, so the listeners are told
    // now that the activity is over.
    if (isActive()) {
        qWarning("DatabaseUpdater: Update rejected");
        notifyActiveChanged();
    }
}

bool DatabaseUpdater::isActive() const
{
    return isActiveStatus(m_status.load());
}

bool DatabaseUpdater::isUpdateExists() const
{
    // Both flags are set when a run finishes, so a finished full update makes this false until
    // another check has run.
    return !isActive() && m_checkRun && m_updateFound;
}

QString DatabaseUpdater::databaseUpdateDate() const
{
    try {
        return DatabaseUpdaterPrivate::databaseUpdateDate(KestrovaDB::getThreadDB());
    } catch (const std::exception &e) {
        qWarning("DatabaseUpdater::databaseUpdateDate: %s", e.what());
        ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
        return {};
    }
}

void DatabaseUpdater::setAccount(const QString &token, const QString &subscribeLevel)
{
    // From here on init() uses these values even when they are empty, instead of asking the
    // application.
    m_accountSet = true;
    m_token = token;
    m_subscribeLevel = subscribeLevel;
}

bool DatabaseUpdater::isUpdateInProcess()
{
    if (!g_registryNotEmpty)
        return false;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    return std::any_of(g_registry.begin(), g_registry.end(),
                       [](const DatabaseUpdater *updater) { return updater->isActive(); });
}

// Compares the plain status, so it can also find updaters that have ended, such as those in
// Failed.
bool DatabaseUpdater::isUpdateInStatus(Status status)
{
    if (!g_registryNotEmpty)
        return false;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    return std::any_of(g_registry.begin(), g_registry.end(),
                       [status](const DatabaseUpdater *updater) { return updater->m_status.load() == status; });
}

void DatabaseUpdater::resetStatus(const std::shared_ptr<KestrovaDB> &db, bool withUpdateTime)
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    if (locations && locations->isPreparedLibrary())
        throw Exception("Legacy status reset is forbidden for a prepared library");
    DatabaseUpdaterPrivate::resetStatus(db, withUpdateTime);
}

void DatabaseUpdater::updateBase()
{
    init(false);
}

void DatabaseUpdater::checkUpdateOnly()
{
    init(true);
}

void DatabaseUpdater::init(bool checkOnly)
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    if (locations && locations->isPreparedLibrary()) {
        m_checkRun = false;
        m_updateFound = false;
        // Set before either signal goes out, so that a listener to statusChanged already finds the
        // text.
        m_errorText = tr("Эта база обновляется через подготовленные архивы. Старый загрузчик отключён.");
        m_status = Failed;
        emit errorTextChanged();
        emit statusChanged();
        return;
    }
    release();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("DatabaseUpdaterThread"));

    QString token = m_token;
    QString level = m_subscribeLevel;
    if (!m_accountSet) {
        if (Kestrova *app = Kestrova::instance()) {
            token = app->api() ? app->api()->token() : QString();
            level = app->user() ? app->user()->subscribeLevel() : QString();
        }
    }
    m_pImpl = new DatabaseUpdaterPrivate(token, checkOnly, level, nullptr, m_timing);
    m_pImpl->moveToThread(m_thread);
    // The thread emits started from within itself and the worker has been moved there, so the
    // worker's init() runs on the update thread and not in this call.
    connect(m_thread, &QThread::started, m_pImpl, &DatabaseUpdaterPrivate::init);
    connect(m_pImpl, &DatabaseUpdaterPrivate::statusChanged, this, &DatabaseUpdater::handleStatusChanged,
            Qt::QueuedConnection);
    connect(m_pImpl, &DatabaseUpdaterPrivate::errorTextChanged, this, &DatabaseUpdater::handleErrorTextChanged,
            Qt::QueuedConnection);
    connect(m_pImpl, &DatabaseUpdaterPrivate::progressChanged, this, &DatabaseUpdater::handleProgressChanged,
            Qt::QueuedConnection);
    connect(m_pImpl, &DatabaseUpdaterPrivate::progressTotalChanged, this,
            &DatabaseUpdater::handleProgressTotalChanged, Qt::QueuedConnection);
    connect(
        m_pImpl, &DatabaseUpdaterPrivate::bundleProgressChanged, this,
        [this](qlonglong received, qlonglong total, const QString &phase) {
            // The three properties share one change signal, so they are set together before it is
            // emitted.
            m_bundleReceived = received;
            m_bundleTotal = total;
            m_bundlePhase = phase;
            emit bundleProgressChanged();
        },
        Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

// Blocks until the update thread has ended. Both pointers are null afterwards, so a second call
// does nothing.
void DatabaseUpdater::release()
{
    if (m_pImpl) {
        m_pImpl->exitThread();
        // Deleted on the update thread, after what this thread read of it.
        HandOver::send(m_pImpl);
        // Posted to the update thread. QThread also carries out pending deferred deletions as it
        // finishes, so the quit() that follows does not lose this one.
        m_pImpl->deleteLater();
        m_pImpl = nullptr;
    }
    if (m_thread) {
        qDebug("Close database updater thread...");
        m_thread->quit();
        m_thread->wait();
        // What the update thread did last, as its worker went, comes before what follows here.
        HandOver::receive(m_thread);
        m_thread->deleteLater();
        m_thread = nullptr;
    }
}

void DatabaseUpdater::reject()
{
    if (m_pImpl)
        m_pImpl->reject();
    else
        qWarning("DatabaseUpdater::reject: m_pImpl=0");
}

void DatabaseUpdater::handleStatusChanged(int status)
{
    const bool wasActive = isActive();
    m_status = status;
    // Told only when activity starts or ends: LoadingCatalogs to LoadingBooks is silent,
    // FinalAction to Finished is not. m_status is already new, so a listener that calls
    // isUpdateInProcess() gets the present answer.
    if (wasActive != isActive())
        notifyActiveChanged();
    if (!isActive()) {
        switch (status) {
        case Finished:
            qInfo("DatabaseUpdater: Finished");
            if (m_pImpl) {
                // Read before release() below, which drops the worker.
                m_checkRun = m_pImpl->checkOnly();
                m_updateFound = m_pImpl->catalogsChanged() || m_pImpl->unavailableBooksCount() != 0
                             || m_pImpl->booksToLoadCount() != 0 || m_pImpl->glossariesChanged();
            }
            if (!m_checkRun) {
                if (KestrovaEvents *events = ApplicationServices::events())
                    events->emitDatabaseUpdateFinished();
            }
            break;
        case Failed:
            qWarning("DatabaseUpdater: Failed");
            break;
        case Rejected:
            qWarning("DatabaseUpdater: Rejected");
            break;
        default:
            qWarning("DatabaseUpdater: Unknown status(0x55198561): %d", status);
            break;
        }
        release();
    }
    // Emitted last, when the old worker is gone and the results are in place, so a listener may
    // start the next run from its slot.
    emit statusChanged();
}

void DatabaseUpdater::handleErrorTextChanged(const QString &s)
{
    m_errorText = s;
    emit errorTextChanged();
}

void DatabaseUpdater::handleProgressChanged(qint64 progress)
{
    m_progress = progress;
    emit progressChanged();
    updateProgressInPercent();
}

void DatabaseUpdater::handleProgressTotalChanged(qint64 progressTotal)
{
    m_progressTotal = progressTotal;
    emit progressTotalChanged();
    updateProgressInPercent();
}

void DatabaseUpdater::updateProgressInPercent()
{
    // Rounded down, and 0 while the total is unknown: 2 of 3 gives 66, and 100 appears only once
    // progress reaches the total. With 800 books the signal goes out once in 8 books.
    const int percent = m_progressTotal == 0 ? 0 : int(double(m_progress) / m_progressTotal * 100.0);
    if (percent == m_progressInPercent)
        return;
    m_progressInPercent = percent;
    emit progressInPercentChanged();
}
