/*
 * Checks the selects over favourites: by book, section subtree, text and folder, and the
 * categories, books and start sections that hold favourites. The library is written once into a
 * template file and every data row opens its own copy, so a row may add sections or break a tree
 * without touching the others. The _data() functions give the arguments and the expected uuids or
 * codes, and the test of the same name runs the select and compares without regard to order.
 * Subtree selects are also compared with a plain walk that asks for the children of one section at
 * a time.
 */
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "database/DBNormalizedText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <set>

using namespace LibraryFixture;
using KC = KestrovaConstants;
using UuidSet = std::set<QUuid>;
// Needed for the type to be used as a test data column through addColumn() and QFETCH.
Q_DECLARE_METATYPE(UuidSet)
Q_DECLARE_METATYPE(KC::Language)

namespace {

// Added after the fixture: a section whose code holds a quote, with a favourite on it, and a favourite whose
// note and text differ from its title.
const QString g_quotedCode = QStringLiteral("2.7') OR ('1'='1");
// Fixed uuids let the expected sets in the data rows name these two favourites.
const QUuid g_favoriteQuoted = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-0000000000a1}"));
const QUuid g_favoriteNoted = QUuid(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-0000000000a2}"));

// Builds a favourite that starts and ends in the same section. No folder is set, so those stored
// from here count as being in no folder, which byFolder() relies on.
std::shared_ptr<Favorite> makeFavorite(const QUuid &uuid, int bookId, KC::Language language, const QString &code,
                                       const QString &title, const QString &note, const QString &text)
{
    auto f = std::make_shared<Favorite>();
    f->setUuid(uuid);
    f->setBookId(bookId);
    f->setLanguage(language);
    // Both positions are changed in place through the references the getters return. The code
    // serves as the slug too.
    for (SelectedPosition *position : {&f->startSelectedPosition(), &f->endSelectedPosition()}) {
        position->setSectionSlug(code);
        position->setSectionCode(code);
        position->setSectionIndex(7);
        position->setOffset(1);
    }
    f->setTitle(title);
    f->setNote(note);
    f->setFavoriteText(text);
    f->setTimeOfChange(5000);
    return f;
}

// Works for any vector of pointers to objects with a uuid(). The result ignores order and folds
// repeated uuids into one; sortedStartCodes() is the helper that keeps repeats.
template <typename Pointer>
UuidSet uuidsOf(const std::vector<Pointer> &favorites)
{
    UuidSet uuids;
    for (const auto &f : favorites)
        uuids.insert(f->uuid());
    return uuids;
}

// A hand-made Russian edition added by the tests of the subtree walk: a deep and branching tree, and what
// imported data may bring besides. A null parent is stored as NULL, the top of the book.
constexpr int g_treeBook = 200;
// A second book whose only section names parent A, a code that exists in the tree book. It shows
// whether the walk stays inside one book.
constexpr int g_neighbourBook = 201;

struct TreeSection
{
    int bookId;
    const char *code;
    // Null and "" are different parents here: the first is stored as NULL and makes a top section,
    // the second is stored as an empty text and does not.
    const char *parent;
};

// A spans eight sections and B two, all reachable from the top. The other four sections of the
// tree book hang on parents that a walk from the top does not reach.
const TreeSection g_treeSections[] = {
    {g_treeBook, "A", nullptr},
    {g_treeBook, "A.1", "A"},
    {g_treeBook, "A.1.1", "A.1"},
    {g_treeBook, "A.1.1.1", "A.1.1"},
    {g_treeBook, "A.1.1.2", "A.1.1"},
    {g_treeBook, "A.1.2", "A.1"},
    {g_treeBook, "A.2", "A"},
    {g_treeBook, "A.2.1", "A.2"},
    {g_treeBook, "B", nullptr},
    {g_treeBook, "B.1", "B"},
    {g_treeBook, "blank", ""},      // parent stored as an empty text
    {g_treeBook, "blank.1", "blank"},
    {g_treeBook, "a.1", "a"},       // parent differs from a section's code in case only
    {g_treeBook, "lost.1", "lost"}, // parent missing from the book
    {g_neighbourBook, "N.1", "A"},  // another book's section naming a parent of this one
};

// Codes of no section that favourites of the edition start on.
const char *const g_treeFavoriteCodes[] = {"lost", "nowhere"};

