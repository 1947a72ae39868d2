/*
 * Exercises the catalogue queries of KestrovaDB against a small SQLite library: categories,
 * persons, publishers, archive books, work queues, the filter search and slugs. The library is
 * written once into a template directory, and init() opens a fresh copy for the test about to run,
 * so a test may rename tables or delete rows without disturbing the next. Functions ending in
 * _data fill a table of rows, and the function of the same name runs once per row. The helpers at
 * the top build records and turn query results or exceptions into plain lists and strings that can
 * be compared. Results are compared in query order where the order matters, and pass through a
 * sort where it doesn't.
 */
#include "common/TestMain.h"

#include "core/ArchiBook.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "core/Publisher.h"
#include "database/DBException.h"
#include "database/DBNormalizedText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include "LibraryFixture.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

namespace {

// Must differ from real exception texts. It can't be an empty string, because the empty work
// queues throw DBNotFound with an empty message and the two outcomes would then look alike.
const QString g_noException = QStringLiteral("<nothing thrown>");

// The message of the exception of exactly the expected family, or a marker when none was thrown.
template <typename E, typename F> QString thrownMessage(F &&call)
{
    // The catch takes E and classes derived from it. Any other exception leaves this helper and
    // the calling test, so a wrong exception family can't pass as a match.
    try {
        call();
    } catch (const E &e) {
        // Some messages are in Russian, so the bytes have to be decoded as UTF-8 before they are
        // compared with a QString.
        return QString::fromUtf8(e.what());
    }
    return g_noException;
}

// The data tables carry the language as an int column, and this turns it back into the enum. There
// is no range check, so rows must hold real KC::Language values.
KC::Language lang(int value)
{
    return static_cast<KC::Language>(value);
}

// Keeps the order of the records, so comparing the result with a literal list also checks the sort
// order of the query.
template <typename Record> QList<int> idList(const std::vector<std::shared_ptr<Record>> &records)
{
    QList<int> ids;
    for (const auto &record : records)
        ids << record->id;
    return ids;
}

// Overload for the queries that return bare ids, so that both forms of a listing can be compared
// with the same expected list.
QList<int> idList(const std::vector<int> &ids)
{
    return QList<int>(ids.begin(), ids.end());
}

// Works on its own copy of the list. Used where a query isn't asked for an order; the expected
// list must then be written in ascending order.
QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Builds a category whose position numbers are all derived from left: left 1 gives right 2, leftEn
// 11 and rightEn 12. The four values differ, so two swapped columns would show up in a comparison.
// The depth knows two levels: 0 for a root (parentId 0) and 1 for everything else.
std::shared_ptr<Category> category(int id, int parentId, int left, const LanguageString &name)
{
    auto c = std::make_shared<Category>();
    c->id = id;
    c->parentId = parentId;
    c->depth = parentId == 0 ? 0 : 1;
    c->left = left;
    c->right = left + 1;
    c->leftEn = left + 10;
    c->rightEn = left + 11;
    c->name = name;
    return c;
}

// A null QString leaves the language out altogether, while an empty but non-null one would be
// stored as a text. Tests pass QString() for Russian to build a record that has only later
// languages.
LanguageString texts(const QString &ru, const QString &en = QString(), const QString &st = QString())
{
    LanguageString result;
    if (!ru.isNull())
        result[KC::Russian] = ru;
    if (!en.isNull())
        result[KC::English] = en;
    if (!st.isNull())
        result[KC::Sanskrit] = st;
    return result;
}

// The slug is made from the id, for example "person-40", so persons with different ids don't share
// one. The roles go straight into p->roles, which relies on a new Person already owning a role
// set.
std::shared_ptr<Person> person(int id, const QStringList &roles, const LanguageString &spiritualName)
{
    auto p = std::make_shared<Person>();
    p->id = id;
    p->slug = QStringLiteral("person-%1").arg(id);
    p->spiritualName = spiritualName;
    for (const QString &role : roles)
        p->roles->insert(role);
    return p;
}

} // namespace

// Qt Test runs the private slots: initTestCase() once at the start, then init() and cleanup()
// around each test function and, for functions with a data table, around each row. The helpers are
// therefore declared outside the slots section, or they would be run as tests themselves.
class TestCatalogQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void categoriesRoundTrip();
    void categoryListings_data();
    void categoryListings();
    void categoryFailures();
    void categoriesWithBooks_data();
    void categoriesWithBooks();
    void booksExistsFlagsAreSetPerLanguage();

    void personsRoundTrip();
    void personLetters_data();
    void personLetters();
    void personsUnderLetter_data();
    void personsUnderLetter();
    void personLookups();

    void publishersAndArchiBooks();

    void indexingQueues();
    void refillingAQueueFailsWhole();
    void coverAndPhotoQueues();

    void filterSearch_data();
    void filterSearch();
    void filterSearchReplacesAndKeepsHitsOnFailure();

    void bookBySlug_data();
    void bookBySlug();
    void sectionBySlug_data();
    void sectionBySlug();
    void sectionSlugs();

private:
    QVariant scalar(const QString &sql) const;
    QStringList searchRows() const;
    void addSection(KC::Language language, int bookId, const QString &code, const QString &slug);
    void addAuthorsForLetters();

    // Holds the database copy of the running test. It has to outlive m_db, which works on a file
    // inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lives as long as the test object, because init() copies the library from here before each
    // run.
    QTemporaryDir m_template;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestCatalogQueries::initTestCase()
{
    KestrovaText::initTextTables();
    // The library is written once; every test gets its own copy of the file.
    QVERIFY(m_template.isValid());
    createFile(m_template.filePath(QStringLiteral("Kestrova.db")));
}

void TestCatalogQueries::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = openCopy(m_template.filePath(QStringLiteral("Kestrova.db")), m_dir->path());
}

void TestCatalogQueries::cleanup()
{
    // The database goes before its directory: where the system refuses to delete open files, as
    // Windows does, the removal would otherwise leave files behind.
    m_db.reset();
    m_dir.reset();
}

// Gives the first column of the first row. Without a row the result is an invalid QVariant, which
// also answers true to isNull() and 0 to toInt(), so a caller can't tell a missing row from an SQL
// NULL by those two alone.
QVariant TestCatalogQueries::scalar(const QString &sql) const
{
    QSqlQuery q = m_db->exec(sql);
    return q.next() ? q.value(0) : QVariant();
}

// The rows of the filter-search table as "type:id", sorted.
QStringList TestCatalogQueries::searchRows() const
{
    QStringList rows;
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT type, id FROM CatalogSearch"));
    while (q.next())
        rows << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(q.value(1).toInt());
    // This is a text sort, so expected lists must follow string order: "1:103" comes before "2:2",
    // and "2:10" would come before "2:2".
    rows.sort();
    return rows;
}

// Writes a section row directly. The language number is part of the table name and has to be
// formatted into the statement, since a placeholder can't stand for a table; the values are bound,
// so codes and slugs with quotes such as "3'a" go in unchanged. The book id isn't checked, and
// sectionSlugs() uses that to make a section without a book.
void TestCatalogQueries::addSection(KC::Language language, int bookId, const QString &code, const QString &slug)
{
    QSqlQuery q = m_db->query(
        QStringLiteral("INSERT INTO BookSections%1(code, bookId, slug, name) VALUES(?, ?, ?, ?)").arg(int(language)));
    q.addBindValue(code);
    q.addBindValue(bookId);
    q.addBindValue(slug);
    // The code is bound a second time to fill the name column.
    q.addBindValue(code);
    m_db->exec(q);
}

// Beside the fixture's author (10, books 100-103): 12 an author and editor of 100 and 101; 13 only an editor
// of 100; 14 an author of 101 whose Russian name is written in lower case; 15 an author of 100 and 103
// without a Russian spiritual name; 16 an author without books.
void TestCatalogQueries::addAuthorsForLetters()
{
    m_db->insert(std::vector<std::shared_ptr<Person>>{
        person(12, {QStringLiteral("editor"), QStringLiteral("author")},
               texts(QStringLiteral("Бхакти Прия"), QStringLiteral("Bhakti Priya"))),
        person(13, {QStringLiteral("editor")}, texts(QStringLiteral("Бала Дева"), QStringLiteral("Bala Deva"))),
        person(14, {QStringLiteral("author")}, texts(QStringLiteral("бхима"), QStringLiteral("Bhima"))),
        person(15, {QStringLiteral("author")}, texts(QString(), QStringLiteral("Ananta"))),
        person(16, {QStringLiteral("author")}, texts(QStringLiteral("Ведавьяса"), QStringLiteral("Vyasa"))),
    });
    // Authors 12 and 15 get two books each. A query that joins persons with their books meets them
    // twice, so the letter and name listings have to remove the repetition.
    const std::pair<int, int> links[] = {{12, 100}, {12, 101}, {13, 100}, {14, 101}, {15, 100}, {15, 103}};
    for (const auto &[authorId, bookId] : links)
        m_db->exec(
            QStringLiteral("INSERT INTO BookBaseAuthors(bookId, authorId) VALUES(%1, %2)").arg(bookId).arg(authorId));
}

