/*
 * Checks a SQLite connection wrapper and its scoped transactions against a real file in a
 * temporary directory. Before each test a fresh file is opened and given its schema through the
 * shared connection; tests that need a rival or a second connection open one on the same file.
 * Failures are observed in two ways, as the type and text of the exception thrown and as a logged
 * warning announced beforehand. The transaction tests judge the outcome by counting rows
 * afterwards, since a count of 0 shows that nothing slipped through a commit.
 */
#include "common/TestMain.h"

#include "database/DBException.h"
#include "database/DBTransaction.h"
#include "database/SQLiteDatabase.h"

#include <QCursor>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so no table, setting or transaction carries over from one to the next.
class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void settingsValues();
    void failedStatementsAreReported();
    void constraintViolationHasItsOwnType();
    void closedOrUnopenableConnection();
    void schemaProbes();
    void schemaIsCreatedOnce();
    void nestedTransactionsCommitOnlyAtTheOuterLevel();
    void transactionEndsAtScope();
    void failingBulkLoopRollsBackWhole();
    void writeLockHeldElsewhereRefusesTheBegin();
    void transactionEndedBySQLiteIsNotCountedOpen_data();
    void transactionEndedBySQLiteIsNotCountedOpen();
    void waitCursorOnlyForTheGuiConnection();

private:
    // Each call adds another connection to the same file and creates no schema; init() does that
    // once, through m_db.
    std::shared_ptr<SQLiteDatabase> openDb(int busyTimeoutMs = 60000) const;
    int rowCount(const QString &table) const;

    // Declared before m_db and so destroyed after it: the directory outlives the connection to the
    // file inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<SQLiteDatabase> m_db;
};

std::shared_ptr<SQLiteDatabase> TestDatabase::openDb(int busyTimeoutMs) const
{
    auto db = std::make_shared<SQLiteDatabase>();
    db->open(m_dir->filePath(QStringLiteral("Kestrova.db")), busyTimeoutMs);
    return db;
}

int TestDatabase::rowCount(const QString &table) const
{
    // The table name is pasted into the statement, because SQLite cannot bind an identifier. An
    // aggregate without GROUP BY gives exactly one row even for an empty table, so a single step
    // is enough.
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT count(*) FROM ") + table);
    q.next();
    return q.value(0).toInt();
}

void TestDatabase::init()
{
    // The directory has to exist first, since openDb() builds its path from m_dir.
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = openDb();
    m_db->init();
}

void TestDatabase::cleanup()
{
    // The connection goes before the directory: a file still open cannot be deleted on every
    // platform.
    m_db.reset();
    m_dir.reset();
}

void TestDatabase::settingsValues()
{
    // A missing key gives the caller's default when there is one and throws DBNotFound when there
    // is none.
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("missing"), 5).toInt(), 5);
    try {
        m_db->getSettingsValue(QStringLiteral("missing"));
        QFAIL("no DBNotFound");
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("missing Not found"));
    }

    m_db->setSettingsValue(QStringLiteral("DatabaseStatus"), 1);
    m_db->setSettingsValue(QStringLiteral("DatabaseStatus"), 2);
    m_db->setSettingsValue(QStringLiteral("needFavoritesSync"), true);
    m_db->setSettingsValue(QStringLiteral("GlossariesMD5"), QByteArray("\x01\x02", 2));
    m_db->setSettingsValue(QStringLiteral("DBOwned"), QStringLiteral("reader@example.com"));
    // Five writes over four keys leave four rows: the second DatabaseStatus replaces the first,
    // and the schema itself puts nothing into Settings.
    QCOMPARE(rowCount(QStringLiteral("Settings")), 4);
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseStatus")).toInt(), 2);
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("needFavoritesSync")).toBool(), true);
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("GlossariesMD5")).toByteArray(), QByteArray("\x01\x02", 2));
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DBOwned")).toString(), QStringLiteral("reader@example.com"));
}