// The sections, a favourite on each of them and on the codes of no section, and one on a code of the tree in
// another language.
void addTree(KestrovaDB &db)
{
    // shared_from_this() requires that the database is already owned by a shared pointer, as m_db
    // is.
    DBTransaction transaction(db.shared_from_this());
    QSqlQuery q = db.query(QStringLiteral("INSERT INTO BookSections2(code, bookId, parentCode) VALUES(?, ?, ?)"));
    // One prepared insert serves all rows, with the values bound again in the order of the
    // placeholders.
    for (const TreeSection &section : g_treeSections) {
        q.addBindValue(QString::fromUtf8(section.code));
        q.addBindValue(section.bookId);
        // A typed null variant is bound as SQL NULL, while "" goes in as an empty text.
        q.addBindValue(section.parent ? QVariant(QString::fromUtf8(section.parent))
                                      : QVariant(QMetaType::fromType<QString>()));
        db.exec(q);
        // With one favourite on each section, the start codes of the selected favourites tell
        // exactly which sections a walk has visited.
        db.insertFavorite(*makeFavorite(QUuid::createUuid(), section.bookId, KC::Russian,
                                        QString::fromUtf8(section.code), QString(), QString(), QString()));
    }
    for (const char *code : g_treeFavoriteCodes) {
        db.insertFavorite(*makeFavorite(QUuid::createUuid(), g_treeBook, KC::Russian, QString::fromUtf8(code),
                                        QString(), QString(), QString()));
    }
    // If a select ignored the language, A.1 would turn up twice in the sorted codes and the
    // comparison would fail.
    db.insertFavorite(*makeFavorite(QUuid::createUuid(), g_treeBook, KC::English, QStringLiteral("A.1"), QString(),
                                    QString(), QString()));
    transaction.commit();
}

// Repeated codes stay in the list, so a favourite selected twice shows up as a difference. The
// sort is case sensitive, which keeps "a.1" apart from "A.1".
QStringList sortedStartCodes(const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    QStringList codes;
    for (const auto &f : favorites)
        codes << f->startSelectedPosition().sectionCode();
    codes.sort();
    return codes;
}

// The reference for the subtree select: its codes gathered with one children query per section, then the
// book's favourites that start on one of them.
QStringList subtreeStartCodesByChildQueries(KestrovaDB &db, int bookId, KC::Language language, const QString &code)
{
    std::set<QString> codes;
    // The walk starts with the given code whether or not a section has it, so "nowhere" still
    // finds the favourite that starts there. From "A.1" it gathers A.1, A.1.1, A.1.1.1, A.1.1.2
    // and A.1.2. A null code asks for the top sections first.
    std::vector<QString> pending{code};
    while (!pending.empty()) {
        const QString next = pending.back();
        pending.pop_back();
        // A code met before is not expanded again, so the walk ends even when the parents form a
        // loop.
        if (!codes.insert(next).second)
            continue;
        for (const QString &child : db.selectBookSectionCodes(bookId, language, next))
            pending.push_back(child);
    }
    std::vector<std::shared_ptr<Favorite>> favorites;
    for (const auto &f : db.selectFavorites(bookId, language)) {
        if (codes.count(f->startSelectedPosition().sectionCode()))
            favorites.push_back(f);
    }
    return sortedStartCodes(favorites);
}

// Returns the text of a thrown Exception, or an empty string if the call went through. The rows of
// brokenTrees() use an empty message for "no error expected". Exceptions of other types are not
// caught here.
QString messageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

// Qt Test runs initTestCase() once, then init(), the test and cleanup() for every data row, so
// changes made by one row are gone before the next.
class TestFavoriteQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void byBook_data();
    void byBook();
    void bySectionSubtree_data();
    void bySectionSubtree();
    void subtreeOfImportedTree_data();
    void subtreeOfImportedTree();
    void subtreeMatchesChildQueries();
    void subtreeWithManyFavorites();
    void byText_data();
    void byText();
    void slugs();
    void byFolder_data();
    void byFolder();
    void categoriesWithFavorites_data();
    void categoriesWithFavorites();
    void booksWithFavorites();
    void startSectionCodes_data();
    void startSectionCodes();
    void brokenTrees_data();
    void brokenTrees();

private:
    // Holds the template library for the whole run; m_dir holds the copy of the current row.
    QTemporaryDir m_template;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<KestrovaDB> m_db;
};

