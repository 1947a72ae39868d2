/*
 * Owns one Qt SQL connection and turns its failures into exceptions. setDatabase() opens and
 * adopts a connection, query() and exec() hand out statements on it, and close() removes it from
 * Qt's registry. The begin, commit and rollback calls return false instead of throwing and keep
 * m_isTransaction in step; DBTransaction builds on them. Settings are stored as key and value rows
 * in a table that init() creates along with the rest of the schema.
 */
#include "database/Database.h"

#include "app/OverrideCursor.h"
#include "database/DBException.h"
#include "database/DBTransaction.h"
#include "database/Rows.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QtDebug>

namespace {

QString notConnectedText()
{
    return QCoreApplication::tr("Соединение с базой данных не установлено!");
}

const QString &settingsUpsert()
{
    // The conflict clause relies on key being unique, which the table's primary key ensures.
    static const QString sql = QStringLiteral(
        "INSERT INTO Settings(key, value) VALUES(:key, :value) ON CONFLICT(key) DO UPDATE SET value=:value");
    return sql;
}

} // namespace

Database::Database() = default;

Database::~Database()
{
    if (m_isTransaction)
        qWarning("Database::~Database: isTransaction=true");
    close();
}

void Database::init()
{
    // The Settings table stands for the whole schema: where it exists, no other table is created
    // either.
    if (isTableExist(QStringLiteral("Settings")))
        return;
    const bool wasOn = foreignKeys();
    // SQLite ignores a change of foreign key enforcement inside a transaction, so it is switched
    // before exec() opens one.
    setForeignKeys(false);
    try {
        exec(getQueriesForCreateTables());
    } catch (...) {
        // By now the unwinding has ended a transaction that exec() began, so the setting can take
        // effect again.
        if (wasOn)
            setForeignKeys(true);
        throw;
    }
    if (wasOn)
        setForeignKeys(true);
}

bool Database::transaction()
{
    if (!m_db || !m_db->transaction()) {
        qWarning("Database::transaction error: %s", qPrintable(lastErrorText()));
        return false;
    }
    // Set only once the driver has agreed, so a failed begin does not count as an open
    // transaction.
    m_isTransaction = true;
    return true;
}

bool Database::commit()
{
    // A failed commit leaves the flag set, because the transaction may still be open and need a
    // rollback.
    if (!m_db || !m_db->commit()) {
        qWarning("Database::commit error: %s", qPrintable(lastErrorText()));
        return false;
    }
    m_isTransaction = false;
    return true;
}

bool Database::rollback()
{
    if (!m_db || !m_db->rollback()) {
        qWarning("QSqlDatabase::rollback error: %s", qPrintable(lastErrorText()));
        return false;
    }
    m_isTransaction = false;
    return true;
}

QString Database::errorMessage(const QSqlQuery &query, const QString &text) const
{
    QString statement = query.lastQuery();
    // Keeps long statements, such as bulk inserts, from flooding the message: one of 1000
    // characters is cut to 300 and an ellipsis.
    if (statement.size() > 300)
        statement = statement.left(300) + QStringLiteral("...");
    // The three texts go into one arg() call, which substitutes in a single pass, so a %1 inside
    // the statement is left as it is.
    const QString message = QCoreApplication::tr("%1: %2\nПоследний запрос: %3")
                                .arg(text, query.lastError().text(), statement);
    if (m_failuresLogged)
        qWarning("%s", qPrintable(message));
    return message;
}

void Database::throwError(const QSqlQuery &query, const QString &text) const
{
    throw DBException(errorMessage(query, text));
}

void Database::throwError(const QSqlQuery &query) const
{
    throwError(query, QCoreApplication::tr("Ошибка базы данных"));
    Q_UNREACHABLE();
}

QStringList Database::getQueriesForCreateTables() const
{
    return {QStringLiteral("CREATE TABLE Settings ([key] TEXT PRIMARY KEY UNIQUE, value BLOB)")};
}

bool Database::isOpen() const
{
    return m_db && m_db->isOpen();
}

void Database::close()
{
    if (!m_db)
        return;
    // Taken first, since the name is needed after the handle is gone.
    const QString name = m_db->connectionName();
    m_db->close();
    // Qt wants no handle to a connection left when it is removed, so this must come before
    // removeDatabase(). Queries handed out earlier should be gone by then too.
    m_db.reset();
    m_isTransaction = false;
    QSqlDatabase::removeDatabase(name);
}

void Database::setDatabase(QSqlDatabase &&db)
{
    // The old connection goes first, so if the new one fails to open, the object is left with
    // none.
    close();
    if (!db.open()) {
        // Error and name are read before the handle is emptied. As db is a reference, that
        // assignment releases the caller's handle as well, and the name can then be removed.
        const QString error = db.lastError().text();
        const QString name = db.connectionName();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DBException(QStringLiteral("Open database error: ") + error);
    }
    m_db = std::make_unique<QSqlDatabase>(std::move(db));
}