void TestDatabase::failedStatementsAreReported()
{
    // The statement is 7 + 390 + 7 = 404 characters long, so the message must quote its first 300
    // and end in an ellipsis.
    const QString statement = QStringLiteral("SELECT ") + QString(390, QLatin1Char('x')) + QStringLiteral(" FROM t");
    // The expected warning is registered before the call that logs it; one that never arrives
    // fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Ошибка базы данных")));
    try {
        m_db->exec(statement);
        QFAIL("no DBException");
    } catch (const DBException &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY(text.startsWith(QStringLiteral("Ошибка базы данных: ")));
        QVERIFY(text.endsWith(QStringLiteral("\nПоследний запрос: ") + statement.left(300) + QStringLiteral("...")));
    }
}

void TestDatabase::constraintViolationHasItsOwnType()
{
    m_db->exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE)"));
    m_db->exec(QStringLiteral("INSERT INTO t VALUES(1, 'a')"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    // The first insert repeats the primary key, the second the UNIQUE column v; both must arrive
    // as the same exception type.
    QVERIFY_THROWS_EXCEPTION(DBUniqueConstraint, m_db->exec(QStringLiteral("INSERT INTO t VALUES(1, 'b')")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    QVERIFY_THROWS_EXCEPTION(DBUniqueConstraint, m_db->exec(QStringLiteral("INSERT INTO t VALUES(2, 'a')")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no such table")));
    try {
        m_db->exec(QStringLiteral("INSERT INTO nowhere VALUES(1)"));
        QFAIL("no exception");
    } catch (const DBUniqueConstraint &) {
        QFAIL("a missing table is no constraint violation");
    } catch (const DBException &) {
    }
}

void TestDatabase::closedOrUnopenableConnection()
{
    SQLiteDatabase closed;
    try {
        closed.query();
        QFAIL("no exception");
    } catch (const DBException &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Соединение с базой данных не установлено!"));
    }
    try {
        // SQLite creates a missing file but not missing directories, so this open must fail.
        closed.open(m_dir->filePath(QStringLiteral("no/such/dir/Kestrova.db")), 1000);
        QFAIL("no exception");
    } catch (const DBException &e) {
        QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Open database error: ")));
    }
    QVERIFY(!closed.isOpen());

    // Qt keeps connections in a global registry by name. The second one must add a single entry
    // and take it away again when its last owner lets go.
    const QStringList before = QSqlDatabase::connectionNames();
    auto second = openDb();
    QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 1);
    second.reset();
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void TestDatabase::schemaProbes()
{
    m_db->exec(QStringLiteral("CREATE TABLE Favorites(uuid TEXT)"));
    QVERIFY(m_db->isTableExist(QStringLiteral("Favorites")));
    QVERIFY(!m_db->isTableExist(QStringLiteral("FavoritesToSync")));
    QVERIFY(m_db->isColumnExist(QStringLiteral("Favorites"), QStringLiteral("uuid")));
    // SQLite itself ignores case in column names, but this probe does not: a caller must spell the
    // name as it was created.
    QVERIFY(!m_db->isColumnExist(QStringLiteral("Favorites"), QStringLiteral("UUID")));
    // The result tells whether the column was added now: true the first time, false once it is
    // there.
    QVERIFY(m_db->addColumnIfNotExist(QStringLiteral("Favorites"), QStringLiteral("timeOfChange"),
                                      QStringLiteral("INTEGER")));
    QVERIFY(!m_db->addColumnIfNotExist(QStringLiteral("Favorites"), QStringLiteral("timeOfChange"),
                                       QStringLiteral("INTEGER")));
    QVERIFY(m_db->isColumnExist(QStringLiteral("Favorites"), QStringLiteral("timeOfChange")));
}

void TestDatabase::schemaIsCreatedOnce()
{
    QVERIFY(m_db->isTableExist(QStringLiteral("Settings")));
    // SQLite leaves foreign keys off for a new connection by default, so enforcement has to be
    // switched on for each one.
    QVERIFY(m_db->foreignKeys());
    m_db->setSettingsValue(QStringLiteral("kept"), 1);
    m_db->init();
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("kept")).toInt(), 1);

    // WAL mode comes first, because without a log a checkpoint has nothing to move.
    QVERIFY(m_db->setJournalMode(QStringLiteral("wal")));
    QVERIFY(m_db->walCheckpoint());
    QVERIFY(m_db->walCheckpoint(QStringLiteral("TRUNCATE")));
}

void TestDatabase::nestedTransactionsCommitOnlyAtTheOuterLevel()
{
    m_db->exec(QStringLiteral("CREATE TABLE t(v INTEGER)"));
    try {
        DBTransaction outer(m_db);
        QVERIFY(outer.isStarted());
        {
            DBTransaction inner(m_db);
            // The inner object joins the transaction already open, so its commit() must not reach
            // SQLite. Had it done so, the first row would survive the exception; instead unwinding
            // destroys outer uncommitted and both rows go.
            QVERIFY(!inner.isStarted());
            m_db->exec(QStringLiteral("INSERT INTO t VALUES(1)"));
            inner.commit();
        }
        QVERIFY(m_db->isTransactionActive());
        m_db->exec(QStringLiteral("INSERT INTO t VALUES(2)"));
        throw Exception("after the inner commit");
    } catch (const Exception &) {
    }
    QVERIFY(!m_db->isTransactionActive());
    QCOMPARE(rowCount(QStringLiteral("t")), 0);
}

void TestDatabase::transactionEndsAtScope()
{
    m_db->exec(QStringLiteral("CREATE TABLE t(v INTEGER)"));
    {
        // Leaving the scope without commit() rolls back.
        DBTransaction dropped(m_db);
        m_db->exec(QStringLiteral("INSERT INTO t VALUES(1)"));
    }
    QCOMPARE(rowCount(QStringLiteral("t")), 0);
    {
        DBTransaction committed(m_db);
        m_db->exec(QStringLiteral("INSERT INTO t VALUES(1)"));
        committed.commit();
        // A second commit() is harmless, as the object no longer holds a started transaction.
        committed.commit();
        QVERIFY(!committed.isStarted());
    }
    QCOMPARE(rowCount(QStringLiteral("t")), 1);
    {
        // With false the constructor begins nothing; the transaction starts at the explicit call.
        DBTransaction later(m_db, false);
        QVERIFY(!later.isStarted());
        QVERIFY(!m_db->isTransactionActive());
        later.transaction();
        QVERIFY(later.isStarted());
        later.rollback();
        QVERIFY(!m_db->isTransactionActive());
    }
}

void TestDatabase::failingBulkLoopRollsBackWhole()
{
    m_db->exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY)"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UNIQUE")));
    try {
        MassQueryTransaction transaction(m_db, "insert categories");
        QSqlQuery q = m_db->query(QStringLiteral("INSERT INTO t(id) VALUES(:id)"));
        for (int i = 1; i <= 1000; ++i) {
            // Row 500 binds id 1 again. The 499 rows before it were inserted without error, yet
            // must vanish with the transaction, leaving 0.
            q.bindValue(QStringLiteral(":id"), i == 500 ? 1 : i);
            if (!q.exec())
                transaction.throwError(q);
        }
        transaction.commit();
        QFAIL("the duplicate did not fail");
    } catch (const DBUniqueConstraint &) {
    }
    QCOMPARE(rowCount(QStringLiteral("t")), 0);
}

