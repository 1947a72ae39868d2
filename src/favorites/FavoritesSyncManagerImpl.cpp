#include "favorites/FavoritesSyncManagerImpl.h"

#include "app/KestrovaAPI.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncApi.h"
#include "favorites/FavoritesValidator.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <map>

using namespace std::chrono_literals;

namespace {

const KestrovaDB::SelectFavorites g_allColumns = KestrovaDB::SelectFavorites(
    KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

const char g_abortAnotherSyncText[] =
    "Прерывание синхронизации с другого устройства по истечение допустимого для синхронизации времени";

// Another device's synchronisation started this long ago (seconds) is taken as abandoned.
constexpr qint64 g_staleSyncSeconds = 601;

QByteArray braced(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithBraces).toUtf8();
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

std::vector<QUuid> toVector(const std::set<QUuid> &uuids)
{
    return {uuids.begin(), uuids.end()};
}

// The same version on both sides: what the account keeps of an item. A favourite's positions are each library's
// own.
bool sameVersion(const FavoriteFolder &one, const FavoriteFolder &other)
{
    return one.timeOfChange() == other.timeOfChange() && one.parentUuid() == other.parentUuid()
           && one.name() == other.name();
}

bool sameVersion(const Favorite &one, const Favorite &other)
{
    return one.timeOfChange() == other.timeOfChange() && one.folderUuid() == other.folderUuid()
           && one.bookId() == other.bookId() && one.language() == other.language() && one.title() == other.title()
           && one.note() == other.note() && one.favoriteText() == other.favoriteText();
}

} // namespace

FavoritesSyncManagerImpl::FavoritesSyncManagerImpl(KestrovaAPI *apiClient, const std::shared_ptr<KestrovaDB> &db,
                                                   FavoriteHelper *favoriteHelper, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_favoriteHelper(favoriteHelper)
    , m_apiClient(apiClient)
    , m_syncApi(new FavoritesSyncApi(apiClient, this))
{
    using Api = IFavoritesSyncApi;
    using Run = FavoritesSyncManagerImpl;
    connect(m_syncApi, &Api::unknownError, this, &Run::onUnknownError);
    connect(m_syncApi, &Api::getFavoritesSyncStatusFinished, this, &Run::onGetFavoritesSyncStatusFinished);
    connect(m_syncApi, &Api::getFavoritesSyncStatusError, this, &Run::onGetFavoritesSyncStatusError);
    connect(m_syncApi, &Api::startSynchronizationFinished, this, &Run::onStartSynchronizationFinished);
    connect(m_syncApi, &Api::startSynchronizationError, this, &Run::onStartSynchronizationError);
    connect(m_syncApi, &Api::completeSynchronizationFinished, this, &Run::onCompleteSynchronizationFinished);
    connect(m_syncApi, &Api::completeSynchronizationError, this, &Run::onCompleteSynchronizationError);
    connect(m_syncApi, &Api::setSynchronizationErrorFinished, this, &Run::onSetSynchronizationErrorFinished);
    connect(m_syncApi, &Api::getFolderModificationTimeInfoFinished, this,
            &Run::onGetFolderModificationTimeInfoFinished);
    connect(m_syncApi, &Api::getFolderModificationTimeInfoError, this, &Run::onGetFolderModificationTimeInfoError);
    connect(m_syncApi, &Api::getFavoriteModificationTimeInfoFinished, this,
            &Run::onGetFavoriteModificationTimeInfoFinished);
    connect(m_syncApi, &Api::getFavoriteModificationTimeInfoError, this,
            &Run::onGetFavoriteModificationTimeInfoError);
    connect(m_syncApi, &Api::getFoldersFinished, this, &Run::onGetFoldersFinished);
    connect(m_syncApi, &Api::getFoldersError, this, &Run::onGetFoldersError);
    connect(m_syncApi, &Api::addFoldersFinished, this, &Run::onAddFoldersFinished);
    connect(m_syncApi, &Api::addFoldersError, this, &Run::onAddFoldersError);
    connect(m_syncApi, &Api::updateFoldersFinished, this, &Run::onUpdateFoldersFinished);
    connect(m_syncApi, &Api::updateFoldersError, this, &Run::onUpdateFoldersError);
    connect(m_syncApi, &Api::deleteFoldersFinished, this, &Run::onDeleteFoldersFinished);
    connect(m_syncApi, &Api::deleteFoldersError, this, &Run::onDeleteFoldersError);
    connect(m_syncApi, &Api::getFavoriteFinished, this, &Run::onGetFavoriteFinished);
    connect(m_syncApi, &Api::getFavoriteError, this, &Run::onGetFavoriteError);
    connect(m_syncApi, &Api::addFavoriteFinished, this, &Run::onAddFavoriteFinished);
    connect(m_syncApi, &Api::addFavoriteError, this, &Run::onAddFavoriteError);
    connect(m_syncApi, &Api::updateFavoriteFinished, this, &Run::onUpdateFavoriteFinished);
    connect(m_syncApi, &Api::updateFavoriteError, this, &Run::onUpdateFavoriteError);
    connect(m_syncApi, &Api::deleteFavoritesFinished, this, &Run::onDeleteFavoritesFinished);
    connect(m_syncApi, &Api::deleteFavoritesError, this, &Run::onDeleteFavoritesError);
}

FavoritesSyncManagerImpl::~FavoritesSyncManagerImpl() = default;

template<typename Step>
bool FavoritesSyncManagerImpl::guarded(const char *name, Step &&step)
{
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        qWarning("FavoritesSyncManagerImpl::%s: error: %s", name, e.what());
        fail(QString::fromUtf8(e.what()));
        return false;
    }
}

template<typename Emit>
void FavoritesSyncManagerImpl::emitApplied(Emit &&emitSignal)
{
    m_emitChangedSignals = true;
    const auto reset = qScopeGuard([this] { m_emitChangedSignals = false; });
    emitSignal();
}

void FavoritesSyncManagerImpl::setTimerRestartActive(bool active)
{
    if (active == m_timerRestartActive)
        return;
    m_timerRestartActive = active;
    emit timerRestartActiveChanged();
}

void FavoritesSyncManagerImpl::startTimerStartSync(const std::chrono::milliseconds &interval)
{
    qDebug("FavoritesSyncManagerImpl::startTimerStartSync %lld", static_cast<long long>(interval.count()));
    if (!m_timerStartSync) {
        m_timerStartSync = new QTimer(this);
        m_timerStartSync->setSingleShot(true);
        connect(m_timerStartSync, &QTimer::timeout, this, &FavoritesSyncManagerImpl::startSync);
    }
    m_timerStartSync->start(interval);
    setTimerRestartActive(true);
}

void FavoritesSyncManagerImpl::startSync()
{
    setTimerRestartActive(false);
    m_needFavoritesSync = false;
    m_folders = ItemsToSync();
    m_favorites = ItemsToSync();
    m_error = false;
    m_abortAnotherSync = false;
    m_remoteFavoritesSyncTime.reset();
    m_favoritesDataChanged = false;
    m_userChangedSinceStatus = false;
    m_remoteFolders.clear();
    m_remoteFavorites.clear();
    m_sentFolders.clear();
    forgetAdding();
    qDebug("Запрос статуса синхронизации избранного...");
    m_syncApi->getFavoritesSyncStatus();
}

void FavoritesSyncManagerImpl::onGetFavoritesSyncStatusFinished(const IFavoritesSyncApi::SyncStatusInfo &info)
{
    guarded("onGetFavoritesSyncStatusFinished", [&] {
        const qint64 localSyncTime = m_db->getFavoritesSyncTime();
        m_needFavoritesSync = m_db->needFavoritesSync();
        // From here on a change of the user is not in the flag this run clears.
        m_userChangedSinceStatus = false;
        const bool needSync = localSyncTime == 0 || m_needFavoritesSync || !info.favoritesSyncTime
                              || *info.favoritesSyncTime != localSyncTime;
        bool canSync = true;
        bool needAbortSync = false;
        if (info.status == IFavoritesSyncApi::Started) {
            canSync = info.deviceId == m_apiClient->deviceId();
            if (needSync && !canSync && info.startedTime)
                needAbortSync = QDateTime::currentSecsSinceEpoch() - *info.startedTime >= g_staleSyncSeconds;
        }
        m_remoteFavoritesSyncTime = info.favoritesSyncTime;
        m_favoritesDataChanged = info.status != IFavoritesSyncApi::Completed;
        qDebug("onGetFavoritesSyncStatusFinished: needFavoritesSync: %s localFavoritesSyncTime: %lld "
               "syncStatusInfo.status: %d syncStatusInfo.startedTime: %lld syncStatusInfo.favoritesSyncTime: %lld "
               "syncStatusInfo.deviceId: %s needSync: %s canSync: %s needAbortSync: %s",
               boolText(m_needFavoritesSync), static_cast<long long>(localSyncTime), int(info.status),
               static_cast<long long>(info.startedTime.value_or(-1)),
               static_cast<long long>(info.favoritesSyncTime.value_or(-1)), info.deviceId.constData(),
               boolText(needSync), boolText(canSync), boolText(needAbortSync));

        if (!needSync) {
            qDebug("Синхронизация избранного не требуется");
            emit syncFinished();
        } else if (canSync) {
            qDebug("Начало синхронизация избранного");
            m_syncApi->startSynchronization();
        } else if (needAbortSync) {
            qDebug("%s", g_abortAnotherSyncText);
            m_abortAnotherSync = true;
            m_syncApi->setSynchronizationError(QString::fromUtf8(g_abortAnotherSyncText));
        } else {
            qDebug("В данный момент синхронизация с сервером выполняется из другого места, повторная попытка "
                   "через....");
            // Each wait a second longer than the one before.
            startTimerStartSync(m_timerStartSync ? m_timerStartSync->intervalAsDuration() + 1000ms : 1000ms);
        }
    });
}

void FavoritesSyncManagerImpl::onSetSynchronizationErrorFinished()
{
    qDebug("FavoritesSyncManagerImpl::onSetSynchronizationErrorFinished: m_abortAnotherSync=%d", m_abortAnotherSync);
    if (m_abortAnotherSync) {
        // The account's status is now an error, which the next status step passes.
        m_abortAnotherSync = false;
        startTimerStartSync(1000ms);
        return;
    }
    emit syncError();
}

void FavoritesSyncManagerImpl::onStartSynchronizationFinished()
{
    qDebug("FavoritesSyncManagerImpl::onStartSynchronizationFinished");
    m_syncApi->getFolderModificationTimeInfo();
}

void FavoritesSyncManagerImpl::onGetFolderModificationTimeInfoFinished(const FavoriteTimeOfChangeInfoMap &remote)
{
    qDebug("FavoritesSyncManagerImpl::onGetFolderModificationTimeInfoFinished");
    guarded("onGetFolderModificationTimeInfoFinished", [&] {
        m_remoteFolders.clear();
        for (const auto &entry : remote)
            m_remoteFolders.insert(entry.first);
        m_folders = getItemsToSync(m_db->selectFavoriteFoldersTimeOfChangeInfo(), remote,
                                   m_db->selectFavoriteFoldersToSync());
        m_syncApi->getFavoriteModificationTimeInfo();
    });
}

void FavoritesSyncManagerImpl::onGetFavoriteModificationTimeInfoFinished(const FavoriteTimeOfChangeInfoMap &remote)
{
    qDebug("FavoritesSyncManagerImpl::onGetFavoriteModificationTimeInfoFinished");
    if (!guarded("onGetFavoriteModificationTimeInfoFinished", [&] {
            m_remoteFavorites.clear();
            for (const auto &entry : remote)
                m_remoteFavorites.insert(entry.first);
            m_favorites =
                getItemsToSync(m_db->selectFavoritesTimeOfChangeInfo(), remote, m_db->selectFavoritesToSync());
        }))
        return;
    qDebug("FavoritesSyncManagerImpl::processItemsToSync");
    addAndUpdateLocalFolders();
}

void FavoritesSyncManagerImpl::addAndUpdateLocalFolders()
{
    guarded("addAndUpdateLocalFolders", [&] {
        qDebug("FavoritesSyncManagerImpl::addAndUpdateLocalFolders");
        if (m_folders.localAdd.empty() && m_folders.localUpdate.empty()) {
            qDebug("FavoritesSyncManagerImpl::afterAddAndUpdateLocalFolders");
            addAndUpdateLocalFavorites();
            return;
        }
        std::vector<QUuid> uuids = toVector(m_folders.localAdd);
        uuids.insert(uuids.end(), m_folders.localUpdate.begin(), m_folders.localUpdate.end());
        m_syncApi->getFolders(uuids);
    });
}

void FavoritesSyncManagerImpl::onGetFoldersFinished(const FavoriteFolderConstArray &favoriteFolders)
{
    qDebug("FavoritesSyncManagerImpl::onGetFoldersFinished: favoriteFolders.size=%zu", favoriteFolders.size());
    if (!guarded("onGetFoldersFinished", [&] { applyFetchedFolders(favoriteFolders); }))
        return;
    m_folders.localAdd.clear();
    m_folders.localUpdate.clear();
    qDebug("FavoritesSyncManagerImpl::afterAddAndUpdateLocalFolders");
    addAndUpdateLocalFavorites();
}

void FavoritesSyncManagerImpl::applyFetchedFolders(const FavoriteFolderConstArray &favoriteFolders)
{
    DBTransaction transaction(m_db);
    FavoriteFolderConstArray added;
    FavoriteFolderConstArray changed;
    FavoriteFolderConstArray keptAtTop;
    std::vector<QUuid> moved;
    std::set<QUuid> loopOpened;
    FavoriteFolderConstArray pending = favoriteFolders;
    // A folder whose parent came in the same reply is applied after that parent.
    while (!pending.empty()) {
        FavoriteFolderConstArray deferred;
        for (const auto &folder : pending) {
            const QUuid &uuid = folder->uuid();
            const QUuid &parent = folder->parentUuid();
            if (std::any_of(pending.begin(), pending.end(),
                            [&](const auto &other) { return other->uuid() == parent; })) {
                deferred.push_back(folder);
                continue;
            }
            const bool exists = isFolderExists(parent);
            if (m_folders.localAdd.count(uuid) != 0) {
                if (exists) {
                    m_db->insertFavoriteFolder(*folder);
                    added.push_back(folder);
                } else {
                    // Placed there by another device before the folder went: that device may have moved it out
                    // since, and it deletes it itself once it learns the folder is gone. Deleting the account's
                    // copy from here would lose such a move.
                    qInfo("Папка избранного %s не будет добавлена, так как родительская папка(%s) отсутствует",
                          braced(uuid).constData(), braced(parent).constData());
                }
            } else if (m_folders.localUpdate.count(uuid) != 0) {
                // The user may have deleted or edited the folder since the plan: the later change wins as a
                // whole, and a deletion here is journalled for the next run.
                if (!m_db->hasFavoriteFolder(uuid)) {
                    qInfo("Папка избранного %s удалена во время синхронизации", braced(uuid).constData());
                    continue;
                }
                const auto stored = m_db->selectFavoriteFolder(uuid);
                if (folder->timeOfChange() < stored->timeOfChange()) {
                    qInfo("Папка избранного %s изменена во время синхронизации и будет отправлена при следующей "
                          "синхронизации",
                          braced(uuid).constData());
                    continue;
                }
                // At equal times a different version here loses to the account's, as on every other device.
                if (sameVersion(*folder, *stored))
                    continue;
                if (!exists) {
                    // Moved into a folder whose deletion did not include it: the move must not delete it.
                    qWarning("Папка избранного %s перенесена на верхний уровень, так как родительская папка(%s) "
                             "отсутствует",
                             braced(uuid).constData(), braced(parent).constData());
                    auto kept = std::make_shared<FavoriteFolder>(*folder);
                    kept->setParentUuid(QUuid());
                    kept->setTimeOfChange(m_favoriteHelper->timeOfChangeAfter(folder->timeOfChange()));
                    m_db->updateFavoriteFolder(*kept);
                    keptAtTop.push_back(kept);
                    continue;
                }
                m_db->updateFavoriteFolder(*folder);
                changed.push_back(folder);
                if (parent != stored->parentUuid())
                    moved.push_back(uuid);
            } else {
                throw Exception("ERROR 0xB471A456: сервер вернул папку избранного, но такая папка не ожидается");
            }
        }
        if (deferred.size() == pending.size()) {
            // Every one waits for another: the account holds a loop of folders (two devices moved folders into
            // each other). Failing every run would stop each new device for good; the folder met again on the
            // way up goes to the top level here, and the account follows with this run.
            const QUuid opened = folderToOpenLoop(deferred);
            for (auto &folder : deferred) {
                if (folder->uuid() != opened)
                    continue;
                qWarning("Папка избранного %s перенесена на верхний уровень: папки с сервера образуют кольцо",
                         braced(opened).constData());
                auto kept = std::make_shared<FavoriteFolder>(*folder);
                kept->setParentUuid(QUuid());
                kept->setTimeOfChange(m_favoriteHelper->timeOfChangeAfter(folder->timeOfChange()));
                folder = kept;
            }
            loopOpened.insert(opened);
        }
        pending = std::move(deferred);
    }
    transaction.commit();

    if (!added.empty())
        emitApplied([&] { emit m_favoriteHelper->favoriteFoldersAdded(added); });
    if (!changed.empty())
        emitApplied([&] { emit m_favoriteHelper->favoriteFoldersChanged(changed); });
    for (const FavoriteFolderConstArray *applied : {&added, &changed}) {
        for (const auto &folder : *applied) {
            if (loopOpened.count(folder->uuid()) != 0)
                keptAtTop.push_back(folder);
        }
    }
    foldersKeptAtTopLevel(keptAtTop);
    std::set<QUuid> fetched;
    for (const auto &folder : changed) {
        if (loopOpened.count(folder->uuid()) == 0)
            fetched.insert(folder->uuid());
    }
    for (const QUuid &uuid : moved)
        openFolderLoop(uuid, fetched);
}

QUuid FavoritesSyncManagerImpl::folderToOpenLoop(const FavoriteFolderConstArray &pending)
{
    std::map<QUuid, QUuid> parents;
    for (const auto &folder : pending)
        parents.emplace(folder->uuid(), folder->parentUuid());
    std::set<QUuid> seen;
    QUuid current = pending.front()->uuid();
    while (seen.insert(current).second)
        current = parents.at(current);
    return current;
}

void FavoritesSyncManagerImpl::foldersKeptAtTopLevel(const FavoriteFolderConstArray &folders)
{
    if (folders.empty())
        return;
    // A change made here, which this run sends; the flag brings it to the account should the run fail first.
    m_db->setNeedFavoritesSync(true);
    m_needFavoritesSync = true;
    for (const auto &folder : folders) {
        // One made here goes as new, one the account has as changed.
        if (m_folders.remoteAdd.count(folder->uuid()) == 0)
            m_folders.remoteUpdate.insert(folder->uuid());
        m_folders.localDelete.erase(folder->uuid());
        // Once sent, the account holds this version.
        m_db->journalFavoriteFolderChange(folder->uuid());
        m_folders.journal.emplace_back(folder->uuid(), FavoriteSyncAction::Change);
    }
    emit m_favoriteHelper->favoriteFoldersChanged(folders);
}

void FavoritesSyncManagerImpl::keepFavoriteAtTopLevel(const std::shared_ptr<const Favorite> &stored,
                                                      const FavoritePtr &keep)
{
    qWarning("Избранное %s перенесено на верхний уровень, так как его папка(%s) отсутствует на сервере",
             braced(keep->uuid()).constData(), braced(keep->folderUuid()).constData());
    keep->setFolderUuid(QUuid());
    keep->setTimeOfChange(
        m_favoriteHelper->timeOfChangeAfter(std::max(keep->timeOfChange(), stored->timeOfChange())));
    // Positions are this library's own.
    keep->setStartSelectedPosition(stored->startSelectedPosition());
    keep->setEndSelectedPosition(stored->endSelectedPosition());
    {
        DBTransaction transaction(m_db);
        m_db->updateFavorite(*keep);
        m_db->journalFavoriteChange(keep->uuid());
        m_db->setNeedFavoritesSync(true);
        transaction.commit();
    }
    // Once sent, the account holds this version.
    m_favorites.journal.emplace_back(keep->uuid(), FavoriteSyncAction::Change);
    m_needFavoritesSync = true;
    if (m_favorites.remoteAdd.count(keep->uuid()) == 0)
        m_favorites.remoteUpdate.insert(keep->uuid());
    m_favorites.localDelete.erase(keep->uuid());
    // Announced as a change made here, as the user's own move would be.
    emit m_favoriteHelper->favoritesChanged({ChangedFavorite{stored, keep}});
}

void FavoritesSyncManagerImpl::openFolderLoop(const QUuid &changedUuid, const std::set<QUuid> &fetched)
{
    // Walk up from the moved folder; a loop returns to it. Each folder's link is the one it has here, and the
    // last one in the walk whose link this run did not fetch is the local link that closed the loop.
    std::vector<QUuid> chain;
    std::set<QUuid> seen{changedUuid};
    QUuid current = m_db->selectParentFavoriteFolder(changedUuid);
    while (!current.isNull() && seen.insert(current).second) {
        chain.push_back(current);
        current = m_db->selectParentFavoriteFolder(current);
    }
    if (current != changedUuid)
        return;
    const auto local = std::find_if(chain.rbegin(), chain.rend(), [&](const QUuid &uuid) {
        return fetched.count(uuid) == 0;
    });
    if (local == chain.rend())
        throw Exception("ERROR 0xF4A16742");

    const auto folder = m_db->selectFavoriteFolder(*local);
    qInfo("Папка избранного %s перенесена на верхний уровень: изменение с сервера замкнуло папки в кольцо",
          braced(*local).constData());
    folder->setParentUuid(QUuid());
    folder->setTimeOfChange(m_favoriteHelper->timeOfChangeAfter(folder->timeOfChange()));
    {
        DBTransaction transaction(m_db);
        m_db->updateFavoriteFolder(*folder);
        m_db->journalFavoriteFolderChange(folder->uuid());
        m_db->setNeedFavoritesSync(true);
        transaction.commit();
    }
    m_userChangedSinceStatus = true;
    // Announced as a change made here: the scheduler then plans the next run, which sends it unless this run
    // does (it is sent when it was already to be sent as changed).
    emit m_favoriteHelper->favoriteFoldersChanged({folder});
}

bool FavoritesSyncManagerImpl::isFolderExists(const QUuid &uuid) const
{
    if (uuid.isNull())
        return true;
    if (m_folders.localDelete.count(uuid) != 0) {
        qWarning("FavoritesSyncManagerImpl::isFolderExists: Папка %s помечена для удаления(1)",
                 braced(uuid).constData());
        return false;
    }
    if (m_folders.remoteDelete.count(uuid) != 0) {
        qWarning("FavoritesSyncManagerImpl::isFolderExists: Папка %s помечена для удаления(2)",
                 braced(uuid).constData());
        return false;
    }
    return m_db->hasFavoriteFolder(uuid);
}

void FavoritesSyncManagerImpl::addAndUpdateLocalFavorites()
{
    guarded("addAndUpdateLocalFavorites", [&] {
        qDebug("FavoritesSyncManagerImpl::addAndUpdateLocalFavorites");
        if (!m_favorites.localAdd.empty()) {
            m_syncApi->getFavorite(*m_favorites.localAdd.begin());
            return;
        }
        if (!m_favorites.localUpdate.empty()) {
            m_syncApi->getFavorite(*m_favorites.localUpdate.begin());
            return;
        }
        qDebug("FavoritesSyncManagerImpl::afterAddAndUpdateLocalFavorites");
        checkFoldersAddedInDeletedFolders();
        checkFavoritesAddedInDeletedFolders();
        checkLocalDeleteFoldersChildren();
        deleteLocalFavorites();
    });
}

void FavoritesSyncManagerImpl::onGetFavoriteFinished(const FavoritePtr &favorite)
{
    qDebug("FavoritesSyncManagerImpl::onGetFavoriteFinished: uuid=%s", braced(favorite->uuid()).constData());
    if (guarded("onGetFavoriteFinished", [&] { applyFetchedFavorite(favorite); }))
        addAndUpdateLocalFavorites();
}

void FavoritesSyncManagerImpl::applyFetchedFavorite(const FavoritePtr &favorite)
{
    const QUuid uuid = favorite->uuid();
    const QUuid folder = favorite->folderUuid();
    const bool exists = isFolderExists(folder);
    if (m_favorites.localAdd.count(uuid) != 0) {
        m_favorites.localAdd.erase(uuid);
        if (!exists) {
            // As for folders: the device that placed it there settles it.
            qInfo("Избранное %s не будет добавлено, так как родительская папка(%s) отсутствует",
                  braced(uuid).constData(), braced(folder).constData());
            return;
        }
        try {
            FavoritesValidator::restoreFavoriteSection(m_db, *favorite);
        } catch (const std::exception &e) {
            qWarning("При синхронизации избранного не удалось получить местоположение избранного в книге. "
                     "Ошибка: %s",
                     e.what());
        }
        m_db->insertFavorite(*favorite);
        emitApplied([&] { emit m_favoriteHelper->favoritesAdded({favorite}); });
        return;
    }
    if (m_favorites.localUpdate.count(uuid) == 0)
        throw Exception("ERROR 0xF4517945: сервер вернул избранное, но такое uuid не ожидается");
    m_favorites.localUpdate.erase(uuid);
    // The user may have deleted or edited the favourite since the plan: the later change wins as a whole.
    if (!m_db->hasFavorite(uuid)) {
        qInfo("Избранное %s удалено во время синхронизации", braced(uuid).constData());
        return;
    }
    const std::shared_ptr<const Favorite> stored = m_db->selectFavorite(uuid, g_allColumns);
    if (favorite->timeOfChange() < stored->timeOfChange()) {
        qInfo("Избранное %s изменено во время синхронизации и будет отправлено при следующей синхронизации",
              braced(uuid).constData());
        return;
    }
    // At equal times a different version here loses to the account's, as on every other device.
    if (sameVersion(*favorite, *stored))
        return;
    if (!exists) {
        // Moved into a folder whose deletion did not include it: the move must not delete it.
        keepFavoriteAtTopLevel(stored, favorite);
        return;
    }
    // Positions are this library's own: the account's copy may name sections another edition numbers apart.
    favorite->setStartSelectedPosition(stored->startSelectedPosition());
    favorite->setEndSelectedPosition(stored->endSelectedPosition());
    m_db->updateFavorite(*favorite);
    emitApplied([&] { emit m_favoriteHelper->favoritesChanged({ChangedFavorite{stored, favorite}}); });
}

void FavoritesSyncManagerImpl::deleteLocalFavorites()
{
    guarded("deleteLocalFavorites", [&] {
        qDebug("FavoritesSyncManagerImpl::deleteLocalFavorites");
        if (!m_favorites.localDelete.empty()) {
            const std::vector<QUuid> uuids = toVector(m_favorites.localDelete);
            const auto favorites = m_db->selectFavorites(uuids, g_allColumns);
            DBTransaction transaction(m_db);
            m_db->deleteFavorites(uuids);
            m_db->upsertFavoritesToSync(uuids, FavoriteSyncAction::Delete);
            transaction.commit();
            for (const QUuid &uuid : uuids)
                m_favorites.journal.emplace_back(uuid, FavoriteSyncAction::Delete);
            deleteOnAccountToo(m_favorites, m_remoteFavorites, uuids);
            if (!favorites.empty()) {
                const FavoriteConstArray deleted(favorites.begin(), favorites.end());
                emitApplied([&] { emit m_favoriteHelper->favoritesDeleted(deleted); });
            }
            m_favorites.localDelete.clear();
        }
        deleteLocalFolders();
    });
}

void FavoritesSyncManagerImpl::deleteLocalFolders()
{
    guarded("deleteLocalFolders", [&] {
        qDebug("FavoritesSyncManagerImpl::deleteLocalFolders");
        if (!m_folders.localDelete.empty()) {
            const std::vector<QUuid> uuids = toVector(m_folders.localDelete);
            const auto folders = m_db->selectFavoriteFolders(std::optional(uuids));
            DBTransaction transaction(m_db);
            m_db->deleteFavoriteFolders(uuids);
            m_db->upsertFavoriteFoldersToSync(uuids, FavoriteSyncAction::Delete);
            transaction.commit();
            for (const QUuid &uuid : uuids)
                m_folders.journal.emplace_back(uuid, FavoriteSyncAction::Delete);
            deleteOnAccountToo(m_folders, m_remoteFolders, uuids);
            if (!folders.empty()) {
                const FavoriteFolderConstArray deleted(folders.begin(), folders.end());
                emitApplied([&] { emit m_favoriteHelper->favoriteFoldersDeleted(deleted); });
            }
            m_folders.localDelete.clear();
        }
        qDebug("FavoritesSyncManagerImpl::afterDeleteLocalFolders");
        addAndUpdateRemoteFolders();
    });
}

bool FavoritesSyncManagerImpl::isFolderOnAccount(const QUuid &folderUuid) const
{
    return folderUuid.isNull() || m_remoteFolders.count(folderUuid) != 0 || m_sentFolders.count(folderUuid) != 0;
}

void FavoritesSyncManagerImpl::deleteOnAccountToo(ItemsToSync &plan, const std::set<QUuid> &onAccount,
                                                  const std::vector<QUuid> &uuids)
{
    for (const QUuid &uuid : uuids) {
        if (onAccount.count(uuid) == 0)
            continue;
        // One the user moved into that folder on this device: the account still has it elsewhere.
        qInfo("Избранное или папка %s будет удалено и на сервере", braced(uuid).constData());
        plan.remoteAdd.erase(uuid);
        plan.remoteUpdate.erase(uuid);
        plan.remoteDelete.insert(uuid);
    }
}

void FavoritesSyncManagerImpl::confirmAdded(bool folders)
{
    if (m_adding.empty())
        return;
    ItemsToSync &plan = folders ? m_folders : m_favorites;
    std::vector<FavoriteItemSync> confirmed;
    for (const QUuid &uuid : m_adding)
        confirmed.emplace_back(uuid, FavoriteSyncAction::Upsert);
    forgetAdding();
    settleJournal(folders, confirmed);
    std::erase_if(plan.journal, [&](const FavoriteItemSync &entry) {
        return entry.action() == FavoriteSyncAction::Upsert
               && std::any_of(confirmed.begin(), confirmed.end(),
                              [&](const FavoriteItemSync &item) { return item.itemUuid() == entry.itemUuid(); });
    });
}

void FavoritesSyncManagerImpl::settleJournal(bool folders, const std::vector<FavoriteItemSync> &entries)
{
    if (!m_userChangedSinceStatus) {
        if (folders)
            m_db->deleteFavoriteFoldersToSync(entries);
        else
            m_db->deleteFavoritesToSync(entries);
        return;
    }
    // The user changed something since the entries were read, perhaps one of these items once more: which one is
    // not known, and an edit leaves an entry that says more as it is. Deletions are settled; each other entry stays
    // as a change, for the next run to compare should the times tie.
    std::vector<FavoriteItemSync> deletions;
    std::vector<FavoriteItemSync> changes;
    for (const FavoriteItemSync &entry : entries)
        (entry.action() == FavoriteSyncAction::Delete ? deletions : changes).push_back(entry);
    if (folders) {
        m_db->deleteFavoriteFoldersToSync(deletions);
        m_db->turnFavoriteFoldersToSyncIntoChanges(changes);
    } else {
        m_db->deleteFavoritesToSync(deletions);
        m_db->turnFavoritesToSyncIntoChanges(changes);
    }
}

void FavoritesSyncManagerImpl::keepJournalEntry(ItemsToSync &plan, const QUuid &uuid)
{
    std::erase_if(plan.journal, [&](const FavoriteItemSync &entry) { return entry.itemUuid() == uuid; });
}

void FavoritesSyncManagerImpl::addAndUpdateRemoteFolders()
{
    guarded("addAndUpdateRemoteFolders", [&] {
        qDebug("FavoritesSyncManagerImpl::addAndUpdateRemoteFolders");
        for (const bool adding : {true, false}) {
            std::set<QUuid> &uuids = adding ? m_folders.remoteAdd : m_folders.remoteUpdate;
            if (uuids.empty())
                continue;
            m_favoritesDataChanged = true;
            // Read now, as they are at sending; a folder no longer stored is simply absent.
            const auto stored = m_db->selectFavoriteFolders(std::optional(toVector(uuids)));
            uuids.clear();
            // A folder goes only under a parent the account has, or gets in this same request; one the user
            // moved into a folder made after the plan waits for the next run with it.
            std::vector<std::shared_ptr<FavoriteFolder>> waiting(stored.begin(), stored.end());
            FavoriteFolderConstArray folders;
            for (bool placed = true; placed;) {
                placed = false;
                for (auto it = waiting.begin(); it != waiting.end();) {
                    if (isFolderOnAccount((*it)->parentUuid())) {
                        m_sentFolders.insert((*it)->uuid());
                        folders.push_back(*it);
                        it = waiting.erase(it);
                        placed = true;
                    } else {
                        ++it;
                    }
                }
            }
            for (const auto &folder : waiting) {
                qInfo("Папка избранного %s будет отправлена при следующей синхронизации: родительской папки(%s) "
                      "ещё нет на сервере",
                      braced(folder->uuid()).constData(), braced(folder->parentUuid()).constData());
                keepJournalEntry(m_folders, folder->uuid());
            }
            if (folders.empty())
                continue;
            forgetAdding();
            if (adding) {
                for (const auto &folder : folders)
                    m_adding.push_back(folder->uuid());
                m_addingFolders = folders;
            }
            if (adding)
                m_syncApi->addFolders(folders);
            else
                m_syncApi->updateFolders(folders);
            return;
        }
        qDebug("FavoritesSyncManagerImpl::AfterAddAndUpdateRemoteFolders");
        deleteRemoteFavorites();
    });
}

void FavoritesSyncManagerImpl::deleteRemoteFavorites()
{
    guarded("deleteRemoteFavorites", [&] {
        qDebug("FavoritesSyncManagerImpl::deleteRemoteFavorites");
        if (!m_favorites.remoteDelete.empty()) {
            m_favoritesDataChanged = true;
            m_syncApi->deleteFavorites(toVector(m_favorites.remoteDelete));
            m_favorites.remoteDelete.clear();
            return;
        }
        qDebug("FavoritesSyncManagerImpl::afterDeleteRemoteFavorites");
        addAndUpdateRemoteFavorites();
    });
}

void FavoritesSyncManagerImpl::addAndUpdateRemoteFavorites()
{
    guarded("addAndUpdateRemoteFavorites", [&] {
        qDebug("FavoritesSyncManagerImpl::addAndUpdateRemoteFavorites");
        for (const bool adding : {true, false}) {
            std::set<QUuid> &uuids = adding ? m_favorites.remoteAdd : m_favorites.remoteUpdate;
            while (!uuids.empty()) {
                const QUuid uuid = *uuids.begin();
                uuids.erase(uuids.begin());
                m_favoritesDataChanged = true;
                const std::shared_ptr<const Favorite> favorite = m_db->selectFavorite(uuid, g_allColumns);
                if (!isFolderOnAccount(favorite->folderUuid())) {
                    qInfo("Избранное %s будет отправлено при следующей синхронизации: его папки(%s) ещё нет на "
                          "сервере",
                          braced(uuid).constData(), braced(favorite->folderUuid()).constData());
                    keepJournalEntry(m_favorites, uuid);
                    continue;
                }
                forgetAdding();
                if (adding) {
                    m_adding.push_back(uuid);
                    m_addingFavorite = favorite;
                    m_syncApi->addFavorite(favorite);
                } else {
                    m_syncApi->updateFavorite(favorite);
                }
                return;
            }
        }
        qDebug("FavoritesSyncManagerImpl::afterAddAndUpdateRemoteFavorites");
        deleteRemoteFolders();
    });
}

void FavoritesSyncManagerImpl::deleteRemoteFolders()
{
    guarded("deleteRemoteFolders", [&] {
        qDebug("FavoritesSyncManagerImpl::deleteRemoteFolders");
        if (!m_folders.remoteDelete.empty()) {
            m_favoritesDataChanged = true;
            m_syncApi->deleteFolders(toVector(m_folders.remoteDelete));
            m_folders.remoteDelete.clear();
            return;
        }
        qDebug("FavoritesSyncManagerImpl::afterDeleteRemoteFolders");
        completeSynchronization();
    });
}

void FavoritesSyncManagerImpl::completeSynchronization()
{
    guarded("completeSynchronization", [&] {
        qDebug("FavoritesSyncManagerImpl::completeSynchronization m_favoritesDataChanged=%d",
               m_favoritesDataChanged);
        // An unchanged account keeps its time, so that other devices find nothing to do.
        m_syncApi->completeSynchronization(m_favoritesDataChanged ? std::nullopt : m_remoteFavoritesSyncTime);
    });
}

void FavoritesSyncManagerImpl::onCompleteSynchronizationFinished(const IFavoritesSyncApi::SyncStatusInfo &info)
{
    qDebug("FavoritesSyncManagerImpl::onCompleteSynchronizationFinished: favoritesSyncTime: %lld",
           static_cast<long long>(info.favoritesSyncTime.value_or(-1)));
    if (!guarded("onCompleteSynchronizationFinished", [&] {
            DBTransaction transaction(m_db);
            // A change the user made during the run goes with the next one.
            if (m_needFavoritesSync && !m_userChangedSinceStatus)
                m_db->setNeedFavoritesSync(false);
            // Without a time the next run plans in full.
            m_db->setFavoritesSyncTime(info.favoritesSyncTime.value_or(0));
            settleJournal(true, m_folders.journal);
            settleJournal(false, m_favorites.journal);
            transaction.commit();
        }))
        return;
    qDebug("Синхронизация избранного завершилась успешно");
    emit syncFinished();
}

void FavoritesSyncManagerImpl::fail(const QString &message)
{
    qDebug("FavoritesSyncManagerImpl::fail m_error=%d", m_error);
    qWarning("Синхронизация избранного завершилось ошибкой");
    if (m_error) {
        emit syncError();
        return;
    }
    m_error = true;
    m_syncApi->setSynchronizationError(message);
}

// The replies that only take the next step.

void FavoritesSyncManagerImpl::onAddFoldersFinished()
{
    qDebug("FavoritesSyncManagerImpl::onAddFoldersFinished");
    if (guarded("onAddFoldersFinished", [&] { confirmAdded(true); }))
        addAndUpdateRemoteFolders();
}

void FavoritesSyncManagerImpl::onUpdateFoldersFinished()
{
    qDebug("FavoritesSyncManagerImpl::onUpdateFoldersFinished");
    addAndUpdateRemoteFolders();
}

void FavoritesSyncManagerImpl::onDeleteFavoritesFinished()
{
    qDebug("FavoritesSyncManagerImpl::onDeleteFavoritesFinished");
    addAndUpdateRemoteFavorites();
}

void FavoritesSyncManagerImpl::onAddFavoriteFinished()
{
    qDebug("FavoritesSyncManagerImpl::onAddFavoriteFinished");
    if (guarded("onAddFavoriteFinished", [&] { confirmAdded(false); }))
        addAndUpdateRemoteFavorites();
}

void FavoritesSyncManagerImpl::onUpdateFavoriteFinished()
{
    qDebug("FavoritesSyncManagerImpl::onUpdateFavoriteFinished");
    addAndUpdateRemoteFavorites();
}

void FavoritesSyncManagerImpl::onDeleteFoldersFinished()
{
    qDebug("FavoritesSyncManagerImpl::onDeleteFoldersFinished");
    completeSynchronization();
}

// Every error reply ends the run through the error report.

void FavoritesSyncManagerImpl::failOnReply(const char *name, const QString &error)
{
    qWarning("FavoritesSyncManagerImpl::%s", name);
    fail(error);
}

void FavoritesSyncManagerImpl::forgetAdding()
{
    m_adding.clear();
    m_addingFolders.clear();
    m_addingFavorite.reset();
    m_addRetries = 0;
    m_addMayBeApplied = false;
}

bool FavoritesSyncManagerImpl::retryAdd()
{
    // Long enough for a busy service to recover, short enough for one run.
    constexpr int retries = 3;
    constexpr auto pause = 250ms;
    // Once a sending may have been applied, a service that turns the next one away (a rate limit) is waited for
    // as it asks, up to this long each time: sent sooner, the add would only be turned away again, and the item
    // would stay unsettled until a later run, after another device may have deleted it. While every sending was
    // turned away the account has nothing of it, and the next run may as well send it.
    constexpr std::chrono::milliseconds longestWait = 120s;
    if (m_adding.empty())
        return false;
    const std::optional<std::chrono::milliseconds> turnedAway = m_syncApi->turnedAway();
    if (!turnedAway)
        m_addMayBeApplied = true;
    if (m_addRetries >= retries) {
        // Still unknown: the journal keeps them as new, and the next run sends them again.
        forgetAdding();
        return false;
    }
    ++m_addRetries;
    std::chrono::milliseconds wait = pause * m_addRetries;
    if (turnedAway && m_addMayBeApplied)
        wait = std::max(wait, std::min(*turnedAway, longestWait));
    qInfo("FavoritesSyncManagerImpl::retryAdd: повторная отправка новых элементов избранного (%d) через %lld мс",
          m_addRetries, static_cast<long long>(wait.count()));
    // The contents as first sent: the account compares nothing, it stores them once more.
    QTimer::singleShot(wait, this, [this] {
        if (!m_addingFolders.empty())
            m_syncApi->addFolders(m_addingFolders);
        else if (m_addingFavorite)
            m_syncApi->addFavorite(m_addingFavorite);
    });
    return true;
}

void FavoritesSyncManagerImpl::onUnknownError(const QString &error)
{
    // An unreadable answer to an add leaves its outcome as open as a failed one.
    if (retryAdd())
        return;
    failOnReply("onUnknownError", error);
}

void FavoritesSyncManagerImpl::onGetFavoritesSyncStatusError(const QString &error)
{
    failOnReply("onGetFavoritesSyncStatusError", error);
}

void FavoritesSyncManagerImpl::onStartSynchronizationError(const QString &error)
{
    failOnReply("onStartSynchronizationError", error);
}

void FavoritesSyncManagerImpl::onCompleteSynchronizationError(const QString &error)
{
    failOnReply("onCompleteSynchronizationError", error);
}

void FavoritesSyncManagerImpl::onGetFolderModificationTimeInfoError(const QString &error)
{
    failOnReply("onGetFolderModificationTimeInfoError", error);
}

void FavoritesSyncManagerImpl::onGetFavoriteModificationTimeInfoError(const QString &error)
{
    failOnReply("onGetFavoriteModificationTimeInfoError", error);
}

void FavoritesSyncManagerImpl::onGetFoldersError(const QString &error)
{
    failOnReply("onGetFoldersError", error);
}

void FavoritesSyncManagerImpl::onAddFoldersError(const QString &error)
{
    // The account may have stored them before the answer failed: sent as new again later, after another device
    // deleted them there, they would come back. Sent again now, an answer settles it.
    if (retryAdd())
        return;
    failOnReply("onAddFolderError", error);
}

void FavoritesSyncManagerImpl::onUpdateFoldersError(const QString &error)
{
    failOnReply("onUpdateFolderError", error);
}

void FavoritesSyncManagerImpl::onDeleteFoldersError(const QString &error)
{
    failOnReply("onDeleteFoldersError", error);
}

void FavoritesSyncManagerImpl::onGetFavoriteError(const QString &error)
{
    failOnReply("onGetFavoriteError", error);
}

void FavoritesSyncManagerImpl::onAddFavoriteError(const QString &error)
{
    if (retryAdd())
        return;
    failOnReply("onAddFavoriteError", error);
}

void FavoritesSyncManagerImpl::onUpdateFavoriteError(const QString &error)
{
    failOnReply("onUpdateFavoriteError", error);
}

void FavoritesSyncManagerImpl::onDeleteFavoritesError(const QString &error)
{
    failOnReply("onDeleteFavoritesError", error);
}
