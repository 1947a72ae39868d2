/*
 * Carries one favourites request at a time to the account: there is a single request id, one pair
 * of handlers and one result, so a caller has to wait for a reply's signal before it asks for the
 * next thing. FavoritesSyncManagerImpl works that way, sending each next request from the slot of
 * the previous reply. The static functions convert between JSON and folders, favourites and times
 * of change, and need no pending request.
 */
#pragma once

#include "favorites/IFavoritesSyncApi.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

class FavoriteFolder;
class KestrovaAPI;
class KestrovaAPIResult;

// The account sync over the web service's favourites paths: builds each request's path and JSON body, sends it
// through the program's web client and turns the reply into the interface's signals. GUI thread only.
class FavoritesSyncApi : public IFavoritesSyncApi
{
    Q_OBJECT

public:
    FavoritesSyncApi(KestrovaAPI *api, QObject *parent);
    ~FavoritesSyncApi() override;

    KestrovaAPI *api() const { return m_api; }

    void getFavoritesSyncStatus() override;
    void startSynchronization() override;
    // Called without a value when the run sent changes or found the status not completed;
    // otherwise the account's own time is handed back.
    void completeSynchronization(const std::optional<qint64> &completedTime) override;
    // Serves two ends: reporting this run's failure and ending another device's abandoned run.
    // Both finish with the same signal, so the run keeps a flag to tell them apart.
    void setSynchronizationError(const QString &message) override;
    void getFolderModificationTimeInfo() override;
    void getFavoriteModificationTimeInfo() override;
    void getFolders(const std::vector<QUuid> &uuids) override;
    void addFolders(const FavoriteFolderConstArray &folders) override;
    void updateFolders(const FavoriteFolderConstArray &folders) override;
    // The run sends this after the favourites' deletions, additions and updates, so a favourite
    // moved out of a deleted folder has already left it.
    void deleteFolders(const std::vector<QUuid> &uuids) override;
    void getFavorite(const QUuid &uuid) override;
    void addFavorite(const std::shared_ptr<const Favorite> &favorite) override;
    void updateFavorite(const std::shared_ptr<const Favorite> &favorite) override;
    void deleteFavorites(const std::vector<QUuid> &uuids) override;
    // Empty makes the run assume that the last add may have been applied. A value is the wait the
    // service asks for, of which the run honours at most 120 s.
    std::optional<std::chrono::milliseconds> turnedAway() const override { return m_turnedAway; }

    // The JSON forms the requests carry and the replies hold. Readers throw Exception with the text the
    // sync shows and logs.
    static SyncStatus statusFromString(const QString &text);
    static SyncStatusInfo dataToSyncStatusInfo(const QJsonArray &array);
    static FavoriteTimeOfChangeInfo timeOfChangeInfoFromObject(const QJsonValue &value);
    static FavoriteTimeOfChangeInfoMap timeOfChangeInfoMapFromArray(const QJsonArray &array);
    static std::shared_ptr<FavoriteFolder> folderFromItem(const QJsonValue &item);
    static FavoriteFolderConstArray foldersFromJson(const QJsonArray &array);
    static FavoritePtr favoriteFromItem(const QJsonObject &item);
    static QJsonObject toItem(const QUuid &uuid, qint64 timeOfChange, const QJsonObject &data);
    static QJsonObject toItem(const FavoriteFolder &folder);
    static QJsonObject toItem(const Favorite &favorite);
    static QString getString(const QJsonObject &object, const QString &key);
    static std::optional<QString> getStringOpt(const QJsonObject &object, const QString &key);

private slots:
    void onReceived(int requestId);

private:
    using SuccessHandler = std::function<void()>;
    using ErrorHandler = std::function<void(const QString &)>;

    void setPending(int requestId, SuccessHandler success, ErrorHandler error);
    void getTimeOfChangeInfo(const QString &path, const QString &notFoundCode,
                             void (IFavoritesSyncApi::*finished)(const FavoriteTimeOfChangeInfoMap &),
                             void (IFavoritesSyncApi::*failed)(const QString &));
    QJsonObject dataToObject() const;
    QJsonArray dataToArray() const;
    // The reply's "code" equals the given one exactly.
    bool replyCodeIs(const QString &code) const;

    KestrovaAPI *m_api;
    int m_requestId = -1;
    SuccessHandler m_onSuccess;
    ErrorHandler m_onError;
    KestrovaAPIResult *m_result = nullptr;
    std::optional<std::chrono::milliseconds> m_turnedAway;
};