void TestDatabase::writeLockHeldElsewhereRefusesTheBegin()
{
    m_db->exec(QStringLiteral("CREATE TABLE t(v INTEGER)"));
    DBTransaction holder(m_db);
    // The holder has written nothing, so the refusal shows that the begin itself takes the write
    // lock. The 50 ms timeout replaces the default of 60000, which would stall the test for a
    // minute.
    auto other = openDb(50);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SQLiteDatabase::transaction error")));
    try {
        DBTransaction refused(other);
        QFAIL("the begin did not wait for the lock");
    } catch (const DBException &e) {
        QVERIFY(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot start database transaction: ")));
    }
    // The constructor threw, so no destructor of refused runs to tidy up; the failed begin must
    // itself leave the connection outside a transaction.
    QVERIFY(!other->isTransactionActive());
}

void TestDatabase::transactionEndedBySQLiteIsNotCountedOpen_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::newRow("rollback journal") << "delete";
    QTest::newRow("write-ahead log") << "wal";
}

// A full disk makes SQLite roll the whole transaction back by itself; the connection must not go on
// believing it is inside one, or the next transaction would begin nothing and commit row by row.
void TestDatabase::transactionEndedBySQLiteIsNotCountedOpen()
{
    QFETCH(QString, journalMode);
    QVERIFY(m_db->setJournalMode(journalMode));
    m_db->exec(QStringLiteral("CREATE TABLE t(v BLOB)"));
    QSqlQuery pages = m_db->exec(QStringLiteral("PRAGMA page_count"));
    QVERIFY(pages.next());
    // Room for four more pages: at SQLite's default of 4096 bytes that is 16384, while the loop
    // below tries to store 100 rows of 3000 bytes.
    m_db->exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages.value(0).toInt() + 4));

    // Two warnings are due, one for the insert that finds the database full and one that mentions
    // the rollback.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("full")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("rollback")));
    try {
        DBTransaction filling(m_db);
        for (int i = 0; i < 100; ++i)
            m_db->exec(QStringLiteral("INSERT INTO t VALUES(randomblob(3000))"));
        QFAIL("the page limit was not reached");
    } catch (const DBException &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("full")), e.what());
    }
    QVERIFY(!m_db->isTransactionActive());

    // The limit is raised again so that the next inserts succeed and only the thrown exception can
    // undo them.
    m_db->exec(QStringLiteral("PRAGMA max_page_count=1073741823"));
    try {
        DBTransaction allOrNothing(m_db);
        // A connection still counting the lost transaction would treat this one as nested:
        // isStarted() would be false and both rows would stay, giving 2 instead of 0.
        QVERIFY(allOrNothing.isStarted());
        m_db->exec(QStringLiteral("INSERT INTO t VALUES(x'01')"));
        m_db->exec(QStringLiteral("INSERT INTO t VALUES(x'02')"));
        throw Exception("given up half-way");
    } catch (const Exception &) {
    }
    QCOMPARE(rowCount(QStringLiteral("t")), 0);
    QVERIFY(!m_db->isTransactionActive());
}

void TestDatabase::waitCursorOnlyForTheGuiConnection()
{
    // The override cursor is a stack shared by the whole application, so the test first makes sure
    // that it is empty.
    QVERIFY(!QGuiApplication::overrideCursor());
    {
        DBTransaction transaction(m_db);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        transaction.commit();
        // The cursor is restored by commit(), not only at the end of the scope.
        QVERIFY(!QGuiApplication::overrideCursor());
    }
    m_db->setAutoOverrideCursor(false);
    {
        DBTransaction transaction(m_db);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
    m_db->setAutoOverrideCursor(true);
    // With a cursor already set by someone else, a finished transaction must leave that one on
    // top.
    QGuiApplication::setOverrideCursor(QCursor(Qt::IBeamCursor));
    {
        DBTransaction transaction(m_db);
        transaction.commit();
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
    }
    // Takes back the test's own cursor, as every setOverrideCursor() needs its matching restore.
    QGuiApplication::restoreOverrideCursor();
}

// Override cursors belong to QGuiApplication, hence the GUI variant of the test main.
KESTROVA_GUI_TEST_MAIN(TestDatabase)
#include "tst_database.moc"
