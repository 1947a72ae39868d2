/*
 * Checks that a book's rows reach Retained_ shadow tables before a caller-supplied step removes
 * them, and that copy and removal take effect or vanish together. One library file is written for
 * the whole run, and each test or data row works on its own copy, so it starts without what an
 * earlier one retained. The tests snapshot tables as sorted text, run a retention on the library's
 * own connection with a step that deletes, fails or does nothing, and compare the shadows with the
 * snapshot. One table list drives the snapshots, the deletion and the comparisons, so a table
 * missing there goes unchecked.
 */
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "core/KestrovaText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "database/RetainedBookStorage.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>

using DBCall = std::function<void(KestrovaDB &)>;
// QtTest passes data cells as QVariant, so the function type must be a known metatype before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(DBCall)

namespace {

using LibraryFixture::g_bhagavatamBook;
using LibraryFixture::g_gitaBook;
using LibraryFixture::g_sanskritBook;

// A book's rows in one active table, and the condition on the shadow side.
struct BookRows
{
    QString table;
    // Both conditions contain the :book placeholder, which rows() and deleteActiveRows() bind by
    // name.
    QString activeCondition;
    // Differs from the active one only for the BookParts tables, whose rows are found through a
    // sections table.
    QString shadowCondition;
};

// Order matters to deleteActiveRows(): each BookParts table comes before its BookSections table,
// because the parts are found through the sections. With the sections deleted first, the subquery
// would be empty and the parts would stay behind.
std::vector<BookRows> bookTables()
{
    std::vector<BookRows> tables;
    // For tables that hold the book's id themselves; \"bookId\" gives the condition bookId=:book
    // on both sides.
    const auto owner = [&tables](const QString &table, const char *column) {
        const QString condition = QStringLiteral("%1=:book").arg(QLatin1String(column));
        tables.push_back({table, condition, condition});
    };
    for (const char *table : {"BookBase"})
        owner(QLatin1String(table), "id");
    for (const char *table : {"BookBaseAuthors", "BookBaseCommentators", "BookBaseCategories", "BookBaseRelatedBooks",
                              "BookBaseOtherPublications", "BooksCovers"})
        owner(QLatin1String(table), "bookId");
    for (int n = 1; n <= 3; ++n) {
        // Parts have no book column, only a section code. For n = 2 the active side looks the
        // codes up in BookSections2 and the shadow side in Retained_BookSections2, so retained
        // parts can still be found after the active sections are gone.
        const QString parts = QStringLiteral("sectionCode IN (SELECT code FROM %1 WHERE bookId=:book)");
        owner(QStringLiteral("BookInfo%1").arg(n), "id");
        tables.push_back({QStringLiteral("BookParts%1").arg(n), parts.arg(QStringLiteral("BookSections%1").arg(n)),
                          parts.arg(QStringLiteral("Retained_BookSections%1").arg(n))});
        owner(QStringLiteral("BookSections%1").arg(n), "bookId");
        owner(QStringLiteral("BooksCovers%1").arg(n), "bookId");
    }
    return tables;
}

// The book's rows of a table, every column as text, in a stable order.
QStringList rows(KestrovaDB &db, const QString &table, const QString &condition, int bookId,
                 const QString &columns = QStringLiteral("*"))
{
    // Table, columns and condition are pasted in as SQL text, since SQL can bind only values; the
    // condition must contain :book for the bind that follows.
    QSqlQuery q = db.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, table, condition));
    q.bindValue(QStringLiteral(":book"), bookId);
    db.exec(q);
    QStringList result;
    while (q.next()) {
        QStringList values;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) {
            // Each value becomes name=hex of its text form, so 42 in column extraB reads
            // extraB=3432. Hex keeps binary covers comparable and the | separator unambiguous, and
            // <null> keeps NULL apart from an empty value.
            const QVariant value = q.value(i);
            values << record.fieldName(i) + QLatin1Char('=')
                          + (value.isNull() ? QStringLiteral("<null>") : QString::fromLatin1(value.toByteArray().toHex()));
        }
        result << values.join(QLatin1Char('|'));
    }
    // Without ORDER BY, SQLite promises no row order, and a copied table may well return its rows
    // in another one.
    result.sort();
    return result;
}

