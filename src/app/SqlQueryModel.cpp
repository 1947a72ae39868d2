#include "app/SqlQueryModel.h"

#include "database/KestrovaDB.h"

#include <QSqlError>
#include <QSqlRecord>

#include <exception>

SqlQueryModel::SqlQueryModel(QObject *parent)
    : QSqlQueryModel(parent)
{
}

QString SqlQueryModel::propQuery() const
{
    return query().lastQuery();
}

void SqlQueryModel::propSetQuery(const QString &text)
{
    // QML runs on the GUI thread, whose connection is the one the program opened at start-up.
    QSqlDatabase db;
    try {
        db = KestrovaDB::getThreadDB()->sqlDatabase();
    } catch (const std::exception &error) {
        qWarning("SqlQueryModel::setQuery: Error: %s", error.what());
        // Rows of an earlier statement would pass for the answer to this one.
        const bool hadQuery = !propQuery().isEmpty();
        m_needGenerateRoleNames = true;
        clear();
        if (hadQuery)
            emit queryChanged();
        return;
    }
    setQuery(text, db);
}

void SqlQueryModel::setQuery(const QString &text, const QSqlDatabase &db)
{
    m_needGenerateRoleNames = true;
    QSqlQueryModel::setQuery(text, db);
    warnOnError();
}

void SqlQueryModel::setQuery(QSqlQuery query)
{
    m_needGenerateRoleNames = true;
    QSqlQueryModel::setQuery(std::move(query));
    warnOnError();
}

QVariant SqlQueryModel::data(const QModelIndex &index, int role) const
{
    if (role < Qt::UserRole)
        return QSqlQueryModel::data(index, role);
    return data(index.row(), role);
}

QVariant SqlQueryModel::data(int row, int role) const
{
    return QSqlQueryModel::data(index(row, role - Qt::UserRole), Qt::DisplayRole);
}

QVariant SqlQueryModel::data(int row, const QString &roleName) const
{
    // The names may be asked for before any view has asked for the roles.
    if (m_needGenerateRoleNames)
        generateRoleNames();
    const auto role = m_roleByName.constFind(roleName);
    if (role == m_roleByName.cend())
        return {};
    return data(row, *role);
}

QHash<int, QByteArray> SqlQueryModel::roleNames() const
{
    if (m_needGenerateRoleNames)
        generateRoleNames();
    return m_roleNames;
}

void SqlQueryModel::queryChange()
{
    emit queryChanged();
}

void SqlQueryModel::generateRoleNames() const
{
    m_needGenerateRoleNames = false;
    const QSqlRecord columns = record();
    m_roleNames = QSqlQueryModel::roleNames();
    m_roleByName.clear();
    for (int i = 0; i < columns.count(); ++i) {
        const QString name = columns.fieldName(i);
        m_roleNames[Qt::UserRole + i] = name.toUtf8();
        m_roleByName[name] = Qt::UserRole + i;
    }
}

void SqlQueryModel::warnOnError() const
{
    if (lastError().isValid())
        qWarning("SqlQueryModel::setQuery: Error: %s", qUtf8Printable(lastError().text()));
}
