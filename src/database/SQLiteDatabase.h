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
};
