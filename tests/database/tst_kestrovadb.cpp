/*
 * Runs KestrovaDB against real SQLite files in a temporary directory and checks its schema,
 * migrations, settings, SQL builders, blob format and repair of normalised text. The tests that
 * need a file open it through openFile() or olderFile(), or take a copy from LibraryFixture, and
 * keep the connection in m_db, which tables() and scalar() then query. The directory and the
 * connection live for one test or data row only, so nothing carries over to the next. Migration is
 * tested by building a file with part of the current schema and an old version number, then
 * calling init() on it. Failures are provoked with SQL triggers that abort a chosen write, after
 * which the tests check that the file is unchanged.
 */
#include "common/TestMain.h"

#include "core/BookEntity.h"
#include "core/DataStreamContainers.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/LanguageString.h"
#include "core/Person.h"
#include "core/SectionsCatalogPositions.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"

#include "LibraryFixture.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

using KC = KestrovaConstants;

namespace {

// The statements of a new file without those that touch the given tables: the schema of an older file.
QStringList schemaWithout(const QStringList &tables)
{
    // The statements come from an unopened KestrovaDB, so an old schema is always derived from the
    // current one and follows changes to it.
    QStringList statements = KestrovaDB().getQueriesForCreateTables();
    statements.erase(std::remove_if(statements.begin(), statements.end(),
                                    [&](const QString &statement) {
                                        for (const QString &table : tables) {
                                            // The word boundaries keep a name from matching longer
                                            // ones: Favorites does not match FavoritesCatalog or
                                            // FavoritesToSync, so each table has to be listed
                                            // itself. The whole statement is searched, so an index
                                            // on a listed table goes along with it.
                                            const QRegularExpression name(QStringLiteral("\\b%1\\b").arg(table));
                                            if (name.match(statement).hasMatch())
                                                return true;
                                        }
                                        return false;
                                    }),
                     statements.end());
    return statements;
}

QStringList tablesToDropForVersion(int version)
{
    // The thresholds add up as the version falls: 11 loses two tables, 10 loses four, 3 loses five
    // and 2 loses seven. The two queue tables are dropped for whatever version is passed, 12
    // included, which versionOneOrCurrentWritesOnlyTheVersion() relies on.
    QStringList tables{QStringLiteral("FavoritesCatalogToSync"), QStringLiteral("FavoritesToSync")};
    if (version <= 10)
        tables << QStringLiteral("FavoritesCatalog") << QStringLiteral("Favorites");
    if (version <= 3)
        tables << QStringLiteral("GlossaryWordsReferences");
    if (version <= 2)
        tables << QStringLiteral("GlossaryWords") << QStringLiteral("GlossaryWordsData");
    return tables;
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, then init() and cleanup() around
// each test and each data row. A slot ending in _data supplies the rows for the test of the same
// name.
class TestKestrovaDB : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newFileHasTheWholeSchema();
    void olderFilesMigrate_data();
    void olderFilesMigrate();
    void versionOneOrCurrentWritesOnlyTheVersion();
    void interruptedMigrationIsRunAgain();
    void oldRowsWithoutReadableUuidsAreNotQueued();
    void indexesDropAndCreate();
    void libraryState();
    void statementBuilders();
    void languageBindingAndRoles();
    void blobs_data();
    void blobs();
    void corruptBlobs_data();
    void corruptBlobs();
    void bookPartPayload();
    void entityCountLimit_data();
    void entityCountLimit();
    void normalFormsAreRepaired();
    void failedRepairChangesNothing();
    void fixtureLibraryIsConsistent();

private:
    // Opens Kestrova.db in the current m_dir and stores the connection in m_db. With initialise
    // false the file gets no schema, which olderFile() needs.
    std::shared_ptr<KestrovaDB> openFile(bool initialise = true);
    std::shared_ptr<KestrovaDB> olderFile(int version);
    QStringList tables(const QString &type = QStringLiteral("table")) const;
    // Returns the first column of the first row, or an invalid QVariant when there is no row. Both
    // an absent row and an SQL NULL answer isNull() with true, so a test of NULL also needs proof
    // that the row exists.
    QVariant scalar(const QString &sql) const;

    // Declared before m_db so that it is destroyed after it: the connection must be closed before
    // its directory is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestKestrovaDB::initTestCase()
{
    // Done once ahead of all tests, because several of them compare stored text with the result of
    // KestrovaText::normalizeText().
    KestrovaText::initTextTables();
}

void TestKestrovaDB::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

void TestKestrovaDB::cleanup()
{
    // The connection goes first, since an open database file can keep the directory from being
    // removed on some platforms. This works only while no test holds on to the pointer that
    // openFile() or olderFile() returns.
    m_db.reset();
    m_dir.reset();
}

std::shared_ptr<KestrovaDB> TestKestrovaDB::openFile(bool initialise)
{
    m_db = std::make_shared<KestrovaDB>();
    // The path is the same on every call within a test, so a second call reopens the existing file
    // unless the test has removed it.
    m_db->open(m_dir->filePath(QStringLiteral("Kestrova.db")), 60000, QStringLiteral("WAL"));
    if (initialise)
        m_db->init();
    return m_db;
}

std::shared_ptr<KestrovaDB> TestKestrovaDB::olderFile(int version)
{
    // Opening without init() matters here, because init() would bring the file to the current
    // schema before the old one could be built.
    openFile(false);
    m_db->exec(schemaWithout(tablesToDropForVersion(version)));
    // The version can be written only after the schema, as it is stored in the Settings table that
    // the statements above create.
    m_db->setSettingsValue(QStringLiteral("DatabaseVersion"), version);
    return m_db;
}

QStringList TestKestrovaDB::tables(const QString &type) const
{
    QStringList names;
    // Sorting by name lets callers compare two lists directly. The type is pasted into the SQL
    // text, so pass plain literals such as table or index.
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='%1' ORDER BY name").arg(type));
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QVariant TestKestrovaDB::scalar(const QString &sql) const
{
    QSqlQuery q = m_db->exec(sql);
    return q.next() ? q.value(0) : QVariant();
}

void TestKestrovaDB::newFileHasTheWholeSchema()
{
    const QStringList statements = KestrovaDB().getQueriesForCreateTables();
    // The exact count is pinned, so adding or removing a schema statement means changing this
    // number. A new index can also change the count of 25 in indexesDropAndCreate().
    QCOMPARE(statements.size(), 65);
    QCOMPARE(statements.first(), QStringLiteral("CREATE TABLE Settings ([key] TEXT PRIMARY KEY UNIQUE, value BLOB)"));
    QCOMPARE(statements.last(), QStringLiteral("CREATE INDEX IF NOT EXISTS BookSections3Index2 ON BookSections3(slug)"));
    // The comparison with the stored schema further down sorts both sides and so cannot see order;
    // the order of these two tables is checked here instead.
    QVERIFY(statements.indexOf(QStringLiteral("CREATE TABLE BFI2 (id INTEGER PRIMARY KEY, action INTEGER)"))
            < statements.indexOf(QStringLiteral("CREATE TABLE BFI1 (id INTEGER PRIMARY KEY, action INTEGER)")));
    // Each name that depends on the language becomes three columns with the suffixes _ru, _en and
    // _st, in that order.
    QCOMPARE(statements.at(1),
             QStringLiteral("CREATE TABLE Categories (id INTEGER PRIMARY KEY, parentId INTEGER, depth INTEGER, left "
                            "INTEGER, right INTEGER, leftEn INTEGER, rightEn INTEGER, name_ru TEXT, name_en TEXT, "
                            "name_st TEXT, nameLC_ru TEXT, nameLC_en TEXT, nameLC_st TEXT, booksExists_ru INTEGER, "
                            "booksExists_en INTEGER, booksExists_st INTEGER)"));

    openFile();
    // SQLite keeps each creating statement as written (dropping only "IF NOT EXISTS").
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL"));
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString();
    QStringList expected = statements;
    expected.replaceInStrings(QStringLiteral("IF NOT EXISTS "), QString());
    // SQLite lists the objects in its own order, so both sides are sorted and only their content
    // is compared. Indexes that SQLite makes itself, such as the one behind the unique key of
    // Settings, have no SQL text and were left out by the query.
    stored.sort();
    expected.sort();
    QCOMPARE(stored, expected);

    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    // An invalid default tells a key that was never written from one stored as false. A new file
    // must not have the key at all.
    QVERIFY(!m_db->getSettingsValue(QStringLiteral("needFavoritesSync"), QVariant()).isValid());
    QCOMPARE(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QVERIFY(m_db->foreignKeys());
    QVERIFY(m_db->isEmpty());
    // A single row in Publishers, even with nothing but its id, is enough for the library to count
    // as not empty.
    m_db->exec(QStringLiteral("INSERT INTO Publishers(id) VALUES(1)"));
    QVERIFY(!m_db->isEmpty());
}

void TestKestrovaDB::olderFilesMigrate_data()
{
    // The rows sit on both sides of the thresholds in tablesToDropForVersion(): 2 and 3, 3 and 4,
    // 10 and 11. Glossaries are expected to be reinstalled only for versions up to 3, the ones
    // without GlossaryWordsReferences.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("glossariesReinstalled");
    QTest::newRow("2") << 2 << true;
    QTest::newRow("3") << 3 << true;
    QTest::newRow("4") << 4 << false;
    QTest::newRow("10") << 10 << false;
    QTest::newRow("11") << 11 << false;
}

void TestKestrovaDB::olderFilesMigrate()
{
    QFETCH(int, version);
    QFETCH(bool, glossariesReinstalled);
    QStringList fresh;
    {
        // A new file supplies the table names that the migrated one must end up with. It is closed
        // and deleted again, as olderFile() uses the same path and would otherwise meet a complete
        // schema.
        openFile();
        fresh = tables();
        m_db.reset();
        QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("Kestrova.db"))));
    }
    olderFile(version);
    // Version 11 already has Favorites but without this column, so the migration must add it to an
    // existing table. For the lower versions the table is missing altogether and the statement
    // would fail.
    if (version == 11)
        m_db->exec(QStringLiteral("ALTER TABLE Favorites DROP COLUMN timeOfChange"));
    m_db->init();

    // This compares table names only, which is why the column timeOfChange gets its own check
    // below.
    QCOMPARE(tables(), fresh);
    // The migration creates the indexes the favourites and glossary references need; the library update's
    // index pass adds the others.
    const QStringList indexes = tables(QStringLiteral("index"));
    for (const char *index : {"FavoritesIdx1", "FavoritesIdx2", "GlossaryWordsReferencesIndex"})
        QVERIFY2(indexes.contains(QLatin1String(index)), index);
    QVERIFY(m_db->isColumnExist(QStringLiteral("Favorites"), QStringLiteral("timeOfChange")));
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    QVERIFY(m_db->needFavoritesSync());
    // Three states are told apart: no key, an empty value and a checksum. For versions 2 and 3 the
    // key must exist with an empty value, and for the later ones it must not exist.
    const QVariant md5 = m_db->getSettingsValue(QStringLiteral("GlossariesMD5"), QVariant());
    QCOMPARE(md5.isValid(), glossariesReinstalled);
    if (glossariesReinstalled)
        QVERIFY(md5.toByteArray().isEmpty());

    // With the flag cleared, a second init() on the migrated file must leave it cleared; if the
    // migration ran again, the flag would be back.
    m_db->setNeedFavoritesSync(false);
    m_db->init();
    QVERIFY(!m_db->needFavoritesSync());
}

void TestKestrovaDB::versionOneOrCurrentWritesOnlyTheVersion()
{
    // Even at version 12 this file lacks the two queue tables. Their absence after init()
    // therefore shows that no migration step ran and only the number was written.
    olderFile(12);
    m_db->setSettingsValue(QStringLiteral("DatabaseVersion"), 1);
    m_db->init();
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    QVERIFY(!m_db->getSettingsValue(QStringLiteral("needFavoritesSync"), QVariant()).isValid());
    QVERIFY(!m_db->isTableExist(QStringLiteral("FavoritesToSync")));

    // A version above the current 12 must be kept as it is, not lowered to 12.
    m_db->setSettingsValue(QStringLiteral("DatabaseVersion"), 13);
    m_db->init();
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 13);
}

