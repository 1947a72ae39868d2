#pragma once

#include "database/Database.h"

// The SQLite specialisation: connection set-up, pragmas, immediate transactions, schema probes.
class SQLiteDatabase : public Database
{
public:
    using Database::addColumnIfNotExist;
    using Database::isColumnExist;
    using Database::isTableExist;

    void open(const QString &path, int busyTimeoutMs);

    bool transaction() override;
    bool commit() override;
    bool rollback() override;
    bool foreignKeys() override;
    void setForeignKeys(bool on) override;
    bool isTableExist(QSqlQuery &query, const QString &table) const override;
    bool isColumnExist(QSqlQuery &query, const QString &table, const QString &column) const override;
    bool addColumnIfNotExist(QSqlQuery &query, const QString &table, const QString &column,
                             const QString &type) override;
    using Database::throwError;
    [[noreturn]] void throwError(const QSqlQuery &query, const QString &text) const override;

    bool setJournalMode(const QString &mode);
    bool walCheckpoint();
    bool walCheckpoint(const QString &mode);
    void vacuum();

private:
    // SQLite ends a transaction by itself on a full disk, an I/O error or no memory, and the ROLLBACK that
    // follows then fails; were the connection to keep counting itself inside a transaction, every later
    // transaction on it would look nested and begin nothing. So after a failed commit and after any rollback
    // the state is taken from SQLite.
    void takeTransactionStateFromSQLite();
};
