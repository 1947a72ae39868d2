#pragma once

#include "app/OverrideCursor.h"

#include <QSqlQuery>

#include <memory>

class Database;

// Scoped write transaction. Made while its connection already has a transaction open, it begins nothing
// and the outermost object alone commits or rolls back. Destroyed without commit, it rolls back.
class DBTransaction
{
public:
    explicit DBTransaction(const std::shared_ptr<Database> &db);
    DBTransaction(const std::shared_ptr<Database> &db, bool begin);
    virtual ~DBTransaction();

    DBTransaction(const DBTransaction &) = delete;
    DBTransaction &operator=(const DBTransaction &) = delete;

    void transaction();
    void commit();
    void rollback();

    // This object began the transaction and has neither committed nor rolled it back.
    bool isStarted() const { return m_started; }

protected:
    Database &database() const { return *m_db; }

private:
    void finishCursor();

    std::shared_ptr<Database> m_db;
    OverrideCursor m_cursor;
    bool m_started = false;
};

// The transaction of a bulk loop: one prepared statement executed once per record.
class MassQueryTransaction : public DBTransaction
{
public:
    MassQueryTransaction(const std::shared_ptr<Database> &db, const char *name);

    [[noreturn]] void throwError(QSqlQuery &query);
    const char *name() const { return m_name; }

private:
    const char *m_name;
};