void TestKestrovaDB::interruptedMigrationIsRunAgain()
{
    olderFile(3);
    // Tables and indexes are recorded before the trigger is added. Triggers have a type of their
    // own in sqlite_master, so it does not disturb the later comparison.
    const QStringList before = tables() + tables(QStringLiteral("index"));
    // The failure strikes at the very last step, after every table was created.
    m_db->exec(QStringLiteral("CREATE TRIGGER injected BEFORE INSERT ON Settings WHEN NEW.key = 'DatabaseVersion' "
                              "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    // The expected warning has to be announced before the call that logs it, and Qt Test fails the
    // test if it never arrives. The trigger aborts only the write of DatabaseVersion, so the other
    // settings the migration writes get through first and must be undone.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("injected failure")));
    QVERIFY_THROWS_EXCEPTION(DBException, m_db->init());
    // The transaction must be closed and all its work undone: the version is still 3, the new
    // tables and indexes are gone, and so is the GlossariesMD5 key. Because the version stays old,
    // the next init() starts the migration afresh.
    QVERIFY(!m_db->isTransactionActive());
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 3);
    QCOMPARE(tables() + tables(QStringLiteral("index")), before);
    QVERIFY(!m_db->getSettingsValue(QStringLiteral("GlossariesMD5"), QVariant()).isValid());

    m_db->exec(QStringLiteral("DROP TRIGGER injected"));
    m_db->init();
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    QVERIFY(m_db->isTableExist(QStringLiteral("FavoritesToSync")));
}

// Rows of older versions whose uuid is NULL or no uuid at all cannot be synchronised; they must neither keep
// the library from opening nor reach the queues as the all-zero uuid.
void TestKestrovaDB::oldRowsWithoutReadableUuidsAreNotQueued()
{
    // The template is kept in its own subdirectory, apart from the directory given to openCopy().
    // SQLite does not create missing directories, so this one must exist before the file is made.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("template")));
    const QString source = m_dir->filePath(QStringLiteral("template/Kestrova.db"));
    LibraryFixture::createFile(source);
    m_db = LibraryFixture::openCopy(source, m_dir->path());
    // Dropping the queues and setting version 11 below makes the filled library look like an older
    // file. The added rows cover a missing uuid, an empty one, a plain word and a uuid cut off
    // after its first group.
    m_db->exec(QStringList{
        QStringLiteral("DROP TABLE FavoritesToSync"), QStringLiteral("DROP TABLE FavoritesCatalogToSync"),
        QStringLiteral("INSERT INTO FavoritesCatalog(uuid, name) VALUES(NULL, 'no uuid')"),
        QStringLiteral("INSERT INTO FavoritesCatalog(uuid, name) VALUES('folder-7', 'unreadable uuid')"),
        QStringLiteral("INSERT INTO Favorites(uuid, bookId, language, startSectionCode) VALUES(NULL, 100, 2, '1')"),
        QStringLiteral("INSERT INTO Favorites(uuid, bookId, language, startSectionCode) VALUES('', 100, 2, '1')"),
        QStringLiteral("INSERT INTO Favorites(uuid, bookId, language, startSectionCode) VALUES('{9a7e1d20', 100, 2, "
                       "'1')")});
    m_db->setSettingsValue(QStringLiteral("DatabaseVersion"), 11);

    // One call covers one message, so there are two for the folders and three for the favourites,
    // matching the five rows added above. A row that is skipped without a warning fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Favorite folder .* not queued")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Favorite folder .* not queued")));
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Favorite with the uuid .* not queued")));
    m_db->init();

    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    QVERIFY(m_db->needFavoritesSync());
    // Turns each queue row into its uuid and action separated by a space, so that one list
    // comparison covers both columns.
    const auto queued = [this](const QString &table) {
        QStringList uuids;
        QSqlQuery q = m_db->exec(QStringLiteral("SELECT itemUuid, action FROM %1 ORDER BY itemUuid").arg(table));
        while (q.next())
            uuids << q.value(0).toString() + QStringLiteral(" ") + q.value(1).toString();
        return uuids;
    };
    // Builds the same text form as queued(), with action 1 for each uuid. The sort makes the order
    // in which the fixture's uuids are listed below irrelevant.
    const auto expected = [](std::initializer_list<QUuid> uuids) {
        QStringList texts;
        for (const QUuid &uuid : uuids)
            texts << uuid.toString(QUuid::WithoutBraces) + QStringLiteral(" 1");
        texts.sort();
        return texts;
    };
    namespace LF = LibraryFixture;
    // Exact equality shows both that the fixture's own rows are queued and that none of the five
    // bad rows is, not even as an all-zero uuid.
    QCOMPARE(queued(QStringLiteral("FavoritesCatalogToSync")),
             expected({LF::g_folderReading, LF::g_folderVerses, LF::g_folderNotes}));
    QCOMPARE(queued(QStringLiteral("FavoritesToSync")),
             expected({LF::g_favoriteReading, LF::g_favoriteVersesRange, LF::g_favoriteVersesGita, LF::g_favoriteNotes,
                       LF::g_favoriteLoose}));
}

void TestKestrovaDB::indexesDropAndCreate()
{
    openFile();
    const QString countIndexes = QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name NOT "
                                                "LIKE 'sqlite_autoindex%' AND name != 'CatalogSearchIndex'");
    QCOMPARE(scalar(countIndexes).toInt(), 25);
    // An index outside the current schema brings the count to 26. dropIndexes() must remove it
    // too, and createIndexes() must not bring it back, so the final count is 25 again.
    m_db->exec(QStringLiteral("CREATE INDEX GlossaryWordsIndex2 ON GlossaryWords(data)"));
    m_db->dropIndexes();
    QCOMPARE(scalar(countIndexes).toInt(), 3);
    // Three indexes survive the drop, and this loop shows which: the Index1 of each BookSections
    // table.
    for (int language = 1; language <= 3; ++language)
        QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='BookSections%1Index1'").arg(language))
                    .toInt() == 1);
    m_db->createIndexes();
    // The second call checks that creating indexes that already exist is harmless.
    m_db->createIndexes();
    QCOMPARE(scalar(countIndexes).toInt(), 25);
}

