#pragma once

#include "core/FavoriteItemSync.h"
#include "favorites/IFavoritesSyncApi.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class FavoriteHelper;
class KestrovaAPI;
class KestrovaDB;
class QTimer;

// One two-way synchronisation of the favourite folders and favourites with the user's account: agree with the
// server that this device may synchronise, plan from both time-of-change lists and the local journal, apply the
// account's changes here, send the local ones and report completion. One request at a time, each reply's slot
// taking the next step; GUI thread only. The scheduler makes one per run and deletes it after syncFinished or
// syncError.
class FavoritesSyncManagerImpl : public QObject
{
    Q_OBJECT

public:
    // What has to happen to each folder, or to each favourite, in this run.
    struct ItemsToSync
    {
        // The journal entries the plan was made from and the deletions the run journals itself: exactly these
        // are removed from the journal when the run completes.
        std::vector<FavoriteItemSync> journal;
        std::set<QUuid> localAdd;
        std::set<QUuid> localUpdate;
        std::set<QUuid> localDelete;
        std::set<QUuid> remoteAdd;
        std::set<QUuid> remoteUpdate;
        std::set<QUuid> remoteDelete;
    };

    FavoritesSyncManagerImpl(KestrovaAPI *apiClient, const std::shared_ptr<KestrovaDB> &db,
                             FavoriteHelper *favoriteHelper, QObject *parent);
    ~FavoritesSyncManagerImpl() override;

    // True only while the run announces a change it applied from the account.
    bool emitChangedSignals() const { return m_emitChangedSignals; }
    // The run waits for another device's synchronisation to end.
    bool timerRestartActive() const { return m_timerRestartActive; }
    void setTimerRestartActive(bool active);
    void startTimerStartSync(const std::chrono::milliseconds &interval);

    // The user changed favourites while this run was under way: the change goes with the next run, so the
    // library's "needs sync" flag must outlive this one.
    void userChangedFavorites() { m_userChangedSinceStatus = true; }

    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    FavoriteHelper *favoriteHelper() const { return m_favoriteHelper; }
    // The run's client of the account; tests shorten its waits.
    IFavoritesSyncApi &syncApi() const { return *m_syncApi; }

    // The plan of one kind of item from the local and the account's times of change and the local journal.
    ItemsToSync getItemsToSync(const FavoriteTimeOfChangeInfoMap &localTimeOfChangeInfo,
                               const FavoriteTimeOfChangeInfoMap &remoteTimeOfChangeInfo,
                               std::vector<FavoriteItemSync> &&itemsToSync) const;

    const ItemsToSync &folders() const { return m_folders; }
    const ItemsToSync &favorites() const { return m_favorites; }
    ItemsToSync &folders() { return m_folders; }
    ItemsToSync &favorites() { return m_favorites; }

    // Adjust both plans before anything is deleted here; they read the local tree.
    void checkFoldersAddedInDeletedFolders();
    void checkFavoritesAddedInDeletedFolders();
    void checkLocalDeleteFoldersChildren();

signals:
    void syncFinished();
    void syncError();
    void timerRestartActiveChanged();

public slots:
    void startSync();

    void onUnknownError(const QString &error);
    void onGetFavoritesSyncStatusFinished(const IFavoritesSyncApi::SyncStatusInfo &syncStatusInfo);
    void onGetFavoritesSyncStatusError(const QString &error);
    void onStartSynchronizationFinished();
    void onStartSynchronizationError(const QString &error);
    void onCompleteSynchronizationFinished(const IFavoritesSyncApi::SyncStatusInfo &syncStatusInfo);
    void onCompleteSynchronizationError(const QString &error);
    void onSetSynchronizationErrorFinished();
    void onGetFolderModificationTimeInfoFinished(const FavoriteTimeOfChangeInfoMap &foldersTimeOfChangeInfo);
    void onGetFolderModificationTimeInfoError(const QString &error);
    void onGetFavoriteModificationTimeInfoFinished(const FavoriteTimeOfChangeInfoMap &favoritesTimeOfChangeInfo);
    void onGetFavoriteModificationTimeInfoError(const QString &error);
    void onGetFoldersFinished(const FavoriteFolderConstArray &favoriteFolders);
    void onGetFoldersError(const QString &error);
    void onAddFoldersFinished();
    void onAddFoldersError(const QString &error);
    void onUpdateFoldersFinished();
    void onUpdateFoldersError(const QString &error);
    void onDeleteFoldersFinished();
    void onDeleteFoldersError(const QString &error);
    void onGetFavoriteFinished(const FavoritePtr &favorite);
    void onGetFavoriteError(const QString &error);
    void onAddFavoriteFinished();
    void onAddFavoriteError(const QString &error);
    void onUpdateFavoriteFinished();
    void onUpdateFavoriteError(const QString &error);
    void onDeleteFavoritesFinished();
    void onDeleteFavoritesError(const QString &error);

private:
    void addAndUpdateLocalFolders();
    void addAndUpdateLocalFavorites();
    void deleteLocalFavorites();
    void deleteLocalFolders();
    void addAndUpdateRemoteFolders();
    void deleteRemoteFavorites();
    void addAndUpdateRemoteFavorites();
    void deleteRemoteFolders();
    void completeSynchronization();

