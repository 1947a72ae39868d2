/*
 * Reduces the open library to a SHA-256 digest of its identity, its owner setting and the book
 * numbers in three tables, so that two states can be compared by their digests. One ordered query
 * feeds a byte stream that is hashed at the end. An empty array means that no snapshot could be
 * taken; a library without books still yields a digest.
 */
#include "search/BookLibrarySnapshot.h"

#include "database/Rows.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace BookLibrarySnapshot {

namespace {

// COALESCE over the subquery gives the owner row even when the setting is absent. The ordering
// puts that row first and keeps the digest independent of the order in which the tables return
// their rows.
const char *const g_query =
    "SELECT 0 AS kind, 0 AS id, COALESCE((SELECT value FROM Settings WHERE key='DBOwned' LIMIT 1),'') AS owner "
    "UNION ALL SELECT 1,info.id,'' FROM BookInfo1 AS info INNER JOIN BookBase AS base ON base.id=info.id "
    "UNION ALL SELECT 2,info.id,'' FROM BookInfo2 AS info INNER JOIN BookBase AS base ON base.id=info.id "
    "UNION ALL SELECT 3,info.id,'' FROM BookInfo3 AS info INNER JOIN BookBase AS base ON base.id=info.id "
    "ORDER BY kind,id";

constexpr qsizetype g_reserved = 65536;
constexpr qint64 g_maxBookId = 2147483647;

} // namespace

QByteArray capture(QSqlDatabase db)
{
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        return {};
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QLatin1String(g_query)))
        return {};

    // Two libraries with the same books in different files are different libraries.
    const QString identity = db.databaseName() == QLatin1String(":memory:")
                                 ? db.connectionName()
                                 : QFileInfo(db.databaseName()).absoluteFilePath();
    QByteArray buffer;
    buffer.reserve(g_reserved);
    QDataStream stream(&buffer, QIODevice::WriteOnly);
    // Pinned so that the same content is serialised to the same bytes under a newer Qt.
    stream.setVersion(QDataStream::Qt_5_12);
    stream << QByteArrayLiteral("active-library-v1") << identity;

    bool ownerRead = false;
    while (Rows::next(db, query)) {
        bool kindOk = false;
        bool idOk = false;
        const int kind = query.value(0).toInt(&kindOk);
        const qint64 id = query.value(1).toLongLong(&idOk);
        if (!kindOk || !idOk || kind < 0 || kind > 3)
            return {};
        if (kind == 0) {
            ownerRead = true;
            stream << qint8(kind) << id << query.value(2).toString();
            continue;
        }
        if (id < 1 || id > g_maxBookId)
            return {};
        stream << qint8(kind) << id;
    }
    // Without the owner row the result was not read properly, so no digest is made from it.
    if (!ownerRead || stream.status() != QDataStream::Ok)
        return {};
    return QCryptographicHash::hash(buffer, QCryptographicHash::Sha256);
}

} // namespace BookLibrarySnapshot