// ---- Categories -----------------------------------------------------------------------------------------

void TestCatalogQueries::categoriesRoundTrip()
{
    // Starting from an empty table makes the later row counts exact: 2 after the insert and 3
    // after the upsert.
    m_db->deleteCategories();
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Categories")).toInt(), 0);

    // Category 50 is a root with left 1, which category() turns into right 2, leftEn 11 and
    // rightEn 12, the values read back below. It has no Sanskrit name, while its child 51 has all
    // three.
    m_db->insert(std::vector<std::shared_ptr<Category>>{
        category(50, 0, 1, texts(QStringLiteral("Корень Ёлки"), QStringLiteral("Root"))),
        category(51, 50, 2, texts(QStringLiteral("Лист"), QStringLiteral("Leaf"), QStringLiteral("Pattra")))});

    // A root is stored with a NULL parent; a missing language and the flags not yet computed are NULL.
    QSqlQuery q = m_db->exec(QStringLiteral(
        "SELECT parentId, depth, left, right, leftEn, rightEn, nameLC_ru, name_st, nameLC_st, booksExists_ru "
        "FROM Categories WHERE id=50"));
    QVERIFY(q.next());
    QVERIFY(q.isNull(0));
    QCOMPARE(q.value(1).toInt(), 0);
    QCOMPARE(q.value(2).toInt(), 1);
    QCOMPARE(q.value(3).toInt(), 2);
    QCOMPARE(q.value(4).toInt(), 11);
    QCOMPARE(q.value(5).toInt(), 12);
    // The LC column holds the normal form of the name, made by the same function that
    // filterSearch() expects to be applied to a typed text.
    QCOMPARE(q.value(6).toString(), KestrovaText::normalizeText(KC::Russian, QStringLiteral("Корень Ёлки")));
    QVERIFY(q.isNull(7));
    QVERIFY(q.isNull(8));
    QVERIFY(q.isNull(9));
    // Writing a missing language must not spoil the shared marker of missing texts for later writes.
    QVERIFY(LanguageString::m_emptyString.isNull());

    const auto root = m_db->selectCategory(50, KC::English);
    QCOMPARE(root->id, 50);
    // The NULL parent is read back as 0, so callers see 0 for a root in both directions.
    QCOMPARE(root->parentId, 0);
    QCOMPARE(root->name.at(KC::English), QStringLiteral("Root"));
    // A select loads just the requested language: the root was stored with two names, yet the
    // record carries one.
    QCOMPARE(root->name.size(), size_t(1));
    QCOMPARE(m_db->selectParentCategory(50), 0);
    QCOMPARE(m_db->selectParentCategory(51), 50);
    // Parent 0 asks for the roots. Category 51 is left out because its parent is 50.
    QCOMPARE(idList(m_db->selectCategoryNames(0, KC::Russian, false, false, true, nullptr)), QList<int>{50});

    // NULL flags count as "no books" until they are computed.
    QVERIFY(m_db->selectCategoryNames(0, KC::Russian, true, false, true, nullptr).empty());
    // Turns the NULL flags of all three languages into 0. The count of 2 covers both rows of the
    // table.
    m_db->resetCategoriesExistsBooks();
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Categories WHERE booksExists_ru=0 AND booksExists_en=0 "
                                   "AND booksExists_st=0"))
                 .toInt(),
             2);
    // Sets a flag on the leaf so that the upsert below has something to preserve; it is checked
    // again after the leaf is rewritten.
    m_db->updateCategoriesBooksExists({51}, KC::Sanskrit, true);

    // An upsert overwrites everything but the flags.
    auto changed = category(51, 50, 5, texts(QStringLiteral("Новый лист")));
    // One batch updates an existing row and adds a new one, which takes the count from 2 to 3. The
    // changed leaf has a Russian name only, so the Sanskrit "Pattra" must be replaced by NULL, and
    // its left goes from 2 to 5.
    m_db->upsert(std::vector<std::shared_ptr<Category>>{changed, category(52, 50, 7, texts(QStringLiteral("Ещё")))});
    const auto leaf = m_db->selectCategory(51, KC::Russian);
    QCOMPARE(leaf->parentId, 50);
    QCOMPARE(leaf->name.at(KC::Russian), QStringLiteral("Новый лист"));
    QCOMPARE(scalar(QStringLiteral("SELECT left FROM Categories WHERE id=51")).toInt(), 5);
    QVERIFY(scalar(QStringLiteral("SELECT name_st FROM Categories WHERE id=51")).isNull());
    QCOMPARE(scalar(QStringLiteral("SELECT booksExists_st FROM Categories WHERE id=51")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Categories")).toInt(), 3);

    // A failing row leaves the whole batch unwritten.
    QVERIFY(thrownMessage<DBException>([&] {
                // Row 60 is valid and is written first; row 50 already exists. When the second one
                // fails, the first has to be undone with it.
                m_db->insert(std::vector<std::shared_ptr<Category>>{category(60, 0, 1, texts(QStringLiteral("a"))),
                                                                    category(50, 0, 1, texts(QStringLiteral("b")))});
            })
            != g_noException);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Categories WHERE id=60")).toInt(), 0);
    // The failed batch must also close its transaction, or later writes on this connection would
    // become part of it.
    QVERIFY(!m_db->isTransactionActive());

    // An empty batch is accepted and changes nothing, unlike the id-set calls in
    // categoryFailures(), which throw for an empty set.
    m_db->insert(std::vector<std::shared_ptr<Category>>{});
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Categories")).toInt(), 3);
}

// The column useIds says whether the id set is passed at all: a null pointer means no filter,
// whereas an empty set is an error. For rows with ordered set to false the expected ids are in
// ascending order, because the test sorts the result first.
void TestCatalogQueries::categoryListings_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("parentId");
    QTest::addColumn<bool>("booksOnly");
    QTest::addColumn<bool>("searchMode");
    QTest::addColumn<bool>("ordered");
    QTest::addColumn<bool>("useIds");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("expected");

    const int ru = KC::Russian, en = KC::English, st = KC::Sanskrit;
    // Prepared: Gita has no Russian books, Biographies' Sanskrit flag is NULL, and the filter search found
    // Gita and Biographies.
    QTest::newRow("ru roots, Russian order")
        << ru << 0 << false << false << true << false << QList<int>{} << QList<int>{g_scriptures, g_biographies};
    QTest::newRow("en roots, English order")
        << en << 0 << false << false << true << false << QList<int>{} << QList<int>{g_biographies, g_scriptures};
    // Sanskrit listings are expected in the same order as the English ones.
    QTest::newRow("st roots, English order")
        << st << 0 << false << false << true << false << QList<int>{} << QList<int>{g_biographies, g_scriptures};
    QTest::newRow("NULL flag has no books")
        << st << 0 << true << false << true << false << QList<int>{} << QList<int>{g_scriptures};
    QTest::newRow("children") << ru << g_scriptures << false << false << true << false << QList<int>{}
                              << QList<int>{g_bhagavatam, g_gita};
    QTest::newRow("children, unordered") << ru << g_scriptures << false << false << false << false << QList<int>{}
                                         << QList<int>{g_bhagavatam, g_gita};
    // The test clears Gita's Russian flag but leaves the English one, so the same question gives
    // one child here and two in the English row that follows.
    QTest::newRow("children with ru books")
        << ru << g_scriptures << true << false << true << false << QList<int>{} << QList<int>{g_bhagavatam};
    QTest::newRow("children with en books")
        << en << g_scriptures << true << false << true << false << QList<int>{} << QList<int>{g_bhagavatam, g_gita};
    QTest::newRow("leaf") << ru << g_bhagavatam << false << false << true << false << QList<int>{} << QList<int>{};
    // The id set narrows the parent filter and doesn't replace it. Gita is in the set but lies
    // under Scriptures, so a listing of the roots shows only Biographies.
    QTest::newRow("id set") << en << 0 << false << false << true << true << QList<int>{g_biographies, g_gita}
                            << QList<int>{g_biographies};
    QTest::newRow("id set elsewhere") << ru << g_scriptures << false << false << true << true
                                      << QList<int>{g_biographies} << QList<int>{};
    // Search mode shows the hits as one flat list: Gita appears beside the root Biographies
    // although it is a child of Scriptures.
    QTest::newRow("search, Russian order")
        << ru << 0 << false << true << true << false << QList<int>{} << QList<int>{g_gita, g_biographies};
    QTest::newRow("search, English order")
        << en << 0 << false << true << true << false << QList<int>{} << QList<int>{g_biographies, g_gita};
    QTest::newRow("search with ru books")
        << ru << 0 << true << true << true << false << QList<int>{} << QList<int>{g_biographies};
    // The id set also cuts down the search hits: of the two found, Gita and Biographies, only Gita
    // stays.
    QTest::newRow("search with id set") << en << 0 << false << true << true << true << QList<int>{g_gita}
                                        << QList<int>{g_gita};
}

