/*
 * Wraps transactions and savepoints in objects that undo their work unless told to keep it. A
 * DBTransaction acts only if it began the transaction itself, which m_started records, and it may
 * show a wait cursor from begin to end. DBSavepoint does the same for one step inside a
 * transaction, using its own SQL statements.
 */
#include "database/DBTransaction.h"

#include "database/DBException.h"
#include "database/Database.h"

#include <QUuid>

DBTransaction::DBTransaction(const std::shared_ptr<Database> &db)
    : DBTransaction(db, true)
{
}

DBTransaction::DBTransaction(const std::shared_ptr<Database> &db, bool begin)
    : m_db(db)
    , m_cursor(false)
{
    if (begin)
        transaction();
}

DBTransaction::~DBTransaction()
{
    // Does nothing after a successful commit, which has cleared m_started.
    rollback();
}

void DBTransaction::transaction()
{
    // For a nested object m_started stays false, which turns its commit() and rollback() into
    // no-ops.
    if (m_started || m_db->isTransactionActive())
        return;
    if (m_db->autoOverrideCursor())
        m_cursor.overrideCursor(m_db->autoOverrideCursorShape());
    m_started = m_db->transaction();
    if (!m_started) {
        finishCursor();
        throw DBException(QStringLiteral("Cannot start database transaction: ") + m_db->lastErrorText());
    }
}

void DBTransaction::commit()
{
    if (!m_started)
        return;
    // On failure m_started stays true, so the destructor still rolls back.
    if (!m_db->commit())
        throw DBException(QStringLiteral("Cannot commit database transaction: ") + m_db->lastErrorText());
    m_started = false;
    finishCursor();
}

void DBTransaction::rollback()
{
    if (!m_started)
        return;
    m_db->rollback();
    m_started = false;
    finishCursor();
}

void DBTransaction::finishCursor()
{
    if (m_db->autoOverrideCursor())
        m_cursor.finish();
}

MassQueryTransaction::MassQueryTransaction(const std::shared_ptr<Database> &db, const char *name)
    : DBTransaction(db)
    , m_name(name)
{
}

void MassQueryTransaction::throwError(QSqlQuery &query)
{
    database().throwError(query);
    Q_UNREACHABLE();
}

// Id128 gives 32 hex digits without braces or hyphens, so the name needs no quoting in SQL and
// nested savepoints do not clash.
DBSavepoint::DBSavepoint(QSqlDatabase db)
    : m_db(std::move(db))
    , m_name(QStringLiteral("sp_") + QUuid::createUuid().toString(QUuid::Id128))
{
}

DBSavepoint::~DBSavepoint()
{
    if (!m_active)
        return;
    QSqlQuery query(m_db);
    // SQLite keeps a savepoint open after rolling back to it, so the release must follow to remove
    // it.
    query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
    query.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
}

bool DBSavepoint::begin()
{
    QSqlQuery query(m_db);
    m_active = query.exec(QStringLiteral("SAVEPOINT ") + m_name);
    return m_active;
}

bool DBSavepoint::release()
{
    QSqlQuery query(m_db);
    // A failed release leaves the savepoint active, and the destructor then undoes the step.
    if (!query.exec(QStringLiteral("RELEASE SAVEPOINT ") + m_name))
        return false;
    m_active = false;
    return true;
}
