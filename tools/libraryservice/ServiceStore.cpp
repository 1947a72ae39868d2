/*
 * Keeps sign-in sessions, sync states, folders and favourites in one SQLite database through Qt's
 * SQL module. The constructor registers a named connection, opens it and creates the tables; the
 * other methods look the connection up by that name, so the object belongs to the thread that made
 * it, as Qt ties a connection to its thread. The two item tables share one layout and one set of
 * methods, with the table's name put into the SQL from an enum. A statement whose execution fails
 * ends in fail(), which throws the database's own message.
 */
#include "libraryservice/ServiceStore.h"

#include "core/Exception.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace {

// Hex of the SHA-256, 64 characters whatever the token's length. It takes no salt, since
// accountForToken() finds the row by comparing digests and the same token must give the same text.
QByteArray tokenDigest(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

QString tableName(ServiceStore::ItemTable table)
{
    return table == ServiceStore::ItemTable::Folders ? QStringLiteral("folders") : QStringLiteral("favorites");
}

[[noreturn]] void fail(const QSqlQuery &query)
{
    throw Exception(QStringLiteral("Service store: %1").arg(query.lastError().text()));
}

// An absent time is bound as a typed null and lands as SQL NULL, which optionalFrom() reads back
// as absent, so a time of 0 stays distinct from no time.
QVariant optionalValue(const std::optional<qint64> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::LongLong));
}

std::optional<qint64> optionalFrom(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

// Reads by position: the query must stand on a row and select uuid, time_of_change and data in
// this order.
ServiceStore::Item itemFrom(const QSqlQuery &query)
{
    return ServiceStore::Item{query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toString()};
}

} // namespace

ServiceStore::ServiceStore(const QString &path)
{
    // Connection names are shared by the whole process, and adding one under a name in use would
    // replace the earlier connection; the counter gives each store its own.
    static std::atomic<int> counter{0};
    m_connectionName = QStringLiteral("libraryservice-store-%1").arg(++counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        throw Exception(QStringLiteral("Cannot open the service store %1: %2").arg(path, db.lastError().text()));
    exec("PRAGMA journal_mode=WAL");
    // A stopped or killed service keeps every answered change; only a power loss may undo the last ones, which a
    // stand-in need not outlive. It answers without waiting for the disk.
    exec("PRAGMA synchronous=NORMAL");
    exec("CREATE TABLE IF NOT EXISTS sessions (token_digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL, "
         "created INTEGER NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS sync_status (account_id INTEGER PRIMARY KEY, status TEXT NOT NULL, "
         "device_id BLOB NOT NULL, started_time INTEGER, completed_time INTEGER, message TEXT NOT NULL)");
    // The key pairs account and uuid, so two accounts can hold the same uuid, and INSERT OR
    // REPLACE in upsertItems() relies on it to find the row to overwrite.
    for (const char *table : {"folders", "favorites"}) {
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (account_id INTEGER NOT NULL, uuid TEXT NOT NULL, "
                            "time_of_change INTEGER NOT NULL, data TEXT NOT NULL, "
                            "PRIMARY KEY (account_id, uuid))")
                 .arg(QLatin1String(table)));
    }
}

ServiceStore::~ServiceStore()
{
    {
        // The handle lives in an inner block because removeDatabase() must find no QSqlDatabase
        // still using the connection; the false fetches it without opening it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void ServiceStore::exec(const QString &sql) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    if (!query.exec(sql))
        fail(query);
}

QByteArray ServiceStore::createSession(int accountId)
{
    // Eight 32-bit words from the system's random source make 32 bytes, so 64 hex characters. The
    // returned copy is the only one: the row holds the digest.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();

    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.prepare("INSERT INTO sessions (token_digest, account_id, created) VALUES (:digest, :account, :created)");
    // Bound as text, here and in accountForToken(): a QByteArray would be stored as a blob, which
    // SQLite does not find equal to text.
    query.bindValue(":digest", QString::fromLatin1(tokenDigest(token)));
    query.bindValue(":account", accountId);
    query.bindValue(":created", QDateTime::currentSecsSinceEpoch());
    if (!query.exec())
        fail(query);
    return token;
}

int ServiceStore::accountForToken(const QByteArray &token) const
{
    if (token.isEmpty())
        return 0;
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.prepare("SELECT account_id FROM sessions WHERE token_digest = :digest");
    query.bindValue(":digest", QString::fromLatin1(tokenDigest(token)));
    if (!query.exec())
        fail(query);
    return query.next() ? query.value(0).toInt() : 0;
}

std::optional<ServiceStore::SyncStatus> ServiceStore::syncStatus(int accountId) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.prepare("SELECT status, device_id, started_time, completed_time, message FROM sync_status "
                  "WHERE account_id = :account");
    query.bindValue(":account", accountId);
    if (!query.exec())
        fail(query);
    if (!query.next())
        return std::nullopt;
    return SyncStatus{query.value(0).toString(), query.value(1).toByteArray(), optionalFrom(query.value(2)),
                      optionalFrom(query.value(3)), query.value(4).toString()};
}