void TestKestrovaDB::libraryState()
{
    openFile();
    QCOMPARE(m_db->getDatabaseStatus(), KestrovaDB::NeedsUpdate);
    m_db->setDatabaseStatus(KestrovaDB::Complete);
    QCOMPARE(m_db->getDatabaseStatus(), KestrovaDB::Complete);

    QVERIFY(!m_db->favoritesSyncTimeToDateTime().isValid());
    // The odd 123 milliseconds at the end would be lost if the time were stored in whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123);
    m_db->setFavoritesSyncTime(when);
    QCOMPARE(m_db->getFavoritesSyncTime(), 1700000000123);
    QCOMPARE(m_db->favoritesSyncTimeToDateTime(), when);

    QVERIFY(m_db->getGlossariesMD5().isEmpty());
    // The value begins with a zero byte, so it would come back empty if it were handled as a
    // zero-terminated string.
    m_db->setGlossariesMD5(QByteArray::fromHex("00ff10"));
    QCOMPARE(m_db->getGlossariesMD5(), QByteArray::fromHex("00ff10"));

    for (KC::Language language : KC::getAllLanguages())
        QVERIFY(!m_db->getSectionsCatalogPositions(language));
    SectionsCatalogPositions positions;
    // A range code is stored next to a plain one, and not in sorted order, so both must survive
    // the round trip.
    positions.insert(QStringLiteral("2.4-6"), 7);
    positions.insert(QStringLiteral("1.2.3"), 2);
    m_db->setSectionsCatalogPositions(KC::Sanskrit, positions);
    const auto read = m_db->getSectionsCatalogPositions(KC::Sanskrit);
    QVERIFY(read);
    QVERIFY(*read == positions);
    // Positions are kept separately for each language: writing Sanskrit leaves Russian unset, and
    // the key ends in the number of the language, here 3.
    QVERIFY(!m_db->getSectionsCatalogPositions(KC::Russian));
    QVERIFY(m_db->getSettingsValue(QStringLiteral("SectionsCatalogPositions_3"), QVariant()).isValid());
}