void TestCatalogQueries::categoryListings()
{
    QFETCH(int, language);
    QFETCH(int, parentId);
    QFETCH(bool, booksOnly);
    QFETCH(bool, searchMode);
    QFETCH(bool, ordered);
    QFETCH(bool, useIds);
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, expected);

    m_db->updateCategoriesBooksExists({g_gita}, KC::Russian, false);
    // Written as plain SQL because updateCategoriesBooksExists() takes a bool and can't express
    // NULL.
    m_db->exec(QStringLiteral("UPDATE Categories SET booksExists_st=NULL WHERE id=%1").arg(g_biographies));
    // Type 2 marks category hits. The rows for Scriptures with type 3 and Bhagavatam with type 1
    // carry valid category ids under another type, so a listing that ignored the type would show
    // them.
    m_db->exec(QStringLiteral("INSERT INTO CatalogSearch(id, type) VALUES(%1, 2), (%2, 2), (%3, 3), (%4, 1)")
                   .arg(g_gita)
                   .arg(g_biographies)
                   .arg(g_scriptures)
                   .arg(g_bhagavatam));

    // The filter is handed over as a raw pointer, so the set has to stay alive until the last
    // query below.
    const std::unordered_set<int> idSet(ids.begin(), ids.end());
    const std::unordered_set<int> *idFilter = useIds ? &idSet : nullptr;
    const auto categories
        = m_db->selectCategoryNames(parentId, lang(language), booksOnly, searchMode, ordered, idFilter);
    // Ordered rows are compared as returned; for the others the ids are sorted first, since no
    // order was asked for.
    QCOMPARE(ordered ? idList(categories) : sorted(idList(categories)), expected);
    for (const auto &c : categories) {
        // In search mode the requested parent is 0, so a hit such as Gita has to report 0 here and
        // not its stored parent Scriptures.
        QCOMPARE(c->parentId, parentId);
        QCOMPARE(c->name.size(), size_t(1));
        // The name in the listing has to be the one that the single-record lookup gives for the
        // same id and language.
        QCOMPARE(c->name.at(lang(language)), m_db->selectCategory(c->id, lang(language))->name.at(lang(language)));
        QVERIFY(!c->name.at(lang(language)).isEmpty());
    }
    // This variant takes no id set, so rows with one are skipped. It has no ordering switch
    // either, and its result is compared as returned.
    if (!useIds)
        QCOMPARE(idList(m_db->selectCategoryNamesIds(parentId, lang(language), booksOnly, searchMode)), expected);
    // The count has no search mode. For the other rows it must agree with the length of the
    // listing, with the id filter as well.
    if (!searchMode)
        QCOMPARE(m_db->selectCategoriesCount(parentId, lang(language), booksOnly, idFilter), int(expected.size()));
}

void TestCatalogQueries::categoryFailures()
{
    // The flat list of a search belongs to no parent, so search mode is refused for a parent other
    // than 0.
    QCOMPARE(thrownMessage<Exception>([&] { m_db->selectCategoryNames(1, KC::Russian, false, true, true, nullptr); }),
             QStringLiteral("selectCategoryNames: ERROR 1"));
    // The id variant is expected to report the same text, including the name of the other method.
    QCOMPARE(thrownMessage<Exception>([&] { m_db->selectCategoryNamesIds(1, KC::Russian, false, true); }),
             QStringLiteral("selectCategoryNames: ERROR 1"));

    // An empty id set: the listing refuses it, the count answers 0 without a statement.
    const std::unordered_set<int> none;
    QCOMPARE(thrownMessage<Exception>([&] { m_db->selectCategoryNames(0, KC::Russian, false, false, true, &none); }),
             QStringLiteral("ids is empty"));
    // With the table renamed, a statement on Categories would fail. The 0 returned below therefore
    // shows that the empty set was answered before the table was touched.
    m_db->exec(QStringLiteral("ALTER TABLE Categories RENAME TO CategoriesAway"));
    QCOMPARE(m_db->selectCategoriesCount(0, KC::Russian, false, &none), 0);
    m_db->exec(QStringLiteral("ALTER TABLE CategoriesAway RENAME TO Categories"));

    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectCategory(999, KC::Russian); }),
             QStringLiteral("Category not found"));
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectParentCategory(999); }),
             QStringLiteral("Category not exists"));
    QCOMPARE(thrownMessage<Exception>([&] { m_db->updateCategoriesBooksExists({}, KC::Russian, true); }),
             QStringLiteral("ids is empty"));

    // joinIds() appends to the text it is given and doesn't close the bracket. The ids come from a
    // std::set, so 30, 4 and 12 are written in ascending order.
    QString out = QStringLiteral("IN(");
    joinIds(out, std::set<int>{30, 4, 12});
    QCOMPARE(out, QStringLiteral("IN(4,12,30"));
    // An empty set throws before anything is appended; the next check sees the text unchanged.
    QCOMPARE(thrownMessage<Exception>([&] { joinIds(out, std::set<int>{}); }), QStringLiteral("ids is empty"));
    QCOMPARE(out, QStringLiteral("IN(4,12,30"));
}

void TestCatalogQueries::categoriesWithBooks_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QList<int>>("expected");
    // Book 100 is filed under Bhagavatam (all languages), 101 under Gita (ru, en), 102 under Scriptures
    // (st), 103 under Biographies (en).
    QTest::newRow("ru") << int(KC::Russian) << QList<int>{g_bhagavatam, g_gita};
    // Scriptures is missing although its children hold English books: a category counts through
    // books filed directly under it, not through its subcategories.
    QTest::newRow("en") << int(KC::English) << QList<int>{g_bhagavatam, g_gita, g_biographies};
    // Scriptures is here because book 102 is filed under it directly, although it has
    // subcategories of its own.
    QTest::newRow("st") << int(KC::Sanskrit) << QList<int>{g_scriptures, g_bhagavatam};
}

void TestCatalogQueries::categoriesWithBooks()
{
    QFETCH(int, language);
    QFETCH(QList<int>, expected);
    // A second filing of the same book must not repeat the category.
    m_db->exec(QStringLiteral("INSERT INTO BookBaseCategories(bookId, categoryId) VALUES(%1, %2)")
                   .arg(g_bhagavatamBook)
                   .arg(g_bhagavatam));
    // The order of the result isn't checked, but a repeated id would survive the sort and make the
    // lists differ.
    QCOMPARE(sorted(idList(m_db->selectCategoryIdsWithBooks(lang(language)))), expected);
}

void TestCatalogQueries::booksExistsFlagsAreSetPerLanguage()
{
    // Puts all flags at 0 first, so the digits compared below come from the one update that
    // follows.
    m_db->resetCategoriesExistsBooks();
    m_db->updateCategoriesBooksExists({g_gita, g_scriptures}, KC::Russian, true);
    QSqlQuery q = m_db->exec(
        QStringLiteral("SELECT id, booksExists_ru, booksExists_en, booksExists_st FROM Categories ORDER BY id"));
    QStringList flags;
    // Writes a row as the id followed by the Russian, English and Sanskrit flags: "1:100" is
    // category 1 with Russian books only.
    while (q.next())
        flags << QStringLiteral("%1:%2%3%4")
                     .arg(q.value(0).toInt())
                     .arg(q.value(1).toInt())
                     .arg(q.value(2).toInt())
                     .arg(q.value(3).toInt());
    // Categories 1 and 3, Scriptures and Gita, have the Russian flag alone. The zeros in the other
    // places show that the update touched neither other languages nor other categories.
    QCOMPARE(flags,
             (QStringList{QStringLiteral("1:100"), QStringLiteral("2:000"), QStringLiteral("3:100"),
                          QStringLiteral("4:000")}));
    m_db->updateCategoriesBooksExists({g_scriptures}, KC::Russian, false);
    QCOMPARE(scalar(QStringLiteral("SELECT booksExists_ru FROM Categories WHERE id=%1").arg(g_scriptures)).toInt(), 0);
}

