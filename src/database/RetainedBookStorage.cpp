/*
 * Copies the rows of one book from the active tables into shadow tables, records the book in an
 * inventory table and then lets the caller's step change the active side. The public entry checks
 * its arguments and wraps the work in a savepoint. Inside it, retain() goes in a fixed order:
 * bring the shadows in line, replace the older copy, write the inventory row, run the step. One
 * table list drives both the alignment and the copy, and its order matters. Failures travel as
 * exceptions, which skip the savepoint's release.
 */
#include "database/RetainedBookStorage.h"

#include "database/DBTransaction.h"
#include "database/Rows.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char *reason)
{
    throw std::runtime_error(std::string("Cannot preserve unavailable book: ") + reason);
}

// One table whose rows of a book are kept, with the condition that selects them in the active table and
// in its shadow (the parts of a book are found through the section codes of the same side).
struct RetainedTable
{
    QString table;
    // The column the shadow's index is built on; for the parts tables it holds a section code, not
    // a book id.
    QString ownerColumn;
    // Both conditions carry the placeholder :book, which executeForBook binds.
    QString activeCondition;
    QString shadowCondition;
};

struct Column
{
    QString name;
    QString type;
};

QString shadowOf(const QString &table)
{
    return QStringLiteral("Retained_") + table;
}

// Doubles inner quotes so that SQLite reads the whole text as one name: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Built once, on the first call: 19 entries, seven without a language number and four for each of
// the languages 1 to 3.
const std::vector<RetainedTable> &retainedTables()
{
    static const std::vector<RetainedTable> tables = [] {
        std::vector<RetainedTable> list;
        const auto byOwner = [&list](const QString &table, const QString &column) {
            const QString condition = column + QStringLiteral("=:book");
            list.push_back({table, column, condition, condition});
        };
        byOwner(QStringLiteral("BookBase"), QStringLiteral("id"));
        byOwner(QStringLiteral("BookBaseAuthors"), QStringLiteral("bookId"));
        byOwner(QStringLiteral("BookBaseCommentators"), QStringLiteral("bookId"));
        byOwner(QStringLiteral("BookBaseCategories"), QStringLiteral("bookId"));
        byOwner(QStringLiteral("BookBaseRelatedBooks"), QStringLiteral("bookId"));
        byOwner(QStringLiteral("BookBaseOtherPublications"), QStringLiteral("bookId"));
        byOwner(QStringLiteral("BooksCovers"), QStringLiteral("bookId"));
        for (int language = 1; language <= 3; ++language) {
            const QString sections = QStringLiteral("BookSections%1").arg(language);
            const QString parts = QStringLiteral("sectionCode IN (SELECT code FROM %1 WHERE bookId=:book)");
            byOwner(QStringLiteral("BookInfo%1").arg(language), QStringLiteral("id"));
            // Parts must stand before their sections. The old shadow parts are found through the
            // section codes still in the shadow sections; were those replaced first, parts under a
            // code the book no longer uses would stay behind.
            list.push_back({QStringLiteral("BookParts%1").arg(language), QStringLiteral("sectionCode"),
                            parts.arg(sections), parts.arg(shadowOf(sections))});
            byOwner(sections, QStringLiteral("bookId"));
            byOwner(QStringLiteral("BooksCovers%1").arg(language), QStringLiteral("bookId"));
        }
        return list;
    }();
    return tables;
}

void execute(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        fail("database operation failed");
}

void executeForBook(QSqlDatabase &db, const QString &sql, int bookId)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail("database query failed");
    query.bindValue(QStringLiteral(":book"), bookId);
    if (!query.exec())
        fail("database operation failed");
}

std::vector<Column> readColumns(QSqlDatabase &db, const QString &table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
        fail("schema query failed");
    std::vector<Column> columns;
    while (Rows::next(db, query))
        columns.push_back({query.value(1).toString(), query.value(2).toString()});
    return columns;
}