void TestKestrovaDB::statementBuilders()
{
    // The builders only assemble text and work on an object that has no file open.
    const KestrovaDB db;
    const QList<QString> categoryColumns{"parentId", "depth", "left", "right", "leftEn", "rightEn"};
    // The first list is used as given, while each name in the second is expanded to three columns.
    // So name and nameLC give six columns and six placeholders with the same names.
    QCOMPARE(db.createInsertQuery(QStringLiteral("Categories"), QList<QString>{"id"} + categoryColumns,
                                  {"name", "nameLC"}),
             QStringLiteral("INSERT INTO Categories(id, parentId, depth, left, right, leftEn, rightEn, name_ru, name_en, "
                            "name_st, nameLC_ru, nameLC_en, nameLC_st) VALUES(:id, :parentId, :depth, :left, :right, "
                            ":leftEn, :rightEn, :name_ru, :name_en, :name_st, :nameLC_ru, :nameLC_en, :nameLC_st)"));
    // The key is inserted after the plain columns and is left out of the SET list, as it
    // identifies the row being updated.
    QCOMPARE(db.createUpsertQuery(QStringLiteral("Categories"), QStringLiteral("id"), categoryColumns, {"name", "nameLC"}),
             QStringLiteral("INSERT INTO Categories(parentId, depth, left, right, leftEn, rightEn, id, name_ru, name_en, "
                            "name_st, nameLC_ru, nameLC_en, nameLC_st) VALUES(:parentId, :depth, :left, :right, "
                            ":leftEn, :rightEn, :id, :name_ru, :name_en, :name_st, :nameLC_ru, :nameLC_en, "
                            ":nameLC_st) ON CONFLICT(id) DO UPDATE SET parentId=:parentId, depth=:depth, "
                            "left=:left, right=:right, leftEn=:leftEn, rightEn=:rightEn, name_ru=:name_ru, "
                            "name_en=:name_en, name_st=:name_st, nameLC_ru=:nameLC_ru, nameLC_en=:nameLC_en, "
                            "nameLC_st=:nameLC_st"));
    // With no columns besides the key there is nothing to set, and an empty SET list is not valid
    // SQL, so the conflict clause becomes DO NOTHING.
    QCOMPARE(db.createUpsertQuery(QStringLiteral("BFLC"), QStringLiteral("id"), {}, {}),
             QStringLiteral("INSERT INTO BFLC(id) VALUES(:id) ON CONFLICT(id) DO NOTHING"));
    QCOMPARE(db.createUpsertQuery(QStringLiteral("BFI1"), QStringLiteral("id"), {"action"}, {}),
             QStringLiteral("INSERT INTO BFI1(action, id) VALUES(:action, :id) ON CONFLICT(id) DO UPDATE SET "
                            "action=:action"));
    QCOMPARE(db.createUpsertQuery(QStringLiteral("Publishers"), QStringLiteral("id"), {}, {"name"}),
             QStringLiteral("INSERT INTO Publishers(id, name_ru, name_en, name_st) VALUES(:id, :name_ru, :name_en, "
                            ":name_st) ON CONFLICT(id) DO UPDATE SET name_ru=:name_ru, name_en=:name_en, "
                            "name_st=:name_st"));
    // The statement has no WHERE clause and would change each row of the table; a caller that
    // means one row has to append the condition.
    QCOMPARE(db.createUpdateQuery(QStringLiteral("Categories"), {}, {"booksExists"}),
             QStringLiteral("UPDATE Categories SET booksExists_ru=:booksExists_ru, booksExists_en=:booksExists_en, "
                            "booksExists_st=:booksExists_st"));
    QCOMPARE(db.lcntsForCreate(QStringLiteral("booksExists"), QStringLiteral("INTEGER")),
             QStringLiteral("booksExists_ru INTEGER, booksExists_en INTEGER, booksExists_st INTEGER"));
    QCOMPARE(db.lcntsForPrepare(QList<QString>{"name", "nameLC"}),
             QStringLiteral("name_ru, name_en, name_st, nameLC_ru, nameLC_en, nameLC_st"));
    QCOMPARE(db.lcntsForInsert(QStringLiteral("name")), QStringLiteral(":name_ru, :name_en, :name_st"));
    QCOMPARE(db.lcntsForUpdate(QStringLiteral("name")),
             QStringLiteral("name_ru=:name_ru, name_en=:name_en, name_st=:name_st"));
    QCOMPARE(db.columnsToStringForUpdate({"a", "b"}), QStringLiteral("a=:a, b=:b"));
    QVERIFY(db.lcntsForPrepare(QList<QString>{}).isEmpty());
    QVERIFY(db.columnsToString({}, ":", "", ", ").isEmpty());
    // Comparing addresses shows that repeated calls return a reference to the same object. The
    // lookup is case-sensitive: Name gets columns of its own below.
    QCOMPARE(&db.getLanguageColumnNames(QStringLiteral("name")), &db.getLanguageColumnNames(QStringLiteral("name")));
    QCOMPARE(db.getLanguageColumnNames(QStringLiteral("Name")).names, (QList<QString>{"Name_ru", "Name_en", "Name_st"}));

    QString ids = QStringLiteral("IN(");
    // joinIds() appends to the string, keeps the order of the ids and leaves the closing bracket
    // to the caller. An empty container throws and leaves the string as it was, as the last
    // comparison shows.
    joinIds(ids, std::vector<int>{3, 1, 2});
    QCOMPARE(ids, QStringLiteral("IN(3,1,2"));
    QVERIFY_THROWS_EXCEPTION(Exception, joinIds(ids, std::vector<int>{}));
    QVERIFY_THROWS_EXCEPTION(Exception, joinIds(ids, std::unordered_set<int>{}));
    QCOMPARE(ids, QStringLiteral("IN(3,1,2"));
}