// ---- Persons --------------------------------------------------------------------------------------------

void TestCatalogQueries::personsRoundTrip()
{
    // The roles are given as editor, author and are expected back in alphabetical order, both in
    // the record and in the stored column.
    auto full = person(40, {QStringLiteral("editor"), QStringLiteral("author")},
                       texts(QStringLiteral("Бхакти Прия"), QStringLiteral("Bhakti Priyā"), QStringLiteral("Bhakti")));
    full->birthdayDay = 3;
    full->birthdayMonth = 9;
    full->birthdayYear = 1950;
    // The quote would end an SQL string literal early, so the slug comes back intact only if it is
    // handled as data.
    full->slug = QStringLiteral("o'neil");
    full->photo = QStringLiteral("/photos/40.jpg");
    full->name = texts(QStringLiteral("Пётр"), QStringLiteral("Peter"));
    full->lastName = texts(QStringLiteral("Сидоров"), QStringLiteral("Sidorov"));
    full->middleName = texts(QStringLiteral("Ильич"));
    full->description = texts(QStringLiteral("<p>Описание</p>"), QStringLiteral("<p>About</p>"));
    // Has no roles and no Russian name, to show how missing values are stored: the roles as an
    // empty text, the name as NULL.
    auto partial = person(41, {}, texts(QString(), QStringLiteral("Only English")));
    m_db->insert(std::vector<std::shared_ptr<Person>>{full, partial});

    const auto ru = m_db->selectPerson(KC::Russian, 40);
    QCOMPARE(ru->id, 40);
    QCOMPARE(ru->spiritualName.at(KC::Russian), QStringLiteral("Бхакти Прия"));
    QCOMPARE(ru->photo, QStringLiteral("/photos/40.jpg"));
    QCOMPARE(ru->birthdayDay, 3);
    QCOMPARE(ru->birthdayMonth, 9);
    QCOMPARE(ru->birthdayYear, 1950);
    QCOMPARE(ru->slug, QStringLiteral("o'neil"));
    QCOMPARE(std::vector<QString>(ru->roles->begin(), ru->roles->end()),
             (std::vector<QString>{QStringLiteral("author"), QStringLiteral("editor")}));
    QCOMPARE(ru->description.at(KC::Russian), QStringLiteral("<p>Описание</p>"));
    QCOMPARE(ru->name.at(KC::Russian), QStringLiteral("Пётр"));
    QCOMPARE(ru->lastName.at(KC::Russian), QStringLiteral("Сидоров"));
    QCOMPARE(ru->middleName.at(KC::Russian), QStringLiteral("Ильич"));
    QCOMPARE(ru->name.size(), size_t(1));

    const auto en = m_db->selectPerson(KC::English, 40);
    QCOMPARE(en->spiritualName.at(KC::English), QStringLiteral("Bhakti Priyā"));
    QCOMPARE(en->lastName.at(KC::English), QStringLiteral("Sidorov"));
    // The middle name was stored in Russian only. The English record still has an entry for it,
    // which is empty.
    QVERIFY(en->middleName.at(KC::English).isEmpty());
    QCOMPARE(m_db->selectPerson(KC::Sanskrit, 40)->spiritualName.at(KC::Sanskrit), QStringLiteral("Bhakti"));

    // Each role is followed by a semicolon, including the last one; rolesFromString() below has to
    // cope with that ending.
    QCOMPARE(scalar(QStringLiteral("SELECT roles FROM Persons WHERE id=40")).toString(),
             QStringLiteral("author;editor;"));
    // The normal form is in lower case and has no diacritics: "Bhakti Priyā" becomes "bhakti
    // priya".
    QCOMPARE(scalar(QStringLiteral("SELECT spiritalNameLC_en FROM Persons WHERE id=40")).toString(),
             QStringLiteral("bhakti priya"));
    // Joins the two storage types into one text: "text" for the empty role list and "null" for the
    // missing name give "textnull". Reading the values as strings would not show the difference.
    QCOMPARE(
        scalar(QStringLiteral("SELECT typeof(roles) || typeof(spiritalNameLC_ru) FROM Persons WHERE id=41")).toString(),
        QStringLiteral("textnull"));
    QVERIFY(scalar(QStringLiteral("SELECT spiritalName_ru FROM Persons WHERE id=41")).isNull());
    QCOMPARE(m_db->selectPerson(KC::Russian, 41)->roles->size(), size_t(0));
    QCOMPARE(m_db->selectPerson(KC::Russian, 41)->birthdayYear, 0);

    // The gap between the two semicolons and the one after the last must not produce empty roles.
    const auto roles = m_db->rolesFromString(QStringLiteral("translator;;author;"));
    QCOMPARE(std::vector<QString>(roles->begin(), roles->end()),
             (std::vector<QString>{QStringLiteral("author"), QStringLiteral("translator")}));

    // The upsert overwrites every column of an existing person.
    full->photo = QStringLiteral("/photos/40b.jpg");
    // Dropping the Russian name makes the upsert write NULL over the earlier "Бхакти Прия"; a
    // column left out of the update would keep the old name.
    full->spiritualName = texts(QString(), QStringLiteral("Bhakti Priya Dasi"));
    m_db->upsert(std::vector<std::shared_ptr<Person>>{full});
    QCOMPARE(m_db->selectPersonPhotoDonwloadLink(40), QStringLiteral("/photos/40b.jpg"));
    QVERIFY(scalar(QStringLiteral("SELECT spiritalName_ru FROM Persons WHERE id=40")).isNull());
    QCOMPARE(m_db->selectPersonSpiritalName(KC::English, 40)->spiritualName.at(KC::English),
             QStringLiteral("Bhakti Priya Dasi"));

    QVERIFY(thrownMessage<DBException>([&] {
                // Person 42 is new and person 40 exists, so the failure of the second row must
                // take the first one back.
                m_db->insert(std::vector<std::shared_ptr<Person>>{person(42, {}, {}), person(40, {}, {})});
            })
            != g_noException);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Persons WHERE id=42")).toInt(), 0);
}

// The expected column holds the letters joined without a separator, in the order the query returns
// them.
void TestCatalogQueries::personLetters_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");
    // 15 has no Russian spiritual name, 13 is no author, 16 has no books; 12 and 14 start with the same
    // letter in different case.
    QTest::newRow("ru authors") << int(KC::Russian) << g_authorRole << QStringLiteral("БШ");
    // A comes from Ananta, B from both Bhakti Priya and Bhima, and S from the fixture's "Śrī
    // Gopāla Dāsa", whose first letter is expected without its diacritic.
    QTest::newRow("en authors") << int(KC::English) << g_authorRole << QStringLiteral("ABS");
    // None of the added persons has a Sanskrit name, so the fixture's author alone supplies a
    // letter.
    QTest::newRow("st authors") << int(KC::Sanskrit) << g_authorRole << QStringLiteral("S");
    // Persons 12 and 13 are both editors with a name in Б, which still gives the letter once.
    QTest::newRow("ru editors") << int(KC::Russian) << QStringLiteral("editor") << QStringLiteral("Б");
    QTest::newRow("translator without books") << int(KC::Russian) << QStringLiteral("translator") << QString();
    // The whole string has to be taken as the name of a role that nobody has, so no letters come
    // back.
    QTest::newRow("role with a quote") << int(KC::Russian) << QStringLiteral("x' OR 1=1 OR '") << QString();
}

void TestCatalogQueries::personLetters()
{
    QFETCH(int, language);
    QFETCH(QString, role);
    QFETCH(QString, expected);
    addAuthorsForLetters();
    QString letters;
    // Joining the letters as they arrive checks their order and their uniqueness in one
    // comparison.
    for (QChar letter : m_db->selectPersonSpiritalNameFirstLetters(lang(language), role))
        letters += letter;
    QCOMPARE(letters, expected);
}

void TestCatalogQueries::personsUnderLetter_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QList<int>>("expected");
    const int ru = KC::Russian, en = KC::English, st = KC::Sanskrit;
    // Sorted by the stored spiritual name: "Бхакти Прия" before "бхима".
    QTest::newRow("ru Б") << ru << QStringLiteral("Б") << g_authorRole << QList<int>{12, 14};
    // The letter may be given in either case: "б" finds the same persons as "Б".
    QTest::newRow("ru б") << ru << QStringLiteral("б") << g_authorRole << QList<int>{12, 14};
    QTest::newRow("en B") << en << QStringLiteral("B") << g_authorRole << QList<int>{12, 14};
    QTest::newRow("author of several books once") << ru << QStringLiteral("Ш") << g_authorRole << QList<int>{g_author};
    QTest::newRow("st S") << st << QStringLiteral("S") << g_authorRole << QList<int>{g_author};
    QTest::newRow("en A, no Russian name") << en << QStringLiteral("A") << g_authorRole << QList<int>{15};
    // "Бала Дева" sorts before "Бхакти Прия", so 13 comes before 12 and an order by id would be
    // noticed.
    QTest::newRow("editors") << ru << QStringLiteral("Б") << QStringLiteral("editor") << QList<int>{13, 12};
    // Person 16, Vyasa, is an author but has no book, so the letter V stays empty.
    QTest::newRow("no books") << en << QStringLiteral("V") << g_authorRole << QList<int>{};
    QTest::newRow("letter quote") << ru << QStringLiteral("'") << g_authorRole << QList<int>{};
}

