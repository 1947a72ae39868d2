/*
 * Keeps a table as a list of typed columns and a JSON array of rows, and turns it into a JSON
 * object and back. Rows enter by loading or by addRow, and both check that a row has one cell per
 * column and that each cell fits, so the reading side checks only indexes. Columns come first:
 * once there is a row, the column list may not grow. Callers look up a column's index by name and
 * type, then use it on the rows they take out.
 */
#include "favorites/JsonTable.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>

namespace {

struct TypeName
{
    QJsonValue::Type type;
    const char *name;
};

// One list serves both directions, typeName when writing and typesByName when reading, so a name
// that is written can be read back. Null and Undefined have no entry, so a column of such a type
// cannot be saved.
constexpr TypeName g_typeNames[] = {
    {QJsonValue::Bool, "Bool"},   {QJsonValue::Double, "Double"}, {QJsonValue::String, "String"},
    {QJsonValue::Array, "Array"}, {QJsonValue::Object, "Object"},
};

const char *typeName(QJsonValue::Type type)
{
    for (const TypeName &entry : g_typeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return nullptr;
}

// Tables are loaded on several threads at once; each keeps its own map rather than sharing one behind a lock.
const QHash<QString, QJsonValue::Type> &typesByName()
{
    thread_local const QHash<QString, QJsonValue::Type> types = [] {
        QHash<QString, QJsonValue::Type> map;
        for (const TypeName &entry : g_typeNames)
            map.insert(QString::fromLatin1(entry.name), entry.type);
        return map;
    }();
    return types;
}

// The exception text is the same for each kind of damage, so only the logged tag tells the checks
// apart.
[[noreturn]] void throwCorrupt(const char *tag)
{
    qWarning("%s", tag);
    throw Exception(QCoreApplication::translate("Kestrova", "Таблица в JSON файле повреждена!", "JsonTableSaver"));
}

bool cellFits(const QJsonValue &cell, QJsonValue::Type type)
{
    return cell.isNull() || cell.type() == type;
}

} // namespace

struct JsonTable::State
{
    QList<Column> columns;
    QJsonArray rows;
};

JsonTableRow::JsonTableRow(const QJsonArray &row)
    : m_row(row)
{
}

QJsonValue JsonTableRow::value(unsigned column) const
{
    // QJsonArray::at gives Undefined past the end, so without this check a wrong column would pass
    // for a missing value. In a row of 3 cells, 2 is the last valid index.
    if (column >= unsigned(m_row.size()))
        throw Exception("ERROR 0xF547A423");
    return m_row.at(qsizetype(column));
}

JsonTable::JsonTable()
    : m_state(std::make_unique<State>())
{
}

JsonTable::JsonTable(const QJsonObject &object)
    : JsonTable()
{
    loadFromObject(object);
}

// A moved-from table has no state: it may only be assigned to or destroyed.
JsonTable::JsonTable(JsonTable &&other) noexcept = default;
JsonTable &JsonTable::operator=(JsonTable &&other) noexcept = default;
// Defaulted here and not in the header because the unique_ptr can destroy State only where its
// definition is known.
JsonTable::~JsonTable() = default;

void JsonTable::loadFromObject(const QJsonObject &object)
{
    // The old contents go first, so a failure below cannot leave old rows beside new columns.
    m_state->columns.clear();
    m_state->rows = QJsonArray();

    const auto columns = object.constFind(QLatin1String("columns"));
    if (columns == object.constEnd())
        throwCorrupt("ERROR 0xFD47C450");
    if (!columns->isArray())
        throwCorrupt("ERROR 0xFD47C451");
    const QHash<QString, QJsonValue::Type> &types = typesByName();
    for (const QJsonValue &element : columns->toArray()) {
        // An element that is not an object becomes an empty one, and a name that is not a string
        // becomes empty, so the name check catches both.
        const QJsonObject column = element.toObject();
        const QString name = column.value(QLatin1String("name")).toString();
        if (name.isEmpty())
            throwCorrupt("ERROR 0xFD47C452");
        const auto type = types.constFind(column.value(QLatin1String("type")).toString());
        if (type == types.constEnd())
            throw Exception("ERROR 0xAA547895");
        m_state->columns.append({*type, name});
    }

    const auto rows = object.constFind(QLatin1String("rows"));
    if (rows == object.constEnd())
        throwCorrupt("ERROR 0xFD47C780");
    if (!rows->isArray())
        throwCorrupt("ERROR 0xFD47C781");
    const QJsonArray rowArray = rows->toArray();
    const qsizetype columnCount = m_state->columns.size();
    for (const QJsonValue &element : rowArray) {
        if (!element.isArray())
            throwCorrupt("ERROR 0xFD47C782");
        const QJsonArray row = element.toArray();
        if (row.size() != columnCount)
            throwCorrupt("ERROR 0xFD47C783");
        for (qsizetype i = 0; i < columnCount; ++i) {
            const QJsonValue cell = row.at(i);
            const QJsonValue::Type type = m_state->columns.at(i).type;
            if (!cellFits(cell, type)) {
                // The numbers are QJsonValue::Type values, t1 for the cell and t2 for the column:
                // text in a Double column logs t1=3 t2=2.
                const QByteArray tag = QByteArray("ERROR 0xFD47C784 t1=") + QByteArray::number(int(cell.type()))
                                       + " t2=" + QByteArray::number(int(type));
                throwCorrupt(tag.constData());
            }
        }
    }
    // Stored only now that every row has passed, so a failed load leaves no unchecked row behind.
    m_state->rows = rowArray;
}

bool JsonTable::empty() const
{
    // A table with columns but no rows is not empty. Nor is one loaded with no columns and the
    // rows [[]]: an empty row matches zero columns, so rowCount is 1.
    return m_state->columns.isEmpty() && m_state->rows.isEmpty();
}

qsizetype JsonTable::columnCount() const
{
    return m_state->columns.size();
}

qsizetype JsonTable::rowCount() const
{
    return m_state->rows.size();
}

unsigned JsonTable::columnIndex(const QString &name, QJsonValue::Type type) const
{
    if (const std::optional<unsigned> index = findColumn(name, type))
        return *index;
    throw Exception(QCoreApplication::translate("Kestrova", "Столбец \"%1\" c типом \"%2\" не найден в таблице!",
                                                "JsonTableSaver")
                        .arg(name)
                        .arg(int(type)));
}

std::optional<unsigned> JsonTable::findColumn(const QString &name, QJsonValue::Type type) const
{
    // Scans in column order, so the lowest index wins. A missing column is an ordinary result
    // here; columnIndex turns it into an exception.
    for (qsizetype i = 0; i < m_state->columns.size(); ++i) {
        const Column &column = m_state->columns.at(i);
        if (column.type == type && column.name == name)
            return unsigned(i);
    }
    return std::nullopt;
}

bool JsonTable::hasColumn(const QString &name, QJsonValue::Type type) const
{
    return findColumn(name, type).has_value();
}

void JsonTable::addColumn(const QString &name, QJsonValue::Type type)
{
    if (name.isEmpty())
        throw Exception("JsonTableSaver::addColumn: name.isEmpty()");
    if (hasColumn(name, type)) {
        throw Exception(
            QCoreApplication::translate("Kestrova", "Столбец \"%1\" c типом \"%2\" уже существует!", "JsonTableSaver")
                .arg(name)
                .arg(int(type)));
    }
    // Rows already there would be one cell short of the new column count.
    if (!m_state->rows.isEmpty())
        throw Exception("Нельзя добавить новый столбец в непустую таблицу!");
    m_state->columns.append({type, name});
}

JsonTableRow JsonTable::row(unsigned index) const
{
    if (index >= unsigned(m_state->rows.size()))
        throw Exception("ERROR 0xFA547894");
    return JsonTableRow(m_state->rows.at(qsizetype(index)).toArray());
}

void JsonTable::addRow(QJsonArray &&row)
{
    const qsizetype columnCount = m_state->columns.size();
    if (row.size() != columnCount)
        throw Exception("ERROR 0xF547A457");
    // All checks run before the move, so a refused row stays intact with the caller.
    for (qsizetype i = 0; i < columnCount; ++i) {
        if (!cellFits(row.at(i), m_state->columns.at(i).type))
            throw Exception("ERROR 0xF547A458");
    }
    m_state->rows.append(std::move(row));
}

QJsonObject JsonTable::toObject() const
{
    QJsonArray columns;
    for (const Column &column : m_state->columns) {
        const char *name = typeName(column.type);
        if (!name)
            throw Exception("ERROR 0xAA547894");
        columns.append(
            QJsonObject{{QStringLiteral("name"), column.name}, {QStringLiteral("type"), QLatin1String(name)}});
    }
    return QJsonObject{{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), m_state->rows}};
}