void TestFavoriteQueries::initTestCase()
{
    KestrovaText::initTextTables();
    // The library is written once; every test gets its own copy of the file.
    QVERIFY(m_template.isValid());
    // The callback adds two favourites to what the fixture writes, which makes seven in all. The
    // numbers and sets expected below count on both.
    createFile(m_template.filePath(QStringLiteral("Kestrova.db")), [](KestrovaDB &db) {
        // The new section lies under section 2, so the subtree of 2 must include its favourite.
        // Its code is bound as a value because it contains quotes.
        QSqlQuery q =
            db.query(QStringLiteral("INSERT INTO BookSections2(code, bookId, parentCode, [index]) VALUES(?, ?, '2', 7)"));
        q.addBindValue(g_quotedCode);
        q.addBindValue(g_bhagavatamBook);
        db.exec(q);
        db.insertFavorite(*makeFavorite(g_favoriteQuoted, g_bhagavatamBook, KC::Russian, g_quotedCode,
                                        QStringLiteral("Кавычка"), QString(), QString()));
        // Title, note and text share no words, so a hit in byText() tells which of the three was
        // searched.
        db.insertFavorite(*makeFavorite(g_favoriteNoted, g_sanskritBook, KC::Sanskrit, QStringLiteral("st1.1"),
                                        QStringLiteral("Plain"), QStringLiteral("About Dharma"),
                                        QStringLiteral("kurukṣetra field")));
    });
}

void TestFavoriteQueries::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Opens a fresh copy for this row; the template itself is not changed by the tests.
    m_db = openCopy(m_template.filePath(QStringLiteral("Kestrova.db")), m_dir->path());
}

void TestFavoriteQueries::cleanup()
{
    // The database is let go before its directory is deleted, since an open file can keep the
    // directory from being removed on some platforms.
    m_db.reset();
    m_dir.reset();
}

// The same book appears under two languages with different results, so a select that left out the
// language would fail. An unknown book gives an empty result, not an error.
void TestFavoriteQueries::byBook_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<UuidSet>("expected");
    QTest::newRow("three-language book, Russian")
        << g_bhagavatamBook << KC::Russian << UuidSet{g_favoriteReading, g_favoriteVersesRange, g_favoriteQuoted};
    QTest::newRow("same book, English") << g_bhagavatamBook << KC::English << UuidSet{};
    QTest::newRow("two-language book, English") << g_gitaBook << KC::English << UuidSet{g_favoriteVersesGita};
    QTest::newRow("two-language book, Russian") << g_gitaBook << KC::Russian << UuidSet{g_favoriteLoose};
    QTest::newRow("Sanskrit-only book") << g_sanskritBook << KC::Sanskrit << UuidSet{g_favoriteNoted};
    QTest::newRow("article") << g_article << KC::English << UuidSet{g_favoriteNotes};
    QTest::newRow("no such book") << 999 << KC::Russian << UuidSet{};
}

void TestFavoriteQueries::byBook()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(UuidSet, expected);

    const auto favorites = m_db->selectFavorites(bookId, language);
    QCOMPARE(uuidsOf(favorites), expected);
    // The count comes from a separate call and has to agree with the list.
    QCOMPARE(m_db->selectFavoritesCount(bookId, language), int(expected.size()));
    for (const auto &f : favorites) {
        QCOMPARE(f->bookId(), bookId);
        QCOMPARE(f->language(), language);
        // Positions only: the texts are not read.
        QVERIFY(!f->title() && !f->note() && !f->favoriteText());
        // Unset, not just empty: this select fills the section code and leaves the slug out, the
        // reverse of what slugs() checks.
        QVERIFY(!f->startSelectedPosition().sectionSlug());
        // One favourite is checked field by field, to show that folder, index, offsets and time
        // are read into the right places. Its start and end offsets differ, 3 and 12, so swapping
        // the two positions would be noticed.
        if (f->uuid() == g_favoriteVersesGita) {
            QCOMPARE(f->folderUuid(), g_folderVerses);
            QCOMPARE(f->startSelectedPosition().sectionCode(), QStringLiteral("12.5–7"));
            QCOMPARE(f->startSelectedPosition().sectionIndex(), std::optional<quint64>(1));
            QCOMPARE(f->startSelectedPosition().offset(), 3);
            QCOMPARE(f->endSelectedPosition().offset(), 12);
            QCOMPARE(f->timeOfChange(), qint64(2200));
        }
    }
}