QSqlQuery Database::query() const
{
    // Without this check the query would be tied to no open connection and fail later with a less
    // helpful error.
    if (!isOpen())
        throw DBException(notConnectedText());
    return QSqlQuery(*m_db);
}

QSqlQuery Database::query(const QString &sql) const
{
    QSqlQuery q = query();
    // A failed prepare is logged, not thrown, and the caller still receives the query.
    if (!q.prepare(sql))
        qCritical("Database::query: Prepare failed: %s. Query was: %s", qPrintable(q.lastError().text()),
                  qPrintable(sql));
    return q;
}

QSqlQuery Database::query(const QString &sql, bool forwardOnly) const
{
    QSqlQuery q = query();
    // Has to be set before the statement is prepared. Forward-only results need no row cache, but
    // can be read just once from first to last.
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql))
        qCritical("Database::query: Prepare failed: %s. Query was: %s", qPrintable(q.lastError().text()),
                  qPrintable(sql));
    return q;
}

void Database::prepare(QSqlQuery &query, const QString &sql) const
{
    if (!query.prepare(sql))
        qCritical("Database::prepare: Prepare failed: %s. Query was: %s", qPrintable(query.lastError().text()),
                  qPrintable(sql));
}

void Database::exec(QSqlQuery &query)
{
    // Scoped, so that the cursor object ends on the normal path and also when throwError() leaves
    // the function.
    const OverrideCursor cursor(m_autoOverrideCursor, m_autoOverrideCursorShape);
    if (!query.exec())
        throwError(query);
}

void Database::exec(QSqlQuery &query, const QString &sql)
{
    const OverrideCursor cursor(m_autoOverrideCursor, m_autoOverrideCursorShape);
    if (!query.exec(sql))
        throwError(query);
}

QSqlQuery Database::exec(const QString &sql)
{
    QSqlQuery q = query();
    exec(q, sql);
    return q;
}

QSqlQuery Database::exec(const QString &sql, bool forwardOnly)
{
    QSqlQuery q = query();
    q.setForwardOnly(forwardOnly);
    exec(q, sql);
    return q;
}

QSqlQuery Database::exec(const QStringList &statements)
{
    // shared_from_this() requires that a shared_ptr already owns this object, so this overload,
    // and init() with it, cannot run from a constructor. If a transaction is already active, the
    // statements join it.
    DBTransaction transaction(shared_from_this());
    QSqlQuery q = query();
    // The first failure throws and skips the commit, so a transaction begun here rolls back the
    // statements before it.
    for (const QString &statement : statements)
        exec(q, statement);
    transaction.commit();
    return q;
}

bool Database::isTableExist(const QString &table) const
{
    QSqlQuery q = query();
    return isTableExist(q, table);
}

bool Database::isColumnExist(const QString &table, const QString &column) const
{
    QSqlQuery q = query();
    return isColumnExist(q, table, column);
}

bool Database::addColumnIfNotExist(const QString &table, const QString &column, const QString &type)
{
    QSqlQuery q = query();
    return addColumnIfNotExist(q, table, column, type);
}

// Keeps two cases apart: no row gives nullopt, while a row that holds NULL gives a null QVariant.
std::optional<QVariant> Database::readSettingsValue(const QString &key) const
{
    QSqlQuery q = query();
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT value FROM Settings WHERE key='%1' LIMIT 1").arg(key)))
        throwError(q);
    if (!Rows::next(*this, q))
        return std::nullopt;
    return q.value(0);
}

// Throws only for a missing row; a stored NULL is returned as a null value.
QVariant Database::getSettingsValue(const QString &key) const
{
    std::optional<QVariant> value = readSettingsValue(key);
    if (!value)
        throw DBNotFound(QStringLiteral("%1 Not found").arg(key));
    return *value;
}

QVariant Database::getSettingsValue(const QString &key, const QVariant &defaultValue) const
{
    // The default replaces a missing row only, so a stored NULL wins over it.
    return readSettingsValue(key).value_or(defaultValue);
}

void Database::setSettingsValue(const QString &key, const QVariant &value)
{
    // The statement names :value twice, for the insert and for the update, and one binding by name
    // serves both.
    QSqlQuery q = query(settingsUpsert());
    q.bindValue(QStringLiteral(":key"), key);
    q.bindValue(QStringLiteral(":value"), value);
    exec(q);
}

QString Database::lastErrorText() const
{
    // Works without a connection too, because transaction(), commit() and rollback() log this text
    // when m_db is null.
    return m_db ? m_db->lastError().text() : notConnectedText();
}
