/*
 * Runs FavoriteHelper against a small library on disk and checks both what it stores and what it
 * tells its listeners. A template database is built once, and a fresh copy of it is opened for
 * each test, so no test sees another's writes. Most tests follow one path: call the helper, catch
 * its signals, then read the favourites, the folders and the two sync journals back through
 * KestrovaDB. Errors do not come back from the text-based calls; they reach a receiver that
 * collects them in m_errors, which the tests compare. The search test stands apart, with its own
 * library and helper, because it crosses threads.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <memory>

using kestrova::test::MessageLog;
using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// A section as the reader page has it: the text "Один два & три" with a bold word.
const QString g_html = QStringLiteral("<p>Один <b>два</b> &amp; три</p>");
// A book whose two sections share one slug.
constexpr int g_sharedSlugBook = 200;

// Offset of the text inside the HTML source, tags and entities included, which is how the page
// reports a selection. "два" gives 11 and "три" gives 25, while in the plain text they stand at 5
// and 11: the seven characters of the opening p and b tags shift the first, and the closing b tag
// and the long form of the ampersand shift the second further. Text that does not occur gives -1.
int at(const QString &text)
{
    return int(g_html.indexOf(text));
}

// One end of a selection in the form addFavorite takes it. The offset counts characters of the
// HTML, not of the plain text. A full position has four entries, and addFavorite() relies on that
// number to recognise the row with one entry taken out.
QVariantMap position(const QString &code, int index, int offset)
{
    return {{QStringLiteral("sectionCode"), code},
            {QStringLiteral("sectionIndex"), index},
            {QStringLiteral("html"), g_html},
            {QStringLiteral("offset"), offset}};
}

// The helper's text overloads are given uuids without braces, and getFavoriteInfo returns them in
// the same form, so the texts can be compared directly.
QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// The journal as (uuid, action) pairs.
std::map<QUuid, FavoriteSyncAction> journal(const std::vector<FavoriteItemSync> &items)
{
    // Keyed by uuid so that the comparison does not depend on the order in which the journal is
    // read. Entries that share a uuid fold into the later one, so the number of entries has to be
    // taken from the vector.
    std::map<QUuid, FavoriteSyncAction> entries;
    for (const FavoriteItemSync &item : items)
        entries[item.itemUuid()] = item.action();
    return entries;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, with init() and cleanup() around
// each test and around each row of a data-driven one. A slot whose name ends in _data fills the
// table for the test of the same name. Helper functions must stay out of the slots section or they
// would be run as tests.
class TestFavoriteHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addFavorite_data();
    void addFavorite();
    void writesAndAnnouncesAfterTheCommit_data();
    void writesAndAnnouncesAfterTheCommit();
    void journalFailureRollsBack_data();
    void journalFailureRollsBack();
    void removeFolderTakesTheWholeSubtree();
    void addThenDeleteLeavesOneDeletion();
    void updateWritesOnlyWhatChanged();
    void textsReadBackAsTyped();
    void lookups();
    void searchOnAWorkerThread();

private:
    // Adds a favourite from "два" to "три" in section 1.1.1 through the helper and returns the
    // object the signal carried, or null if there was not exactly one signal.
    std::shared_ptr<const Favorite> addOne(const QString &title = QStringLiteral("t"));

    // Holds the template for the whole run. QTemporaryDir deletes its contents when destroyed, so
    // it has to live as long as copies are still being made.
    QTemporaryDir m_dir;
    QString m_template;
    // The directory of the current test's copy, replaced in init() and removed in cleanup().
    std::unique_ptr<QTemporaryDir> m_copyDir;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
    // Messages passed to the error receiver since init(), in order of arrival. Tests often compare
    // the whole list, which also proves that no earlier step complained.
    QStringList m_errors;
};

void TestFavoriteHelper::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template, [](KestrovaDB &db) {
        // The standard fixture has no slug clash to offer, so a book with two sections is added
        // for the row "slug of two sections".
        addBook(db, g_sharedSlugBook, KC::Russian, {QStringLiteral("Первый"), QStringLiteral("Второй")});
        // The condition names the book alone, so both of its sections get the same slug and the
        // slug no longer tells them apart.
        db.exec(QStringLiteral("UPDATE BookSections2 SET slug='twice' WHERE bookId=%1").arg(g_sharedSlugBook));
    });
    // The receiver is set once and captures this, so it writes to whichever list init() last
    // cleared. It keeps the message and drops the first argument.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

void TestFavoriteHelper::init()
{
    // The directory comes first because the copy is made in it, then the database, then the helper
    // built on that database. The error list is cleared last, so a test starts with an empty one.
    m_copyDir = std::make_unique<QTemporaryDir>();
    m_db = openCopy(m_template, m_copyDir->path());
    m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    m_errors.clear();
}

void TestFavoriteHelper::cleanup()
{
    // Reverse of init(): the helper lets go of the database before the fixture does, and the
    // directory goes last, since an open database file cannot be deleted on every platform.
    // Destroying the helper also ends the connections whose lambdas refer to locals of the
    // finished test.
    m_helper.reset();
    m_db.reset();
    m_copyDir.reset();
}

std::shared_ptr<const Favorite> TestFavoriteHelper::addOne(const QString &title)
{
    // The spy has to exist before the call, because the signal is sent while addFavorite runs.
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    // The text "два & " is what lies between the two ends: plain offsets 5 up to but not including
    // 11, six characters. The empty last argument names no folder, so the favourite lands at the
    // top level.
    m_helper->addFavorite(g_bhagavatamBook, KC::Russian, position("1.1.1", 2, at("два")),
                          position("1.1.1", 2, at("три")), title, QStringLiteral("n"), QStringLiteral("два & "),
                          QString());
    // Covers a refused add as well: journalFailureRollsBack() calls this with a journal that
    // rejects writes, and there is then no signal to unpack.
    if (added.size() != 1)
        return nullptr;
    return added.first().first().value<FavoriteConstArray>().front();
}

void TestFavoriteHelper::addFavorite_data()
{
    QTest::addColumn<QVariant>("start");
    QTest::addColumn<QVariant>("end");
    QTest::addColumn<int>("bookId");
    QTest::addColumn<QString>("error");
    // The stored positions: slug, code, index and plain-text offset of each end.
    QTest::addColumn<QStringList>("slugs");
    QTest::addColumn<QList<int>>("offsets");

    // HTML offsets 11 and 25 must be stored as 5 and 11. The tags vanish and the five characters
    // of the ampersand entity count as one.
    QTest::newRow("one section") << QVariant(position("1.1.1", 2, at("два"))) << QVariant(position("1.1.1", 2, at("три")))
                                 << g_bhagavatamBook << QString() << QStringList{"1/1/1", "1/1/1"} << QList<int>{5, 11};
    // The end may have a smaller offset than the start when it lies in a later section: 11 in
    // section 1.1.1 followed by 5 in 1.1.2-3 is a valid range. Offsets are comparable only within
    // one section.
    QTest::newRow("across sections") << QVariant(position("1.1.1", 2, at("три")))
                                     << QVariant(position("1.1.2-3", 3, at("два"))) << g_bhagavatamBook << QString()
                                     << QStringList{"1/1/1", "1/1/2-3"} << QList<int>{11, 5};
    // The end offset may equal the length of the HTML. Here 32 is one past the last character and
    // maps to 14, the length of "Один два & три".
    QTest::newRow("whole section") << QVariant(position("2.4-6", 5, 0)) << QVariant(position("2.4-6", 5, g_html.size()))
                                   << g_bhagavatamBook << QString() << QStringList{"2/4-6", "2/4-6"}
                                   << QList<int>{0, 14};
    QTest::newRow("end before start") << QVariant(position("1.1.1", 2, at("три")))
                                      << QVariant(position("1.1.1", 2, at("два"))) << g_bhagavatamBook
                                      << "Не удалось создать закладку" << QStringList() << QList<int>();
    // Equal ends select nothing, which is refused just like a reversed range.
    QTest::newRow("end at start") << QVariant(position("1.1.1", 2, at("два"))) << QVariant(position("1.1.1", 2, at("два")))
                                  << g_bhagavatamBook << "Не удалось создать закладку" << QStringList() << QList<int>();
    // Offset 9 falls between the bracket and the letter of the opening b tag. No plain-text
    // character corresponds to it, so the add must fail and not round to a neighbour.
    QTest::newRow("offset inside a tag") << QVariant(position("1.1.1", 2, at("<b>") + 1))
                                         << QVariant(position("1.1.1", 2, at("три"))) << g_bhagavatamBook
                                         << "Не удалось создать закладку" << QStringList() << QList<int>();
    // The start is valid and in another section, so this fails on the end alone: 37 in HTML of 32
    // characters.
    QTest::newRow("end offset past the section") << QVariant(position("1.1.1", 2, at("два")))
                                                 << QVariant(position("1.1.2-3", 3, g_html.size() + 5))
                                                 << g_bhagavatamBook << "Не удалось создать закладку" << QStringList()
                                                 << QList<int>();
    QTest::newRow("no section with the code") << QVariant(position("9.9", 2, at("два")))
                                              << QVariant(position("9.9", 2, at("три"))) << g_bhagavatamBook
                                              << "Раздел книги не найден!(0x89742577)" << QStringList() << QList<int>();
    // The code 200-1 names a section, but its slug belongs to two, so the failure has a message of
    // its own and not the one for a missing section.
    QTest::newRow("slug of two sections") << QVariant(position("200-1", 0, at("два")))
                                          << QVariant(position("200-1", 0, at("три"))) << g_sharedSlugBook
                                          << "Невозможно создать избранное для этого раздела книги!" << QStringList()
                                          << QList<int>();
    // Three entries remain. The missing key leads to the same error as an unknown code, and in
    // addition to a logged warning that the test looks for.
    QVariantMap noCode = position("1.1.1", 2, at("два"));
    noCode.remove(QStringLiteral("sectionCode"));
    QTest::newRow("map without a section code") << QVariant(noCode) << QVariant(position("1.1.1", 2, at("три")))
                                                << g_bhagavatamBook << "Раздел книги не найден!(0x89742577)"
                                                << QStringList() << QList<int>();
    // A QVariant holding a string converts to an empty map, so the code cannot be found, and the
    // text is not taken as a section code even though it looks like one.
    QTest::newRow("not a map") << QVariant(QStringLiteral("1.1.1")) << QVariant(position("1.1.1", 2, at("три")))
                               << g_bhagavatamBook << "Раздел книги не найден!(0x89742577)" << QStringList()
                               << QList<int>();
}

void TestFavoriteHelper::addFavorite()
{
    QFETCH(QVariant, start);
    QFETCH(QVariant, end);
    QFETCH(int, bookId);
    QFETCH(QString, error);
    QFETCH(QStringList, slugs);
    QFETCH(QList<int>, offsets);
    // Created before the call, so that the warning about a missing key is captured.
    MessageLog log;
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    // The fixture already holds favourites, so a refused add is shown by an unchanged number and
    // not by an empty table.
    const size_t before = m_db->selectFavorites(std::nullopt, false, {}).size();

    m_helper->addFavorite(bookId, KC::Russian, start, end, QStringLiteral("Заголовок"), QStringLiteral("Заметка"),
                          QStringLiteral("два & "), QString());

    // A refused add must leave no trace: one message, no signal, no new row and an empty journal.
    if (!error.isEmpty()) {
        QCOMPARE(m_errors, QStringList{error});
        QCOMPARE(added.size(), 0);
        QCOMPARE(m_db->selectFavorites(std::nullopt, false, {}).size(), before);
        QVERIFY(m_db->selectFavoritesToSync().empty());
        // Picks out the row without a section code: a full position has four entries and the
        // string row converts to none. Its end position is complete, so the warning is expected
        // once.
        if (start.toMap().size() == 3)
            QCOMPARE(log.count(QtWarningMsg, QStringLiteral("\"sectionCode\" not exists in map")), 1);
        return;
    }
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QCOMPARE(added.size(), 1);
    const auto announced = added.first().first().value<FavoriteConstArray>();
    QCOMPARE(announced.size(), size_t(1));
    // Read back from the database by the uuid that was announced, so the checks cover the stored
    // row and not the object in the signal. Slugs, title, note and text are requested through the
    // flags.
    const std::shared_ptr<Favorite> stored = m_db->selectFavorite(
        announced.front()->uuid(), KestrovaDB::SelectFavorites(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle
                                                               | KestrovaDB::SelectNote
                                                               | KestrovaDB::SelectFavoriteText));
    const SelectedPosition &first = stored->startSelectedPosition();
    const SelectedPosition &last = stored->endSelectedPosition();
    // A missing slug becomes "-", which makes the comparison fail with a readable value where
    // dereferencing an empty optional would be undefined.
    QCOMPARE(QStringList({first.sectionSlug().value_or("-"), last.sectionSlug().value_or("-")}), slugs);
    QCOMPARE(QList<int>({first.offset(), last.offset()}), offsets);
    QCOMPARE(first.sectionCode(), start.toMap().value("sectionCode").toString());
    QCOMPARE(last.sectionCode(), end.toMap().value("sectionCode").toString());
    QCOMPARE(first.sectionIndex(), std::optional<quint64>(start.toMap().value("sectionIndex").toULongLong()));
    QCOMPARE(last.sectionIndex(), std::optional<quint64>(end.toMap().value("sectionIndex").toULongLong()));
    QCOMPARE(stored->title(), std::optional<QString>(QStringLiteral("Заголовок")));
    QCOMPARE(stored->favoriteText(), std::optional<QString>(QStringLiteral("два & ")));
    QVERIFY(stored->folderUuid().isNull());
    QCOMPARE(journal(m_db->selectFavoritesToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{stored->uuid(), FavoriteSyncAction::Upsert}}));
}

void TestFavoriteHelper::writesAndAnnouncesAfterTheCommit_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("payload");
    // The journal table written and the action of every entry; empty: nothing journalled.
    QTest::addColumn<QString>("journalTable");
    QTest::addColumn<int>("action");

    // The last number is a FavoriteSyncAction cast to int. Other tests here show an add journalled
    // as Upsert, a deletion as Delete and an update as Change, which are 1, 2 and 3 in these rows.
    QTest::newRow("add") << "add" << "favoritesAdded" << 1 << "FavoritesToSync" << 1;
    QTest::newRow("update") << "update" << "favoritesChanged" << 1 << "FavoritesToSync" << 3;
    QTest::newRow("delete") << "delete" << "favoritesDeleted" << 1 << "FavoritesToSync" << 2;
    // The payload is the length of the list in the signal. Deleting two favourites of a book gives
    // one list of two, with a journal entry for each.
    QTest::newRow("delete a book's") << "delete book" << "favoritesDeleted" << 2 << "FavoritesToSync" << 2;
    QTest::newRow("create folder") << "create folder" << "favoriteFoldersAdded" << 1 << "FavoritesCatalogToSync" << 1;
    QTest::newRow("rename folder") << "rename folder" << "favoriteFoldersChanged" << 1 << "FavoritesCatalogToSync"
                                   << 3;
    QTest::newRow("remove folder") << "remove folder" << "favoriteFoldersDeleted" << 1 << "FavoritesCatalogToSync"
                                   << 2;
}

// Every change is in the library, seen from another connection, by the time its signal arrives.
void TestFavoriteHelper::writesAndAnnouncesAfterTheCommit()
{
    QFETCH(QString, operation);
    QFETCH(QString, signal);
    QFETCH(int, payload);
    QFETCH(QString, journalTable);
    QFETCH(int, action);

    // A second connection to the same file. SQLite shows it committed data only, whereas m_db
    // would also see its own open transaction and could not tell an early signal from a timely
    // one.
    auto other = std::make_shared<KestrovaDB>();
    other->open(m_db->sqlDatabase().databaseName(), 60000, QStringLiteral("WAL"));
    const auto rowsOf = [&other](const QString &sql) {
        QSqlQuery query(sql, other->sqlDatabase());
        // A count always yields a row, so -1 means that the query itself failed.
        return query.next() ? query.value(0).toInt() : -1;
    };
    QStringList seen;
    QList<int> sizes;
    int committed = -1;
    // Runs inside the signal handler, so the query reflects the moment the signal arrives. Doing
    // it after the helper call returns would prove nothing about the order of commit and signal. A
    // later signal overwrites the count of an earlier one.
    const auto record = [&](const QString &name, int size, const QString &check) {
        seen << name;
        sizes << size;
        committed = rowsOf(check);
    };
    const QString favorites = QStringLiteral("SELECT count(*) FROM Favorites");
    const QString folders = QStringLiteral("SELECT count(*) FROM FavoritesCatalog");
    const int favoritesBefore = rowsOf(favorites);
    const int foldersBefore = rowsOf(folders);
    // These lambdas hold references to locals of this function and stay connected until cleanup()
    // destroys the helper, so nothing may make the helper emit after this function has returned.
    connect(m_helper.get(), &FavoriteHelper::favoritesAdded, this,
            [&](const FavoriteConstArray &list) { record("favoritesAdded", int(list.size()), favorites); });
    connect(m_helper.get(), &FavoriteHelper::favoritesChanged, this, [&](const ChangedFavorites &list) {
        // An update leaves the number of rows as it was, so the new value itself is counted: one
        // row once the change is committed. Renaming a folder is checked the same way.
        record("favoritesChanged", int(list.size()),
               QStringLiteral("SELECT count(*) FROM Favorites WHERE note='changed'"));
    });
    connect(m_helper.get(), &FavoriteHelper::favoritesDeleted, this,
            [&](const FavoriteConstArray &list) { record("favoritesDeleted", int(list.size()), favorites); });
    connect(m_helper.get(), &FavoriteHelper::favoriteFoldersAdded, this,
            [&](const FavoriteFolderConstArray &list) { record("favoriteFoldersAdded", int(list.size()), folders); });
    connect(m_helper.get(), &FavoriteHelper::favoriteFoldersChanged, this, [&](const FavoriteFolderConstArray &list) {
        record("favoriteFoldersChanged", int(list.size()),
               QStringLiteral("SELECT count(*) FROM FavoritesCatalog WHERE name='renamed'"));
    });
    connect(m_helper.get(), &FavoriteHelper::favoriteFoldersDeleted, this,
            [&](const FavoriteFolderConstArray &list) { record("favoriteFoldersDeleted", int(list.size()), folders); });

    int expected = 0;
    if (operation == QLatin1String("add")) {
        addOne();
        expected = favoritesBefore + 1;
    } else if (operation == QLatin1String("update")) {
        m_helper->updateFavorite(uuidText(g_favoriteNotes), QStringLiteral("Early"), QStringLiteral("changed"),
                                 uuidText(g_folderNotes));
        expected = 1;
    } else if (operation == QLatin1String("delete")) {
        m_helper->deleteFavorite(uuidText(g_favoriteNotes));
        expected = favoritesBefore - 1;
    } else if (operation == QLatin1String("delete book")) {
        m_helper->deleteBookFavorites(g_bhagavatamBook, KC::Russian);
        expected = favoritesBefore - 2;
    } else if (operation == QLatin1String("create folder")) {
        m_helper->createFolder(g_folderNotes, QStringLiteral("new"));
        expected = foldersBefore + 1;
    } else if (operation == QLatin1String("rename folder")) {
        m_helper->renameFolder(uuidText(g_folderNotes), QStringLiteral("renamed"));
        expected = 1;
    } else if (operation == QLatin1String("remove folder")) {
        m_helper->removeFolder(uuidText(g_folderNotes));
        expected = foldersBefore - 1;
    }
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // The last signal is compared because removing a folder may first announce deleted favourites;
    // the folder signal comes after them.
    QCOMPARE(seen.last(), signal);
    QCOMPARE(sizes.last(), payload);
    QCOMPARE(committed, expected);

    const std::vector<FavoriteItemSync> entries = journalTable == QLatin1String("FavoritesCatalogToSync")
                                                      ? m_db->selectFavoriteFoldersToSync()
                                                      : m_db->selectFavoritesToSync();
    if (journalTable.isEmpty()) {
        QVERIFY(m_db->selectFavoritesToSync().empty());
        QVERIFY(m_db->selectFavoriteFoldersToSync().empty());
        return;
    }
    QCOMPARE(int(entries.size()), operation == QLatin1String("remove folder") ? 1 : payload);
    // The loop would pass on an empty list, which is why the number of entries is compared before
    // it.
    for (const FavoriteItemSync &entry : entries)
        QCOMPARE(int(entry.action()), action);
}

void TestFavoriteHelper::journalFailureRollsBack_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("journalTable");
    QTest::newRow("add") << "add" << "FavoritesToSync";
    QTest::newRow("delete") << "delete" << "FavoritesToSync";
    QTest::newRow("delete a book's") << "delete book" << "FavoritesToSync";
    QTest::newRow("create folder") << "create folder" << "FavoritesCatalogToSync";
    QTest::newRow("update") << "update" << "FavoritesToSync";
    QTest::newRow("rename folder") << "rename folder" << "FavoritesCatalogToSync";
    // Removing a folder with contents writes to both journals, so it is run twice, once with each
    // of them refusing.
    QTest::newRow("remove folder: its favourites") << "remove folder" << "FavoritesToSync";
    QTest::newRow("remove folder: its folders") << "remove folder" << "FavoritesCatalogToSync";
}

void TestFavoriteHelper::journalFailureRollsBack()
{
    QFETCH(QString, operation);
    QFETCH(QString, journalTable);
    // Makes the journal write fail inside the helper's work. ABORT undoes just the failing
    // statement and leaves the transaction open, so rows already changed disappear only if the
    // helper rolls back itself. The trigger lives in this test's copy and goes away with it.
    m_db->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'journal "
                              "refused'); END")
                   .arg(journalTable));
    const auto countOf = [this](const char *table) {
        QSqlQuery query(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)), m_db->sqlDatabase());
        return query.next() ? query.value(0).toInt() : -1;
    };
    const int favorites = countOf("Favorites");
    const int folders = countOf("FavoritesCatalog");
    // Row counts cannot reveal an update or a rename that survived, so the marker values used
    // below are searched for. Expecting 0 also relies on the fixture not containing them.
    const auto changedRows = [this] {
        QSqlQuery query(QStringLiteral("SELECT (SELECT count(*) FROM Favorites WHERE note='changed') + (SELECT "
                                       "count(*) FROM FavoritesCatalog WHERE name='renamed')"),
                        m_db->sqlDatabase());
        return query.next() ? query.value(0).toInt() : -1;
    };
    int announced = 0;
    // A loop over member pointers needs them to have one type. The two signals here carry the same
    // list type, while favoritesChanged carries pairs and is connected separately.
    for (const auto signal : {&FavoriteHelper::favoritesAdded, &FavoriteHelper::favoritesDeleted})
        connect(m_helper.get(), signal, this, [&announced] { ++announced; });
    connect(m_helper.get(), &FavoriteHelper::favoritesChanged, this, [&announced] { ++announced; });
    for (const auto signal : {&FavoriteHelper::favoriteFoldersAdded, &FavoriteHelper::favoriteFoldersDeleted,
                              &FavoriteHelper::favoriteFoldersChanged})
        connect(m_helper.get(), signal, this, [&announced] { ++announced; });

    if (operation == QLatin1String("add")) {
        addOne();
    } else if (operation == QLatin1String("delete")) {
        m_helper->deleteFavorite(uuidText(g_favoriteNotes));
    } else if (operation == QLatin1String("delete book")) {
        m_helper->deleteBookFavorites(g_bhagavatamBook, KC::Russian);
    } else if (operation == QLatin1String("create folder")) {
        // The overloads that take a QUuid let the exception out to the caller; the text ones catch
        // it and report a message. That is why the last check skips these two operations.
        QVERIFY_THROWS_EXCEPTION(std::exception, m_helper->createFolder(QUuid(), QStringLiteral("new")));
    } else if (operation == QLatin1String("update")) {
        m_helper->updateFavorite(uuidText(g_favoriteNotes), QStringLiteral("Early"), QStringLiteral("changed"),
                                 uuidText(g_folderNotes));
    } else if (operation == QLatin1String("rename folder")) {
        m_helper->renameFolder(uuidText(g_folderNotes), QStringLiteral("renamed"));
    } else {
        // Reading has favourites as well as a nested folder, so the removal reaches whichever
        // journal table the row has blocked.
        QVERIFY_THROWS_EXCEPTION(std::exception, m_helper->removeFolder(g_folderReading));
    }
    QCOMPARE(announced, 0);
    QCOMPARE(changedRows(), 0);
    QCOMPARE(countOf("Favorites"), favorites);
    QCOMPARE(countOf("FavoritesCatalog"), folders);
    // Both journals are counted, since an entry already written to the table without the trigger
    // must be rolled back too.
    QCOMPARE(countOf("FavoritesToSync") + countOf("FavoritesCatalogToSync"), 0);
    if (operation != QLatin1String("create folder") && operation != QLatin1String("remove folder")) {
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(QLatin1String("journal refused")));
    }
}

void TestFavoriteHelper::removeFolderTakesTheWholeSubtree()
{
    QStringList order;
    FavoriteConstArray deletedFavorites;
    FavoriteFolderConstArray deletedFolders;
    connect(m_helper.get(), &FavoriteHelper::favoritesDeleted, this, [&](const FavoriteConstArray &list) {
        order << "favorites";
        deletedFavorites = list;
    });
    connect(m_helper.get(), &FavoriteHelper::favoriteFoldersDeleted, this, [&](const FavoriteFolderConstArray &list) {
        order << "folders";
        deletedFolders = list;
    });

    // Reading holds Verses; a favourite in each of them, two in Verses.
    m_helper->removeFolder(uuidText(g_folderReading));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // Favourites are announced before the folders that held them, so a listener never has a
    // favourite whose folder it has already dropped.
    QCOMPARE(order, (QStringList{"favorites", "folders"}));
    // Collected into sets, as the order within each announced list is not part of what is checked.
    std::set<QUuid> favorites;
    for (const auto &favorite : deletedFavorites)
        favorites.insert(favorite->uuid());
    QCOMPARE(favorites, (std::set<QUuid>{g_favoriteReading, g_favoriteVersesRange, g_favoriteVersesGita}));
    std::set<QUuid> folders;
    for (const auto &folder : deletedFolders)
        folders.insert(folder->uuid());
    QCOMPARE(folders, (std::set<QUuid>{g_folderReading, g_folderVerses}));
    QCOMPARE(journal(m_db->selectFavoritesToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{g_favoriteReading, FavoriteSyncAction::Delete},
                                                  {g_favoriteVersesRange, FavoriteSyncAction::Delete},
                                                  {g_favoriteVersesGita, FavoriteSyncAction::Delete}}));
    QCOMPARE(journal(m_db->selectFavoriteFoldersToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{g_folderReading, FavoriteSyncAction::Delete},
                                                  {g_folderVerses, FavoriteSyncAction::Delete}}));
    QVERIFY(!m_db->hasFavoriteFolder(g_folderVerses));
    QVERIFY(m_db->hasFavorite(g_favoriteNotes));

    // A subtree without favourites announces its folders only.
    order.clear();
    // The overload with a QUuid parent returns the new folder, whose uuid then serves as parent
    // for the next one. Removing the outer folder must therefore announce two.
    const auto empty = m_helper->createFolder(g_folderNotes, QStringLiteral("empty"));
    m_helper->createFolder(empty->uuid(), QStringLiteral("below"));
    m_helper->removeFolder(empty->uuid());
    QCOMPARE(order, QStringList{"folders"});
    QCOMPARE(deletedFolders.size(), size_t(2));

    // Text that names no folder, which would be read as the top level, deletes nothing.
    order.clear();
    m_helper->removeFolder(QStringLiteral("not a uuid"));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(order.isEmpty());
    QVERIFY(m_db->hasFavoriteFolder(g_folderNotes));
    QVERIFY(m_db->hasFavorite(g_favoriteNotes));
}

void TestFavoriteHelper::addThenDeleteLeavesOneDeletion()
{
    const auto added = addOne();
    QVERIFY(added);
    m_helper->deleteFavorite(uuidText(added->uuid()));
    // The add was journalled as Upsert, so this shows that deleting replaces that entry under the
    // same uuid. The deletion is still recorded although the favourite was never synced.
    QCOMPARE(journal(m_db->selectFavoritesToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{added->uuid(), FavoriteSyncAction::Delete}}));

    // A book without favourites: nothing to do, nothing said.
    QSignalSpy deleted(m_helper.get(), &FavoriteHelper::favoritesDeleted);
    m_helper->deleteBookFavorites(g_sanskritBook, KC::Sanskrit);
    QCOMPARE(deleted.size(), 0);
    QVERIFY(m_errors.isEmpty());
}

void TestFavoriteHelper::updateWritesOnlyWhatChanged()
{
    QSignalSpy changed(m_helper.get(), &FavoriteHelper::favoritesChanged);
    // Title and note are requested because they are dereferenced below as the values to send back
    // unchanged.
    const auto before = m_db->selectFavorite(g_favoriteReading, KestrovaDB::SelectFavorites(KestrovaDB::SelectTitle
                                                                                            | KestrovaDB::SelectNote));

    // The stored values: nothing written, nothing said.
    m_helper->updateFavorite(uuidText(g_favoriteReading), *before->title(), *before->note(), uuidText(g_folderReading));
    QCOMPARE(changed.size(), 0);
    // The time of change must stay put as well. Touching it for an update that alters nothing
    // would make the favourite look newer than it is.
    QCOMPARE(m_db->selectFavorite(g_favoriteReading, {})->timeOfChange(), before->timeOfChange());
    QVERIFY(m_db->selectFavoritesToSync().empty());

    // Only the note.
    m_helper->updateFavorite(uuidText(g_favoriteReading), *before->title(), QStringLiteral("new note"),
                             uuidText(g_folderReading));
    QCOMPARE(changed.size(), 1);
    // Each change is announced as a pair, so a listener can compare the old and the new state
    // without reading the database. Title and folder are checked too, to show that fields sent
    // unchanged stay as they were.
    const ChangedFavorites pair = changed.first().first().value<ChangedFavorites>();
    QCOMPARE(pair.size(), size_t(1));
    QCOMPARE(pair.front().before->note(), before->note());
    QCOMPARE(pair.front().after->note(), std::optional<QString>(QStringLiteral("new note")));
    QCOMPARE(pair.front().after->title(), before->title());
    QCOMPARE(pair.front().after->folderUuid(), g_folderReading);
    const auto stored = m_db->selectFavorite(g_favoriteReading, KestrovaDB::SelectFavorites(KestrovaDB::SelectTitle
                                                                                            | KestrovaDB::SelectNote));
    QCOMPARE(stored->note(), std::optional<QString>(QStringLiteral("new note")));
    QCOMPARE(stored->title(), before->title());
    QVERIFY(stored->timeOfChange() > before->timeOfChange());
    // Journalled as a change made here, for a sync that meets the same time on the account.
    QCOMPARE(journal(m_db->selectFavoritesToSync()),
             (std::map<QUuid, FavoriteSyncAction>{{g_favoriteReading, FavoriteSyncAction::Change}}));

    // An empty folder text takes it to the top level; text that is no uuid is refused.
    m_helper->updateFavorite(uuidText(g_favoriteReading), *before->title(), QStringLiteral("new note"), QString());
    QVERIFY(m_db->selectFavorite(g_favoriteReading, {})->folderUuid().isNull());
    m_helper->updateFavorite(QStringLiteral("nonsense"), QString(), QString(), QString());
    // Comparing the whole list shows that the bad uuid gave the one message and that the three
    // updates before it gave none.
    QCOMPARE(m_errors, QStringList{"ERROR 0xF1477494"});
}

void TestFavoriteHelper::textsReadBackAsTyped()
{
    // Tags, an ampersand, both kinds of quotes and a line break: characters that HTML or SQL would
    // alter if the text were escaped, stripped or pasted into a statement on the way.
    const QString title = QStringLiteral("<b>Tom & \"Jerry\"</b>\n'quoted'");
    const QString note = QString();
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    m_helper->addFavorite(g_bhagavatamBook, KC::Russian, position("1.1.1", 2, at("два")),
                          position("1.1.1", 2, at("три")), title, note, QString(), uuidText(g_folderNotes));
    QCOMPARE(added.size(), 1);
    const QString uuid = uuidText(added.first().first().value<FavoriteConstArray>().front()->uuid());

    const QVariantMap info = m_helper->getFavoriteInfo(uuid).toMap();
    QCOMPARE(info.value("uuid").toString(), uuid);
    QCOMPARE(info.value("folderUuid").toString(), uuidText(g_folderNotes));
    QCOMPARE(info.value("bookId").toInt(), g_bhagavatamBook);
    QCOMPARE(info.value("language").toInt(), int(KC::Russian));
    QCOMPARE(info.value("sectionCode").toString(), QStringLiteral("1.1.1"));
    QCOMPARE(info.value("title").toString(), title);
    QCOMPARE(info.value("note").toString(), note);
    const QVariantMap titleAndNote = m_helper->getFavoriteTitleAndNote(uuid).toMap();
    QCOMPARE(titleAndNote.value("title").toString(), title);
    QCOMPARE(titleAndNote.value("note").toString(), note);
    const auto stored = m_db->selectFavorite(QUuid::fromString(uuid),
                                             KestrovaDB::SelectFavorites(KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText));
    // A null QString equals an empty one, but an optional without a value equals neither. The
    // check therefore demands that empty text is read back as present and empty, not as absent.
    QCOMPARE(stored->note(), std::optional<QString>(QString()));
    QCOMPARE(stored->favoriteText(), std::optional<QString>(QString()));
    // The second argument names a favourite to leave out, so one being edited does not count as a
    // duplicate of itself. The comparison is case-sensitive, as the upper-case title shows.
    QVERIFY(m_helper->hasFavoriteWithTitle(title, QString()));
    QVERIFY(!m_helper->hasFavoriteWithTitle(title, uuid));
    QVERIFY(!m_helper->hasFavoriteWithTitle(title.toUpper(), QString()));
    QVERIFY(m_errors.isEmpty());
}

void TestFavoriteHelper::lookups()
{
    // The section path starts with the book name and joins its parts with a bullet.
    QCOMPARE(m_helper->getBookSectionName(g_bhagavatamBook, KC::English, QStringLiteral("1.1")).toMap(),
             (QVariantMap{{"bookName", QStringLiteral("Śrīmad-Bhāgavatam. Canto 1")},
                          {"sectionPath", QStringLiteral("Śrīmad-Bhāgavatam. Canto 1 • Questions by the Sages")}}));
    QCOMPARE(m_helper->getFolderName(uuidText(g_folderVerses)), QStringLiteral("Stihi ātman"));
    QVERIFY(m_errors.isEmpty());

    // A failed lookup returns an invalid QVariant, or an empty string for a folder name, and adds
    // one message. The growing size of m_errors, 1, 2 and then 3, ties a message to each call.
    QVERIFY(!m_helper->getBookSectionName(g_gitaBook, KC::English, QStringLiteral("1.1")).isValid());
    QCOMPARE(m_errors, QStringList{"Error 0x8123f451: Wrong bookId"});
    QVERIFY(!m_helper->getFavoriteInfo(uuidText(QUuid::createUuid())).isValid());
    QCOMPARE(m_errors.size(), 2);
    QCOMPARE(m_helper->getFolderName(uuidText(QUuid::createUuid())), QString());
    QCOMPARE(m_errors.size(), 3);
}

void TestFavoriteHelper::searchOnAWorkerThread()
{
    // Declared before the helper so that it is destroyed after it. The fixture's own m_helper is
    // not used here.
    ThreadLibrary library;
    FavoriteHelper helper(KestrovaDB::getThreadDB(), nullptr);
    QThread *searchedOn = nullptr;
    // Qt allows a database connection to be used only in the thread that created it, and the
    // helper was given this thread's connection. The search must therefore work with another one.
    // The lambda refers to locals, and the result is read straight after the call.
    kestrova::test::runOnOtherThread([&] {
        searchedOn = QThread::currentThread();
        helper.search(QStringLiteral("atman"));
    });
    QVERIFY(searchedOn != QThread::currentThread());
    const auto result = helper.searchResult();
    QVERIFY(result);
    // Plain "atman" finds the folder "Stihi ātman", so the search ignores the diacritic.
    QCOMPARE(result->folders.size(), size_t(1));
    QCOMPARE(result->folders.front()->uuid(), g_folderVerses);
    helper.resetSearch();
    QVERIFY(!helper.searchResult());
}

// The class has Q_OBJECT and is defined in a .cpp file, so the generated .moc has to be included
// here, after the definition; without it the meta-object code would be missing at link time.
KESTROVA_TEST_MAIN(TestFavoriteHelper)
#include "tst_favoritehelper.moc"
