#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// One connection to a library file, opened and used by one thread. Always owned by a std::shared_ptr:
// running a statement list and creating the schema take a shared pointer to the object itself.
class Database : public std::enable_shared_from_this<Database>
{
public:
    Database();
    virtual ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Creates the schema of a file that has none.
    virtual void init();
    virtual bool transaction();
    virtual bool commit();
    virtual bool rollback();
    virtual bool foreignKeys() = 0;
    virtual void setForeignKeys(bool on) = 0;
    virtual bool isTableExist(QSqlQuery &query, const QString &table) const = 0;
    virtual bool isColumnExist(QSqlQuery &query, const QString &table, const QString &column) const = 0;
    virtual bool addColumnIfNotExist(QSqlQuery &query, const QString &table, const QString &column,
                                     const QString &type) = 0;
    [[noreturn]] virtual void throwError(const QSqlQuery &query, const QString &text) const;
    [[noreturn]] virtual void throwError(const QSqlQuery &query) const;
    virtual QStringList getQueriesForCreateTables() const;

    bool isOpen() const;
    void close();
    void setDatabase(QSqlDatabase &&db);
    bool isTransactionActive() const { return m_isTransaction; }
    // The Qt connection itself, for the few callers that take one (an invalid one when closed).
    QSqlDatabase sqlDatabase() const { return m_db ? *m_db : QSqlDatabase(); }

    bool autoOverrideCursor() const { return m_autoOverrideCursor; }
    Qt::CursorShape autoOverrideCursorShape() const { return m_autoOverrideCursorShape; }
    void setAutoOverrideCursor(bool on) { m_autoOverrideCursor = on; }
    void setAutoOverrideCursorShape(Qt::CursorShape shape) { m_autoOverrideCursorShape = shape; }
    // Whether a failed statement is logged as it fails (it is thrown either way). Off for a write that is
    // tried again in parts on failure, where each part's failure is logged.
    bool failuresLogged() const { return m_failuresLogged; }
    void setFailuresLogged(bool on) { m_failuresLogged = on; }

    QSqlQuery query() const;
    QSqlQuery query(const QString &sql) const;
    QSqlQuery query(const QString &sql, bool forwardOnly) const;
    void prepare(QSqlQuery &query, const QString &sql) const;
    void exec(QSqlQuery &query);
    void exec(QSqlQuery &query, const QString &sql);
    QSqlQuery exec(const QString &sql);
    QSqlQuery exec(const QString &sql, bool forwardOnly);
    QSqlQuery exec(const QStringList &statements);

    bool isTableExist(const QString &table) const;
    bool isColumnExist(const QString &table, const QString &column) const;
    bool addColumnIfNotExist(const QString &table, const QString &column, const QString &type);

    QVariant getSettingsValue(const QString &key) const;
    QVariant getSettingsValue(const QString &key, const QVariant &defaultValue) const;
    void setSettingsValue(const QString &key, const QVariant &value);

    // The text of the connection's last error.
    QString lastErrorText() const;

protected:
    // The report of a failed statement (the statement cut to 300 characters), logged as a warning unless
    // failures are not logged.
    QString errorMessage(const QSqlQuery &query, const QString &text) const;
    void setTransactionActive(bool active) { m_isTransaction = active; }

private:
    std::optional<QVariant> readSettingsValue(const QString &key) const;

    std::unique_ptr<QSqlDatabase> m_db;
    bool m_isTransaction = false;
    bool m_autoOverrideCursor = true;
    Qt::CursorShape m_autoOverrideCursorShape = Qt::BusyCursor;
    bool m_failuresLogged = true;
};
