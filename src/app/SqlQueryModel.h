#pragma once

#include <QHash>
#include <QSqlQueryModel>

// The rows of one statement on the library database for QML: the statement is set as text, and every
// result column is a role named after the column.
class SqlQueryModel : public QSqlQueryModel
{
    Q_OBJECT
    Q_PROPERTY(QString query READ propQuery WRITE propSetQuery NOTIFY queryChanged)

public:
    explicit SqlQueryModel(QObject *parent = nullptr);

    QString propQuery() const;
    // Runs the statement on the GUI thread's library connection.
    void propSetQuery(const QString &text);

    void setQuery(const QString &text, const QSqlDatabase &db);
    void setQuery(QSqlQuery query);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant data(int row, int role) const;
    QVariant data(int row, const QString &roleName) const;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void queryChanged();

protected:
    void queryChange() override;

private:
    void generateRoleNames() const;
    void warnOnError() const;

    // Built on demand from the current result: the columns are known only once a statement has run.
    mutable QHash<int, QByteArray> m_roleNames;
    mutable QHash<QString, int> m_roleByName;
    mutable bool m_needGenerateRoleNames = true;
};