// Gives the first column of the first row, so it also serves to read a single stored number. A
// query without rows gives 0, as an invalid QVariant converts to 0.
int count(KestrovaDB &db, const QString &sql)
{
    QSqlQuery q = db.exec(sql);
    q.next();
    return q.value(0).toInt();
}

// Looks in the schema rather than at rows: 0 means that even the creation of the tables was
// undone, where empty leftover tables would still count.
int retainedTablesCount(KestrovaDB &db)
{
    return count(db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND (name LIKE "
                                    "'Retained%' OR name='RetainedBookState')"));
}

// The deactivation the library update passes: every active row of the book goes.
void deleteActiveRows(KestrovaDB &db, int bookId)
{
    for (const BookRows &table : bookTables()) {
        QSqlQuery q = db.query(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.table, table.activeCondition));
        q.bindValue(QStringLiteral(":book"), bookId);
        db.exec(q);
    }
}

// Derived from no other exception, so a catch for it can only match the step's own throw and shows
// that the retention passes it on unchanged instead of wrapping it.
struct StepFailed
{
};

// Gives the message of a std::runtime_error, or an empty string when the call returns normally.
// Exceptions of other types pass through and fail the test.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TestRetainedBooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void copiesTheBookBeforeDeactivating_data();
    void copiesTheBookBeforeDeactivating();
    void retainingAgainKeepsOneLatestCopy();
    void failedDeactivationLeavesNoTrace_data();
    void failedDeactivationLeavesNoTrace();
    void callerRollbackTakesTheRetentionAlong();
    void withTheLibrarysBookDeletion();
    void refusedRequests_data();
    void refusedRequests();
    void shadowsFollowTheActiveColumns_data();
    void shadowsFollowTheActiveColumns();

private:
    void retain(int bookId, long long verifiedThrough, const std::function<void()> &step);

    // Holds the file all copies are made from, so it must live as long as the test object.
    QTemporaryDir m_template;
    // Declared before m_db, so that on destruction the connection goes first and the directory
    // holding its file after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestRetainedBooks::initTestCase()
{
    KestrovaText::initTextTables();
    // The library is written once; every test gets its own copy of the file.
    QVERIFY(m_template.isValid());
    LibraryFixture::createFile(m_template.filePath(QStringLiteral("Kestrova.db")), [](KestrovaDB &db) {
        // Rows in every table the fixture leaves empty, for book 100 and for a neighbour that must stay out.
        for (int book : {g_bhagavatamBook, g_gitaBook}) {
            db.exec(QStringLiteral("INSERT INTO BookBaseCommentators VALUES(%1, 11)").arg(book));
            db.exec(QStringLiteral("INSERT INTO BookBaseRelatedBooks VALUES(%1, 102)").arg(book));
            db.exec(QStringLiteral("INSERT INTO BookBaseOtherPublications VALUES(%1, 103)").arg(book));
            // The book id fills both markers: for book 100 the blob is x'ffd8ff0100'. SQLite
            // accepts only an even number of hex digits, so the id must have an odd number of
            // them. The id in the blob also makes the two books' covers differ.
            db.exec(QStringLiteral("INSERT INTO BooksCovers VALUES(%1, 1, x'ffd8ff0%1')").arg(book));
            for (int language = 1; language <= 3; ++language)
                db.exec(QStringLiteral("INSERT INTO BooksCovers%1 VALUES(%2, 2, x'89504e47')").arg(language).arg(book));
        }
    });
}

void TestRetainedBooks::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = LibraryFixture::openCopy(m_template.filePath(QStringLiteral("Kestrova.db")), m_dir->path());
}

void TestRetainedBooks::cleanup()
{
    // The connection is let go before its directory, since some platforms refuse to remove a file
    // that is still open.
    m_db.reset();
    m_dir.reset();
}