void TestKestrovaDB::languageBindingAndRoles()
{
    openFile();
    LanguageString name;
    name[KC::English] = QStringLiteral("Śrīmad-Bhāgavatam");
    QSqlQuery q = m_db->query(m_db->createInsertQuery(QStringLiteral("Categories"), {"id"}, {"name", "nameLC"}));
    q.bindValue(QStringLiteral(":id"), 1);
    // Only English is filled, so Russian and Sanskrit must be stored as NULL. The check of name_en
    // proves that the row exists and that those NULLs are real values.
    m_db->bindLanguages(q, QStringLiteral("name"), name);
    // The last argument makes bindLanguages() store the normalised form, as the comparison with
    // normalizeText() confirms.
    m_db->bindLanguages(q, QStringLiteral("nameLC"), name, true);
    m_db->exec(q);
    QVERIFY(scalar(QStringLiteral("SELECT name_ru FROM Categories")).isNull());
    QVERIFY(scalar(QStringLiteral("SELECT name_st FROM Categories")).isNull());
    QCOMPARE(scalar(QStringLiteral("SELECT name_en FROM Categories")).toString(), name[KC::English]);
    QCOMPARE(scalar(QStringLiteral("SELECT nameLC_en FROM Categories")).toString(),
             KestrovaText::normalizeText(KC::English, name[KC::English]));

    auto roles = std::make_shared<PersonRoles>();
    QVERIFY(m_db->rolesToString(roles).isEmpty());
    // The roles go in out of order and come out alphabetically, each followed by a semicolon, the
    // last one included.
    roles->insert(QStringLiteral("translator"));
    roles->insert(QStringLiteral("author"));
    QCOMPARE(m_db->rolesToString(roles), QStringLiteral("author;translator;"));
}