// The rows vary the section the walk starts from, and each expects the favourites that start on
// this section or anywhere below it.
void TestFavoriteQueries::bySectionSubtree_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("sectionCode");
    QTest::addColumn<UuidSet>("expected");
    // The favourite starts on 1.1.1, so it is reached from 1 through two levels, and from 1.1 in
    // the next row through one.
    QTest::newRow("top section over two levels") << g_bhagavatamBook << KC::Russian << QStringLiteral("1")
                                                 << UuidSet{g_favoriteReading};
    QTest::newRow("middle section") << g_bhagavatamBook << KC::Russian << QStringLiteral("1.1") << UuidSet{g_favoriteReading};
    QTest::newRow("leaf without favourites") << g_bhagavatamBook << KC::Russian << QStringLiteral("1.1.2-3") << UuidSet{};
    QTest::newRow("range code and a quoted sibling")
        << g_bhagavatamBook << KC::Russian << QStringLiteral("2") << UuidSet{g_favoriteVersesRange, g_favoriteQuoted};
    QTest::newRow("code holding a quote") << g_bhagavatamBook << KC::Russian << g_quotedCode << UuidSet{g_favoriteQuoted};
    // A null section code stands for the top of the book, so all three Russian favourites are
    // expected.
    QTest::newRow("whole tree") << g_bhagavatamBook << KC::Russian << QString()
                                << UuidSet{g_favoriteReading, g_favoriteVersesRange, g_favoriteQuoted};
    QTest::newRow("en dash code") << g_gitaBook << KC::English << QStringLiteral("12.5–7") << UuidSet{g_favoriteVersesGita};
    // The English favourite of this book starts on 12.5–7, which lies below an English section 12.
    // Only the Russian one may be found here.
    QTest::newRow("same codes, other language") << g_gitaBook << KC::Russian << QStringLiteral("12") << UuidSet{g_favoriteLoose};
    QTest::newRow("section of another book") << g_gitaBook << KC::Russian << QStringLiteral("1") << UuidSet{};
    // Pasted into the SQL text, this code would end the literal and make the condition true for
    // every row. Taken as a value it names no section, so nothing is found.
    QTest::newRow("injection attempt") << g_bhagavatamBook << KC::Russian << QStringLiteral("x') OR ('1'='1") << UuidSet{};
}

void TestFavoriteQueries::bySectionSubtree()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, sectionCode);
    QFETCH(UuidSet, expected);

    const auto favorites = m_db->selectFavorites(bookId, language, sectionCode);
    QCOMPARE(uuidsOf(favorites), expected);
    for (const auto &f : favorites) {
        QCOMPARE(f->bookId(), bookId);
        QVERIFY(!f->title());
    }
}

void TestFavoriteQueries::subtreeOfImportedTree_data()
{
    QTest::addColumn<QString>("sectionCode");
    // Each list must be written in sorted order, as the test sorts only what was selected.
    QTest::addColumn<QStringList>("expected"); // start codes of the selected favourites
    QTest::newRow("deep and branching")
        << QStringLiteral("A")
        << QStringList{QStringLiteral("A"),       QStringLiteral("A.1"),   QStringLiteral("A.1.1"),
                       QStringLiteral("A.1.1.1"), QStringLiteral("A.1.1.2"), QStringLiteral("A.1.2"),
                       QStringLiteral("A.2"),     QStringLiteral("A.2.1")};
    // Ten of the book's sixteen Russian favourites. Left out are those on blank, blank.1, a.1,
    // lost.1, lost and nowhere, because no chain of parents leads from them to a NULL parent.
    QTest::newRow("whole book: only the sections under NULL")
        << QString()
        << QStringList{QStringLiteral("A"),       QStringLiteral("A.1"),     QStringLiteral("A.1.1"),
                       QStringLiteral("A.1.1.1"), QStringLiteral("A.1.1.2"), QStringLiteral("A.1.2"),
                       QStringLiteral("A.2"),     QStringLiteral("A.2.1"),   QStringLiteral("B"),
                       QStringLiteral("B.1")};
    QTest::newRow("leaf") << QStringLiteral("A.1.1.2") << QStringList{QStringLiteral("A.1.1.2")};
    // Asked for by its code, the section is found together with its child, although the walk from
    // the top does not get there.
    QTest::newRow("section under an empty-text parent")
        << QStringLiteral("blank") << QStringList{QStringLiteral("blank"), QStringLiteral("blank.1")};
    // No section has the code "a"; only a.1 names it as parent. A match that ignored case would
    // bring in the sections under A as well.
    QTest::newRow("parent matched with its case") << QStringLiteral("a") << QStringList{QStringLiteral("a.1")};
    // The start code need not exist as a section: its own favourite is found, and so is the one on
    // the section that names it as parent.
    QTest::newRow("code of no section, with children")
        << QStringLiteral("lost") << QStringList{QStringLiteral("lost"), QStringLiteral("lost.1")};
    QTest::newRow("code of no section") << QStringLiteral("nowhere") << QStringList{QStringLiteral("nowhere")};
}