void TestCatalogQueries::personsUnderLetter()
{
    QFETCH(int, language);
    QFETCH(QString, letter);
    QFETCH(QString, role);
    QFETCH(QList<int>, expected);
    addAuthorsForLetters();
    // Takes the first character of the text, so the letter column must not be empty in a row.
    const auto persons = m_db->selectPersonSpiritalNames(lang(language), letter.at(0), role);
    QCOMPARE(idList(persons), expected);
    for (const auto &p : persons) {
        QCOMPARE(p->spiritualName.at(lang(language)),
                 m_db->selectPersonSpiritalName(lang(language), p->id)->spiritualName.at(lang(language)));
        // The listing fills the spiritual name and leaves the ordinary name without entries.
        QVERIFY(p->name.empty());
    }
    // The id list and the count have to apply the same letter and role conditions as the full
    // listing, so all three are held against one expected list.
    QCOMPARE(idList(m_db->selectPersonSpiritalNamesIds(lang(language), letter.at(0), role)), expected);
    QCOMPARE(m_db->selectPersonSpiritalNameCount(lang(language), letter.at(0), role), int(expected.size()));
}

void TestCatalogQueries::personLookups()
{
    addAuthorsForLetters();
    auto quoted = person(43, {QStringLiteral("author")}, texts(QStringLiteral("Нарада")));
    quoted->slug = QStringLiteral("o'neil");
    m_db->insert(std::vector<std::shared_ptr<Person>>{quoted});

    // The overload is chosen by the argument type: a QString is looked up as a slug, an int as an
    // id.
    const auto bySlug = m_db->selectPersonSpiritalName(KC::English, QStringLiteral("gopala-dasa"));
    QCOMPARE(bySlug->id, g_author);
    // The name comes back in its stored spelling with diacritics, not in the normal form used for
    // comparing.
    QCOMPARE(bySlug->spiritualName.at(KC::English), QStringLiteral("Śrī Gopāla Dāsa"));
    QCOMPARE(m_db->selectPersonSpiritalName(KC::Russian, QStringLiteral("o'neil"))->id, 43);
    QCOMPARE(
        thrownMessage<DBNotFound>([&] { m_db->selectPersonSpiritalName(KC::Russian, QStringLiteral("x' OR '1'='1")); }),
        QStringLiteral("Person not found"));
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectPersonSpiritalName(KC::Russian, 999); }),
             QStringLiteral("Person not found"));
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectPerson(KC::Russian, 999); }),
             QStringLiteral("Person not found"));
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectPersonPhotoDonwloadLink(999); }),
             QStringLiteral("Person not found"));
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectPersonSpiritalNameFirstLetter(999, KC::Russian); }),
             QStringLiteral("Person not found"));
    QCOMPARE(m_db->selectPersonPhotoDonwloadLink(g_author), QStringLiteral("/photos/10.jpg"));

    // An unknown id in the list is passed over without an error, whereas the lookup of the single
    // id 999 above throws. Even a list with nothing but unknown ids gives an empty result; a list
    // without ids is refused.
    const auto named = m_db->selectPersonSpiritalNames(KC::Russian, std::vector<int>{g_author, 999, 12});
    QCOMPARE(sorted(idList(named)), (QList<int>{g_author, 12}));
    QVERIFY(m_db->selectPersonSpiritalNames(KC::Russian, std::vector<int>{998, 999}).empty());
    QCOMPARE(thrownMessage<Exception>([&] { m_db->selectPersonSpiritalNames(KC::Russian, std::vector<int>{}); }),
             QStringLiteral("ids is empty"));

    QCOMPARE(m_db->selectPersonSpiritalNameFirstLetter(12, KC::Russian), QChar(u'Б'));
    // The name is stored as "бхима", yet the letter is returned in upper case, like the letters in
    // personLetters().
    QCOMPARE(m_db->selectPersonSpiritalNameFirstLetter(14, KC::Russian), QChar(u'Б'));
    QCOMPARE(m_db->selectPersonSpiritalNameFirstLetter(g_author, KC::English), QChar(u'S'));
    // Person 15 exists but has no Russian name, which gives a null QChar. An id that doesn't exist
    // throws instead, so the two cases can be told apart.
    QCOMPARE(m_db->selectPersonSpiritalNameFirstLetter(15, KC::Russian), QChar());
    QCOMPARE(m_db->selectPersonSpiritalNameFirstLetter(g_translator, KC::English), QChar());

    // The typed name is compared in its normal form.
    QCOMPARE(
        idList(m_db->selectPersonsBySpiritalName(KC::English, QStringLiteral("  ŚRĪ gopala,  DĀSA! "), g_authorRole)),
        QList<int>{g_author});
    QCOMPARE(idList(m_db->selectPersonsBySpiritalName(KC::Russian, QStringLiteral("Шри Гопала Даса"), g_authorRole)),
             QList<int>{g_author});
    // The role has to match as well: the name is right, but its bearer isn't a translator.
    QVERIFY(
        m_db->selectPersonsBySpiritalName(KC::English, QStringLiteral("Sri Gopala Dasa"), QStringLiteral("translator"))
            .empty());
    // The whole name has to be equal. The beginning of a name finds nobody, unlike the filter
    // search, which matches inside names.
    QVERIFY(m_db->selectPersonsBySpiritalName(KC::English, QStringLiteral("Sri Gopala"), g_authorRole).empty());
    QVERIFY(m_db->selectPersonsBySpiritalName(KC::English, QStringLiteral("x' OR '1'='1"), g_authorRole).empty());
}

// ---- Publishers and archive books -----------------------------------------------------------------------

namespace {

// Runs the same checks for any record type that has an id and a name and that KestrovaDB can
// insert and upsert. The select methods have different names, so the caller passes one in. The
// fixture record must lack a Sanskrit name, and ids 77 and 78 must be free. A failed check returns
// from this function only; the caller goes on.
template <typename Record, typename Select>
void checkNamedCatalogue(KestrovaDB &db, const Select &select, int fixtureId, const QString &fixtureRussian,
                         const QString &notFound)
{
    // A language without a name reads as an empty name, not as a missing record.
    QCOMPARE(select(fixtureId, KC::Russian)->name.at(KC::Russian), fixtureRussian);
    const auto sanskrit = select(fixtureId, KC::Sanskrit);
    QCOMPARE(sanskrit->id, fixtureId);
    QVERIFY(sanskrit->name.at(KC::Sanskrit).isEmpty());
    QCOMPARE(thrownMessage<DBNotFound>([&] { select(999, KC::Russian); }), notFound);

    auto record = std::make_shared<Record>();
    record->id = 77;
    record->name = texts(QStringLiteral("Альфа"), QStringLiteral("Alpha"), QStringLiteral("Ālpha"));
    db.insert(std::vector<std::shared_ptr<Record>>{record});
    QCOMPARE(select(77, KC::Sanskrit)->name.at(KC::Sanskrit), QStringLiteral("Ālpha"));

    // Reuses record 77 without Russian and Sanskrit, so the upsert has to clear names that the
    // insert stored.
    record->name = texts(QString(), QStringLiteral("Alpha 2"));
    auto other = std::make_shared<Record>();
    other->id = 78;
    other->name = texts(QStringLiteral("Бета"));
    db.upsert(std::vector<std::shared_ptr<Record>>{record, other});
    QCOMPARE(select(77, KC::English)->name.at(KC::English), QStringLiteral("Alpha 2"));
    // Tests for null and not merely for empty: the cleared name has to come back as a missing
    // text.
    QVERIFY(select(77, KC::Russian)->name.at(KC::Russian).isNull());
    QCOMPARE(select(78, KC::Russian)->name.at(KC::Russian), QStringLiteral("Бета"));

    // Record 78 was written by the upsert just above, so a plain insert of the same id must fail.
    QVERIFY(thrownMessage<DBException>([&] { db.insert(std::vector<std::shared_ptr<Record>>{other}); })
            != g_noException);
    // An empty batch has to pass without an exception.
    db.insert(std::vector<std::shared_ptr<Record>>{});
}

} // namespace

