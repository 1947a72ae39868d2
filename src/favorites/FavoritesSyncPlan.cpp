#include "favorites/FavoritesSyncManagerImpl.h"

#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace {

const KestrovaDB::SelectFavorites g_allColumns = KestrovaDB::SelectFavorites(
    KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

bool hasJournalEntry(const std::vector<FavoriteItemSync> &journal, const QUuid &uuid, FavoriteSyncAction action)
{
    return std::any_of(journal.begin(), journal.end(), [&](const FavoriteItemSync &entry) {
        return entry.itemUuid() == uuid && entry.action() == action;
    });
}

// The folder an item stands in, or null for one the user deleted while the run was under way: its deletion is
// journalled and reaches the account with the next run.
template<typename Read>
QUuid parentOrNull(Read &&read)
{
    try {
        return read();
    } catch (const DBNotFound &) {
        return QUuid();
    }
}

QByteArray braced(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithBraces).toUtf8();
}

void logSet(const char *name, const std::set<QUuid> &uuids)
{
    QStringList texts;
    for (const QUuid &uuid : uuids)
        texts.append(uuid.toString(QUuid::WithBraces));
    qDebug("\"%s\" [%s]", name, qUtf8Printable(texts.join(QStringLiteral(", "))));
}

} // namespace

FavoritesSyncManagerImpl::ItemsToSync
FavoritesSyncManagerImpl::getItemsToSync(const FavoriteTimeOfChangeInfoMap &localTimeOfChangeInfo,
                                         const FavoriteTimeOfChangeInfoMap &remoteTimeOfChangeInfo,
                                         std::vector<FavoriteItemSync> &&itemsToSync) const
{
    qDebug("FavoritesSyncManagerImpl::getItemsToSync: localTimeOfChangeInfo.size=%zu "
           "remoteTimeOfChangeInfo.size=%zu itemsToSync.size=%zu",
           localTimeOfChangeInfo.size(), remoteTimeOfChangeInfo.size(), itemsToSync.size());
    ItemsToSync plan;
    // For items on both sides the times of change decide; the journal tells what happened to an item one side
    // lacks. Equal times mean the same version, unless this device changed the item since the account last held
    // its version: another device may have stamped its own edit of the same version alike. Then the account's
    // version is fetched, and where it differs it wins, on every device.
    for (const auto &[uuid, local] : localTimeOfChangeInfo) {
        const auto remote = remoteTimeOfChangeInfo.find(uuid);
        if (remote != remoteTimeOfChangeInfo.end()) {
            if (local.timeOfChange() > remote->second.timeOfChange())
                plan.remoteUpdate.insert(uuid);
            else if (local.timeOfChange() < remote->second.timeOfChange())
                plan.localUpdate.insert(uuid);
            else if (hasJournalEntry(itemsToSync, uuid, FavoriteSyncAction::Change)
                     || hasJournalEntry(itemsToSync, uuid, FavoriteSyncAction::Upsert))
                plan.localUpdate.insert(uuid);
        } else if (hasJournalEntry(itemsToSync, uuid, FavoriteSyncAction::Upsert)) {
            plan.remoteAdd.insert(uuid);
        } else {
            plan.localDelete.insert(uuid);
        }
    }
    for (const auto &[uuid, remote] : remoteTimeOfChangeInfo) {
        if (localTimeOfChangeInfo.count(uuid) != 0)
            continue;
        if (hasJournalEntry(itemsToSync, uuid, FavoriteSyncAction::Delete))
            plan.remoteDelete.insert(uuid);
        else
            plan.localAdd.insert(uuid);
    }
    logSet("localAdd", plan.localAdd);
    logSet("localUpdate", plan.localUpdate);
    logSet("localDelete", plan.localDelete);
    logSet("remoteAdd", plan.remoteAdd);
    logSet("remoteUpdate", plan.remoteUpdate);
    logSet("remoteDelete", plan.remoteDelete);
    plan.journal = std::move(itemsToSync);
    return plan;
}