void TestFavoriteQueries::subtreeOfImportedTree()
{
    QFETCH(QString, sectionCode);
    QFETCH(QStringList, expected);

    addTree(*m_db);
    const auto favorites = m_db->selectFavorites(g_treeBook, KC::Russian, sectionCode);
    for (const auto &f : favorites) {
        // Rules out N.1, whose parent A belongs to the other book. The language check below rules
        // out the English favourite on A.1.
        QCOMPARE(f->bookId(), g_treeBook);
        QCOMPARE(f->language(), KC::Russian);
    }
    QCOMPARE(sortedStartCodes(favorites), expected);
}

// Every section of every book and language, the top and codes of no section: the walk over the book's tree
// read whole selects what the children queries select.
void TestFavoriteQueries::subtreeMatchesChildQueries()
{
    addTree(*m_db);
    const int books[] = {g_bhagavatamBook, g_gitaBook, g_sanskritBook, g_article, g_treeBook, g_neighbourBook};
    for (KC::Language language : {KC::Russian, KC::English, KC::Sanskrit}) {
        for (int bookId : books) {
            std::vector<QString> codes = m_db->selectBookSectionCodes(bookId, language);
            // Adds the top of the book and three codes that most of these books lack. Where the
            // quoted code is already in the list it is merely compared twice.
            codes.insert(codes.end(), {QString(), QStringLiteral("lost"), QStringLiteral("nowhere"), g_quotedCode});
            for (const QString &code : codes) {
                const QStringList selected = sortedStartCodes(m_db->selectFavorites(bookId, language, code));
                const QStringList expected = subtreeStartCodesByChildQueries(*m_db, bookId, language, code);
                // The loops are not data rows, so the message has to name the book, language and
                // code that failed. The last three texts are filled in by a single arg() call, so
                // a percent sign inside one of them is not taken for a placeholder.
                const QString where = QStringLiteral("book %1, language %2, code \"%3\": %4 instead of %5")
                                          .arg(bookId)
                                          .arg(int(language))
                                          .arg(code, selected.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
                QVERIFY2(selected == expected, qPrintable(where));
            }
        }
    }
}

// Favourites on more codes than one select binds: three parts of 400 texts, a favourite on every section.
void TestFavoriteQueries::subtreeWithManyFavorites()
{
    // Each part brings itself and 400 texts, so the book has 3 × 401 = 1203 sections and as many
    // favourites, and the subtree of p2 has 401.
    constexpr int book = 300;
    QStringList all;
    QStringList secondPart;
    {
        // A single transaction covers all the inserts, which spares SQLite a commit for every row.
        // The block ends before the selects, so the transaction and the prepared query are gone by
        // then.
        DBTransaction transaction(m_db);
        QSqlQuery q =
            m_db->query(QStringLiteral("INSERT INTO BookSections2(code, bookId, parentCode) VALUES(?, ?, ?)"));
        std::vector<std::shared_ptr<Favorite>> favorites;
        // Stores the section at once but only collects its favourite, and notes the code for the
        // expected lists.
        const auto add = [&](const QString &code, const QVariant &parent) {
            q.addBindValue(code);
            q.addBindValue(book);
            q.addBindValue(parent);
            m_db->exec(q);
            favorites.push_back(
                makeFavorite(QUuid::createUuid(), book, KC::Russian, code, QString(), QString(), QString()));
            all << code;
            // The prefix fits p2 and p2.1 to p2.400 only. With twenty parts it would also catch
            // p20.
            if (code.startsWith(QLatin1String("p2")))
                secondPart << code;
        };
        for (int part = 1; part <= 3; ++part) {
            const QString partCode = QStringLiteral("p%1").arg(part);
            // The null parent puts the part at the top of the book, where the walk with a null
            // code begins.
            add(partCode, QVariant(QMetaType::fromType<QString>()));
            for (int text = 1; text <= 400; ++text)
                add(partCode + QLatin1Char('.') + QString::number(text), partCode);
        }
        m_db->insertFavorites(favorites);
        transaction.commit();
    }
    // Text order puts p1.10 before p1.2. That does no harm, since the selected codes are sorted
    // the same way.
    all.sort();
    secondPart.sort();

    QCOMPARE(sortedStartCodes(m_db->selectFavorites(book, KC::Russian, QString())), all);
    // Here the walk starts inside the tree and still covers more codes than one select binds, so
    // favourites lost or repeated between selects would show.
    QCOMPARE(sortedStartCodes(m_db->selectFavorites(book, KC::Russian, QStringLiteral("p2"))), secondPart);
}

void TestFavoriteQueries::byText_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<UuidSet>("expected");
    // All seven favourites of the template, whatever their language. The language argument does
    // not narrow the result: the Russian row and the English row below both expect the full set.
    const UuidSet all{g_favoriteReading, g_favoriteVersesRange, g_favoriteVersesGita, g_favoriteNotes,
                      g_favoriteLoose,   g_favoriteQuoted,      g_favoriteNoted};
    QTest::newRow("empty text matches all") << KC::Russian << QString() << all;
    // Nothing searchable is left of "?!", so it behaves like an empty text.
    QTest::newRow("punctuation only matches all") << KC::English << QStringLiteral("?!") << all;
    QTest::newRow("title, case and diacritics") << KC::English << QStringLiteral("GITA Range") << UuidSet{g_favoriteVersesGita};
    QTest::newRow("Russian title") << KC::Russian << QStringLiteral("глава") << UuidSet{g_favoriteLoose};
    // The word occurs only in the note, "About Dharma"; the title of that favourite is "Plain".
    QTest::newRow("through the note") << KC::English << QStringLiteral("dharma") << UuidSet{g_favoriteNoted};
    // The stored text has "kurukṣetra", so the hit depends on the letter with the dot below being
    // matched by a plain s.
    QTest::newRow("through the marked text") << KC::English << QStringLiteral("kuruksetra") << UuidSet{g_favoriteNoted};
    // The letters and digits remain after the punctuation is dropped, so unlike "?!" this is a
    // real search, and it finds nothing.
    QTest::newRow("quote in the query") << KC::Russian << QStringLiteral("' OR 1=1 --") << UuidSet{};
    QTest::newRow("no hit") << KC::English << QStringLiteral("nothing like it") << UuidSet{};
}