// Hands over the connection of m_db itself, so the retention, the step's deletions and any
// transaction a test has opened all share one connection.
void TestRetainedBooks::retain(int bookId, long long verifiedThrough, const std::function<void()> &step)
{
    RetainedBookStorage::retainAndDeactivate(m_db->sqlDatabase(), bookId, verifiedThrough, step);
}

void TestRetainedBooks::copiesTheBookBeforeDeactivating_data()
{
    QTest::addColumn<qlonglong>("verifiedThrough");
    QTest::addColumn<qlonglong>("storedVerification");
    // This time does not fit into 32 bits, so the row also shows that it is stored and read back
    // at full width.
    QTest::newRow("update time") << 1700000000000LL << 1700000000000LL;
    QTest::newRow("negative time is stored as 0") << -5LL << 0LL;
}

void TestRetainedBooks::copiesTheBookBeforeDeactivating()
{
    QFETCH(qlonglong, verifiedThrough);
    QFETCH(qlonglong, storedVerification);

    // Taken first, because the step removes the active rows and nothing else could then tell what
    // the copies should hold.
    std::map<QString, QStringList> before;
    for (const BookRows &table : bookTables())
        before[table.table] = rows(*m_db, table.table, table.activeCondition, g_bhagavatamBook);
    const QStringList neighbourSections = rows(*m_db, QStringLiteral("BookSections2"), QStringLiteral("bookId=:book"), g_gitaBook);

    // Stays -1 if the step never runs, which tells that case apart from a step that ran before
    // anything was copied (0).
    int copiedWhenStepRan = -1;
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    retain(g_bhagavatamBook, verifiedThrough, [&] {
        // Counted on the same connection, so it sees the copied rows even while they are
        // uncommitted.
        copiedWhenStepRan = count(*m_db, QStringLiteral("SELECT COUNT(*) FROM Retained_BookParts1"));
        deleteActiveRows(*m_db, g_bhagavatamBook);
    });
    const qint64 end = QDateTime::currentSecsSinceEpoch();

    // The copy is complete before the step runs.
    QCOMPARE(copiedWhenStepRan, 6);
    // Counted without a condition on the book, unlike the comparison by rows(), so that rows
    // copied from another book show up as a surplus.
    int shadowRows = 0;
    for (const BookRows &table : bookTables()) {
        const QString shadow = QStringLiteral("Retained_") + table.table;
        // Two empty lists would compare equal and prove nothing. A table added to bookTables()
        // therefore needs rows for this book in the library file.
        QVERIFY2(!before[table.table].isEmpty(), qPrintable(table.table + QStringLiteral(" has no rows to retain")));
        QCOMPARE(rows(*m_db, shadow, table.shadowCondition, g_bhagavatamBook), before[table.table]);
        QCOMPARE(rows(*m_db, table.table, table.activeCondition, g_bhagavatamBook), QStringList());
        shadowRows += count(*m_db, QStringLiteral("SELECT COUNT(*) FROM ") + shadow);
        QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='%1_owner'")
                                  .arg(shadow)),
                 1);
    }
    // Nothing of another book went along (parts are chosen by the book's own section codes), nor was touched.
    int expected = 0;
    for (const auto &entry : before)
        expected += int(entry.second.size());
    QCOMPARE(shadowRows, expected);
    QCOMPARE(rows(*m_db, QStringLiteral("BookSections2"), QStringLiteral("bookId=:book"), g_gitaBook), neighbourSections);

    QSqlQuery q = m_db->exec(QStringLiteral("SELECT bookId, formatVersion, retainedAt, verifiedThrough FROM RetainedBookState"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), g_bhagavatamBook);
    QCOMPARE(q.value(1).toInt(), 1);
    // The retention time is in whole seconds, so both limits are inclusive: a quick run can begin
    // and end in the same second.
    QVERIFY(q.value(2).toLongLong() >= start && q.value(2).toLongLong() <= end);
    QCOMPARE(q.value(3).toLongLong(), storedVerification);
    // A second row would mean that more than this one book was recorded.
    QVERIFY(!q.next());
}