bool hasColumn(const std::vector<Column> &columns, const QString &name)
{
    for (const Column &column : columns) {
        // SQLite column names do not depend on case.
        if (column.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The shadow follows its active table: a column that a later schema added to the active table is added
// to the shadow as well, so retention keeps working after a migration. Columns that only the shadow has
// (kept from an older schema) stay and receive NULL. Returns the active table's columns, which the copy
// names explicitly.
QStringList alignShadow(QSqlDatabase &db, const RetainedTable &table)
{
    const std::vector<Column> active = readColumns(db, table.table);
    if (active.empty())
        fail("missing table");
    const QString shadow = shadowOf(table.table);
    // WHERE 0 copies the columns without any row. A table made this way gets no primary key,
    // constraints or defaults from its source, so nothing in it refuses a duplicate.
    execute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 AS SELECT * FROM %2 WHERE 0").arg(shadow, table.table));

    std::vector<Column> shadowColumns = readColumns(db, shadow);
    if (shadowColumns.empty())
        fail("missing table");
    bool altered = false;
    for (const Column &column : active) {
        if (hasColumn(shadowColumns, column.name))
            continue;
        // Only the name and type are carried over. SQLite refuses to add a NOT NULL column that
        // has no default, and the rows already in the shadow read NULL here.
        execute(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(shadow, quoted(column.name), column.type));
        altered = true;
    }
    if (altered)
        shadowColumns = readColumns(db, shadow);

    QStringList names;
    names.reserve(qsizetype(active.size()));
    for (const Column &column : active) {
        if (!hasColumn(shadowColumns, column.name))
            fail("incompatible retained schema");
        names << quoted(column.name);
    }
    // The shadow starts without any index, so finding one book's rows would mean a scan of the
    // whole table. For BookInfo1 the index is Retained_BookInfo1_owner on id.
    execute(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1_owner ON %1(%2)").arg(shadow, table.ownerColumn));
    return names;
}

// Everything between the savepoint and its release; every query object ends with this function, so none
// is still open when the savepoint is rolled back.
void retain(QSqlDatabase &db, int bookId, long long verifiedThrough, const std::function<void()> &deactivate)
{
    {
        // Without this check, a book absent from BookBase would have its earlier copy deleted
        // below and replaced by nothing.
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("SELECT id FROM BookBase WHERE id=:book")))
            fail("database query failed");
        query.bindValue(QStringLiteral(":book"), bookId);
        if (!query.exec() || !Rows::next(db, query))
            fail("missing active book");
        query.finish();
    }

    execute(db, QStringLiteral("CREATE TABLE IF NOT EXISTS RetainedBookState (bookId INTEGER PRIMARY KEY, "
                               "formatVersion INTEGER NOT NULL, retainedAt INTEGER NOT NULL, verifiedThrough "
                               "INTEGER NOT NULL)"));

    const std::vector<RetainedTable> &tables = retainedTables();
    std::vector<QStringList> columns;
    columns.reserve(tables.size());
    // All shadows are aligned before any row moves: the delete for a parts table reads the shadow
    // of its sections, which comes later in the list and would not exist yet on a first run.
    for (const RetainedTable &table : tables)
        columns.push_back(alignShadow(db, table));

    for (std::size_t i = 0; i < tables.size(); ++i) {
        const RetainedTable &table = tables[i];
        const QString shadow = shadowOf(table.table);
        const QString list = columns[i].join(QStringLiteral(", "));
        // Clearing the older copy first is what keeps a book retained twice from having its rows
        // twice, as the shadow has no key to stop that.
        executeForBook(db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(shadow, table.shadowCondition), bookId);
        // Columns are matched by name, not position: one added to a shadow stands at its end,
        // wherever the active table has it.
        executeForBook(db,
                       QStringLiteral("INSERT INTO %1(%2) SELECT %2 FROM %3 WHERE %4")
                           .arg(shadow, list, table.table, table.activeCondition),
                       bookId);
    }

    {
        QSqlQuery query(db);
        // bookId is the primary key, so retaining a book again replaces its row; the 1 goes into
        // formatVersion.
        if (!query.prepare(QStringLiteral("INSERT OR REPLACE INTO RetainedBookState VALUES(:book,1,:time,:verified)")))
            fail("inventory query failed");
        query.bindValue(QStringLiteral(":book"), bookId);
        query.bindValue(QStringLiteral(":time"), QDateTime::currentSecsSinceEpoch());
        // A negative value is stored as 0: -1 becomes 0, while 250 stays 250.
        query.bindValue(QStringLiteral(":verified"), verifiedThrough < 0 ? 0LL : verifiedThrough);
        if (!query.exec())
            fail("inventory save failed");
        query.finish();
    }

    // Runs last, when the copy has already been taken from the active rows, so the step may change
    // or delete them. What it throws passes through unchanged.
    deactivate();
}

} // namespace

void RetainedBookStorage::retainAndDeactivate(QSqlDatabase db, int bookId, long long verifiedThrough,
                                              const std::function<void()> &deactivate)
{
    // An empty function is refused here, before anything is written; calling it at the end of
    // retain() would throw only after all the copying.
    if (bookId < 1 || !deactivate || !db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        fail("invalid storage request");

    DBSavepoint savepoint(db);
    if (!savepoint.begin())
        fail("database operation failed");
    retain(db, bookId, verifiedThrough, deactivate);
    if (!savepoint.release())
        fail("database operation failed");
}