void TestFavoriteQueries::byText()
{
    QFETCH(KC::Language, language);
    QFETCH(QString, text);
    QFETCH(UuidSet, expected);

    const DBNormalizedText search(text);
    const auto favorites = m_db->selectFavorites(language, search);
    QCOMPARE(uuidsOf(favorites), expected);
    QVERIFY(search.normalized);
    for (const auto &f : favorites) {
        // The three texts come along, positions too.
        QVERIFY(f->title() && f->note() && f->favoriteText());
        // A book id other than 0 shows that the position columns were read along with the texts.
        QVERIFY(f->bookId() != 0);
        if (f->uuid() == g_favoriteNoted) {
            QCOMPARE(*f->note(), QStringLiteral("About Dharma"));
            QCOMPARE(*f->favoriteText(), QStringLiteral("kurukṣetra field"));
            QCOMPARE(f->startSelectedPosition().sectionCode(), QStringLiteral("st1.1"));
        }
        // The note was stored from a null string and must come back as a set but empty value. The
        // selects that skip the texts leave it unset instead.
        if (f->uuid() == g_favoriteQuoted)
            QVERIFY(f->note()->isEmpty());
    }
}

// This select fills the slugs and leaves the section codes empty, the reverse of the select by
// book.
void TestFavoriteQueries::slugs()
{
    const auto favorites = m_db->selectFavoritesSlugs(g_gitaBook, KC::English);
    QCOMPARE(favorites.size(), std::size_t(1));
    const Favorite &f = *favorites.front();
    QCOMPARE(f.uuid(), g_favoriteVersesGita);
    // The slug differs from the section code of the same place, "12.5–7" with an en dash, so a
    // mix-up of the two columns would be seen.
    QCOMPARE(f.startSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("12/5-7")));
    QCOMPARE(f.endSelectedPosition().sectionSlug(), std::optional<QString>(QStringLiteral("12/5-7")));
    QVERIFY(f.startSelectedPosition().sectionCode().isEmpty());
    QVERIFY(!f.title());
    QCOMPARE(uuidsOf(m_db->selectFavoritesSlugs(g_bhagavatamBook, KC::Russian)),
             (UuidSet{g_favoriteReading, g_favoriteVersesRange, g_favoriteQuoted}));
}

// The four known cases hold 1, 2, 1 and 3 favourites, together the seven of the library, so each
// favourite belongs to exactly one of them.
void TestFavoriteQueries::byFolder_data()
{
    QTest::addColumn<QUuid>("folder");
    QTest::addColumn<UuidSet>("expected");
    QTest::addColumn<bool>("has");
    QTest::newRow("folder with one") << g_folderReading << UuidSet{g_favoriteReading} << true;
    QTest::newRow("nested folder, two books") << g_folderVerses << UuidSet{g_favoriteVersesRange, g_favoriteVersesGita} << true;
    QTest::newRow("other top folder") << g_folderNotes << UuidSet{g_favoriteNotes} << true;
    // The null uuid is "no folder" for the list and the count, but the existence test looks for its text.
    QTest::newRow("no folder") << QUuid() << UuidSet{g_favoriteLoose, g_favoriteQuoted, g_favoriteNoted} << false;
    QTest::newRow("unknown folder") << QUuid::createUuid() << UuidSet{} << false;
}