void TestKestrovaDB::blobs_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("mode");
    QTest::newRow("abc compressed") << QByteArray("abc") << int(KestrovaDB::Compressed);
    QTest::newRow("abc stored") << QByteArray("abc") << int(KestrovaDB::NoCompression);
    QTest::newRow("empty compressed") << QByteArray() << int(KestrovaDB::Compressed);
    QTest::newRow("large compressed") << QByteArray(200000, 'x') << int(KestrovaDB::Compressed);
    QByteArray text;
    // The number changes with each step (0, 919, 838, 757 and so on) and repeats only after 1000
    // steps, so the text compresses less easily than the run of a single letter above.
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("śloka %1 ёжик ").arg(i * 7919 % 1000).toUtf8();
    QTest::newRow("text compressed") << text << int(KestrovaDB::Compressed);
}

void TestKestrovaDB::blobs()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, mode);
    const QByteArray blob = KestrovaDB::pack(payload, KestrovaDB::CompressMode(mode));
    // A packed blob is the body, one byte for the mode and one zero byte. Stored without
    // compression, abc therefore takes five bytes. The expected body uses compression level 3, so
    // a change of level in pack() shows up here.
    const QByteArray body = mode == KestrovaDB::Compressed ? qCompress(payload, 3) : payload;
    QCOMPARE(blob, body + char(mode) + char(0));
    if (payload.isEmpty()) {
        // A compressed empty payload packs, but unpacks to nothing, which the reader refuses.
        QVERIFY_THROWS_EXCEPTION(Exception, KestrovaDB::unpack(QByteArray(blob)));
        return;
    }
    // unpack() takes over the array it is given, so a copy is handed in and the packed original
    // stays const.
    QByteArray moved = blob;
    QCOMPARE(KestrovaDB::unpack(std::move(moved)), payload);
}

