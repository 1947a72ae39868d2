#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

// One row of a JsonTable, read-only.
class JsonTableRow
{
public:
    explicit JsonTableRow(const QJsonArray &row);

    // The cell of the column; throws "ERROR 0xF547A423" past the row's end.
    QJsonValue value(unsigned column) const;

private:
    QJsonArray m_row;
};

// A table held as JSON: named, typed columns and rows of cells that are null or of their column's type.
// {"columns": [{"name": ..., "type": "Bool"|"Double"|"String"|"Array"|"Object"}, ...], "rows": [[...], ...]}
// Columns are looked up by name and type together, so two columns may share a name.
class JsonTable
{
public:
    struct Column
    {
        QJsonValue::Type type;
        QString name;
    };

    JsonTable();
    // Throws as loadFromObject does.
    explicit JsonTable(const QJsonObject &object);
    JsonTable(JsonTable &&other) noexcept;
    JsonTable &operator=(JsonTable &&other) noexcept;
    ~JsonTable();

    // Replaces the table by the one in the object. A malformed table throws "Таблица в JSON файле
    // повреждена!" (the failed check goes to the log); the table then has no rows and the columns read
    // before the failure.
    void loadFromObject(const QJsonObject &object);

    bool empty() const;
    qsizetype columnCount() const;
    qsizetype rowCount() const;

    // The first column of that name and type; throws "Столбец \"%1\" c типом \"%2\" не найден в таблице!".
    unsigned columnIndex(const QString &name, QJsonValue::Type type) const;
    std::optional<unsigned> findColumn(const QString &name, QJsonValue::Type type) const;
    bool hasColumn(const QString &name, QJsonValue::Type type) const;

    // Only while the table has no rows; an empty name or a second column of one name and type is refused.
    void addColumn(const QString &name, QJsonValue::Type type);

    // Throws "ERROR 0xFA547894" for an index not below rowCount().
    JsonTableRow row(unsigned index) const;
    // A row of one cell per column, each null or of its column's type; nothing is added when it throws.
    void addRow(QJsonArray &&row);

    QJsonObject toObject() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
