#include "database/SQLiteDatabase.h"

#include "core/Exception.h"
#include "database/DBException.h"
#include "database/Rows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QtDebug>

#include <sqlite3.h>

void SQLiteDatabase::open(const QString &path, int busyTimeoutMs)
{
    // Qt replaces a connection whose name is used again; the object's address keeps the names of
    // objects alive at the same time apart.
    const QString name = QStringLiteral("DB_%1_%2")
                             .arg(reinterpret_cast<quintptr>(this))
                             .arg(QDateTime::currentMSecsSinceEpoch());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    db.setDatabaseName(path);
    setDatabase(std::move(db));
    // SQLite keeps this setting per connection, not in the file, so it is set at each open.
    setForeignKeys(true);
}

bool SQLiteDatabase::transaction()
{
    QSqlQuery q = query();
    // IMMEDIATE takes the write lock now, so a competing writer shows up here, after the busy
    // timeout, and not at the first write.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE TRANSACTION"))) {
        qWarning("SQLiteDatabase::transaction error: %s", qPrintable(q.lastError().text()));
        return false;
    }
    setTransactionActive(true);
    return true;
}

bool SQLiteDatabase::commit()
{
    const bool committed = Database::commit();
    // A failed commit can leave the transaction open, for instance when the database is busy, so
    // the flag cannot simply be cleared.
    if (!committed)
        takeTransactionStateFromSQLite();
    return committed;
}

bool SQLiteDatabase::rollback()
{
    const bool rolledBack = Database::rollback();
    // Asked even after success or failure alike: SQLite may have ended the transaction itself on
    // an earlier error, and then the rollback fails with none open.
    takeTransactionStateFromSQLite();
    return rolledBack;
}

void SQLiteDatabase::takeTransactionStateFromSQLite()
{
    sqlite3 *handle = nullptr;
    const QSqlDatabase db = sqlDatabase();
    if (db.isOpen()) {
        const QVariant value = db.driver()->handle();
        // The type name is checked before the cast, since the variant holds a bare pointer of the
        // driver's type.
        if (value.isValid() && qstrcmp(value.typeName(), "sqlite3*") == 0)
            handle = *static_cast<sqlite3 *const *>(value.constData());
    }
    // Autocommit is 0 while a transaction is open; without a handle the flag becomes false.
    setTransactionActive(handle && sqlite3_get_autocommit(handle) == 0);
}

bool SQLiteDatabase::foreignKeys()
{
    QSqlQuery q = exec(QStringLiteral("PRAGMA foreign_keys"));
    if (!Rows::next(*this, q))
        throwError(q, QStringLiteral("Get foreign_keys status error"));
    return q.value(0).toBool();
}

void SQLiteDatabase::setForeignKeys(bool on)
{
    exec(QStringLiteral("PRAGMA foreign_keys=") + (on ? QStringLiteral("on") : QStringLiteral("off")));
}

bool SQLiteDatabase::isTableExist(QSqlQuery &query, const QString &table) const
{
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='%1'").arg(table)))
        throwError(query, QStringLiteral("isTableExist"));
    if (!Rows::next(*this, query))
        throw Exception("Database::isTableExist: Unknown error");
    return query.value(0).toInt() > 0;
}

bool SQLiteDatabase::isColumnExist(QSqlQuery &query, const QString &table, const QString &column) const
{
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        throwError(query, QStringLiteral("isColumnExist"));
    // An unknown table yields no rows and so gives false.
    while (Rows::next(*this, query)) {
        if (query.value(1).toString() == column)
            return true;
    }
    return false;
}

// True only when this call added the column; a second call finds it and returns false.
bool SQLiteDatabase::addColumnIfNotExist(QSqlQuery &query, const QString &table, const QString &column,
                                         const QString &type)
{
    if (isColumnExist(query, table, column))
        return false;
    if (!query.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type)))
        throwError(query, QStringLiteral("addColumnIfNotExist"));
    return true;
}

void SQLiteDatabase::throwError(const QSqlQuery &query, const QString &text) const
{
    Rows::raise(query, errorMessage(query, text), sqlDatabase().databaseName());
}

bool SQLiteDatabase::setJournalMode(const QString &mode)
{
    QSqlQuery q = exec(QStringLiteral("PRAGMA journal_mode=") + mode);
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x87996358");
    return q.value(0).toString().toUpper() == mode.toUpper();
}

bool SQLiteDatabase::walCheckpoint()
{
    QSqlQuery q = exec(QStringLiteral("PRAGMA wal_checkpoint"));
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x87996359");
    // The first column is the busy flag. With no mode given the checkpoint is passive, so it can
    // return 0 and still leave frames in the log.
    return q.value(0).toInt() == 0;
}

bool SQLiteDatabase::walCheckpoint(const QString &mode)
{
    QSqlQuery q = exec(QStringLiteral("PRAGMA wal_checkpoint(") + mode + QLatin1Char(')'));
    if (!Rows::next(*this, q))
        throw Exception("ERROR 0x87996360");
    return q.value(0).toInt() == 0;
}

void SQLiteDatabase::vacuum()
{
    // SQLite refuses VACUUM inside an open transaction.
    exec(QStringLiteral("VACUUM"));
}