void TestKestrovaDB::corruptBlobs_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("error");
    // qCompress() puts the unpacked length in front as four bytes, highest first. Changing 00 00
    // 00 03 to 7f 00 00 03 claims 2130706435 bytes for a payload of three.
    QByteArray hugeClaim = qCompress(QByteArray("abc"), 3);
    hugeClaim[0] = char(0x7f); // claims about 2 GB from a few bytes
    // One byte is too short for the two closing bytes. This is the one case that logs a warning
    // and returns nothing instead of throwing, which the empty error text signals to the test.
    QTest::newRow("one byte") << QByteArray("x") << QString();
    // The length is given explicitly because the literal contains a zero byte, at which the array
    // would otherwise end.
    QTest::newRow("unknown mode") << QByteArray("abc\x02\x00", 5) << "Unknown compress mode";
    // Both closing bytes are wrong here, and the expected message shows that the reserved byte is
    // checked before the mode.
    QTest::newRow("reserved byte set") << QByteArray("abc\x02\x01", 5) << "Unknown reserved mode byte";
    QTest::newRow("empty stored") << QByteArray("\x00\x00", 2) << "Unpacked book part error";
    QTest::newRow("empty compressed") << QByteArray("\x01\x00", 2) << "Unpacked book part error";
    QTest::newRow("huge length claim") << hugeClaim + char(1) + char(0) << "Unpacked book part error";
}

void TestKestrovaDB::corruptBlobs()
{
    QFETCH(QByteArray, blob);
    QFETCH(QString, error);
    if (error.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, "Invalid data");
        QVERIFY(KestrovaDB::unpack(std::move(blob)).isEmpty());
        return;
    }
    // The exception is caught by hand because its text is compared, which QVERIFY_THROWS_EXCEPTION
    // does not do.
    try {
        KestrovaDB::unpack(std::move(blob));
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // An empty payload is refused at packing when stored without compression, whereas the
    // compressed form in blobs() packs and fails only on reading.
    QVERIFY_THROWS_EXCEPTION(Exception, KestrovaDB::pack(QByteArray(), KestrovaDB::NoCompression));
}

void TestKestrovaDB::bookPartPayload()
{
    // The two entities differ in shape, one with an attribute and two paragraphs, the other with
    // no attributes and one paragraph, so a slip in the reading position would garble the second.
    std::vector<std::shared_ptr<const BookEntity>> entities{
        std::make_shared<const BookEntity>(BookEntity::Type(1), std::map<QString, QString>{{"id", "v1"}},
                                           std::vector<QString>{QStringLiteral("dharma-kṣetre"), QStringLiteral("kuru")}),
        std::make_shared<const BookEntity>(BookEntity::Type(2), std::map<QString, QString>{},
                                           std::vector<QString>{QStringLiteral("Ёжик")})};
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // Writer and reader must set the same stream version before the first value, as the
        // encoding of Qt types may differ between versions.
        out.setVersion(g_storedDataStreamVersion);
        out << entities;
    }
    QByteArray blob = KestrovaDB::pack(payload, KestrovaDB::Compressed);
    QDataStream in(KestrovaDB::unpack(std::move(blob)));
    in.setVersion(g_storedDataStreamVersion);
    std::vector<std::shared_ptr<const BookEntity>> read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.size(), entities.size());
    // Reading creates new objects, so the fields are compared and not the pointers. The sizes were
    // checked first, which keeps the index valid in both lists.
    for (size_t i = 0; i < read.size(); ++i) {
        QCOMPARE(read[i]->type, entities[i]->type);
        QCOMPARE(read[i]->attributes, entities[i]->attributes);
        QCOMPARE(read[i]->paragraphs, entities[i]->paragraphs);
    }
}

void TestKestrovaDB::entityCountLimit_data()
{
    QTest::addColumn<qint32>("count");
    QTest::addColumn<bool>("refused");
    QTest::newRow("-1") << qint32(-1) << true;
    // The limit lies between this row and the next: 134217728 elements are refused and 134217727
    // are accepted. Negative counts are refused as well.
    QTest::newRow("0x8000000") << qint32(0x8000000) << true;
    QTest::newRow("0x7FFFFFF") << qint32(0x7FFFFFF) << false;
}