// The lambdas wrap two differently named select methods in one signature, which lets both tables
// go through the same checks.
void TestCatalogQueries::publishersAndArchiBooks()
{
    checkNamedCatalogue<Publisher>(
        *m_db, [&](int id, KC::Language language) { return m_db->selectPublisher(id, language); }, g_publisher,
        QStringLiteral("Кестрова"), QStringLiteral("Publisher not found"));
    checkNamedCatalogue<ArchiBook>(
        *m_db, [&](int id, KC::Language language) { return m_db->selectArchiBook(id, language); }, g_archiBook,
        QStringLiteral("Гита"), QStringLiteral("Archi book not found"));

    // Runs last because it empties both tables, including the fixture records that the checks
    // above read.
    m_db->deletePublishers();
    m_db->deleteArchiBooks();
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Publishers")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ArchiBooks")).toInt(), 0);
}

// ---- Work queues ----------------------------------------------------------------------------------------

void TestCatalogQueries::indexingQueues()
{
    using Entry = std::pair<int, BFIAction>;
    QCOMPARE(m_db->selectBookForIndexingCount(KC::Russian), 0);
    // The empty queue throws with an empty message, and QString() matches just that. A call that
    // returned normally would give the marker instead.
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectBookForIndexing(KC::Russian); }), QString());

    // The newer action replaces the queued one.
    m_db->upsertBookForIndexing(KC::Russian, 12, BFIAction::Index);
    m_db->upsertBookForIndexing(KC::Russian, 12, BFIAction::Remove);
    // A book has one entry in a queue: two upserts for book 12 leave a single row with the later
    // action.
    QCOMPARE(m_db->selectBooksForIndexing(KC::Russian), (std::vector<Entry>{{12, BFIAction::Remove}}));
    QCOMPARE(m_db->selectBookForIndexing(KC::Russian), (Entry{12, BFIAction::Remove}));
    // Every language has a queue of its own, so the Russian entry must not appear in the English
    // one.
    QCOMPARE(m_db->selectBookForIndexingCount(KC::English), 0);

    // Without a language the call writes to the queues of all three languages.
    m_db->upsertBookForIndexing(13, BFIAction::Remove);
    // Reads the tables directly, one per language number; 2 is the stored value expected for
    // BFIAction::Remove.
    for (KC::Language language : {KC::Russian, KC::English, KC::Sanskrit})
        QVERIFY(scalar(QStringLiteral("SELECT action FROM BFI%1 WHERE id=13").arg(int(language))).toInt() == 2);

    // Book 13 is already queued for removal in English and is turned into an Index entry, so the
    // queue ends up with three books and not four.
    m_db->upsertBookForIndexing(KC::English, std::vector<int>{5, 9, 13}, BFIAction::Index);
    auto english = m_db->selectBooksForIndexing(KC::English);
    // The queue's own order isn't part of the check. Pairs sort by book id first, which makes the
    // comparison stable.
    std::sort(english.begin(), english.end());
    QCOMPARE(english, (std::vector<Entry>{{5, BFIAction::Index}, {9, BFIAction::Index}, {13, BFIAction::Index}}));
    m_db->upsertBookForIndexing(std::vector<int>{21, 22}, BFIAction::Index);
    // The Sanskrit queue holds 13, 21 and 22; the English-only call for 5, 9 and 13 added nothing
    // to it.
    QCOMPARE(m_db->selectBookForIndexingCount(KC::Sanskrit), 3);
    // Queueing an empty list does nothing, whereas deleting an empty list throws, as checked
    // below.
    m_db->upsertBookForIndexing(KC::Sanskrit, std::vector<int>{}, BFIAction::Index);

    m_db->deleteBookForIndexing(KC::English, std::vector<int>{5, 9});
    m_db->deleteBookForIndexing(KC::English, 21);
    english = m_db->selectBooksForIndexing(KC::English);
    std::sort(english.begin(), english.end());
    // Of 5, 9, 13, 21 and 22 the two deletions leave 13 and 22.
    QCOMPARE(english, (std::vector<Entry>{{13, BFIAction::Index}, {22, BFIAction::Index}}));
    QCOMPARE(thrownMessage<Exception>([&] { m_db->deleteBookForIndexing(KC::English, std::vector<int>{}); }),
             QStringLiteral("ids is empty"));

    // A full re-index replaces the queue by every book of the language.
    m_db->insertBooksForIndexingFromBookInfo(KC::English, BFIAction::Index);
    // Entries 13 and 22 from before must be gone, leaving the three books that have an English
    // edition.
    english = m_db->selectBooksForIndexing(KC::English);
    std::sort(english.begin(), english.end());
    QCOMPARE(english,
             (std::vector<Entry>{
                 {g_bhagavatamBook, BFIAction::Index}, {g_gitaBook, BFIAction::Index}, {g_article, BFIAction::Index}}));
    // Checks how the action is stored. A number kept as text would still read as a number through
    // toInt() and go unnoticed.
    QCOMPARE(scalar(QStringLiteral("SELECT typeof(action) FROM BFI1 LIMIT 1")).toString(), QStringLiteral("integer"));
    // The refill concerns English only, so the Russian queue still holds 12, 13, 21 and 22.
    QCOMPARE(m_db->selectBookForIndexingCount(KC::Russian), 4);
}

void TestCatalogQueries::refillingAQueueFailsWhole()
{
    // This entry stands for the old queue. Refilling replaces the queue, so the entry is still
    // there afterwards only if a failed refill leaves nothing changed.
    m_db->upsertBookForIndexing(KC::English, 7, BFIAction::Remove);
    m_db->exec(QStringLiteral("ALTER TABLE BookInfo1 RENAME TO BookInfoAway"));
    QVERIFY(thrownMessage<DBException>([&] { m_db->insertBooksForIndexingFromBookInfo(KC::English, BFIAction::Index); })
            != g_noException);
    QCOMPARE(m_db->selectBooksForIndexing(KC::English),
             (std::vector<std::pair<int, BFIAction>>{{7, BFIAction::Remove}}));
    QVERIFY(!m_db->isTransactionActive());
}

void TestCatalogQueries::coverAndPhotoQueues()
{
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectBookForLoadCovers(); }), QString());
    // The Gita book is given twice and counts once, hence 2 entries.
    m_db->upsertBookForLoadCovers({g_gitaBook, g_gitaBook, g_article});
    QCOMPARE(m_db->selectBookForLoadCoversCount(), 2);
    const int cover = m_db->selectBookForLoadCovers();
    // Which entry is handed out first isn't fixed, so either book is accepted and the steps below
    // work with the one received.
    QVERIFY(cover == g_gitaBook || cover == g_article);
    m_db->deleteBookForLoadCovers(cover);
    QCOMPARE(m_db->selectBookForLoadCoversCount(), 1);
    // Once the first book is deleted, the queue has to offer the other one.
    QVERIFY(m_db->selectBookForLoadCovers() != cover);

    QCOMPARE(m_db->selectPersonForLoadPhotoCount(), 0);
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->selectPersonForLoadPhoto(); }), QString());
    // The persons carry nothing but an id and the slug made from it, and the repeated author gives
    // one entry.
    m_db->upsertPersonForLoadPhoto({person(g_author, {}, {}), person(g_translator, {}, {}), person(g_author, {}, {})});
    QCOMPARE(m_db->selectPersonForLoadPhotoCount(), 2);
    m_db->deletePersonForLoadPhoto(g_translator);
    QCOMPARE(m_db->selectPersonForLoadPhoto(), g_author);
    // The form without an id must leave the queue empty; the author is the one entry left at this
    // point.
    m_db->deletePersonForLoadPhoto();
    QCOMPARE(m_db->selectPersonForLoadPhotoCount(), 0);
}

// ---- Catalogue filter search ----------------------------------------------------------------------------