void TestRetainedBooks::retainingAgainKeepsOneLatestCopy()
{
    // The empty step leaves the active rows in place, so the same book can be changed and retained
    // a second time.
    retain(g_gitaBook, 10, [] {});
    // The book comes again with a new name and without its second section.
    m_db->exec(QStringLiteral("UPDATE BookInfo2 SET name='Новое имя' WHERE id=%1").arg(g_gitaBook));
    m_db->exec(QStringLiteral("DELETE FROM BookParts2 WHERE sectionCode='12.5–7'"));
    m_db->exec(QStringLiteral("DELETE FROM BookSections2 WHERE code='12.5–7'"));
    retain(g_gitaBook, 20, [] {});

    for (const BookRows &table : bookTables()) {
        QCOMPARE(rows(*m_db, QStringLiteral("Retained_") + table.table, table.shadowCondition, g_gitaBook),
                 rows(*m_db, table.table, table.activeCondition, g_gitaBook));
    }
    // Counts the whole table on purpose. A part left from the first copy whose retained section is
    // gone would be missed by the comparison above, which finds parts through
    // Retained_BookSections2.
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM Retained_BookParts2")), 1);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM Retained_BookInfo2 WHERE name='Новое имя'")), 1);
    // Together with the count by name: one row with the new name and one row in all means that the
    // old row was replaced, not joined by a new one.
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM Retained_BookInfo2")), 1);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM RetainedBookState")), 1);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT verifiedThrough FROM RetainedBookState")), 20);
}

void TestRetainedBooks::failedDeactivationLeavesNoTrace_data()
{
    // An earlier retention means the shadow tables already exist and must keep their contents;
    // without one, tables created by the failed attempt must disappear as well.
    QTest::addColumn<bool>("earlierRetention");
    QTest::addColumn<bool>("insideTransaction");
    QTest::newRow("first retention") << false << false;
    QTest::newRow("after another book was retained") << true << false;
    QTest::newRow("inside the caller's transaction") << true << true;
}

void TestRetainedBooks::failedDeactivationLeavesNoTrace()
{
    QFETCH(bool, earlierRetention);
    QFETCH(bool, insideTransaction);

    if (earlierRetention)
        retain(g_sanskritBook, 5, [] {});
    std::map<QString, QStringList> shadowsBefore;
    // Without an earlier retention there are no shadow tables to read yet.
    if (earlierRetention) {
        for (const BookRows &table : bookTables()) {
            const QString shadow = QStringLiteral("Retained_") + table.table;
            // The condition holds for every row, so whole tables are compared, other books
            // included. It names :book only because rows() binds it; the 0 has no effect.
            shadowsBefore[shadow] = rows(*m_db, shadow, QStringLiteral("1 OR :book"), 0);
        }
    }
    std::map<QString, QStringList> activeBefore;
    for (const BookRows &table : bookTables())
        activeBefore[table.table] = rows(*m_db, table.table, QStringLiteral("1 OR :book"), 0);

    DBTransaction transaction(m_db, insideTransaction);
    // Written before the retention as a marker: it is lost if the failure rolls back the caller's
    // whole transaction instead of only the retention's own work.
    if (insideTransaction)
        m_db->setSettingsValue(QStringLiteral("callerWrite"), 1);
    bool thrown = false;
    try {
        retain(g_bhagavatamBook, 7, [this] {
            // Half of the deactivation has run when it fails.
            m_db->exec(QStringLiteral("DELETE FROM BookSections2 WHERE bookId=%1").arg(g_bhagavatamBook));
            m_db->exec(QStringLiteral("DELETE FROM BookBase WHERE id=%1").arg(g_bhagavatamBook));
            throw StepFailed();
        });
    } catch (const StepFailed &) {
        thrown = true;
    }
    QVERIFY(thrown);
    transaction.commit();

    for (const BookRows &table : bookTables())
        QCOMPARE(rows(*m_db, table.table, QStringLiteral("1 OR :book"), 0), activeBefore[table.table]);
    if (earlierRetention) {
        for (const auto &[shadow, before] : shadowsBefore)
            QCOMPARE(rows(*m_db, shadow, QStringLiteral("1 OR :book"), 0), before);
        // The state table exists here from the earlier retention, so the failed book is looked for
        // by its id.
        QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM RetainedBookState WHERE bookId=%1").arg(g_bhagavatamBook)), 0);
    } else {
        QCOMPARE(retainedTablesCount(*m_db), 0);
    }
    if (insideTransaction)
        QCOMPARE(m_db->getSettingsValue(QStringLiteral("callerWrite"), 0).toInt(), 1);
}