void TestKestrovaDB::entityCountLimit()
{
    QFETCH(qint32, count);
    QFETCH(bool, refused);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << count;
    }
    QDataStream in(bytes);
    in.setVersion(g_storedDataStreamVersion);
    // The vector starts with one element to show that reading empties it in both outcomes.
    std::vector<std::shared_ptr<const BookEntity>> read{std::make_shared<const BookEntity>()};
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, "Invalid elements count");
    in >> read;
    QVERIFY(read.empty());
    // The stream holds the count and nothing after it. A refused count is reported as corrupt
    // data, while an accepted one goes on to read the first element and runs past the end.
    QCOMPARE(in.status(), refused ? QDataStream::ReadCorruptData : QDataStream::ReadPastEnd);
}

void TestKestrovaDB::normalFormsAreRepaired()
{
    openFile();
    const QString name = QStringLiteral("Śrīmad-Bhāgavatam");
    const QString russian = QStringLiteral("Ёжик в тумане");
    // One row covers two cases: an outdated normal form in English and a missing one in Russian.
    // Both must be recomputed from the name.
    m_db->exec(QStringLiteral("INSERT INTO Categories(id, name_en, nameLC_en, name_ru, nameLC_ru) VALUES(1, '%1', 'stale', "
                              "'%2', NULL)")
                   .arg(name, russian));
    // Without a name there is nothing to compute from, so the existing value must stay untouched.
    m_db->exec(QStringLiteral("INSERT INTO Persons(id, spiritalName_ru, spiritalNameLC_ru) VALUES(1, NULL, 'kept')"));
    // The section tables have a single name column, and its language follows from the table:
    // BookSections3 is normalised as Sanskrit.
    m_db->exec(QStringLiteral("INSERT INTO BookSections3(code, name, nameLC) VALUES('2.4-6', '%1', NULL)").arg(name));
    // An empty name is passed over too, and its NULL must not turn into an empty string.
    m_db->exec(QStringLiteral("INSERT INTO BookSections1(code, name, nameLC) VALUES('1', '', NULL)"));

    m_db->fixNormalixedTexts();
    QCOMPARE(scalar(QStringLiteral("SELECT nameLC_en FROM Categories")).toString(),
             KestrovaText::normalizeText(KC::English, name));
    QCOMPARE(scalar(QStringLiteral("SELECT nameLC_ru FROM Categories")).toString(),
             KestrovaText::normalizeText(KC::Russian, russian));
    QCOMPARE(scalar(QStringLiteral("SELECT spiritalNameLC_ru FROM Persons")).toString(), QStringLiteral("kept"));
    QCOMPARE(scalar(QStringLiteral("SELECT nameLC FROM BookSections3")).toString(),
             KestrovaText::normalizeText(KC::Sanskrit, name));
    QVERIFY(scalar(QStringLiteral("SELECT nameLC FROM BookSections1")).isNull());
}

void TestKestrovaDB::failedRepairChangesNothing()
{
    openFile();
    m_db->exec(QStringLiteral("INSERT INTO Categories(id, name_ru, nameLC_ru) VALUES(1, 'Гита', 'stale')"));
    m_db->exec(QStringLiteral("INSERT INTO BookSections3(code, name, nameLC) VALUES('1', 'Gītā', 'stale')"));
    // The trigger stops the repair at BookSections3. The Categories row must still read stale
    // afterwards, so whichever table is handled first, no half-finished repair is kept.
    m_db->exec(QStringLiteral("CREATE TRIGGER injected BEFORE UPDATE ON BookSections3 BEGIN "
                              "SELECT RAISE(ABORT, 'injected failure'); END"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("injected failure")));
    QVERIFY_THROWS_EXCEPTION(DBException, m_db->fixNormalixedTexts());
    QCOMPARE(scalar(QStringLiteral("SELECT nameLC_ru FROM Categories")).toString(), QStringLiteral("stale"));
}

// The shared fixture must stay a well-formed library: its normal forms current, its trees closed.
void TestKestrovaDB::fixtureLibraryIsConsistent()
{
    openFile();
    LibraryFixture::fill(*m_db);
    QVERIFY(!m_db->isEmpty());
    // These counts pin the fixture's size and have to be changed along with it. The five
    // favourites are the ones oldRowsWithoutReadableUuidsAreNotQueued() expects in the queue.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM BookSections2")).toInt(), 8);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM BookParts1")).toInt(), 9);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Favorites")).toInt(), 5);
    for (int language = 1; language <= 3; ++language) {
        // Counts the sections whose parentCode names no existing section. Top-level sections have
        // NULL there and are left out, so any result above zero means a broken tree.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM BookSections%1 s WHERE s.parentCode IS NOT NULL AND NOT "
                                       "EXISTS(SELECT 1 FROM BookSections%1 p WHERE p.code = s.parentCode)")
                            .arg(language))
                     .toInt(),
                 0);
    }
    m_db->fixNormalixedTexts();
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Categories WHERE nameLC_ru = ''")).toInt(), 0);
}

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included after it, or the program would not link.
KESTROVA_GUI_TEST_MAIN(TestKestrovaDB)
#include "tst_kestrovadb.moc"