void TestFavoriteQueries::byFolder()
{
    QFETCH(QUuid, folder);
    QFETCH(UuidSet, expected);
    QFETCH(bool, has);

    const std::vector<QUuid> uuids = m_db->selectFavoriteUuidsByFolder(folder);
    QCOMPARE(UuidSet(uuids.cbegin(), uuids.cend()), expected);
    QCOMPARE(m_db->selectFavoritesCountInFolder(folder), int(expected.size()));
    QCOMPARE(m_db->hasFavoriteInFolder(folder), has);
    // The total does not depend on the folder asked for.
    QCOMPARE(m_db->selectFavoritesCount(), 7);
}

// The expected sets hold the category of each book with a favourite in that language and the
// categories above it.
void TestFavoriteQueries::categoriesWithFavorites_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QList<int>>("expected");
    // Russian: books 100 (Bhagavatam) and 101 (Gita), with their root; English: 101 and the article.
    QTest::newRow("Russian") << KC::Russian << QList<int>{g_scriptures, g_bhagavatam, g_gita};
    QTest::newRow("English") << KC::English << QList<int>{g_scriptures, g_gita, g_biographies};
    // The Sanskrit book lies directly in the root, so going up from it adds no other category.
    QTest::newRow("Sanskrit: the root category itself") << KC::Sanskrit << QList<int>{g_scriptures};
}

void TestFavoriteQueries::categoriesWithFavorites()
{
    QFETCH(KC::Language, language);
    QFETCH(QList<int>, expected);
    const std::unordered_set<int> categories = m_db->selectCategoriesWithFavorites(language);
    // Both sides become ordered sets, so neither the order of the hash set nor that of the row
    // matters.
    QCOMPARE(std::set<int>(categories.cbegin(), categories.cend()), std::set<int>(expected.cbegin(), expected.cend()));
}

// A book counts only for the languages it has favourites in: the Gita is listed for Russian and
// English, the Bhagavatam for Russian alone.
void TestFavoriteQueries::booksWithFavorites()
{
    const auto ids = [this](KC::Language language) {
        const std::unordered_set<int> books = m_db->selectBooksWithFavorites(language);
        return std::set<int>(books.cbegin(), books.cend());
    };
    QCOMPARE(ids(KC::Russian), (std::set<int>{g_bhagavatamBook, g_gitaBook}));
    QCOMPARE(ids(KC::English), (std::set<int>{g_gitaBook, g_article}));
    QCOMPARE(ids(KC::Sanskrit), (std::set<int>{g_sanskritBook}));
}

// Expected are the start sections and every section above them, which is the upward counterpart of
// the subtree walk.
void TestFavoriteQueries::startSectionCodes_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QStringList>("expected");
    // From 1.1.1 the walk adds 1.1 and 1, and from 2.4-6 it adds 2. The quoted section also lies
    // under 2, but 2 is listed once, which makes six codes.
    QTest::newRow("two branches") << g_bhagavatamBook << KC::Russian
                                  << QStringList{QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("1"),
                                                 QStringLiteral("2.4-6"), QStringLiteral("2"), g_quotedCode};
    QTest::newRow("en dash code") << g_gitaBook << KC::English << QStringList{QStringLiteral("12.5–7"), QStringLiteral("12")};
    QTest::newRow("top-level section") << g_gitaBook << KC::Russian << QStringList{QStringLiteral("12")};
    QTest::newRow("no favourites") << g_bhagavatamBook << KC::English << QStringList{};
}

void TestFavoriteQueries::startSectionCodes()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QStringList, expected);
    QStringList codes = m_db->selectStartSectionCodesWithFavorites(bookId, language);
    // Both lists are sorted but keep repeats, so a shared parent reported twice would fail.
    codes.sort();
    expected.sort();
    QCOMPARE(codes, expected);
}