void ServiceStore::setSyncStatus(int accountId, const SyncStatus &status)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    // Replaces the whole row: a time left out of the new status becomes NULL instead of keeping
    // its stored value.
    query.prepare("INSERT OR REPLACE INTO sync_status (account_id, status, device_id, started_time, "
                  "completed_time, message) VALUES (:account, :status, :device, :started, :completed, :message)");
    query.bindValue(":account", accountId);
    query.bindValue(":status", status.status);
    // A null byte array or string would be bound as NULL, which the NOT NULL columns refuse, so
    // null becomes empty here and for the message.
    query.bindValue(":device", status.deviceId.isNull() ? QByteArray("") : status.deviceId);
    query.bindValue(":started", optionalValue(status.startedTime));
    query.bindValue(":completed", optionalValue(status.completedTime));
    query.bindValue(":message", status.message.isNull() ? QStringLiteral("") : status.message);
    if (!query.exec())
        fail(query);
}

QList<ServiceStore::Item> ServiceStore::items(int accountId, ItemTable table) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.prepare(QStringLiteral("SELECT uuid, time_of_change, data FROM %1 WHERE account_id = :account "
                                 "ORDER BY uuid")
                      .arg(tableName(table)));
    query.bindValue(":account", accountId);
    if (!query.exec())
        fail(query);
    QList<Item> result;
    while (query.next())
        result.append(itemFrom(query));
    return result;
}

QList<ServiceStore::Item> ServiceStore::items(int accountId, ItemTable table, const QStringList &uuids) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName));
    query.prepare(QStringLiteral("SELECT uuid, time_of_change, data FROM %1 WHERE account_id = :account "
                                 "AND uuid = :uuid")
                      .arg(tableName(table)));
    QList<Item> result;
    // One prepared statement runs once per uuid, which keeps the order asked; an unknown uuid adds
    // nothing and a repeated one is returned again.
    for (const QString &uuid : uuids) {
        query.bindValue(":account", accountId);
        query.bindValue(":uuid", uuid);
        if (!query.exec())
            fail(query);
        if (query.next())
            result.append(itemFrom(query));
    }
    return result;
}

void ServiceStore::upsertItems(int accountId, ItemTable table, const QList<Item> &items)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    // A failure undoes the items written before it. Stored times of change are not compared, so an
    // older item overwrites a newer one, and of two items with one uuid the later wins.
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (account_id, uuid, time_of_change, data) "
                                 "VALUES (:account, :uuid, :time, :data)")
                      .arg(tableName(table)));
    for (const Item &item : items) {
        query.bindValue(":account", accountId);
        query.bindValue(":uuid", item.uuid);
        query.bindValue(":time", item.timeOfChange);
        query.bindValue(":data", item.data);
        if (!query.exec()) {
            // Rolled back before fail() throws, or the shared connection would be left inside an
            // open transaction. The query keeps its own error text through the rollback.
            db.rollback();
            fail(query);
        }
    }
    db.commit();
}

void ServiceStore::deleteItems(int accountId, ItemTable table, const QStringList &uuids)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName);
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE account_id = :account AND uuid = :uuid").arg(tableName(table)));
    for (const QString &uuid : uuids) {
        query.bindValue(":account", accountId);
        query.bindValue(":uuid", uuid);
        if (!query.exec()) {
            db.rollback();
            fail(query);
        }
    }
    db.commit();
}