void TestRetainedBooks::callerRollbackTakesTheRetentionAlong()
{
    {
        // Never committed: leaving the block destroys it, which rolls back the retention together
        // with the step's deletions.
        DBTransaction transaction(m_db);
        retain(g_bhagavatamBook, 1, [this] { deleteActiveRows(*m_db, g_bhagavatamBook); });
        QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM RetainedBookState")), 1);
    }
    // SQLite's CREATE TABLE is transactional too, so the shadow tables themselves are gone, not
    // just emptied.
    QCOMPARE(retainedTablesCount(*m_db), 0);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM BookSections1 WHERE bookId=%1").arg(g_bhagavatamBook)), 6);
}

// As the library update runs it: inside its own outermost transaction, the book's deletion as the step.
void TestRetainedBooks::withTheLibrarysBookDeletion()
{
    std::map<QString, QStringList> before;
    for (const BookRows &table : bookTables())
        before[table.table] = rows(*m_db, table.table, table.activeCondition, g_bhagavatamBook);

    DBTransaction transaction(m_db);
    // Makes sure that this object really opened the transaction, so that the retention runs nested
    // inside it.
    QVERIFY(transaction.isStarted());
    retain(g_bhagavatamBook, 3, [this] { m_db->deleteBook(g_bhagavatamBook); });
    transaction.commit();

    for (const BookRows &table : bookTables()) {
        QCOMPARE(rows(*m_db, QStringLiteral("Retained_") + table.table, table.shadowCondition, g_bhagavatamBook),
                 before[table.table]);
    }
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM BookBase WHERE id=%1").arg(g_bhagavatamBook)), 0);
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM BookSections3 WHERE bookId=%1").arg(g_bhagavatamBook)), 0);
    // Counted over the whole table, because with the book's sections deleted a search by book
    // would find no parts even if some were left. Two parts remain once those of the book are
    // gone.
    QCOMPARE(count(*m_db, QStringLiteral("SELECT COUNT(*) FROM BookParts3")), 2);
}

void TestRetainedBooks::refusedRequests_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<bool>("withStep");
    QTest::addColumn<bool>("openConnection");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Cannot preserve unavailable book: invalid storage request");
    QTest::newRow("book id 0") << 0 << true << true << invalid;
    QTest::newRow("negative book id") << -4 << true << true << invalid;
    // QtTest checks each cell against the type its column was declared with, hence the cast to
    // int.
    QTest::newRow("no deactivation step") << int(g_bhagavatamBook) << false << true << invalid;
    QTest::newRow("closed connection") << int(g_bhagavatamBook) << true << false << invalid;
    // The request itself is well formed, so it gets past the first checks and fails only when the
    // book is looked up, with a message of its own.
    QTest::newRow("book not in the library")
        << 999 << true << true << QStringLiteral("Cannot preserve unavailable book: missing active book");
}

void TestRetainedBooks::refusedRequests()
{
    QFETCH(int, bookId);
    QFETCH(bool, withStep);
    QFETCH(bool, openConnection);
    QFETCH(QString, message);

    bool stepRan = false;
    // The lambda is wrapped explicitly because a lambda and nullptr have no common type for the
    // conditional; nullptr then gives an empty std::function, the missing step.
    const std::function<void()> step = withStep ? std::function<void()>([&stepRan] { stepRan = true; }) : nullptr;
    QString failure;
    if (openConnection) {
        failure = failureOf([&] { retain(bookId, 1, step); });
    } else {
        QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("never-opened"));
        failure = failureOf([&] { RetainedBookStorage::retainAndDeactivate(closed, bookId, 1, step); });
        // Qt wants no QSqlDatabase object to refer to a connection when it is removed, so the
        // handle is cleared first.
        closed = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("never-opened"));
    }
    QCOMPARE(failure, message);
    // A refusal must come before the step, or the caller would lose active rows of which no copy
    // exists.
    QVERIFY(!stepRan);
    QCOMPARE(retainedTablesCount(*m_db), 0);
}

