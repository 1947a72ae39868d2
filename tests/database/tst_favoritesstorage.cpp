/*
 * Runs the favourites part of KestrovaDB against a real SQLite file: folders, favourites, the two
 * sync queues, the sync state and the upgrade of a version 11 file. init() opens a database in a
 * new temporary directory before each test and cleanup() drops both, so tests share no rows. Small
 * builders make folders and favourites with known values, the database methods store them, and the
 * results are read back both through those methods and with plain SQL, which shows the stored form
 * itself. The data-driven tests take their cases from the matching _data function; some cases
 * carry a callable that receives the open database and is expected to throw.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteTimeOfChangeInfo.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/DBNormalizedText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using DBCall = std::function<void(KestrovaDB &)>;
// QTest::addColumn and QFETCH find a column's type through Qt's meta-type system, so both types
// used as test columns are declared here. The macro specialises a Qt template and therefore has to
// stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(DBCall)
Q_DECLARE_METATYPE(KestrovaDB::UpdateFavoriteData)

namespace {

// What an error case expects to be thrown.
enum ErrorKind { Plain, NotFound, AnyDB };

// Fixed ids keep failures readable and comparisons repeatable. The favourite ids sort as g_fav1 <
// g_fav2 < g_fav3, which a test relies on when it sorts results before comparing them.
const QUuid g_folderA = QUuid::fromString(QStringLiteral("{0a000000-0000-4000-8000-00000000000a}"));
const QUuid g_folderB = QUuid::fromString(QStringLiteral("{0b000000-0000-4000-8000-00000000000b}"));
const QUuid g_folderC = QUuid::fromString(QStringLiteral("{0c000000-0000-4000-8000-00000000000c}"));
const QUuid g_fav1 = QUuid::fromString(QStringLiteral("{f1000000-0000-4000-8000-0000000000f1}"));
const QUuid g_fav2 = QUuid::fromString(QStringLiteral("{f2000000-0000-4000-8000-0000000000f2}"));
const QUuid g_fav3 = QUuid::fromString(QStringLiteral("{f3000000-0000-4000-8000-0000000000f3}"));
// Stands for an id that is not in the database. One test, foldersKeepTheTreeAndTheTopLevel, first
// checks that it is absent and then uses it as a fourth folder, so it can't be assumed absent
// after that point there.
const QUuid g_missing = QUuid::fromString(QStringLiteral("{99999999-0000-4000-8000-000000000099}"));

// The form without braces is the one found in the uuid columns, so raw SQL and raw column
// comparisons must go through this function. QUuid's default toString() adds braces and would
// match no row.
QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// A null parent puts the folder at the top level. The default time serves tests that don't look at
// it; tests that do pass distinct values, so that a mix-up between rows would show.
std::shared_ptr<FavoriteFolder> folder(const QUuid &uuid, const QUuid &parent, const QString &name,
                                       qint64 time = 1000)
{
    auto f = std::make_shared<FavoriteFolder>();
    f->setUuid(uuid);
    f->setParentUuid(parent);
    f->setName(name);
    f->setTimeOfChange(time);
    return f;
}

// Start and end differ in each field (start-slug/end-slug, c1/c2, 3/4, 10/20), so a write or read
// that swaps the two positions can't pass unnoticed. The note is not set here; a test that needs
// one sets it itself.
std::shared_ptr<Favorite> favorite(const QUuid &uuid, const QUuid &folderUuid, const QString &title = QString())
{
    auto f = std::make_shared<Favorite>();
    f->setUuid(uuid);
    f->setFolderUuid(folderUuid);
    f->setBookId(42);
    f->setLanguage(KestrovaConstants::Russian);
    f->startSelectedPosition().setSectionSlug(QStringLiteral("start-slug"));
    f->startSelectedPosition().setSectionCode(QStringLiteral("c1"));
    f->startSelectedPosition().setSectionIndex(3);
    f->startSelectedPosition().setOffset(10);
    f->endSelectedPosition().setSectionSlug(QStringLiteral("end-slug"));
    f->endSelectedPosition().setSectionCode(QStringLiteral("c2"));
    f->endSelectedPosition().setSectionIndex(4);
    f->endSelectedPosition().setOffset(20);
    // Without a title the setter is not called, so the field stays as the Favorite constructor
    // left it instead of being given a null string. titleUniqueness uses such a favourite as its
    // row with a NULL title.
    if (!title.isNull())
        f->setTitle(title);
    f->setFavoriteText(QStringLiteral("the marked passage"));
    f->setTimeOfChange(2000);
    return f;
}

// Folders are compared as a set because their order is not checked through this helper. A folder
// returned twice would collapse into one element, so tests also compare sizes or counts where that
// matters.
std::set<QUuid> uuidsOf(const std::vector<std::shared_ptr<FavoriteFolder>> &folders)
{
    std::set<QUuid> uuids;
    for (const auto &f : folders)
        uuids.insert(f->uuid());
    return uuids;
}

// Favourites keep their order and any repetition, so comparing the result checks both. Where a
// select is called without ordering and can return several rows, the test sorts this vector first.
std::vector<QUuid> uuidsOf(const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    std::vector<QUuid> uuids;
    for (const auto &f : favorites)
        uuids.push_back(f->uuid());
    return uuids;
}

// The queue as {uuid: action}, so order does not matter and duplicates would show as a short map.
std::map<QUuid, FavoriteSyncAction> queueOf(const std::vector<FavoriteItemSync> &items)
{
    // Assigning through the index lets a later item replace an earlier one with the same uuid:
    // {fav1, Upsert} followed by {fav1, Delete} gives a single entry. That is why some tests also
    // compare rowCount() of the queue table.
    std::map<QUuid, FavoriteSyncAction> queue;
    for (const FavoriteItemSync &item : items)
        queue[item.itemUuid()] = item.action();
    return queue;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration, with init() and cleanup()
// around each test function and around each data row. initTestCase() runs once before them all,
// and a slot ending in _data only feeds the test of the same name.
class TestFavoritesStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void foldersKeepTheTreeAndTheTopLevel();
    void olderRowsWithEmptyParentAreTopLevel();
    void foldersByUuidList();
    void folderFilterByText_data();
    void folderFilterByText();
    void favoriteRoundTrip();
    void favoritesByFolderAndOrder();
    void favoritesByUuidList();
    void titleUniqueness();
    void partialUpdate_data();
    void partialUpdate();
    void failingBulkInsertLeavesNothing_data();
    void failingBulkInsertLeavesNothing();
    void writesInsideCallersTransactionGoWithIt();
    void queueKeepsLatestAction_data();
    void queueKeepsLatestAction();
    void queueDeletesOnlyMatchingAction();
    void queueChangesKeepAdditions_data();
    void queueChangesKeepAdditions();
    void timeOfChangeInfo();
    void deleteAllFavorites();
    void deleteAllFavoritesIsOneTransaction();
    void errors_data();
    void errors();
    void migrationFromVersion11QueuesEverything();

private:
    std::shared_ptr<KestrovaDB> openDb() const;
    int rowCount(const QString &table) const;
    // Every column of a favourite row as text, "<NULL>" for NULL.
    QMap<QString, QString> favoriteRow(const QUuid &uuid) const;

    // Owns the directory that holds the database file, so it has to outlive m_db. Members are
    // destroyed in reverse order of declaration; keeping this one first means the database goes
    // before its directory even without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared rather than unique because DBTransaction is constructed from this pointer.
    std::shared_ptr<KestrovaDB> m_db;
};

// Opens the file without calling init(), so the caller decides whether tables are created or
// upgraded. The path is the same for each call within one m_dir, which lets the migration test
// fill a file through one connection and open it again through another.
std::shared_ptr<KestrovaDB> TestFavoritesStorage::openDb() const
{
    auto db = std::make_shared<KestrovaDB>();
    db->open(m_dir->filePath(QStringLiteral("Kestrova.db")), 60000, QStringLiteral("WAL"));
    return db;
}

// The table name is joined into the statement because SQL can't bind an identifier; pass only
// literal names from the tests. count(*) yields exactly one row, but the query stands before it
// until next() is called.
int TestFavoritesStorage::rowCount(const QString &table) const
{
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT count(*) FROM ") + table);
    q.next();
    return q.value(0).toInt();
}

// Takes the column names from the result itself, so a column added to the table joins the
// comparisons without a change here. The "<NULL>" marker keeps NULL apart from an empty string,
// and an unknown uuid gives an empty map.
QMap<QString, QString> TestFavoritesStorage::favoriteRow(const QUuid &uuid) const
{
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT * FROM Favorites WHERE uuid='%1'").arg(text(uuid)));
    QMap<QString, QString> row;
    if (!q.next())
        return row;
    for (int i = 0; i < q.record().count(); ++i)
        row.insert(q.record().fieldName(i), q.isNull(i) ? QStringLiteral("<NULL>") : q.value(i).toString());
    return row;
}

// The tables are set up once, ahead of all tests, because folder names are searched in normalised
// form and folderFilterByText computes its expected text with KestrovaText::normalizeText.
void TestFavoritesStorage::initTestCase()
{
    KestrovaText::initTextTables();
}

// QVERIFY leaves the function when it fails, so no database is opened in a directory that could
// not be created. openDb() must come before init(), which works on the open connection.
void TestFavoritesStorage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = openDb();
    m_db->init();
}

// The database is released before its directory. QTemporaryDir deletes the directory in its
// destructor, and on Windows files that are still open can't be removed.
void TestFavoritesStorage::cleanup()
{
    m_db.reset();
    m_dir.reset();
}

// Builds a small tree, A and C at the top and B inside A, then reads it through each folder query,
// moves B, and deletes C. The steps build on each other: the later counts depend on the earlier
// inserts and moves.
void TestFavoritesStorage::foldersKeepTheTreeAndTheTopLevel()
{
    m_db->insertFavoriteFolder(*folder(g_folderA, QUuid(), QStringLiteral("A"), 11));
    m_db->insertFavoriteFolder(*folder(g_folderB, g_folderA, QStringLiteral("B"), 12));
    m_db->insertFavoriteFolder(*folder(g_folderC, QUuid(), QStringLiteral("C"), 13));

    // The top level is stored as NULL, not as the all-zero uuid.
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT count(*) FROM FavoritesCatalog WHERE parentUuid IS NULL"));
    q.next();
    QCOMPARE(q.value(0).toInt(), 2);

    // A null uuid asks for the top level only. It is not the same as std::nullopt, which other
    // tests pass to get all folders whatever their parent.
    const auto top = m_db->selectFavoriteFolders(QUuid());
    QCOMPARE(uuidsOf(top), (std::set<QUuid>{g_folderA, g_folderC}));
    for (const auto &f : top)
        QVERIFY(f->parentUuid().isNull());
    const auto children = m_db->selectFavoriteFolders(g_folderA);
    QCOMPARE(children.size(), size_t(1));
    QCOMPARE(children[0]->uuid(), g_folderB);
    QCOMPARE(children[0]->parentUuid(), g_folderA);
    QCOMPARE(children[0]->name(), QStringLiteral("B"));
    QCOMPARE(children[0]->timeOfChange(), qint64(12));

    // Only direct children are counted: the top level has A and C, A has B, and B has none. B is
    // not added to the top-level count although it lies beneath A.
    QCOMPARE(m_db->selectFavoriteFoldersCount(QUuid()), 2);
    QCOMPARE(m_db->selectFavoriteFoldersCount(g_folderA), 1);
    QCOMPARE(m_db->selectFavoriteFoldersCount(g_folderB), 0);
    QCOMPARE(m_db->selectFavoriteFolderUuids(g_folderA), std::vector<QUuid>{g_folderB});

    const auto a = m_db->selectFavoriteFolder(g_folderA);
    QCOMPARE(a->uuid(), g_folderA);
    QVERIFY(a->parentUuid().isNull());
    QCOMPARE(a->timeOfChange(), qint64(11));
    // A null result means that the folder exists and is at the top level. A folder that doesn't
    // exist is reported by an exception instead, as the cases in errors_data() show.
    QVERIFY(m_db->selectParentFavoriteFolder(g_folderA).isNull());
    QCOMPARE(m_db->selectParentFavoriteFolder(g_folderB), g_folderA);
    QVERIFY(m_db->hasFavoriteFolder(g_folderB));
    QVERIFY(!m_db->hasFavoriteFolder(g_missing));

    // Moving B to the top writes NULL again; a name with quotes is stored as typed.
    m_db->updateFavoriteFolder(*folder(g_folderB, QUuid(), QStringLiteral("O'Brien'); DROP TABLE Favorites;--"), 14));
    const auto b = m_db->selectFavoriteFolder(g_folderB);
    QVERIFY(b->parentUuid().isNull());
    QCOMPARE(b->name(), QStringLiteral("O'Brien'); DROP TABLE Favorites;--"));
    QCOMPARE(b->timeOfChange(), qint64(14));
    // A and C were there already, and B has joined them, which makes three. The update replaced
    // the parent, so B no longer counts as a child of A.
    QCOMPARE(m_db->selectFavoriteFoldersCount(QUuid()), 3);

    // Deleting a folder leaves its sub-folders and favourites where they were.
    m_db->insertFavoriteFolder(*folder(g_missing, g_folderC, QStringLiteral("child of C")));
    m_db->insertFavorite(*favorite(g_fav1, g_folderC));
    m_db->deleteFavoriteFolders({g_folderC});
    QVERIFY(!m_db->hasFavoriteFolder(g_folderC));
    // Both lookups return the stored uuid of C although that folder is gone; they don't check that
    // it exists. Code that deletes a folder must therefore deal with its contents itself, or they
    // stay unreachable from the top level.
    QCOMPARE(m_db->selectParentFavoriteFolder(g_missing), g_folderC);
    QCOMPARE(m_db->selectFavoriteFolderUuid(g_fav1), g_folderC);
}

// Rows are written with raw SQL because the insert methods store NULL for the top level and can't
// produce the '' form. Both forms must read as a null uuid, in filters as well as in returned
// objects.
void TestFavoritesStorage::olderRowsWithEmptyParentAreTopLevel()
{
    // A has '' as its parent and B has NULL, so both are at the top; C is a child of A. The
    // expected top-level count of 2 fails if a filter knows only one of the two forms.
    m_db->exec(QStringLiteral("INSERT INTO FavoritesCatalog(uuid, parentUuid, name, timeOfChange) VALUES('%1', '', "
                              "'old', 1), ('%2', NULL, 'new', 2), ('%3', '%1', 'child', 3)")
                   .arg(text(g_folderA), text(g_folderB), text(g_folderC)));
    m_db->exec(QStringLiteral("INSERT INTO Favorites(uuid, catalogUuid, startSectionCode, timeOfChange) VALUES('%1', "
                              "'', 'c', 1), ('%2', NULL, 'c', 2), ('%3', '%4', 'c', 3)")
                   .arg(text(g_fav1), text(g_fav2), text(g_fav3), text(g_folderA)));

    QCOMPARE(uuidsOf(m_db->selectFavoriteFolders(QUuid())), (std::set<QUuid>{g_folderA, g_folderB}));
    QCOMPARE(m_db->selectFavoriteFoldersCount(QUuid()), 2);
    QCOMPARE(m_db->selectFavoriteFolderUuids(QUuid()).size(), size_t(2));
    QVERIFY(m_db->selectFavoriteFolder(g_folderA)->parentUuid().isNull());
    QVERIFY(m_db->selectParentFavoriteFolder(g_folderA).isNull());
    // This select has no parent filter, so it returns all three rows and checks the row mapping
    // alone. C is skipped because it has a real parent.
    for (const auto &f : m_db->selectFavoriteFolders(std::nullopt)) {
        if (f->uuid() != g_folderC)
            QVERIFY(f->parentUuid().isNull());
    }

    QVERIFY(m_db->selectFavoriteFolderUuid(g_fav1).isNull());
    QVERIFY(m_db->selectFavorite(g_fav1, {})->folderUuid().isNull());
    // The second argument is false, so no order is promised and the ids are sorted before the
    // comparison. g_fav1 has '' as its folder and g_fav2 has NULL; g_fav3 lies in A and must not
    // appear.
    std::vector<QUuid> outside = uuidsOf(m_db->selectFavorites(QUuid(), false, {}));
    std::sort(outside.begin(), outside.end());
    QCOMPARE(outside, (std::vector<QUuid>{g_fav1, g_fav2}));
    QCOMPARE(uuidsOf(m_db->selectFavorites(g_folderA, false, {})), std::vector<QUuid>{g_fav3});
}

// std::nullopt selects all folders and gives an empty result on an empty table, while a list
// selects the folders it names. An empty list is neither of these: it throws, as errors_data()
// checks.
void TestFavoritesStorage::foldersByUuidList()
{
    QVERIFY(m_db->selectFavoriteFolders(std::nullopt).empty());
    m_db->insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("A")),
                                 folder(g_folderB, g_folderA, QStringLiteral("B"), 77)});

    const auto all = m_db->selectFavoriteFolders(std::nullopt);
    QCOMPARE(uuidsOf(all), (std::set<QUuid>{g_folderA, g_folderB}));
    // The unknown id is passed over silently, so the result can be shorter than the list. A caller
    // that needs each folder has to compare the sizes or look for the ids itself.
    const auto some = m_db->selectFavoriteFolders(std::vector<QUuid>{g_folderB, g_missing});
    QCOMPARE(some.size(), size_t(1));
    QCOMPARE(some[0]->uuid(), g_folderB);
    QCOMPARE(some[0]->parentUuid(), g_folderA);
    QCOMPARE(some[0]->name(), QStringLiteral("B"));
    QCOMPARE(some[0]->timeOfChange(), qint64(77));
}

// Each case searches the same three folders, which folderFilterByText() inserts. The expected
// names are compared as a list, so they have to stand in the order in which the select returns
// them, here also the order of insertion.
void TestFavoritesStorage::folderFilterByText_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("alreadyNormalized");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("diacritics and case ignored") << QStringLiteral("BHAGAVATAM") << false
                                                 << int(KestrovaConstants::English)
                                                 << QStringList{QStringLiteral("Śrīmad Bhāgavatam")};
    // Both sides are normalised before the comparison: the hyphen counts as a space and the
    // capitals are lowered, so the search text is found at the start of the longer folder name.
    QTest::newRow("punctuation is a space") << QStringLiteral("бхагавад-ГИТА") << false
                                            << int(KestrovaConstants::Russian)
                                            << QStringList{QStringLiteral("Бхагавад-гита: заметки")};
    QTest::newRow("empty text matches all") << QString() << false << int(KestrovaConstants::English)
                                            << QStringList{QStringLiteral("Śrīmad Bhāgavatam"),
                                                           QStringLiteral("Бхагавад-гита: заметки"),
                                                           QStringLiteral("Notes")};
    // Dashes and spaces leave nothing to search for after normalisation, so this behaves like the
    // empty text above and returns all three folders instead of none.
    QTest::newRow("only punctuation matches all") << QStringLiteral(" -- ") << false << int(KestrovaConstants::English)
                                                  << QStringList{QStringLiteral("Śrīmad Bhāgavatam"),
                                                                 QStringLiteral("Бхагавад-гита: заметки"),
                                                                 QStringLiteral("Notes")};
    // A text marked as normalised is taken as it is: the substring test itself is case-sensitive.
    QTest::newRow("normalised text used unchanged") << QStringLiteral("Notes") << true
                                                    << int(KestrovaConstants::English) << QStringList{};
}

void TestFavoritesStorage::folderFilterByText()
{
    QFETCH(QString, search);
    QFETCH(bool, alreadyNormalized);
    QFETCH(int, language);
    QFETCH(QStringList, expected);

    m_db->insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("Śrīmad Bhāgavatam")),
                                 folder(g_folderB, g_folderA, QStringLiteral("Бхагавад-гита: заметки")),
                                 folder(g_folderC, QUuid(), QStringLiteral("Notes"))});
    const auto lang = static_cast<KestrovaConstants::Language>(language);
    // The constructor gets no language, so the text can't be normalised for one until the select
    // supplies it. The object is const, yet the checks below find it normalised after the call:
    // the select leaves its result in the query object, where it can be used again.
    const DBNormalizedText query(search, alreadyNormalized);
    QStringList names;
    for (const auto &f : m_db->selectFavoriteFolders(lang, query))
        names << f->name();
    QCOMPARE(names, expected);
    QVERIFY(query.normalized);
    if (!alreadyNormalized)
        QCOMPARE(query.text, KestrovaText::normalizeText(lang, search));
    else
        QCOMPARE(query.text, search);
}

// Follows one favourite through its life: insert, the various reads, a full update and deletion.
// The sections share the row of g_fav1, so a change to its values near the top has to be carried
// through the expectations further down.
void TestFavoritesStorage::favoriteRoundTrip()
{
    m_db->insertFavoriteFolder(*folder(g_folderA, QUuid(), QStringLiteral("A")));
    auto original = favorite(g_fav1, g_folderA, QStringLiteral("Title"));
    // Only the end index is removed; the start index stays 3. One row thus covers both cases, and
    // a mapping that mixes up the two index columns would show.
    original->endSelectedPosition().setSectionIndex(std::nullopt);
    m_db->insertFavorite(*original);

    // The raw row is looked at before any select method is used. A writer and a reader that were
    // wrong in the same way would agree with each other, but not with these column values.
    const QMap<QString, QString> row = favoriteRow(g_fav1);
    QCOMPARE(row.value(QStringLiteral("endSectionIndex")), QStringLiteral("<NULL>"));
    QCOMPARE(row.value(QStringLiteral("note")), QStringLiteral("<NULL>"));
    QCOMPARE(row.value(QStringLiteral("catalogUuid")), text(g_folderA));

    const auto all = m_db->selectFavorite(
        g_fav1, KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);
    QCOMPARE(all->uuid(), g_fav1);
    QCOMPARE(all->folderUuid(), g_folderA);
    QCOMPARE(all->bookId(), 42);
    QCOMPARE(all->language(), KestrovaConstants::Russian);
    QCOMPARE(all->startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("start-slug")));
    QCOMPARE(all->startSelectedPosition().sectionCode(), QStringLiteral("c1"));
    QCOMPARE(all->startSelectedPosition().sectionIndex(), std::optional<quint64>(3));
    QCOMPARE(all->startSelectedPosition().offset(), 10);
    QCOMPARE(all->endSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("end-slug")));
    QCOMPARE(all->endSelectedPosition().sectionCode(), QStringLiteral("c2"));
    QVERIFY(!all->endSelectedPosition().sectionIndex()); // NULL stays unset, not 0
    QCOMPARE(all->endSelectedPosition().offset(), 20);
    QCOMPARE(all->title(), std::optional<QString>(QStringLiteral("Title")));
    QVERIFY(all->note() && all->note()->isNull()); // read but NULL: present and null
    QCOMPARE(all->favoriteText(), std::optional<QString>(QStringLiteral("the marked passage")));
    QCOMPARE(all->timeOfChange(), qint64(2000));

    // Without flags the optional texts are not read and stay without a value. This differs from a
    // text that was read and is NULL: the note has a value holding a null string above, but no
    // value at all here. Positions and indexes are read whatever the flags say.
    const auto bare = m_db->selectFavorite(g_fav1, {});
    QVERIFY(!bare->title() && !bare->note() && !bare->favoriteText());
    QVERIFY(!bare->startSelectedPosition().sectionSlug() && !bare->endSelectedPosition().sectionSlug());
    QCOMPARE(bare->startSelectedPosition().sectionIndex(), std::optional<quint64>(3));

    // The list select follows the same flags as the single one: the title was asked for and is
    // present, the note was not and has no value. std::nullopt as the folder means favourites from
    // any folder.
    const auto listed = m_db->selectFavorites(std::nullopt, false, KestrovaDB::SelectTitle);
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(listed[0]->title(), std::optional<QString>(QStringLiteral("Title")));
    QVERIFY(!listed[0]->note());
    QCOMPARE(listed[0]->folderUuid(), g_folderA);
    QCOMPARE(listed[0]->endSelectedPosition().offset(), 20);
    QVERIFY(!listed[0]->endSelectedPosition().sectionIndex());

    // The row mapping of the selects by book: book and language come from the caller.
    QSqlQuery byBook = m_db->exec(QStringLiteral(
        "SELECT uuid, catalogUuid, startSectionCode, startSectionIndex, startOffset, endSectionCode, endSectionIndex, "
        "endOffset, timeOfChange FROM Favorites WHERE bookId=42"));
    // A QSqlQuery stands before its first row after execution, so it has to be moved onto a row
    // before createFavorite() can read the columns from it.
    QVERIFY(byBook.next());
    const auto mapped = m_db->createFavorite(byBook, 42, KestrovaConstants::Russian);
    QCOMPARE(mapped->uuid(), g_fav1);
    QCOMPARE(mapped->folderUuid(), g_folderA);
    QCOMPARE(mapped->bookId(), 42);
    QCOMPARE(mapped->language(), KestrovaConstants::Russian);
    QCOMPARE(mapped->endSelectedPosition().sectionCode(), QStringLiteral("c2"));
    QCOMPARE(mapped->timeOfChange(), qint64(2000));
    QVERIFY(!mapped->title());

    // selectFavoriteTexts() fills an object the caller already has, finding the row by the uuid
    // set in it; nothing else needs to be set. Only the requested texts are written, so the title
    // stays without a value.
    auto partial = std::make_shared<Favorite>();
    partial->setUuid(g_fav1);
    m_db->selectFavoriteTexts(partial, KestrovaDB::SelectSlugs | KestrovaDB::SelectFavoriteText);
    QCOMPARE(partial->startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("start-slug")));
    QCOMPARE(partial->endSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("end-slug")));
    QCOMPARE(partial->favoriteText(), std::optional<QString>(QStringLiteral("the marked passage")));
    QVERIFY(!partial->title());

    // This shortcut returns plain strings, so a NULL note arrives as a null QString rather than as
    // an optional without a value. Test it with isNull(), since an empty note would be equal to it
    // under ==.
    const auto [title, note] = m_db->selectFavoriteTitleAndNote(g_fav1);
    QCOMPARE(title, QStringLiteral("Title"));
    QVERIFY(note.isNull());
    QCOMPARE(m_db->selectFavoriteText(g_fav1), QStringLiteral("the marked passage"));
    QVERIFY(m_db->hasFavorite(g_fav1));
    QVERIFY(!m_db->hasFavorite(g_missing));

    // The full update rewrites every column; the null folder and an absent text become NULL.
    auto changed = favorite(g_fav1, QUuid(), QStringLiteral("New title"));
    changed->setNote(QStringLiteral("a note"));
    changed->setFavoriteText(std::nullopt);
    changed->startSelectedPosition().setSectionSlug(QStringLiteral("other-slug"));
    changed->startSelectedPosition().setOffset(5);
    changed->setTimeOfChange(3000);
    // The object passed has to be complete, since its values replace the whole row. The end index
    // shows this: it was stored as NULL at first, the new object carries 4 from the builder, and
    // the column holds 4 afterwards.
    m_db->updateFavorite(*changed);
    const QMap<QString, QString> updated = favoriteRow(g_fav1);
    QCOMPARE(updated.value(QStringLiteral("catalogUuid")), QStringLiteral("<NULL>"));
    QCOMPARE(updated.value(QStringLiteral("favoriteText")), QStringLiteral("<NULL>"));
    QCOMPARE(updated.value(QStringLiteral("title")), QStringLiteral("New title"));
    QCOMPARE(updated.value(QStringLiteral("note")), QStringLiteral("a note"));
    QCOMPARE(updated.value(QStringLiteral("startSectionSlug")), QStringLiteral("other-slug"));
    QCOMPARE(updated.value(QStringLiteral("startOffset")), QStringLiteral("5"));
    QCOMPARE(updated.value(QStringLiteral("endSectionIndex")), QStringLiteral("4"));
    QCOMPARE(updated.value(QStringLiteral("timeOfChange")), QStringLiteral("3000"));

    m_db->insertFavorite(*favorite(g_fav2, QUuid()));
    m_db->insertFavorite(*favorite(g_fav3, QUuid()));
    m_db->deleteFavorite(g_fav1);
    // The list deletes g_fav2 and passes over the unknown id without an error. With g_fav1 deleted
    // on its own just before, g_fav3 is the one row left.
    m_db->deleteFavorites({g_fav2, g_missing});
    QCOMPARE(uuidsOf(m_db->selectFavorites(std::nullopt, false, {})), std::vector<QUuid>{g_fav3});
}

// The rows go in as fav2, fav1, fav3 and the ordered select returns fav3, fav1, fav2, the latest
// insertion first. All three carry the time 2000 from the builder, so the time can't produce this
// order, and sorting by uuid would give another one.
void TestFavoritesStorage::favoritesByFolderAndOrder()
{
    m_db->insertFavoriteFolder(*folder(g_folderA, QUuid(), QStringLiteral("A")));
    m_db->insertFavorites({favorite(g_fav2, g_folderA), favorite(g_fav1, QUuid()), favorite(g_fav3, g_folderA)});

    QCOMPARE(uuidsOf(m_db->selectFavorites(std::nullopt, true, {})), (std::vector<QUuid>{g_fav3, g_fav1, g_fav2}));
    QCOMPARE(uuidsOf(m_db->selectFavorites(g_folderA, true, {})), (std::vector<QUuid>{g_fav3, g_fav2}));
    // A null uuid selects the favourites that are in no folder. An unknown folder, checked on the
    // next line, gives an empty list and no exception.
    QCOMPARE(uuidsOf(m_db->selectFavorites(QUuid(), false, {})), std::vector<QUuid>{g_fav1});
    QVERIFY(m_db->selectFavorites(g_missing, false, {}).empty());
}

void TestFavoritesStorage::favoritesByUuidList()
{
    m_db->insertFavorites({favorite(g_fav1, QUuid(), QStringLiteral("one")), favorite(g_fav2, QUuid())});

    // An empty list selects nothing, as deleting by an empty list deletes nothing.
    QVERIFY(m_db->selectFavorites(std::vector<QUuid>{}, KestrovaDB::SelectTitle).empty());
    // The id without a row is left out of the result, so the list returned may be shorter than the
    // list passed. An empty list is also accepted here, whereas the folder select by uuid list
    // throws on one.
    const auto found = m_db->selectFavorites(std::vector<QUuid>{g_fav1, g_missing}, KestrovaDB::SelectTitle);
    QCOMPARE(uuidsOf(found), std::vector<QUuid>{g_fav1});
    QCOMPARE(found[0]->title(), std::optional<QString>(QStringLiteral("one")));
}

// The second argument names a favourite to leave out of the search, so that an edit can keep its
// own title; a null uuid leaves out none. Titles are compared exactly: "gita 2.47" does not match
// "Gita 2.47".
void TestFavoritesStorage::titleUniqueness()
{
    m_db->insertFavorites({favorite(g_fav1, QUuid(), QStringLiteral("Gita 2.47")), favorite(g_fav2, QUuid())});

    QVERIFY(m_db->hasFavoriteWithTitle(QStringLiteral("Gita 2.47"), QUuid()));
    QVERIFY(!m_db->hasFavoriteWithTitle(QStringLiteral("Gita 2.47"), g_fav1)); // its own title is not taken
    QVERIFY(m_db->hasFavoriteWithTitle(QStringLiteral("Gita 2.47"), g_fav2));
    QVERIFY(!m_db->hasFavoriteWithTitle(QStringLiteral("gita 2.47"), QUuid()));
    QVERIFY(!m_db->hasFavoriteWithTitle(QString(), QUuid())); // g_fav2's NULL title never matches
    QVERIFY(!m_db->hasFavoriteWithTitle(QStringLiteral("x' OR '1'='1"), QUuid()));
}

// Each case gives the fields to set, the SET list expected in the statement, and the raw column
// values expected afterwards. A column that is not listed in "written" is expected to keep its old
// value.
void TestFavoritesStorage::partialUpdate_data()
{
    QTest::addColumn<KestrovaDB::UpdateFavoriteData>("data");
    QTest::addColumn<QString>("clauses");
    QTest::addColumn<QVariantMap>("written");

    QTest::newRow("time alone") << KestrovaDB::UpdateFavoriteData(QDateTime::fromMSecsSinceEpoch(5000))
                                << QStringLiteral("timeOfChange=:timeOfChange")
                                << QVariantMap{{QStringLiteral("timeOfChange"), QStringLiteral("5000")}};

    // The fields are assigned as note, title, folder, but the statement lists time, folder, title,
    // note. The order of the clauses is fixed by updateFavorite() and does not follow the order of
    // assignment.
    KestrovaDB::UpdateFavoriteData edit(QDateTime::fromMSecsSinceEpoch(6000));
    edit.note = QStringLiteral("new note");
    edit.title = QStringLiteral("new title");
    edit.catalogUuid = g_folderB;
    QTest::newRow("set in another order") << edit
                                          << QStringLiteral("timeOfChange=:timeOfChange,catalogUuid=:catalogUuid,"
                                                            "title=:title,note=:note")
                                          << QVariantMap{{QStringLiteral("timeOfChange"), QStringLiteral("6000")},
                                                         {QStringLiteral("catalogUuid"), text(g_folderB)},
                                                         {QStringLiteral("title"), QStringLiteral("new title")},
                                                         {QStringLiteral("note"), QStringLiteral("new note")}};

    // A null uuid that has been set is a request to write NULL, which takes the favourite out of
    // its folder. A catalogUuid left unset, as in the first case, leaves the column out of the
    // statement.
    KestrovaDB::UpdateFavoriteData out;
    out.catalogUuid = QUuid();
    QTest::newRow("out of its folder") << out << QStringLiteral("catalogUuid=:catalogUuid")
                                       << QVariantMap{{QStringLiteral("catalogUuid"), QStringLiteral("<NULL>")}};

    KestrovaDB::UpdateFavoriteData positions;
    positions.endSectionIndex = std::optional<quint64>(12);
    positions.endSectionCode = QStringLiteral("c10");
    // Assigning an empty inner optional still marks the field as set, so the column is written as
    // NULL. Assigning std::nullopt instead would leave the field unset and drop the clause, and
    // the old index would stay next to the new section code.
    positions.startSectionIndex = std::optional<quint64>();
    positions.startSectionCode = QStringLiteral("c9");
    QTest::newRow("positions after a library update")
        << positions
        << QStringLiteral("startSectionCode=:startSectionCode,startSectionIndex=:startSectionIndex,"
                          "endSectionCode=:endSectionCode,endSectionIndex=:endSectionIndex")
        << QVariantMap{{QStringLiteral("startSectionCode"), QStringLiteral("c9")},
                       {QStringLiteral("startSectionIndex"), QStringLiteral("<NULL>")},
                       {QStringLiteral("endSectionCode"), QStringLiteral("c10")},
                       {QStringLiteral("endSectionIndex"), QStringLiteral("12")}};

    // The same rule for texts: a null QString that was assigned clears the column, while a title
    // that was not assigned keeps it.
    KestrovaDB::UpdateFavoriteData cleared;
    cleared.title = QString();
    QTest::newRow("null title") << cleared << QStringLiteral("title=:title")
                                << QVariantMap{{QStringLiteral("title"), QStringLiteral("<NULL>")}};

    // The quotes would end the literal if the title were pasted into the statement. Bound as a
    // value it stays one text, and partialUpdate() checks that the note keeps its old content.
    KestrovaDB::UpdateFavoriteData hostile;
    hostile.title = QStringLiteral("x', note='overwritten");
    QTest::newRow("quotes in a title") << hostile << QStringLiteral("title=:title")
                                       << QVariantMap{{QStringLiteral("title"),
                                                       QStringLiteral("x', note='overwritten")}};
}

void TestFavoritesStorage::partialUpdate()
{
    QFETCH(KestrovaDB::UpdateFavoriteData, data);
    QFETCH(QString, clauses);
    QFETCH(QVariantMap, written);

    // Two favourites are stored so that the condition on the uuid is tested as well: the
    // neighbour's row must be identical before and after. Folder A is not inserted, so the table
    // accepts a folder uuid that has no row.
    auto original = favorite(g_fav1, g_folderA, QStringLiteral("old title"));
    original->setNote(QStringLiteral("old note"));
    m_db->insertFavorite(*original);
    m_db->insertFavorite(*favorite(g_fav2, g_folderA, QStringLiteral("neighbour")));
    const QMap<QString, QString> before = favoriteRow(g_fav1);
    const QMap<QString, QString> neighbour = favoriteRow(g_fav2);

    m_db->updateFavorite(g_fav1, data);

    // The expected row is the old one with the written columns laid over it. Comparing whole rows
    // also catches an update that touches a column it was not asked to.
    QMap<QString, QString> expected = before;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        expected.insert(it.key(), it.value().toString());
    QCOMPARE(favoriteRow(g_fav1), expected);
    QCOMPARE(favoriteRow(g_fav2), neighbour);

    // The statement itself, as the failure report shows it.
    m_db->exec(QStringLiteral("CREATE TEMP TRIGGER refuseUpdate BEFORE UPDATE ON Favorites BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger makes any further update fail, and the resulting exception carries the
    // statement. It has to be created after the real update above, which it would otherwise refuse
    // too; being temporary, it disappears with the connection.
    try {
        m_db->updateFavorite(g_fav1, data);
        QFAIL("the trigger did not refuse the update");
    } catch (const DBException &e) {
        const QString statement =
            QStringLiteral("UPDATE Favorites SET ") + clauses + QStringLiteral(" WHERE uuid='%1'").arg(text(g_fav1));
        // Only the end of the message is compared. The SET values appear in it as placeholders
        // such as :title, not as their contents, while the uuid is written out.
        QVERIFY2(QString::fromUtf8(e.what()).endsWith(statement), e.what());
    }
}

// In each case valid items stand before and after the one that fails. In the first, A and B are
// already inserted when the repeated A fails, so both must be taken back, and C after it must not
// be written.
void TestFavoritesStorage::failingBulkInsertLeavesNothing_data()
{
    QTest::addColumn<DBCall>("insert");
    QTest::addColumn<QString>("table");

    QTest::newRow("folders, uuid repeated") << DBCall([](KestrovaDB &db) {
        db.insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("A")),
                                  folder(g_folderB, g_folderA, QStringLiteral("B")),
                                  folder(g_folderA, QUuid(), QStringLiteral("A again")),
                                  folder(g_folderC, QUuid(), QStringLiteral("C"))});
    }) << QStringLiteral("FavoritesCatalog");
    QTest::newRow("favourites, uuid repeated") << DBCall([](KestrovaDB &db) {
        db.insertFavorites({favorite(g_fav1, QUuid()), favorite(g_fav2, QUuid()), favorite(g_fav1, QUuid()),
                            favorite(g_fav3, QUuid())});
    }) << QStringLiteral("Favorites");
    // This failure comes from the check on the slug and not from the database, so the bulk insert
    // has to roll back for any exception and not just for a DBException.
    QTest::newRow("favourites, slug missing") << DBCall([](KestrovaDB &db) {
        auto broken = favorite(g_fav2, QUuid());
        broken->endSelectedPosition().setSectionSlug(std::nullopt);
        db.insertFavorites({favorite(g_fav1, QUuid()), broken, favorite(g_fav3, QUuid())});
    }) << QStringLiteral("Favorites");
}

void TestFavoritesStorage::failingBulkInsertLeavesNothing()
{
    QFETCH(DBCall, insert);
    QFETCH(QString, table);

    QVERIFY_THROWS_EXCEPTION(Exception, insert(*m_db));
    QCOMPARE(rowCount(table), 0);
    // A transaction left open would take in whatever is written next on this connection, and those
    // writes would be lost if it were never committed.
    QVERIFY(!m_db->isTransactionActive());
}

// The bulk methods use a transaction of their own when called alone. Called inside another one
// they must join it, so that the outer owner alone decides whether the writes stay.
void TestFavoritesStorage::writesInsideCallersTransactionGoWithIt()
{
    // The favourites service pairs a change with its queue entry in one transaction of its own.
    {
        // Nothing commits this transaction, so its destructor rolls it back at the end of the
        // block. The inner braces are needed for that: the counts below must be taken after the
        // rollback.
        DBTransaction transaction(m_db);
        m_db->insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("A"))});
        m_db->insertFavorites({favorite(g_fav1, g_folderA)});
        m_db->upsertFavoriteToSync(*favorite(g_fav1, g_folderA), FavoriteSyncAction::Upsert);
        m_db->upsertFavoriteFoldersToSync(std::vector<QUuid>{g_folderA}, FavoriteSyncAction::Upsert);
        QVERIFY(transaction.isStarted()); // the nested bulk transactions did not commit it
    }
    QCOMPARE(rowCount(QStringLiteral("FavoritesCatalog")), 0);
    QCOMPARE(rowCount(QStringLiteral("Favorites")), 0);
    QCOMPARE(rowCount(QStringLiteral("FavoritesToSync")), 0);
    QCOMPARE(rowCount(QStringLiteral("FavoritesCatalogToSync")), 0);
}

void TestFavoritesStorage::queueKeepsLatestAction_data()
{
    QTest::addColumn<bool>("folders");
    QTest::newRow("folders") << true;
    QTest::newRow("favourites") << false;
}

// One body serves both queues, with the flag choosing the methods and the table. The queues hold
// bare uuids with no check that an item exists, so the favourite ids serve as folder ids here too.
void TestFavoritesStorage::queueKeepsLatestAction()
{
    QFETCH(bool, folders);
    const auto read = [&] { return queueOf(folders ? m_db->selectFavoriteFoldersToSync() : m_db->selectFavoritesToSync()); };

    // fav1 goes from Upsert to Delete, fav3 from Delete to Upsert, and fav2 is written once. The
    // last action wins in both directions, whichever overload wrote it: a list of entries, one
    // entry, a list of uuids, or whole objects.
    const std::vector<FavoriteItemSync> added{{g_fav1, FavoriteSyncAction::Upsert}, {g_fav2, FavoriteSyncAction::Upsert}};
    if (folders) {
        m_db->upsertFavoriteFoldersToSync(added);
        m_db->upsertFavoriteFoldersToSync(std::vector<QUuid>{g_fav1}, FavoriteSyncAction::Delete);
        m_db->upsertFavoriteFolderToSync(FavoriteItemSync(g_fav3, FavoriteSyncAction::Delete));
        m_db->upsertFavoriteFoldersToSync(
            std::vector<std::shared_ptr<const FavoriteFolder>>{folder(g_fav3, QUuid(), QStringLiteral("x"))},
            FavoriteSyncAction::Upsert);
    } else {
        m_db->upsertFavoritesToSync(added);
        m_db->upsertFavoritesToSync(std::vector<QUuid>{g_fav1}, FavoriteSyncAction::Delete);
        m_db->upsertFavoriteToSync(FavoriteItemSync(g_fav3, FavoriteSyncAction::Delete));
        m_db->upsertFavoritesToSync(std::vector<std::shared_ptr<Favorite>>{favorite(g_fav3, QUuid())},
                                    FavoriteSyncAction::Upsert);
    }
    const std::map<QUuid, FavoriteSyncAction> expected{{g_fav1, FavoriteSyncAction::Delete},
                                                       {g_fav2, FavoriteSyncAction::Upsert},
                                                       {g_fav3, FavoriteSyncAction::Upsert}};
    QCOMPARE(read(), expected);
    // Three rows for three ids: a second row for fav1 or fav3 would be hidden by queueOf(), but
    // not by this count.
    QCOMPARE(rowCount(folders ? QStringLiteral("FavoritesCatalogToSync") : QStringLiteral("FavoritesToSync")), 3);
    // The other queue is untouched.
    QVERIFY((folders ? m_db->selectFavoritesToSync() : m_db->selectFavoriteFoldersToSync()).empty());

    // Empty lists write nothing and leave no transaction behind.
    m_db->upsertFavoriteItemsToSync(QStringLiteral("FavoritesToSync"), {});
    m_db->deleteFavoriteItemsToSync(QStringLiteral("FavoritesToSync"), {});
    QCOMPARE(read(), expected);
    QVERIFY(!m_db->isTransactionActive());

    // ON CONFLICT(itemUuid) works in SQLite only if that column has a unique index or is the
    // primary key, so the queue tables must keep that constraint. The placeholder :action serves
    // both the insert and the update part.
    QCOMPARE(m_db->getUpsertFavoriteItemsToSyncQuery(QStringLiteral("FavoritesToSync")),
             QStringLiteral("INSERT INTO FavoritesToSync(action, itemUuid) VALUES(:action, :itemUuid) "
                            "ON CONFLICT(itemUuid) DO UPDATE SET action=:action"));
}

void TestFavoritesStorage::queueDeletesOnlyMatchingAction()
{
    m_db->upsertFavoritesToSync(std::vector<QUuid>{g_fav1, g_fav2}, FavoriteSyncAction::Upsert);
    m_db->upsertFavoriteFoldersToSync(std::vector<QUuid>{g_folderA}, FavoriteSyncAction::Delete);
    // A sync run keeps what it read, uuid together with action, and hands the same entries back
    // for removal. The pair is what later tells a handled entry from a newer one with the same
    // uuid.
    const std::vector<FavoriteItemSync> readBySync = m_db->selectFavoritesToSync();
    const std::vector<FavoriteItemSync> foldersReadBySync = m_db->selectFavoriteFoldersToSync();

    // While the sync ran, fav1 was deleted here: its newer entry must survive the clean-up.
    m_db->upsertFavoritesToSync(std::vector<QUuid>{g_fav1}, FavoriteSyncAction::Delete);
    // The snapshot says {fav1, Upsert} and {fav2, Upsert}. fav2 still matches and is removed; fav1
    // now stands as Delete and stays for the next run. Deleting by uuid alone would lose that
    // deletion.
    m_db->deleteFavoritesToSync(readBySync);
    m_db->deleteFavoriteFoldersToSync(foldersReadBySync);

    QCOMPARE(queueOf(m_db->selectFavoritesToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{g_fav1, FavoriteSyncAction::Delete}}));
    QVERIFY(m_db->selectFavoriteFoldersToSync().empty());
}

void TestFavoritesStorage::queueChangesKeepAdditions_data()
{
    QTest::addColumn<bool>("folders");
    QTest::newRow("folders") << true;
    QTest::newRow("favourites") << false;
}

// An edit is journalled as a change unless the entry says more; entries a run read become changes when it may
// not remove them, unless a newer entry took their place meanwhile.
void TestFavoritesStorage::queueChangesKeepAdditions()
{
    QFETCH(bool, folders);
    const auto read = [&] {
        return queueOf(folders ? m_db->selectFavoriteFoldersToSync() : m_db->selectFavoritesToSync());
    };
    // The helpers hide which queue is in use, so the sequence below reads the same for folders and
    // favourites.
    const auto change = [&](const QUuid &uuid) {
        if (folders)
            m_db->journalFavoriteFolderChange(uuid);
        else
            m_db->journalFavoriteChange(uuid);
    };
    const auto upsert = [&](const QUuid &uuid, FavoriteSyncAction action) {
        if (folders)
            m_db->upsertFavoriteFoldersToSync(std::vector<QUuid>{uuid}, action);
        else
            m_db->upsertFavoritesToSync(std::vector<QUuid>{uuid}, action);
    };
    // fav1 already has an Upsert, which a change must not weaken. fav2 has no entry, so the first
    // change creates one and the second leaves it as it is.
    upsert(g_fav1, FavoriteSyncAction::Upsert);
    change(g_fav1);
    change(g_fav2);
    change(g_fav2);
    upsert(g_fav3, FavoriteSyncAction::Upsert);
    QCOMPARE(read(), (std::map<QUuid, FavoriteSyncAction>{{g_fav1, FavoriteSyncAction::Upsert},
                                                          {g_fav2, FavoriteSyncAction::Change},
                                                          {g_fav3, FavoriteSyncAction::Upsert}}));

    // The snapshot holds fav1 as Upsert, fav2 as Change and fav3 as Upsert. It has to be taken
    // before fav3 is marked as deleted, since the test depends on that entry being out of date.
    const std::vector<FavoriteItemSync> readByRun = folders ? m_db->selectFavoriteFoldersToSync()
                                                            : m_db->selectFavoritesToSync();
    // Deleted while the run went on: the deletion stays as it is.
    upsert(g_fav3, FavoriteSyncAction::Delete);
    // Only an entry that still has the action in the snapshot is turned into a change: fav1 goes
    // from Upsert to Change and fav2 stays Change. fav3 was read as Upsert but is now Delete, so
    // it is left alone.
    if (folders)
        m_db->turnFavoriteFoldersToSyncIntoChanges(readByRun);
    else
        m_db->turnFavoritesToSyncIntoChanges(readByRun);
    QCOMPARE(read(), (std::map<QUuid, FavoriteSyncAction>{{g_fav1, FavoriteSyncAction::Change},
                                                          {g_fav2, FavoriteSyncAction::Change},
                                                          {g_fav3, FavoriteSyncAction::Delete}}));
    QVERIFY(!m_db->isTransactionActive());
    QVERIFY((folders ? m_db->selectFavoritesToSync() : m_db->selectFavoriteFoldersToSync()).empty());
}

// The maps are keyed by uuid, and each value repeats its uuid; the test checks both for g_folderA.
// Empty tables give empty maps and no exception.
void TestFavoritesStorage::timeOfChangeInfo()
{
    QVERIFY(m_db->selectFavoriteFoldersTimeOfChangeInfo().empty());
    QVERIFY(m_db->selectFavoritesTimeOfChangeInfo().empty());

    m_db->insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("A"), 111),
                                 folder(g_folderB, g_folderA, QStringLiteral("B"), 222)});
    auto f = favorite(g_fav1, g_folderA);
    // This value does not fit into 32 bits, so a conversion through int on the way in or out would
    // change it and fail the comparison at the end.
    f->setTimeOfChange(1700000000123);
    m_db->insertFavorite(*f);

    const FavoriteTimeOfChangeInfoMap folders = m_db->selectFavoriteFoldersTimeOfChangeInfo();
    QCOMPARE(folders.size(), size_t(2));
    QCOMPARE(folders.at(g_folderA).uuid(), g_folderA);
    QCOMPARE(folders.at(g_folderA).timeOfChange(), qint64(111));
    QCOMPARE(folders.at(g_folderB).timeOfChange(), qint64(222));
    const FavoriteTimeOfChangeInfoMap favorites = m_db->selectFavoritesTimeOfChangeInfo();
    QCOMPARE(favorites.size(), size_t(1));
    QCOMPARE(favorites.at(g_fav1).timeOfChange(), qint64(1700000000123));
}

void TestFavoritesStorage::deleteAllFavorites()
{
    m_db->insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("A"))});
    m_db->insertFavorites({favorite(g_fav1, g_folderA)});
    m_db->upsertFavoritesToSync(std::vector<QUuid>{g_fav1}, FavoriteSyncAction::Upsert);
    m_db->upsertFavoriteFoldersToSync(std::vector<QUuid>{g_folderA}, FavoriteSyncAction::Upsert);
    // The sync time and the flag are given values other than the expected ones first; otherwise
    // the checks after the deletion would pass even if nothing had been reset.
    m_db->setFavoritesSyncTime(qint64(1700000000000));
    m_db->setNeedFavoritesSync(true);
    m_db->setDatabaseStatus(KestrovaDB::Complete);

    m_db->deleteAllFavorites();

    for (const char *table : {"Favorites", "FavoritesCatalog", "FavoritesToSync", "FavoritesCatalogToSync"})
        QCOMPARE(rowCount(QLatin1String(table)), 0);
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("favoritesSyncTime")).toLongLong(), qint64(0));
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("needFavoritesSync")).toBool(), false);
    // The status set above must survive: deleting the favourites resets their own sync settings
    // and leaves the other database settings alone.
    QCOMPARE(m_db->getDatabaseStatus(), KestrovaDB::Complete);
    QVERIFY(!m_db->isTransactionActive());
}

void TestFavoritesStorage::deleteAllFavoritesIsOneTransaction()
{
    m_db->insertFavoriteFolders({folder(g_folderA, QUuid(), QStringLiteral("A"))});
    m_db->insertFavorites({favorite(g_fav1, g_folderA)});
    // This row is needed for the failure below. A SQLite trigger fires for each deleted row, so
    // with an empty queue table the delete would succeed and the test would prove nothing.
    m_db->upsertFavoriteFoldersToSync(std::vector<QUuid>{g_folderA}, FavoriteSyncAction::Upsert);
    m_db->setFavoritesSyncTime(qint64(1700000000000));
    m_db->setNeedFavoritesSync(true);
    // The last of the four deletes fails: the earlier ones and the sync state must come back.
    m_db->exec(QStringLiteral("CREATE TEMP TRIGGER refuseDelete BEFORE DELETE ON FavoritesCatalogToSync BEGIN "
                              "SELECT RAISE(ABORT, 'refused'); END"));

    QVERIFY_THROWS_EXCEPTION(DBException, m_db->deleteAllFavorites());

    QCOMPARE(rowCount(QStringLiteral("Favorites")), 1);
    QCOMPARE(rowCount(QStringLiteral("FavoritesCatalog")), 1);
    QCOMPARE(rowCount(QStringLiteral("FavoritesCatalogToSync")), 1);
    // The settings are part of the same transaction as the four deletes. If they were reset
    // outside it, the favourites would come back while the time of the last sync was lost.
    QCOMPARE(m_db->getFavoritesSyncTime(), qint64(1700000000000));
    QVERIFY(m_db->needFavoritesSync());
}

// Each case runs on a freshly initialised database, so a callable must first insert the rows it
// needs. A message, where given, is compared in full, including the form of the uuid: one case
// expects braces and another none.
void TestFavoritesStorage::errors_data()
{
    QTest::addColumn<DBCall>("call");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message"); // empty: the database's own report, not compared

    const QString missingBraced = g_missing.toString(QUuid::WithBraces);

    QTest::newRow("delete folders, empty list")
        << DBCall([](KestrovaDB &db) { db.deleteFavoriteFolders({}); }) << int(Plain) << QStringLiteral("ids is empty(4)");
    QTest::newRow("delete favourites, empty list")
        << DBCall([](KestrovaDB &db) { db.deleteFavorites({}); }) << int(Plain) << QStringLiteral("ids is empty(4)");
    QTest::newRow("folders by an empty list")
        << DBCall([](KestrovaDB &db) { db.selectFavoriteFolders(std::vector<QUuid>{}); }) << int(Plain)
        << QStringLiteral("ids is empty(4)");
    QTest::newRow("missing folder")
        << DBCall([](KestrovaDB &db) { db.selectFavoriteFolder(g_missing); }) << int(NotFound)
        << QStringLiteral("Favorite folder (uuid=%1) not found").arg(missingBraced);
    QTest::newRow("parent of a missing folder")
        << DBCall([](KestrovaDB &db) { db.selectParentFavoriteFolder(g_missing); }) << int(NotFound)
        << QStringLiteral("Favorite folder (uuid=%1) not exists").arg(text(g_missing));
    // The row is written with raw SQL because the folder setter takes a QUuid and can't carry such
    // text. A text that is no uuid must raise an error and not pass for a null parent, which would
    // mean the top level.
    QTest::newRow("parent that is no uuid") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("INSERT INTO FavoritesCatalog(uuid, parentUuid) VALUES('%1', 'garbage')")
                          .arg(text(g_folderA)));
        db.selectParentFavoriteFolder(g_folderA);
    }) << int(Plain) << QStringLiteral("ERROR 0xFA472465");
    QTest::newRow("missing favourite")
        << DBCall([](KestrovaDB &db) { db.selectFavorite(g_missing, KestrovaDB::SelectTitle); }) << int(NotFound)
        << QStringLiteral("Favorite not found");
    QTest::newRow("folder of a missing favourite")
        << DBCall([](KestrovaDB &db) { db.selectFavoriteFolderUuid(g_missing); }) << int(NotFound)
        << QStringLiteral("Favorite not found");
    QTest::newRow("texts of a missing favourite") << DBCall([](KestrovaDB &db) {
        db.selectFavoriteTexts(favorite(g_missing, QUuid()), KestrovaDB::SelectNote);
    }) << int(NotFound) << QStringLiteral("Favorite not found");
    // The favourite does not exist either, yet the expected error is about the arguments: the
    // flags are checked before the row is looked for.
    QTest::newRow("texts without flags")
        << DBCall([](KestrovaDB &db) { db.selectFavoriteTexts(favorite(g_missing, QUuid()), {}); }) << int(Plain)
        << QStringLiteral("Invalid args 0xFAB41248");
    // These two shortcuts report an absent favourite as a plain Exception, not as DBNotFound like
    // selectFavorite(). Code that catches only DBNotFound will not catch them.
    QTest::newRow("title and note of a missing favourite")
        << DBCall([](KestrovaDB &db) { db.selectFavoriteTitleAndNote(g_missing); }) << int(Plain)
        << QStringLiteral("Закладка не найдена");
    QTest::newRow("text of a missing favourite")
        << DBCall([](KestrovaDB &db) { db.selectFavoriteText(g_missing); }) << int(Plain)
        << QStringLiteral("Закладка не найдена");
    QTest::newRow("insert without a start slug") << DBCall([](KestrovaDB &db) {
        auto f = favorite(g_fav1, QUuid());
        f->startSelectedPosition().setSectionSlug(std::nullopt);
        db.insertFavorite(*f);
    }) << int(Plain) << QStringLiteral("Не удалось добавить избранное: ERROR 0xA7B41495");
    // The valid row goes in first, so the exception can only come from the update. The full update
    // demands both slugs as the insert does and reports the failure with the same text.
    QTest::newRow("full update without an end slug") << DBCall([](KestrovaDB &db) {
        db.insertFavorite(*favorite(g_fav1, QUuid()));
        auto f = favorite(g_fav1, QUuid());
        f->endSelectedPosition().setSectionSlug(std::nullopt);
        db.updateFavorite(*f);
    }) << int(Plain) << QStringLiteral("Не удалось добавить избранное: ERROR 0xA7B41495");
    QTest::newRow("folder of a favourite that is no uuid") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("INSERT INTO Favorites(uuid, catalogUuid) VALUES('%1', 'garbage')").arg(text(g_fav1)));
        db.selectFavorite(g_fav1, {});
    }) << int(Plain) << QStringLiteral("ERROR 0xFA472465");
    QTest::newRow("queue entry that is no uuid") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("INSERT INTO FavoritesToSync(itemUuid, action) VALUES('garbage', 1)"));
        db.selectFavoritesToSync();
    }) << int(Plain) << QStringLiteral("ERROR 0xFA472465");
    // A NULL uuid is reported with the same error as unreadable text. A folder without an id can't
    // be keyed in the map, so the whole read fails instead of dropping the row.
    QTest::newRow("time of change of no uuid") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("INSERT INTO FavoritesCatalog(uuid, timeOfChange) VALUES(NULL, 1)"));
        db.selectFavoriteFoldersTimeOfChangeInfo();
    }) << int(Plain) << QStringLiteral("ERROR 0xFA472465");
    // One entry with an action out of range makes the whole read throw; the other entry is not
    // returned by itself. A caller gets either the full queue or an exception.
    QTest::newRow("queue action out of range") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("INSERT INTO FavoritesCatalogToSync(itemUuid, action) VALUES('%1', 1), ('%2', 4)")
                          .arg(text(g_folderA), text(g_folderB)));
        db.selectFavoriteFoldersToSync();
    }) << int(Plain) << QStringLiteral("ERROR 0xF4716749");
    QTest::newRow("queue action not a number") << DBCall([](KestrovaDB &db) {
        db.exec(QStringLiteral("INSERT INTO FavoritesToSync(itemUuid, action) VALUES('%1', 'x')").arg(text(g_fav1)));
        db.selectFavoritesToSync();
    }) << int(Plain) << QStringLiteral("ERROR 0xF4716748");
    QTest::newRow("folder inserted twice") << DBCall([](KestrovaDB &db) {
        db.insertFavoriteFolder(*folder(g_folderA, QUuid(), QStringLiteral("A")));
        db.insertFavoriteFolder(*folder(g_folderA, QUuid(), QStringLiteral("A")));
    }) << int(AnyDB) << QString();
    // An update with no field set is not a silent no-op but ends as a database error, so callers
    // must set at least one field before calling.
    QTest::newRow("partial update with nothing to set") << DBCall([](KestrovaDB &db) {
        db.updateFavorite(g_fav1, KestrovaDB::UpdateFavoriteData());
    }) << int(AnyDB) << QString();
}

void TestFavoritesStorage::errors()
{
    QFETCH(DBCall, call);
    QFETCH(int, kind);
    QFETCH(QString, message);

    try {
        call(*m_db);
        QFAIL("nothing thrown");
    } catch (const Exception &e) {
        const bool isDB = dynamic_cast<const DBException *>(&e) != nullptr;
        const bool isNotFound = dynamic_cast<const DBNotFound *>(&e) != nullptr;
        // A Plain case must not be a DBException, a NotFound case must be a DBNotFound, and the
        // remaining kind must be a DBException other than DBNotFound. The kinds matter because
        // callers can choose their reaction by the exception type.
        switch (kind) {
        case Plain:
            QVERIFY2(!isDB, e.what());
            break;
        case NotFound:
            QVERIFY2(isNotFound, e.what());
            break;
        default:
            QVERIFY2(isDB && !isNotFound, e.what());
            break;
        }
        if (!message.isEmpty())
            QCOMPARE(QString::fromUtf8(e.what()), message);
    }
    // Holds for each case, whatever was thrown: a call that failed must not leave a transaction
    // open.
    QVERIFY(!m_db->isTransactionActive());
}

void TestFavoritesStorage::migrationFromVersion11QueuesEverything()
{
    // A file of version 11: today's schema without the two queue tables, with favourites made before
    // favourites were synchronised (one of them from a version that wrote '' for "no folder").
    m_db.reset();
    // init() has already made a database of the current version in the old directory. Replacing
    // the pointer deletes that directory and gives an empty one, which is why the connection is
    // closed first.
    m_dir = std::make_unique<QTemporaryDir>();
    {
        // init() is deliberately not called on this connection: it would create the queue tables
        // and leave nothing to upgrade. The inner block closes the connection before the file is
        // opened again.
        std::shared_ptr<KestrovaDB> old = openDb();
        // The names of both queue tables end in ToSync, so a statement with "ToSync(" is skipped
        // and the other tables are created as they are today. The check at the end of the block
        // guards this filter, which depends on how the statements are written.
        for (const QString &statement : old->getQueriesForCreateTables()) {
            if (!statement.contains(QStringLiteral("ToSync(")))
                old->exec(statement);
        }
        old->setSettingsValue(QStringLiteral("DatabaseVersion"), 11);
        old->exec(QStringLiteral("INSERT INTO FavoritesCatalog(uuid, parentUuid, name, timeOfChange) VALUES('%1', "
                                 "NULL, 'A', 1), ('%2', '%1', 'B', 2)")
                      .arg(text(g_folderA), text(g_folderB)));
        // fav1 lies in folder B, fav2 has '' as its folder and fav3 has NULL, and fav2 also has
        // NULL section indexes. The upgrade has to queue all three, whatever form their folder
        // takes.
        old->exec(QStringLiteral("INSERT INTO Favorites(uuid, catalogUuid, bookId, language, startSectionCode, "
                                 "startSectionIndex, startOffset, endSectionCode, endSectionIndex, endOffset, "
                                 "timeOfChange) VALUES('%1', '%4', 1, 2, 'c', 0, 0, 'c', 0, 5, 1), ('%2', '', 1, 2, "
                                 "'c', NULL, 0, 'c', NULL, 5, 2), ('%3', NULL, 1, 2, 'c', 1, 0, 'c', 1, 5, 3)")
                      .arg(text(g_fav1), text(g_fav2), text(g_fav3), text(g_folderB)));
        QVERIFY(!old->isTableExist(QStringLiteral("FavoritesToSync")));
    }

    // Opens the same file again, now with version 11 stored in it. The upgrade happens inside
    // init(), so the version, the queues and the sync flag can only be checked after it.
    m_db = openDb();
    m_db->init();

    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    QCOMPARE(queueOf(m_db->selectFavoriteFoldersToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{g_folderA, FavoriteSyncAction::Upsert},
                                                  {g_folderB, FavoriteSyncAction::Upsert}}));
    QCOMPARE(queueOf(m_db->selectFavoritesToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{g_fav1, FavoriteSyncAction::Upsert},
                                                  {g_fav2, FavoriteSyncAction::Upsert},
                                                  {g_fav3, FavoriteSyncAction::Upsert}}));
    // Counts the rows as well, because a favourite queued twice would look like one entry in the
    // map above.
    QCOMPARE(rowCount(QStringLiteral("FavoritesToSync")), 3);
    QVERIFY(m_db->needFavoritesSync());
    // The upgrade only adds queue entries; the favourites themselves must all still be there.
    QCOMPARE(rowCount(QStringLiteral("Favorites")), 3);
}

// The test class is declared in this source file and not in a header, so the code moc generates
// for it is included at the very end, where the class is already complete.
KESTROVA_TEST_MAIN(TestFavoritesStorage)
#include "tst_favoritesstorage.moc"