void TestCatalogQueries::filterSearch_data()
{
    // The expected rows use the "type:id" form of searchRows() and must be in text order: 1 is a
    // book, 2 a category, 3 a person. The column withoutRussianBooks holds the id of a category
    // whose Russian flag the test clears, or 0 for none.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("withoutRussianBooks");
    QTest::addColumn<QStringList>("expected");
    const int ru = KC::Russian, en = KC::English, st = KC::Sanskrit;
    const QString books = QStringLiteral("books"), categories = QStringLiteral("categories"),
                  authors = QStringLiteral("authors");
    QTest::newRow("books, other case") << books << ru << QStringLiteral("ТОМ") << 0
                                       << QStringList{QStringLiteral("1:100"), QStringLiteral("1:101")};
    // A hit may begin in the middle of a word; the text isn't tied to word starts.
    QTest::newRow("books, inside a name")
        << books << en << QStringLiteral("lume 1") << 0 << QStringList{QStringLiteral("1:101")};
    QTest::newRow("books, diacritics") << books << st << QStringLiteral("GĪTA") << 0
                                       << QStringList{QStringLiteral("1:102")};
    QTest::newRow("books, empty text finds all")
        << books << en << QString() << 0
        << QStringList{QStringLiteral("1:100"), QStringLiteral("1:101"), QStringLiteral("1:103")};
    // The punctuation disappears in the normal form, so the search behaves as with an empty text
    // and finds both Russian books.
    QTest::newRow("books, only punctuation")
        << books << ru << QStringLiteral("!?") << 0 << QStringList{QStringLiteral("1:100"), QStringLiteral("1:101")};
    QTest::newRow("categories") << categories << en << QStringLiteral("BHAGAVA") << 0
                                << QStringList{QStringLiteral("2:2"), QStringLiteral("2:3")};
    // A category search can record books too. Here it finds book 103, stored with type 1, and no
    // category.
    QTest::newRow("categories bring books")
        << categories << en << QStringLiteral("notes") << 0 << QStringList{QStringLiteral("1:103")};
    // With Gita's Russian flag cleared, the search leaves out category 3 and keeps category 2.
    QTest::newRow("categories without books")
        << categories << ru << QStringLiteral("бхага") << g_gita << QStringList{QStringLiteral("2:2")};
    QTest::newRow("categories, inside a name") << categories << ru << QStringLiteral("Писания") << 0
                                               << QStringList{QStringLiteral("2:1"), QStringLiteral("2:4")};
    QTest::newRow("author with several books once")
        << authors << en << QStringLiteral("gopala") << 0 << QStringList{QStringLiteral("3:10")};
    // Author 17 appears here and not in the English row because his one book exists in Sanskrit
    // only. Author 18 has a matching name in every language but no book, so he isn't expected
    // anywhere.
    QTest::newRow("authors, Sanskrit") << authors << st << QStringLiteral("Gopāla") << 0
                                       << QStringList{QStringLiteral("3:10"), QStringLiteral("3:17")};
    QTest::newRow("authors, Russian") << authors << ru << QStringLiteral("ГОПАЛА") << 0
                                      << QStringList{QStringLiteral("3:10")};
    QTest::newRow("authors, none") << authors << ru << QStringLiteral("xyz") << 0 << QStringList{};
}

void TestCatalogQueries::filterSearch()
{
    QFETCH(QString, kind);
    QFETCH(int, language);
    QFETCH(QString, text);
    QFETCH(int, withoutRussianBooks);
    QFETCH(QStringList, expected);

    // 17 is an author only of the Sanskrit book, 18 of no book at all.
    m_db->insert(std::vector<std::shared_ptr<Person>>{
        person(17, {g_authorRole},
               texts(QStringLiteral("Гопала Сена"), QStringLiteral("Gopāla Sena"), QStringLiteral("Gopāla Sena"))),
        person(
            18, {g_authorRole},
            texts(QStringLiteral("Гопала Бхатта"), QStringLiteral("Gopāla Bhaṭṭa"), QStringLiteral("Gopāla Bhaṭṭa")))});
    m_db->exec(QStringLiteral("INSERT INTO BookBaseAuthors(bookId, authorId) VALUES(%1, 17)").arg(g_sanskritBook));
    if (withoutRussianBooks)
        m_db->updateCategoriesBooksExists({withoutRussianBooks}, KC::Russian, false);
    // Each search has to remove this row before it stores its own hits. "2:4" is expected only in
    // the row for "Писания", where the search finds that category itself.
    m_db->exec(QStringLiteral("INSERT INTO CatalogSearch(id, type) VALUES(4, 2)")); // a previous search's hit

    // The text is passed in as typed. The normal form depends on the language, which this
    // constructor isn't given, so it is the search that fills it in.
    const DBNormalizedText search(text);
    if (kind == QStringLiteral("books"))
        m_db->searchBooks(lang(language), search);
    else if (kind == QStringLiteral("categories"))
        m_db->searchByCategories(lang(language), search);
    else
        m_db->searchByAuthors(lang(language), search);

    QCOMPARE(searchRows(), expected);
    // The object is const here, yet after the search it must hold the normal form and say so,
    // which lets a later use skip the work.
    QVERIFY(search.normalized);
    QCOMPARE(search.text, KestrovaText::normalizeText(lang(language), text));

    // The listings in search mode show exactly the hits of their type.
    QList<int> categoryHits;
    QList<int> authorHits;
    // Splits the expected rows by type; mid(2) drops the prefix, so "3:17" gives 17. Book rows are
    // passed over, as neither listing below shows books.
    for (const QString &row : expected) {
        if (row.startsWith(QLatin1String("2:")))
            categoryHits << row.mid(2).toInt();
        if (row.startsWith(QLatin1String("3:")))
            authorHits << row.mid(2).toInt();
    }
    QCOMPARE(sorted(idList(m_db->selectCategoryNames(0, lang(language), false, true, false, nullptr))), categoryHits);
    QCOMPARE(sorted(idList(m_db->selectPersonSpiritalNamesSearchMode(lang(language), g_authorRole))), authorHits);
}

void TestCatalogQueries::filterSearchReplacesAndKeepsHitsOnFailure()
{
    m_db->searchBooks(KC::Russian, DBNormalizedText(QStringLiteral("том")));
    QCOMPARE(searchRows(), (QStringList{QStringLiteral("1:100"), QStringLiteral("1:101")}));
    // The second search must replace the first one's hits even though they are of another type: no
    // book row may remain.
    m_db->searchByAuthors(KC::Russian, DBNormalizedText(QStringLiteral("гопала")));
    QCOMPARE(searchRows(), QStringList{QStringLiteral("3:10")});
    QCOMPARE(idList(m_db->selectPersonSpiritalNamesSearchMode(KC::Russian, g_authorRole)), QList<int>{g_author});
    // The role still filters in search mode: the stored hit is an author and isn't shown among
    // translators.
    QVERIFY(m_db->selectPersonSpiritalNamesSearchMode(KC::Russian, QStringLiteral("translator")).empty());

    m_db->resetSearch();
    QVERIFY(searchRows().isEmpty());
    QVERIFY(m_db->selectPersonSpiritalNamesSearchMode(KC::Russian, g_authorRole).empty());

    // An already normalised text is taken as it stands (LIKE folds the case of ASCII letters only).
    m_db->searchBooks(KC::Russian, DBNormalizedText(QStringLiteral("ТОМ"), true));
    QVERIFY(searchRows().isEmpty());

    // Leaves two known hits in place before the next search is made to fail.
    m_db->searchBooks(KC::Russian, DBNormalizedText(QStringLiteral("том")));
    // With Categories renamed, the category search fails. The old hits then remain only if their
    // removal is undone together with the rest of that search.
    m_db->exec(QStringLiteral("ALTER TABLE Categories RENAME TO CategoriesAway"));
    QVERIFY(thrownMessage<DBException>(
                [&] { m_db->searchByCategories(KC::Russian, DBNormalizedText(QStringLiteral("гита"))); })
            != g_noException);
    QCOMPARE(searchRows(), (QStringList{QStringLiteral("1:100"), QStringLiteral("1:101")}));
    QVERIFY(!m_db->isTransactionActive());
}

// ---- Slugs ----------------------------------------------------------------------------------------------

void TestCatalogQueries::bookBySlug_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("expected"); // 0: not found
    QTest::newRow("ru") << int(KC::Russian) << QStringLiteral("sb") << g_bhagavatamBook;
    QTest::newRow("st") << int(KC::Sanskrit) << QStringLiteral("sb") << g_bhagavatamBook;
    QTest::newRow("slug with a quote") << int(KC::English) << g_quotedSlug << g_gitaBook;
    // The slug belongs to book 101, which has no Sanskrit edition. A slug is looked up within the
    // language, so this counts as not found.
    QTest::newRow("no edition in the language") << int(KC::Sanskrit) << g_quotedSlug << 0;
    QTest::newRow("Sanskrit-only book") << int(KC::Sanskrit) << QStringLiteral("gita-mula") << g_sanskritBook;
    QTest::newRow("Sanskrit-only book in Russian") << int(KC::Russian) << QStringLiteral("gita-mula") << 0;
    QTest::newRow("injection") << int(KC::Russian) << QStringLiteral("x' OR '1'='1") << 0;
    QTest::newRow("empty") << int(KC::Russian) << QString() << 0;
}