void TestRetainedBooks::shadowsFollowTheActiveColumns_data()
{
    QTest::addColumn<DBCall>("change");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("expected");

    // A migration adds a column to an active table after books were retained.
    QTest::newRow("column added to the active table") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("ALTER TABLE BookInfo2 ADD COLUMN edition TEXT"));
        db.exec(QStringLiteral("UPDATE BookInfo2 SET edition='second' WHERE id=%1").arg(g_bhagavatamBook));
    }) << QStringLiteral("BookInfo2") << QStringLiteral("edition") << QStringLiteral("second");
    // A shadow kept a column that the active table no longer has: the copy leaves it empty.
    QTest::newRow("column only the shadow has") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("ALTER TABLE Retained_BooksCovers ADD COLUMN legacy TEXT"));
    }) << QStringLiteral("BooksCovers") << QStringLiteral("legacy") << QString();
    // Both sides changed, in a different column order than the shadow's.
    QTest::newRow("columns added on both sides") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("ALTER TABLE Retained_BookSections3 ADD COLUMN extraA TEXT"));
        // The shadow now ends in extraA where the active table ends in extraB. A copy by position
        // would put 42 into extraA; a copy by name has to add extraB to the shadow and fill that.
        db.exec(QStringLiteral("ALTER TABLE BookSections3 ADD COLUMN extraB INTEGER"));
        db.exec(QStringLiteral("UPDATE BookSections3 SET extraB=42 WHERE bookId=%1").arg(g_bhagavatamBook));
    }) << QStringLiteral("BookSections3") << QStringLiteral("extraB") << QStringLiteral("42");
}

void TestRetainedBooks::shadowsFollowTheActiveColumns()
{
    QFETCH(DBCall, change);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, expected);

    // Retaining another book first creates the shadows with the columns as they are now, so that
    // the change makes the two sides differ.
    retain(g_gitaBook, 1, [] {});
    change(*m_db);
    // Covers the tables named in the data rows; a BookParts table would need a lookup through its
    // sections instead.
    const QString owner = table.startsWith(QLatin1String("BookInfo")) ? QStringLiteral("id") : QStringLiteral("bookId");
    const QString condition = owner + QStringLiteral("=:book");
    QStringList activeColumns;
    // LIMIT 0 fetches no rows, yet the record still describes the columns.
    const QSqlRecord activeRecord = m_db->exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(table)).record();
    for (int i = 0; i < activeRecord.count(); ++i)
        activeColumns << QLatin1Char('"') + activeRecord.fieldName(i) + QLatin1Char('"');
    // Read after the change, so that it includes new columns, and before the retention, whose step
    // deletes these rows.
    const QStringList active = rows(*m_db, table, condition, g_bhagavatamBook);
    QVERIFY(!active.isEmpty());

    retain(g_bhagavatamBook, 2, [this] { deleteActiveRows(*m_db, g_bhagavatamBook); });

    // Every active column arrived under its own name, whatever the shadow's column order.
    const QString shadow = QStringLiteral("Retained_") + table;
    // Selecting the active columns in the active order makes the row texts comparable, and leaves
    // out columns that only the shadow has, such as legacy.
    QCOMPARE(rows(*m_db, shadow, condition, g_bhagavatamBook, activeColumns.join(QStringLiteral(", "))), active);
    QSqlQuery q = m_db->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(column, shadow, condition));
    q.bindValue(QStringLiteral(":book"), g_bhagavatamBook);
    m_db->exec(q);
    // Checks each retained row. The loop cannot pass by finding none, as the shadow rows were just
    // found equal to a list that is not empty. For legacy, NULL reads as an empty string.
    while (q.next())
        QCOMPARE(q.value(0).toString(), expected);
}

KESTROVA_TEST_MAIN(TestRetainedBooks)
#include "tst_retainedbooks.moc"
