#pragma once

#include "app/OverrideCursor.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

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

// A savepoint inside the connection's transaction. What was written after begin() is undone when the
// object is destroyed unreleased, even when an enclosing transaction goes on to commit: a failing step
// then leaves nothing of its own behind. Query objects of the step must be finished before it unwinds.
class DBSavepoint
{
public:
    explicit DBSavepoint(QSqlDatabase db);
    ~DBSavepoint();

    DBSavepoint(const DBSavepoint &) = delete;
    DBSavepoint &operator=(const DBSavepoint &) = delete;

    bool begin();
    bool release();

private:
    QSqlDatabase m_db;
    QString m_name;
    bool m_active = false;
};