void TestCatalogQueries::bookBySlug()
{
    QFETCH(int, language);
    QFETCH(QString, slug);
    QFETCH(int, expected);
    // -1 isn't a book id in the fixture. On failure it must still be there, since the lookup may
    // set the id only when it finds a book.
    int bookId = -1;
    if (expected == 0) {
        QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->searchBySlug(bookId, lang(language), slug); }),
                 QStringLiteral("Книга не найдена!"));
        QCOMPARE(bookId, -1);
        return;
    }
    m_db->searchBySlug(bookId, lang(language), slug);
    QCOMPARE(bookId, expected);
    // The way back from id to slug takes no language.
    QCOMPARE(m_db->getBookSlug(bookId), slug);
}

void TestCatalogQueries::sectionBySlug_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("bookSlug");
    QTest::addColumn<QString>("sectionSlug");
    QTest::addColumn<int>("expectedBook"); // 0: not found
    QTest::addColumn<QString>("expectedCode");
    const int ru = KC::Russian, en = KC::English, st = KC::Sanskrit;
    QTest::newRow("range code") << ru << QStringLiteral("sb") << QStringLiteral("1/1/2-3") << g_bhagavatamBook
                                << QStringLiteral("1.1.2-3");
    // The code contains an en dash and the slug a plain hyphen. The code therefore can't be built
    // from the slug by swapping characters; it has to be read from the section's row.
    QTest::newRow("en dash, quoted book slug")
        << en << g_quotedSlug << QStringLiteral("12/5-7") << g_gitaBook << QStringLiteral("12.5–7");
    QTest::newRow("Sanskrit-only") << st << QStringLiteral("gita-mula") << QStringLiteral("1/1") << g_sanskritBook
                                   << QStringLiteral("st1.1");
    // This section isn't in the fixture: sectionBySlug() adds it before it searches.
    QTest::newRow("quoted section slug and code")
        << ru << QStringLiteral("sb") << QStringLiteral("it's") << g_bhagavatamBook << QStringLiteral("3'a");
    // Both slugs have to match together; a section slug from a different book doesn't count.
    QTest::newRow("section of another book")
        << ru << QStringLiteral("sb") << QStringLiteral("12/5-7") << 0 << QString();
    QTest::newRow("no edition in the language") << st << g_quotedSlug << QStringLiteral("12") << 0 << QString();
    QTest::newRow("injection") << ru << QStringLiteral("sb") << QStringLiteral("x' OR '1'='1") << 0 << QString();
}

void TestCatalogQueries::sectionBySlug()
{
    QFETCH(int, language);
    QFETCH(QString, bookSlug);
    QFETCH(QString, sectionSlug);
    QFETCH(int, expectedBook);
    QFETCH(QString, expectedCode);
    addSection(KC::Russian, g_bhagavatamBook, QStringLiteral("3'a"), QStringLiteral("it's"));
    int bookId = -1;
    QString code;
    if (expectedBook == 0) {
        QCOMPARE(
            thrownMessage<DBNotFound>([&] { m_db->searchBySlug(bookId, code, lang(language), bookSlug, sectionSlug); }),
            QStringLiteral("Книга не найдена!"));
        return;
    }
    m_db->searchBySlug(bookId, code, lang(language), bookSlug, sectionSlug);
    QCOMPARE(bookId, expectedBook);
    QCOMPARE(code, expectedCode);

    // And back from the code to both slugs.
    QCOMPARE(m_db->getBookSectionSlug(lang(language), bookId, code), sectionSlug);
    QString foundBookSlug;
    QString foundSectionSlug;
    // This overload returns the slugs of the book and of the section through its first two
    // arguments.
    m_db->getBookSectionSlug(foundBookSlug, foundSectionSlug, lang(language), bookId, code);
    QCOMPARE(foundBookSlug, bookSlug);
    QCOMPARE(foundSectionSlug, sectionSlug);
    // Going from the slug to the codes must give just the one code, as the slug is used once in
    // this book.
    QCOMPARE(m_db->getSectionCodesBySlug(lang(language), bookId, sectionSlug), std::vector<QString>{expectedCode});
}

void TestCatalogQueries::sectionSlugs()
{
    // Sets up the special cases: section 4 has an empty slug, 5 and 6 share one, and z1 belongs to
    // book 999, which doesn't exist.
    addSection(KC::Russian, g_bhagavatamBook, QStringLiteral("4"), QStringLiteral(""));
    addSection(KC::Russian, g_bhagavatamBook, QStringLiteral("5"), QStringLiteral("dup"));
    addSection(KC::Russian, g_bhagavatamBook, QStringLiteral("6"), QStringLiteral("dup"));
    addSection(KC::Russian, 999, QStringLiteral("z1"), QStringLiteral("orphan"));

    QCOMPARE(thrownMessage<DBNotFound>(
                 [&] { m_db->getBookSectionSlug(KC::Russian, g_bhagavatamBook, QStringLiteral("12")); }),
             QStringLiteral("Раздел книги не найден!(0x89742577)"));
    QCOMPARE(thrownMessage<DBNotFound>(
                 [&] { m_db->getBookSectionSlug(KC::Russian, g_bhagavatamBook, QStringLiteral("x' OR '1'='1")); }),
             QStringLiteral("Раздел книги не найден!(0x89742577)"));
    // The section exists but has an empty slug, and this overload treats that as an error with its
    // own message, not as a missing section.
    QCOMPARE(
        thrownMessage<Exception>([&] { m_db->getBookSectionSlug(KC::Russian, g_bhagavatamBook, QStringLiteral("4")); }),
        QStringLiteral("ERROR 0xB4794175: section slug is empty"));

    QString bookSlug;
    // The old content shows that the call overwrites the argument: the overload with two slugs
    // accepts an empty section slug and returns it as empty.
    QString sectionSlug = QStringLiteral("stale");
    m_db->getBookSectionSlug(bookSlug, sectionSlug, KC::Russian, g_bhagavatamBook, QStringLiteral("4"));
    QCOMPARE(bookSlug, QStringLiteral("sb"));
    QVERIFY(sectionSlug.isEmpty());
    // Section 4 was added in Russian only, so the English lookup fails. The number in the message
    // differs from the one of the shorter overload above.
    QCOMPARE(thrownMessage<DBNotFound>([&] {
                 m_db->getBookSectionSlug(bookSlug, sectionSlug, KC::English, g_bhagavatamBook, QStringLiteral("4"));
             }),
             QStringLiteral("Раздел книги не найден!(0x89742575)"));
    QCOMPARE(thrownMessage<DBNotFound>(
                 [&] { m_db->getBookSectionSlug(bookSlug, sectionSlug, KC::Russian, 999, QStringLiteral("z1")); }),
             QStringLiteral("Книга не найдена!(0x89742579)"));
    // The section's slug is filled in before the missing book is noticed, so after this exception
    // the arguments may be partly written and callers shouldn't rely on their old content.
    QCOMPARE(sectionSlug, QStringLiteral("orphan"));

    // A shared slug gives all its codes. They are sorted here because their order isn't part of
    // the check.
    auto codes = m_db->getSectionCodesBySlug(KC::Russian, g_bhagavatamBook, QStringLiteral("dup"));
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (std::vector<QString>{QStringLiteral("5"), QStringLiteral("6")}));
    // A slug that isn't used in the book gives an empty list and no exception, unlike the lookups
    // for a single section.
    QVERIFY(m_db->getSectionCodesBySlug(KC::Russian, g_gitaBook, QStringLiteral("dup")).empty());
    QVERIFY(m_db->getSectionCodesBySlug(KC::Russian, g_bhagavatamBook, QStringLiteral("x' OR '1'='1")).empty());
    // A section row with an empty code counts as an error when it is found by its slug, rather
    // than being returned as an empty code.
    addSection(KC::Russian, g_bhagavatamBook, QStringLiteral(""), QStringLiteral("blank"));
    QCOMPARE(thrownMessage<Exception>(
                 [&] { m_db->getSectionCodesBySlug(KC::Russian, g_bhagavatamBook, QStringLiteral("blank")); }),
             QStringLiteral("ERROR 0xF4579457"));

    QCOMPARE(m_db->getBookSlug(g_gitaBook), g_quotedSlug);
    QCOMPARE(thrownMessage<DBNotFound>([&] { m_db->getBookSlug(999); }), QStringLiteral("Book not found(0x89742536)"));
}

// The class uses Q_OBJECT in a .cpp file, so the generated moc source is included at the end,
// after the class it needs to see.
KESTROVA_TEST_MAIN(TestCatalogQueries)
#include "tst_catalogqueries.moc"