// Data from outside may break the trees: a missing section is reported and kept, a loop ends the walk with
// an error or at the first code seen again, never in an endless walk.
void TestFavoriteQueries::brokenTrees_data()
{
    // The change is SQL run before the select, and call picks the branch of brokenTrees(). An
    // empty message means that no error may occur. Codes are the expected start codes, which the
    // category branch does not look at.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("codes");

    // Section 1 becomes a child of its own grandchild, so the walk 1, 1.1, 1.1.1 comes back to 1
    // and must throw.
    QTest::newRow("section loop, subtree")
        << QStringLiteral("UPDATE BookSections2 SET parentCode='1.1.1' WHERE code='1'") << QStringLiteral("subtree")
        << QStringLiteral("Section tree has a cycle ERROR 0x5468FF88") << QStringList();
    QTest::newRow("section is its own parent")
        << QStringLiteral("UPDATE BookSections2 SET parentCode='1' WHERE code='1'") << QStringLiteral("subtree")
        << QStringLiteral("Section tree has a cycle ERROR 0x5468FF88") << QStringList();
    // Sections 2 and 2.4-6 now point at each other, but the walk starts at 1 and does not meet
    // them. It therefore ends normally with the one favourite under 1.
    QTest::newRow("loop the subtree does not reach")
        << QStringLiteral("UPDATE BookSections2 SET parentCode='2.4-6' WHERE code='2'") << QStringLiteral("subtree")
        << QString() << QStringList{QStringLiteral("1.1.1")};
    // The same loop as in the first row, seen from below: 1.1.1, 1.1 and 1 are gathered, then
    // 1.1.1 comes up again and the walk stops without an error. The result equals that of the
    // intact tree.
    QTest::newRow("section loop, start sections")
        << QStringLiteral("UPDATE BookSections2 SET parentCode='1.1.1' WHERE code='1'") << QStringLiteral("start")
        << QString()
        << QStringList{QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("1"), QStringLiteral("2.4-6"),
                       QStringLiteral("2"), g_quotedCode};
    // The favourite's start code stays in the result, but with its section row gone its parent is
    // unknown, so 1.1 and 1 are missing.
    QTest::newRow("missing start section")
        << QStringLiteral("DELETE FROM BookSections2 WHERE code='1.1.1'") << QStringLiteral("start") << QString()
        << QStringList{QStringLiteral("1.1.1"), QStringLiteral("2.4-6"), QStringLiteral("2"), g_quotedCode};
    QTest::newRow("category loop") << QStringLiteral("UPDATE Categories SET parentId=2 WHERE id=1")
                                   << QStringLiteral("categories")
                                   << QStringLiteral("Category tree has a cycle ERROR 0x5468FF87") << QStringList();
    QTest::newRow("category is its own parent") << QStringLiteral("UPDATE Categories SET parentId=3 WHERE id=3")
                                                << QStringLiteral("categories")
                                                << QStringLiteral("Category tree has a cycle ERROR 0x5468FF87")
                                                << QStringList();
    // Unlike a missing section, which is reported and kept, a category whose parent does not exist
    // ends the select with an error.
    QTest::newRow("missing parent category") << QStringLiteral("UPDATE Categories SET parentId=99 WHERE id=1")
                                             << QStringLiteral("categories") << QStringLiteral("ERROR 0x5468FF86")
                                             << QStringList();
}

void TestFavoriteQueries::brokenTrees()
{
    QFETCH(QString, change);
    QFETCH(QString, call);
    QFETCH(QString, message);
    QFETCH(QStringList, codes);

    // Breaks only this row's copy of the library.
    m_db->exec(change);
    if (call == QLatin1String("subtree")) {
        QStringList started;
        const QString error = messageOf([&] {
            // If the select throws, the assignment does not happen and the list stays empty, which
            // is why the rows with an error expect no codes.
            started = sortedStartCodes(m_db->selectFavorites(g_bhagavatamBook, KC::Russian, QStringLiteral("1")));
        });
        QCOMPARE(error, message);
        QCOMPARE(started, codes);
    } else if (call == QLatin1String("categories")) {
        // Only the error text is compared. If nothing were thrown, the empty string would differ
        // from the message of each category row.
        QCOMPARE(messageOf([&] { m_db->selectCategoriesWithFavorites(KC::Russian); }), message);
    } else {
        if (change.startsWith(QLatin1String("DELETE"))) {
            // Has to be announced before the select runs. The text must match exactly, and the
            // test fails if the warning does not come, so this also proves that the missing
            // section is reported.
            QTest::ignoreMessage(QtWarningMsg, "selectStartSectionCodesWithFavorites: section not found(bookId=100 "
                                               "code=\"1.1.1\" language=2)");
        }
        QStringList result = m_db->selectStartSectionCodesWithFavorites(g_bhagavatamBook, KC::Russian);
        result.sort();
        // Rows may list their codes in walk order, as both sides are sorted before the comparison.
        codes.sort();
        QCOMPARE(result, codes);
    }
}

KESTROVA_TEST_MAIN(TestFavoriteQueries)
#include "tst_favoritequeries.moc"