void FavoritesSyncManagerImpl::checkFoldersAddedInDeletedFolders()
{
    if (m_folders.remoteAdd.empty())
        return;
    qDebug("FavoritesSyncManagerImpl::checkFoldersAddedInDeletedFolders");
    std::map<QUuid, QUuid> parents;
    const auto parentOf = [&](const QUuid &uuid) {
        auto found = parents.find(uuid);
        if (found == parents.end())
            found = parents.emplace(uuid, parentOrNull([&] { return m_db->selectParentFavoriteFolder(uuid); }))
                        .first;
        return found->second;
    };
    // Made here, so no deletion elsewhere took it: kept at the top level and sent as new.
    FavoriteFolderConstArray kept;
    std::vector<QUuid> pending(m_folders.remoteAdd.begin(), m_folders.remoteAdd.end());
    // A folder made here inside another one made here is decided after its parent.
    while (!pending.empty()) {
        std::vector<QUuid> deferred;
        for (const QUuid &uuid : pending) {
            const QUuid parent = parentOf(uuid);
            if (!parent.isNull() && std::find(pending.begin(), pending.end(), parent) != pending.end()) {
                deferred.push_back(uuid);
                continue;
            }
            if (!parent.isNull() && m_folders.localDelete.count(parent) != 0) {
                qInfo("Папка избранного %s перенесена на верхний уровень, так как родительская папка(%s) была "
                      "удалена на сервере",
                      braced(uuid).constData(), braced(parent).constData());
                const auto folder = m_db->selectFavoriteFolder(uuid);
                folder->setParentUuid(QUuid());
                folder->setTimeOfChange(m_favoriteHelper->timeOfChangeAfter(folder->timeOfChange()));
                m_db->updateFavoriteFolder(*folder);
                kept.push_back(folder);
            }
        }
        if (deferred.size() == pending.size())
            throw Exception("ERROR 0xF4A16742");
        pending = std::move(deferred);
    }
    foldersKeptAtTopLevel(kept);
}

void FavoritesSyncManagerImpl::checkFavoritesAddedInDeletedFolders()
{
    if (m_favorites.remoteAdd.empty())
        return;
    qDebug("FavoritesSyncManagerImpl::checkFavoritesAddedInDeletedFolders");
    // Made here, so no deletion elsewhere took it: kept at the top level and sent as new.
    std::vector<QUuid> kept;
    for (const QUuid &uuid : m_favorites.remoteAdd) {
        const QUuid folder = parentOrNull([&] { return m_db->selectFavoriteFolderUuid(uuid); });
        if (!folder.isNull() && m_folders.localDelete.count(folder) != 0)
            kept.push_back(uuid);
    }
    for (const QUuid &uuid : kept) {
        const std::shared_ptr<const Favorite> stored = m_db->selectFavorite(uuid, g_allColumns);
        keepFavoriteAtTopLevel(stored, std::make_shared<Favorite>(*stored));
    }
}

void FavoritesSyncManagerImpl::checkLocalDeleteFoldersChildren()
{
    if (m_folders.localDelete.empty())
        return;
    qDebug("FavoritesSyncManagerImpl::checkLocalDeleteFoldersChildren");
    std::vector<QUuid> stack(m_folders.localDelete.begin(), m_folders.localDelete.end());
    // What the account still holds inside a folder it no longer has was placed there after the folder's deletion
    // was decided elsewhere (that deletion took what was in the folder then), and what was made here is unknown
    // to the device that deleted it: both are kept at the top level.
    FavoriteFolderConstArray keptFolders;
    std::vector<QUuid> keptFavorites;
    while (!stack.empty()) {
        const QUuid uuid = stack.back();
        stack.pop_back();
        if (uuid.isNull()) {
            qWarning("FavoritesSyncManagerImpl::deleteLocalFolders: folderUuid is null");
            continue;
        }
        for (const QUuid &child : m_db->selectFavoriteFolderUuids(uuid)) {
            if (m_folders.localDelete.count(child) != 0)
                continue;
            if ((m_remoteFolders.count(child) != 0 || m_folders.remoteAdd.count(child) != 0)
                && m_folders.remoteDelete.count(child) == 0) {
                qWarning("Папка избранного %s перенесена на верхний уровень, так как её папка(%s) удаляется",
                         braced(child).constData(), braced(uuid).constData());
                const auto folder = m_db->selectFavoriteFolder(child);
                folder->setParentUuid(QUuid());
                folder->setTimeOfChange(m_favoriteHelper->timeOfChangeAfter(folder->timeOfChange()));
                m_db->updateFavoriteFolder(*folder);
                keptFolders.push_back(folder);
                continue;
            }
            m_folders.localDelete.insert(child);
            qInfo("Папка %s будет удалена вместе с родительской папкой", braced(child).constData());
            stack.push_back(child);
        }
        for (const QUuid &favorite : m_db->selectFavoriteUuidsByFolder(uuid)) {
            if (m_favorites.localDelete.count(favorite) != 0)
                continue;
            if ((m_remoteFavorites.count(favorite) != 0 || m_favorites.remoteAdd.count(favorite) != 0)
                && m_favorites.remoteDelete.count(favorite) == 0) {
                keptFavorites.push_back(favorite);
                continue;
            }
            m_favorites.localDelete.insert(favorite);
            qInfo("Избранное %s будет удалено вместе с родительской папкой", braced(favorite).constData());
        }
    }
    foldersKeptAtTopLevel(keptFolders);
    for (const QUuid &uuid : keptFavorites) {
        const std::shared_ptr<const Favorite> stored = m_db->selectFavorite(uuid, g_allColumns);
        keepFavoriteAtTopLevel(stored, std::make_shared<Favorite>(*stored));
    }
}