    void applyFetchedFolders(const FavoriteFolderConstArray &favoriteFolders);
    void applyFetchedFavorite(const FavoritePtr &favorite);
    // A fetched parent change that closed a loop of folders here: the folder whose own link closes it goes to
    // the top level as a local edit.
    void openFolderLoop(const QUuid &changedUuid, const std::set<QUuid> &fetched);
    // Whether an item may go to the account under this folder now: the account has it or this run sent it.
    bool isFolderOnAccount(const QUuid &folderUuid) const;
    // Removes the journal rows of items the account now holds as this device does.
    void settleJournal(bool folders, const std::vector<FavoriteItemSync> &entries);
    // Keeps an item's journal row for the next run when this run holds the item back.
    static void keepJournalEntry(ItemsToSync &plan, const QUuid &uuid);
    // The account confirmed the items sent as new: their journal rows go at once, so that a run failing later
    // cannot send them as new again after another device deleted them.
    void confirmAdded(bool folders);
    // An add whose answer did not come as success may have been applied all the same: it is sent again, as it
    // was, a few times within this run, once the account may hold it after the wait a refusal asks for; the
    // account answers a repeated add as one. True when it was sent again.
    bool retryAdd();
    // Nothing is being sent as new any more.
    void forgetAdding();
    // An item in a folder the account no longer has, which the account still holds or which was made here: it
    // was placed there after the folder's deletion was decided elsewhere, so that deletion does not cover it. It
    // goes to the top level as a change made here, sent by this run (as new when it was made here).
    // Folders: the caller stores them at the top level, this marks and announces them.
    void foldersKeptAtTopLevel(const FavoriteFolderConstArray &folders);
    // A favourite: keep is the version to keep (received or stored), stored the one stored here.
    void keepFavoriteAtTopLevel(const std::shared_ptr<const Favorite> &stored, const FavoritePtr &keep);
    // Fetched folders whose parents form a loop: the folder met again on the way up goes to the top level.
    static QUuid folderToOpenLoop(const FavoriteFolderConstArray &pending);
    // Items deleted here with a folder the account deleted, but still on the account, go there too.
    static void deleteOnAccountToo(ItemsToSync &plan, const std::set<QUuid> &onAccount, const std::vector<QUuid> &uuids);

    bool isFolderExists(const QUuid &uuid) const;
    void fail(const QString &message);
    // Runs a step or a reply's work; an exception fails the run under the step's name.
    template<typename Step>
    bool guarded(const char *name, Step &&step);
    void failOnReply(const char *name, const QString &error);
    // Announces a change applied from the account, which the scheduler then tells from the user's own.
    template<typename Emit>
    void emitApplied(Emit &&emitSignal);

    QTimer *m_timerStartSync = nullptr;
    bool m_timerRestartActive = false;
    std::shared_ptr<KestrovaDB> m_db;
    FavoriteHelper *m_favoriteHelper;
    KestrovaAPI *m_apiClient;
    IFavoritesSyncApi *m_syncApi;
    bool m_needFavoritesSync = false;
    ItemsToSync m_folders;
    ItemsToSync m_favorites;
    bool m_emitChangedSignals = false;
    bool m_error = false;
    bool m_abortAnotherSync = false;
    std::optional<qint64> m_remoteFavoritesSyncTime;
    bool m_favoritesDataChanged = false;

    bool m_userChangedSinceStatus = false;
    // The items the account listed at the start of this run, and the folders this run sent to it.
    std::set<QUuid> m_remoteFolders;
    std::set<QUuid> m_remoteFavorites;
    std::set<QUuid> m_sentFolders;
    // The items of the request in flight that the account is to add, the request's contents and how often it was
    // sent again.
    std::vector<QUuid> m_adding;
    FavoriteFolderConstArray m_addingFolders;
    std::shared_ptr<const Favorite> m_addingFavorite;
    int m_addRetries = 0;
    // A sending of the add in flight failed otherwise than by being turned away: the account may hold it.
    bool m_addMayBeApplied = false;
};
