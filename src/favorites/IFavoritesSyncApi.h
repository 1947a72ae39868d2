#pragma once

#include "core/FavoriteTimeOfChangeInfo.h"
#include "favorites/FavoriteHelper.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class Favorite;

using FavoritePtr = std::shared_ptr<Favorite>;

// What the account sync run asks of the user's account on the web service. Every operation only starts a
// request; its answer comes later as exactly one signal on the GUI thread: the operation's Finished or Error
// signal, or unknownError for an answer that cannot be read. One request at a time: starting an operation
// before the previous one was answered drops the previous one's answer.
class IFavoritesSyncApi : public QObject
{
    Q_OBJECT

public:
    enum SyncStatus : qint32 {
        Invalid = -1, // none, or a status the client does not know
        Error = 0,
        Started = 1,
        Completed = 2
    };
    Q_ENUM(SyncStatus)

    // The account's sync status as the server reports it; the default one also stands for an account that
    // never synchronised.
    struct SyncStatusInfo
    {
        SyncStatus status = Invalid;
        // Seconds since the epoch.
        std::optional<qint64> startedTime;
        // The completion time of the last completed run, in the server's own terms: only compared.
        std::optional<qint64> favoritesSyncTime;
        // UTF-8 device id of the installation that started the last run.
        QByteArray deviceId;

        bool operator==(const SyncStatusInfo &other) const = default;
    };

    explicit IFavoritesSyncApi(QObject *parent);
    ~IFavoritesSyncApi() override;

    static void registerMetaTypes();

    virtual void getFavoritesSyncStatus() = 0;
    virtual void startSynchronization() = 0;
    virtual void completeSynchronization(const std::optional<qint64> &completedTime) = 0;
    // Answered by setSynchronizationErrorFinished whether the report reached the server or not.
    virtual void setSynchronizationError(const QString &message) = 0;
    virtual void getFolderModificationTimeInfo() = 0;
    virtual void getFavoriteModificationTimeInfo() = 0;
    virtual void getFolders(const std::vector<QUuid> &uuids) = 0;
    virtual void addFolders(const FavoriteFolderConstArray &folders) = 0;
    virtual void updateFolders(const FavoriteFolderConstArray &folders) = 0;
    virtual void deleteFolders(const std::vector<QUuid> &uuids) = 0;
    virtual void getFavorite(const QUuid &uuid) = 0;
    // Both throw Exception for a favourite without title or quoted text; nothing is sent then.
    virtual void addFavorite(const std::shared_ptr<const Favorite> &favorite) = 0;
    virtual void updateFavorite(const std::shared_ptr<const Favorite> &favorite) = 0;
    virtual void deleteFavorites(const std::vector<QUuid> &uuids) = 0;
    // Whether the last failed answer turned the request away unhandled (a 429, too many requests), and then how
    // long it asked to wait before the request is sent again (its "Retry-After"; the usual wait below when it
    // names none that can be read). Read in the slot of that answer's Error signal.
    virtual std::optional<std::chrono::milliseconds> turnedAway() const;
    // The usual wait: a minute, as for the library update; tests make it shorter.
    std::chrono::milliseconds retryAfterFallback() const { return m_retryAfterFallback; }
    void setRetryAfterFallback(std::chrono::milliseconds wait) { m_retryAfterFallback = wait; }

signals:
    void unknownError(const QString &error);
    void getFavoritesSyncStatusFinished(const IFavoritesSyncApi::SyncStatusInfo &syncStatusInfo);
    void getFavoritesSyncStatusError(const QString &error);
    void startSynchronizationFinished();
    void startSynchronizationError(const QString &error);
    void completeSynchronizationFinished(const IFavoritesSyncApi::SyncStatusInfo &syncStatusInfo);
    void completeSynchronizationError(const QString &error);
    void setSynchronizationErrorFinished();
    void getFolderModificationTimeInfoFinished(const FavoriteTimeOfChangeInfoMap &foldersTimeOfChangeInfo);
    void getFolderModificationTimeInfoError(const QString &error);
    void getFavoriteModificationTimeInfoFinished(const FavoriteTimeOfChangeInfoMap &favoritesTimeOfChangeInfo);
    void getFavoriteModificationTimeInfoError(const QString &error);
    void getFoldersFinished(const FavoriteFolderConstArray &favoriteFolders);
    void getFoldersError(const QString &error);
    void addFoldersFinished();
    void addFoldersError(const QString &error);
    void updateFoldersFinished();
    void updateFoldersError(const QString &error);
    void deleteFoldersFinished();
    void deleteFoldersError(const QString &error);
    void getFavoriteFinished(const FavoritePtr &favorite);
    void getFavoriteError(const QString &error);
    void addFavoriteFinished();
    void addFavoriteError(const QString &error);
    void updateFavoriteFinished();
    void updateFavoriteError(const QString &error);
    void deleteFavoritesFinished();
    void deleteFavoritesError(const QString &error);

private:
    std::chrono::milliseconds m_retryAfterFallback;
};

Q_DECLARE_METATYPE(IFavoritesSyncApi::SyncStatusInfo)
Q_DECLARE_METATYPE(FavoriteTimeOfChangeInfoMap)
Q_DECLARE_METATYPE(FavoritePtr)
