#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The stand-in's own SQLite file: sign-in sessions and, per account, the favourites sync status, folders
// and favourites. Kept in a file so that two program instances (and restarts of the service) see the
// same account state. Only token digests are stored, never the tokens.
class ServiceStore
{
public:
    enum class ItemTable { Folders, Favorites };

    struct SyncStatus
    {
        QString status; // "started", "completed" or "error"
        QByteArray deviceId;
        std::optional<qint64> startedTime;   // seconds since the epoch
        std::optional<qint64> completedTime; // milliseconds since the epoch
        QString message;
    };

    struct Item
    {
        QString uuid; // lower case, without braces
        qint64 timeOfChange = 0;
        QString data; // the client's JSON text, kept verbatim
    };

    // Opens or creates the file (":memory:" for a private in-memory store). Throws Exception on failure.
    explicit ServiceStore(const QString &path);
    ~ServiceStore();
    ServiceStore(const ServiceStore &) = delete;
    ServiceStore &operator=(const ServiceStore &) = delete;

    // A new random token for the account.
    QByteArray createSession(int accountId);
    // The account of a token; 0 when the token is unknown.
    int accountForToken(const QByteArray &token) const;

    std::optional<SyncStatus> syncStatus(int accountId) const;
    void setSyncStatus(int accountId, const SyncStatus &status);

    QList<Item> items(int accountId, ItemTable table) const;
    // Only the uuids that exist, in the order asked.
    QList<Item> items(int accountId, ItemTable table, const QStringList &uuids) const;
    void upsertItems(int accountId, ItemTable table, const QList<Item> &items);
    void deleteItems(int accountId, ItemTable table, const QStringList &uuids);

private:
    void exec(const QString &sql) const;

    QString m_connectionName;
};
