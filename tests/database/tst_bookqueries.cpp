/*
 * Tests the book side of KestrovaDB against a real SQLite file: base records, editions per
 * language, catalogue lists and counts, sections, parts, covers, whole books and the query
 * history. The fixture library is written once per run, and each test and each data row works on a
 * fresh copy, so rows can be deleted or damaged without touching the next case. Results are read
 * back through the database calls, and the tables are checked with plain SQL where the stored form
 * matters. The compare helpers only record a failure, so a caller that has to stop asks
 * currentTestFailed() afterwards.
 */
#include "common/TestMain.h"

#include "core/Book.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/DataStreamContainers.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"

#include "LibraryFixture.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocale>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

using KC = KestrovaConstants;
namespace LF = LibraryFixture;

using BookInfos = std::vector<std::shared_ptr<BookInfo>>;
using BooksCall = std::function<BookInfos(KestrovaDB &)>;
using IdsCall = std::function<std::vector<int>(KestrovaDB &)>;
using CountCall = std::function<int(KestrovaDB &)>;
// Declared as meta types so that a call can itself be a column of a data table: each row carries a
// lambda, and one test body runs them all.
Q_DECLARE_METATYPE(BooksCall)
Q_DECLARE_METATYPE(IdsCall)
Q_DECLARE_METATYPE(CountCall)

namespace {

// A Russian section of book 101 whose code and slug hold a quote, as links and imported files may.
const QString g_quotedCode = QStringLiteral("12.8'9");
// Used both for looking up sections and for finding books of an archive book by slug, so the quote
// passes through different statements.
const QString g_quotedSectionSlug = QStringLiteral("o'clock");
// Pasted between quotes into SQL text, this would make a condition true for every row. As a bound
// value it is just a text that no row carries, so the rows using it expect an empty result or a
// not-found error.
const QString g_injection = QStringLiteral("x' OR '1'='1");

// Keeps the order of the ids, so comparing the text checks the sorting as well: {103, 100} gives
// "103,100". An empty list gives an empty string.
QString joined(const std::vector<int> &ids)
{
    QStringList parts;
    for (int id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

// Reduces book records to their ids in list order, ready for joined().
std::vector<int> idsOf(const BookInfos &books)
{
    std::vector<int> ids;
    for (const auto &book : books)
        ids.push_back(book->id);
    return ids;
}

// Joins with "|" because the codes themselves hold dots, hyphens, dashes and quotes. The order is
// kept, so a comparison covers it.
QString codesOf(const std::vector<std::shared_ptr<BookSection>> &sections)
{
    QStringList codes;
    for (const auto &section : sections)
        codes << section->code;
    return codes.join(QLatin1Char('|'));
}

// For queries whose order is not part of the check. The vector is taken by value, so the sort
// leaves the caller's list alone.
QString sortedCodes(std::vector<QString> codes)
{
    std::sort(codes.begin(), codes.end());
    return QStringList(codes.begin(), codes.end()).join(QLatin1Char('|'));
}

// Brings an expected "|" list into the same sorted form as the overload above. Skipping empty
// parts turns an empty string into an empty list and back into an empty string, so a section
// without children compares equal.
QString sortedCodes(const QString &codes)
{
    QStringList list = codes.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    std::sort(list.begin(), list.end());
    return list.join(QLatin1Char('|'));
}

// Makes the immutable shared entity that a part holds, so the expected lists below can be written
// inline.
std::shared_ptr<const BookEntity> entity(BookEntity::Type type, std::map<QString, QString> attributes,
                                         std::vector<QString> paragraphs)
{
    return std::make_shared<const BookEntity>(type, attributes, std::move(paragraphs));
}

// The title is the name in a heading tag, so the two fields differ and a mix-up of their columns
// would show. The numberCode fields and numberOtherPoems keep their defaults until the caller sets
// them.
std::shared_ptr<BookSection> section(const QString &code, const QString &parent, int left, int right, int depth,
                                     int index, const QString &slug, const QString &name)
{
    auto s = std::make_shared<BookSection>();
    s->code = code;
    s->parentCode = parent;
    s->left = left;
    s->right = right;
    s->depth = depth;
    s->index = index;
    s->slug = slug;
    s->name = name;
    s->title = QStringLiteral("<h2>%1</h2>").arg(name);
    return s;
}

// An empty entity list is allowed and gives a part with a title only; fullBook uses that for its
// top section.
std::shared_ptr<BookPart> part(const QString &code, std::vector<std::shared_ptr<const BookEntity>> entities)
{
    auto p = std::make_shared<BookPart>();
    p->sectionCode = code;
    p->title = QStringLiteral("Part ") + code;
    p->entities = std::move(entities);
    return p;
}

// Every field the library stores, with texts that differ per language.
std::shared_ptr<Book> fullBook(int id, KC::Language language)
{
    // The short language code goes into most texts, so an edition read from the wrong language's
    // table would not compare equal.
    const QString tag = KC::languageToShortString(language);
    auto book = std::make_shared<Book>();
    BookInfo &info = *book->info;
    info.id = id;
    info.language = language;
    info.name = QStringLiteral("Full title (%1)").arg(tag);
    info.shortName = QStringLiteral("Śrī Title, No. 7 (%1)").arg(tag);
    info.searchMacrosSection = QStringLiteral("macros-") + tag;
    info.cover = QStringLiteral("http://127.0.0.1/covers/%1-%2.png").arg(id).arg(tag);
    info.annotation = QStringLiteral("<p>It's the annotation (%1)</p>").arg(tag);
    // Three different person ids make swapped columns visible. The fixture has no persons 12 and
    // 13, so storing and reading an edition must not depend on a matching row in Persons.
    info.parentTranslatorId = 11;
    info.translatorId = 12;
    info.editorId = 13;
    info.publisherId = LF::g_publisher;
    info.publishingYear = 1986;
    info.pagesCount = 412;
    info.bookCopies = 50000;
    // Set although the library does not store it: the tests clear it in the expected record and
    // check that it comes back empty.
    info.ISBN = QStringLiteral("978-5-00000-000-0");
    // Two entries with different sizes and orders, so that both the number of files and their
    // sequence are checked.
    info.downloadFiles = {{QStringLiteral("http://127.0.0.1/f/%1.pdf").arg(tag), QStringLiteral("PDF"),
                           QStringLiteral("pdf"), 1024, 1},
                          {QStringLiteral("http://127.0.0.1/f/%1.epub").arg(tag), QStringLiteral("EPUB"),
                           QStringLiteral("epub"), 2048, 2}};

    // Codes begin with the book id, as in 400.1.1. That keeps them apart from the fixture's codes,
    // which must not repeat within a language, and lets a test count the parts of the book with
    // LIKE '400.%'.
    const QString p = QString::number(id) + QLatin1Char('.');
    auto top = section(p + QStringLiteral("1"), QString(), 1, 8, 1, 1, QStringLiteral("1"), QStringLiteral("Canto ") + tag);
    top->numberCodeSection = 1;
    auto chapter = section(p + QStringLiteral("1.1"), top->code, 2, 7, 2, 2, QStringLiteral("1/1"), QStringLiteral("Chapter"));
    chapter->numberCodeSection = 1;
    chapter->numberCodeChapter = 1;
    auto verse = section(p + QStringLiteral("1.1.1"), chapter->code, 3, 4, 3, 3, QStringLiteral("1/1/1"), QStringLiteral("Text 1"));
    verse->numberCodeSection = 1;
    verse->numberCodeChapter = 1;
    verse->numberCodePoem = 1;
    // The range of texts 2 to 3 is kept as its first number, 2, and the count of further ones, 1.
    auto range = section(p + QStringLiteral("1.1.2-3"), chapter->code, 5, 6, 3, 4, QStringLiteral("1/1/2-3"), QStringLiteral("Texts 2–3"));
    range->numberCodeSection = 1;
    range->numberCodeChapter = 1;
    range->numberCodePoem = 2;
    range->numberOtherPoems = 1;
    // Listed by rising index, the order in which the sections are read back; the tests compare the
    // two lists position by position.
    book->sections = {top, chapter, verse, range};

    // Each part covers another shape: no entities, one plain paragraph, several entities with
    // attributes and more than one paragraph, and text outside Latin script.
    book->parts = {
        part(top->code, {}),
        part(chapter->code, {entity(BookEntity::Text, {}, {QStringLiteral("<p>Intro ") + tag + QStringLiteral("</p>")})}),
        part(verse->code,
             {entity(BookEntity::Sanskrit, {{QStringLiteral("id"), QStringLiteral("v1")}}, {QStringLiteral("dharma-kṣetre")}),
              entity(BookEntity::WordByWord, {}, {QStringLiteral("dharma"), QStringLiteral(" — duty")}),
              entity(BookEntity::Comment, {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("it's")}},
                     {QStringLiteral("<p>Commentary</p>"), QStringLiteral("<p>More</p>")})}),
        part(range->code, {entity(BookEntity::Literary, {}, {QStringLiteral("Два стиха")})}),
    };
    return book;
}

// A failing QCOMPARE returns from this helper only, not from the test that called it. Callers that
// go on to use the data check QTest::currentTestFailed() after the call.
void compareInfo(const BookInfo &actual, const BookInfo &expected)
{
    QCOMPARE(actual.id, expected.id);
    QCOMPARE(actual.language, expected.language);
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.shortName, expected.shortName);
    QCOMPARE(actual.searchMacrosSection, expected.searchMacrosSection);
    QCOMPARE(actual.cover, expected.cover);
    QCOMPARE(actual.annotation, expected.annotation);
    QCOMPARE(actual.parentTranslatorId, expected.parentTranslatorId);
    QCOMPARE(actual.translatorId, expected.translatorId);
    QCOMPARE(actual.editorId, expected.editorId);
    QCOMPARE(actual.publisherId, expected.publisherId);
    QCOMPARE(actual.publishingYear, expected.publishingYear);
    QCOMPARE(actual.pagesCount, expected.pagesCount);
    QCOMPARE(actual.bookCopies, expected.bookCopies);
    QCOMPARE(actual.downloadFiles.size(), expected.downloadFiles.size());
    // The sizes were compared just above and a mismatch has already returned, so the index is
    // valid in both lists.
    for (std::size_t i = 0; i < actual.downloadFiles.size(); ++i) {
        QCOMPARE(actual.downloadFiles[i].file, expected.downloadFiles[i].file);
        QCOMPARE(actual.downloadFiles[i].name, expected.downloadFiles[i].name);
        QCOMPARE(actual.downloadFiles[i].extension, expected.downloadFiles[i].extension);
        QCOMPARE(actual.downloadFiles[i].size, expected.downloadFiles[i].size);
        QCOMPARE(actual.downloadFiles[i].order, expected.downloadFiles[i].order);
    }
}

// Compares field by field, so a failure names the field that differs. As with compareInfo, a
// failure ends the helper and not the caller.
void compareSection(const BookSection &actual, const BookSection &expected)
{
    QCOMPARE(actual.code, expected.code);
    QCOMPARE(actual.parentCode, expected.parentCode);
    QCOMPARE(actual.left, expected.left);
    QCOMPARE(actual.right, expected.right);
    QCOMPARE(actual.depth, expected.depth);
    QCOMPARE(actual.index, expected.index);
    QCOMPARE(actual.slug, expected.slug);
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.numberCodeSection, expected.numberCodeSection);
    QCOMPARE(actual.numberCodeChapter, expected.numberCodeChapter);
    QCOMPARE(actual.numberCodePoem, expected.numberCodePoem);
    QCOMPARE(actual.numberOtherPoems, expected.numberOtherPoems);
    QCOMPARE(actual.title, expected.title);
}

// Order matters here: entities, and the paragraphs within each, must come back in the sequence in
// which they were stored.
void compareEntities(const std::vector<std::shared_ptr<const BookEntity>> &actual,
                     const std::vector<std::shared_ptr<const BookEntity>> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i]->type, expected[i]->type);
        QVERIFY(actual[i]->attributes == expected[i]->attributes);
        QVERIFY(actual[i]->paragraphs == expected[i]->paragraphs);
    }
}

// Matches the parts by section code and then compares title and entities.
void compareParts(const std::vector<std::shared_ptr<BookPart>> &actual,
                  const std::vector<std::shared_ptr<BookPart>> &expected)
{
    // The parts of a book come in no particular order.
    std::map<QString, std::shared_ptr<BookPart>> byCode;
    for (const auto &p : actual)
        byCode.emplace(p->sectionCode, p);
    // Compared before the lookups, so a part that was read but not expected is noticed too; the
    // loop below walks the expected parts only.
    QCOMPARE(byCode.size(), expected.size());
    for (const auto &p : expected) {
        const auto it = byCode.find(p->sectionCode);
        QVERIFY2(it != byCode.end(), qPrintable(p->sectionCode));
        QCOMPARE(it->second->title, p->title);
        compareEntities(it->second->entities, p->entities);
        // compareEntities can only leave itself on a failure; without this check the loop would go
        // on and report follow-up errors.
        if (QTest::currentTestFailed())
            return;
    }
}

// Gives the four bytes of a list's leading element count with no elements behind them. Both the
// download files and the entities of a part are stored as such lists, so this one helper makes a
// damaged value for either.
QByteArray entityStreamWithCount(qint32 count)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(g_storedDataStreamVersion);
    out << count;
    return bytes;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. init() and cleanup() run around each of those runs, so even two rows of one test do not
// share a database.
class TestBookQueries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Base records.
    void baseRecordRoundTrip();
    void baseRecordsOfTheFixture();
    void languageLists_data();
    void languageLists();
    void archiBookCount_data();
    void archiBookCount();

    // Book info per language.
    void bookInfoRoundTrip_data();
    void bookInfoRoundTrip();
    void bookInfoNotPresent();
    void damagedDownloadFilesLeaveTheRest();
    void categoriesAndAuthorsOfABook_data();
    void categoriesAndAuthorsOfABook();

    // Catalogue listings.
    void bookListings_data();
    void bookListings();
    void idListings_data();
    void idListings();
    void counts_data();
    void counts();
    void wholeLanguageByCategory();
    void firstLetters();

    // Sections.
    void singleSection_data();
    void singleSection();
    void childrenOfASection_data();
    void childrenOfASection();
    void sectionsRoundTrip();
    void failingSectionBatchLeavesNothing();
    void quotedStringLists();

    // Parts.
    void partsRoundTrip();
    void missingPart();
    void corruptStoredPart_data();
    void corruptStoredPart();
    void deleteBookPartsKeepsOthers();

    // Covers and photographs.
    void coverFallback_data();
    void coverFallback();
    void coverWritesAndDeletes();
    void personPhotos();

    // Whole books.
    void insertThenSelectEveryLanguageThenDelete();
    void failingPartInsertLeavesNoEdition();
    void deleteAllKeepsFavoritesGlossariesAndSettings();
    void queryHistory();

private:
    // The condition is put into the SQL text unchanged, so callers pass fixed SQL and not values
    // that may hold quotes.
    int rowCount(const QString &table, const QString &where = QString()) const;
    // First column of the first row, or an invalid QVariant when the statement gives no row.
    QVariant scalar(const QString &sql) const;
    // Static, because it is handed to createFile as a plain function and runs before any test has
    // a database in m_db.
    static void addExtras(KestrovaDB &db);

    // Holds the finished library file, which is only copied and not opened by the tests; it lives
    // as long as the test object.
    QTemporaryDir m_template;
    // A new directory per case, since openCopy does not overwrite a file that is already there.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Connection to the copy inside m_dir; it has to go before the directory does.
    std::shared_ptr<KestrovaDB> m_db;
};

// Prepares what the cases share: the text tables, the default locale and the template file. The
// order matters for the first of these, because filling the library normalises names and titles.
void TestBookQueries::initTestCase()
{
    KestrovaText::initTextTables();
    // Book lists follow the collator of the interface locale; the C locale's collator knows no numbers.
    QLocale::setDefault(QLocale(QLocale::Russian));
    // The library is written once; every test gets its own copy of the file.
    QVERIFY(m_template.isValid());
    // addExtras runs inside createFile's transaction, so the template holds the shared fixture
    // together with the rows below, and each copy starts with both.
    LF::createFile(m_template.filePath(QStringLiteral("Kestrova.db")), addExtras);
}

// Runs before each test and each data row. A failed check for the directory returns before the
// copy is attempted.
void TestBookQueries::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = LF::openCopy(m_template.filePath(QStringLiteral("Kestrova.db")), m_dir->path());
    // The file lives for one case only: no need to wait for the disk on every commit.
    m_db->exec(QStringLiteral("PRAGMA synchronous=OFF"));
}

// The connection is released first: removing the directory while the file is still open would fail
// on systems that lock open files.
void TestBookQueries::cleanup()
{
    m_db.reset();
    m_dir.reset();
}

// Data on top of the shared fixture: second categories (their order differs between the Russian and the
// English catalogue), a commentator, the quoted section and filter-search hits of books and a category.
void TestBookQueries::addExtras(KestrovaDB &db)
{
    // Book 100 now stands in Bhagavatam and Biographies, book 102 in Scriptures and Biographies.
    // Biographies comes last by left (7) and first by leftEn (1), so the two orders can be told
    // apart.
    db.exec(QStringLiteral("INSERT INTO BookBaseCategories(bookId, categoryId) VALUES(100, 4), (102, 4)"));
    // Makes the fixture's translator, person 11, the commentator of book 101, the one commentator
    // link the listings can find.
    db.exec(QStringLiteral("INSERT INTO BookBaseCommentators(bookId, commentatorId) VALUES(101, 11)"));
    // Goes through the database's own insert rather than raw SQL, so the quotes in code and slug
    // are also tried on the way in. The section becomes the third one of the Russian edition,
    // behind 12 and 12.5–7.
    db.insert(LF::g_gitaBook, KC::Russian,
              {section(g_quotedCode, QStringLiteral("12"), 5, 6, 2, 3, g_quotedSectionSlug, QStringLiteral("Текст 8'9"))});
    // Gives the quoted section a part, which brings the Russian parts of book 101 to three.
    db.insert(KC::Russian, {part(g_quotedCode, {entity(BookEntity::Text, {}, {QStringLiteral("quoted")})})});
    // Type 1 entries are books and the type 2 entry is a category. Its id is 101, the same number
    // as a book, so a search listing that ignored the type would wrongly show book 101.
    db.exec(QStringLiteral("INSERT INTO CatalogSearch(id, type) VALUES(100, 1), (103, 1), (101, 2)"));
}

// An empty condition counts the whole table.
int TestBookQueries::rowCount(const QString &table, const QString &where) const
{
    return scalar(QStringLiteral("SELECT count(*) FROM ") + table
                  + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}

// Executes the text as it stands and lets failures surface from exec(); only a missing row is
// turned into an invalid value.
QVariant TestBookQueries::scalar(const QString &sql) const
{
    QSqlQuery q = m_db->exec(sql);
    return q.next() ? q.value(0) : QVariant();
}

// ---- Base records ------------------------------------------------------------------------------------------

void TestBookQueries::baseRecordRoundTrip()
{
    // Covers the whole life of a base record: insert, read, refused second insert, delete, and
    // insert again under an archive book. The lists are given unsorted on purpose, so a query that
    // sorts them would not compare equal.
    BookBase book;
    book.id = 300;
    book.isArticle = true;
    book.slug = QStringLiteral("o'brien's-notes");
    book.name = QStringLiteral("O'Brien");
    book.cover = QStringLiteral("http://127.0.0.1/covers/300.jpg");
    // Sanskrit before Russian is not the usual order; the stored text "st;ru;" shows that the
    // given order is kept.
    book.languages = {KC::Sanskrit, KC::Russian};
    book.authors = {12, 5, 9};
    book.categories = {4, 1};
    book.relatedBooks = {101};
    book.otherPublications = {102, 100};
    m_db->insert(book);

    // No archive book is stored as NULL; an empty list stores no rows.
    QCOMPARE(rowCount(QStringLiteral("BookBase"), QStringLiteral("id=300 AND archiBookId IS NULL")), 1);
    QCOMPARE(rowCount(QStringLiteral("BookBaseCommentators"), QStringLiteral("bookId=300")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT languages FROM BookBase WHERE id=300")).toString(), QStringLiteral("st;ru;"));

    const auto read = m_db->selectBookBase(300);
    QCOMPARE(read->id, 300);
    QCOMPARE(read->archiBookId, 0);
    QCOMPARE(read->isArticle, true);
    QCOMPARE(read->slug, book.slug);
    QCOMPARE(read->name, book.name);
    QCOMPARE(read->cover, book.cover);
    QVERIFY(read->languages == book.languages);
    QVERIFY(read->authors == book.authors); // stored order, not sorted
    QVERIFY(read->commentators.empty());
    QVERIFY(read->categories == book.categories);
    QVERIFY(read->relatedBooks == book.relatedBooks);
    QVERIFY(read->otherPublications == book.otherPublications);

    // An existing id fails and its references are not written twice.
    QVERIFY_THROWS_EXCEPTION(DBException, m_db->insert(book));
    QCOMPARE(rowCount(QStringLiteral("BookBaseAuthors"), QStringLiteral("bookId=300")), 3);

    // The reference tables are checked one by one because each has its own rows for the book. The
    // later look at book 100 shows that the delete is limited to the given id.
    m_db->deleteBookBase(300);
    for (const char *table : {"BookBaseAuthors", "BookBaseCommentators", "BookBaseCategories", "BookBaseRelatedBooks",
                              "BookBaseOtherPublications"}) {
        QCOMPARE(rowCount(QLatin1String(table), QStringLiteral("bookId=300")), 0);
    }
    QCOMPARE(rowCount(QStringLiteral("BookBase"), QStringLiteral("id=300")), 0);
    QCOMPARE(rowCount(QStringLiteral("BookBaseAuthors"), QStringLiteral("bookId=100")), 1);

    // Inserting the same id again works only because the delete removed the former record; this
    // time the book joins archive book 30.
    book.archiBookId = LF::g_archiBook;
    m_db->insert(book);
    // With false the reference lists are left unloaded: book 300 has authors and categories in the
    // tables, yet its record comes back with both empty.
    const auto editions = m_db->selectBookBaseByArchiBook(LF::g_archiBook, false);
    std::set<int> ids;
    for (const auto &edition : editions) {
        ids.insert(edition->id);
        QCOMPARE(edition->archiBookId, LF::g_archiBook);
        QVERIFY(edition->authors.empty() && edition->categories.empty());
    }
    // Books 101 and 102 come from the fixture, 300 from this test. A set is used, so the order of
    // the editions is not checked.
    QVERIFY(ids == (std::set<int>{LF::g_gitaBook, LF::g_sanskritBook, 300}));
    // With true the lists are loaded for each edition, which is seen on the publications of book
    // 300 and on the author of the two fixture books.
    for (const auto &edition : m_db->selectBookBaseByArchiBook(LF::g_archiBook, true)) {
        if (edition->id == 300)
            QVERIFY(edition->otherPublications == book.otherPublications);
        else
            QVERIFY(edition->authors == std::vector<int>{LF::g_author});
    }
    QVERIFY(m_db->selectBookBaseByArchiBook(999, true).empty());
}

void TestBookQueries::baseRecordsOfTheFixture()
{
    // Reads rows that were written by direct SQL, so the reading side is checked without relying
    // on the matching insert. The slug of this book holds a quote.
    const auto gita = m_db->selectBookBase(LF::g_gitaBook);
    QCOMPARE(gita->slug, LF::g_quotedSlug);
    QCOMPARE(gita->archiBookId, LF::g_archiBook);
    QVERIFY(gita->languages == (std::vector<KC::Language>{KC::Russian, KC::English}));
    QVERIFY(gita->categories == std::vector<int>{LF::g_gita});
    QVERIFY(gita->commentators == std::vector<int>{LF::g_translator});
    QVERIFY(m_db->selectBookBase(LF::g_article)->isArticle);

    QCOMPARE(m_db->selectBookBaseCover(LF::g_bhagavatamBook), QStringLiteral("http://127.0.0.1/covers/100.jpg"));
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectBookBase(999));
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectBookBaseCover(999));
    // The macro above has already shown that the call throws; this second call is there for the
    // text of the message.
    try {
        m_db->selectBookBase(999);
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Book base not found"));
    }

    QVERIFY(m_db->selectBookBaseExists(LF::g_sanskritBook));
    QVERIFY(!m_db->selectBookBaseExists(999));
    // Sorted here because the order of the ids is not part of the check.
    std::vector<int> ids = m_db->selectBookBaseIds();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(joined(ids), QStringLiteral("100,101,102,103"));
    QVERIFY(m_db->selectBookBaseIdsMap() == (std::unordered_set<int>{100, 101, 102, 103}));
}

// Each row gives a stored language text and the text expected after it has been parsed and written
// again.
void TestBookQueries::languageLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the list written back
    QTest::addColumn<bool>("warns");

    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("three") << "ru;en;st;" << "ru;en;st;" << false;
    QTest::newRow("empty part skipped") << "ru;;en;" << "ru;en;" << false;
    QTest::newRow("unknown code skipped") << "xx;ru;" << "ru;" << true;
}

// Going there and back makes the parser's skipping visible: "ru;;en;" loses its empty part and
// "xx;ru;" its unknown code.
void TestBookQueries::languageLists()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, warns);

    // Has to be announced before the call. An announced message that does not come fails the test,
    // so this also checks that the warning is given.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, "Unknown language");
    QCOMPARE(m_db->languagesToString(m_db->languagesFromString(text)), expected);
}

void TestBookQueries::archiBookCount_data()
{
    QTest::addColumn<int>("archiBookId");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("expected");

    // The slug 12 exists in the Russian and the English edition of book 101. The expected 1 shows
    // that books are counted, not sections or editions.
    QTest::newRow("slug in two languages of one book") << LF::g_archiBook << "12" << 1;
    // Slug 1 also belongs to book 100, but that one is outside archive book 30, so only book 102
    // counts.
    QTest::newRow("Sanskrit-only book") << LF::g_archiBook << "1" << 1;
    QTest::newRow("slug with a quote") << LF::g_archiBook << g_quotedSectionSlug << 1;
    QTest::newRow("slug nobody carries") << LF::g_archiBook << "99" << 0;
    QTest::newRow("not a way into the statement") << LF::g_archiBook << g_injection << 0;
    QTest::newRow("book outside the archive book") << 999 << "1" << 0;
}

// The overload without a slug counts all books of the archive book: 101 and 102 give 2, an unknown
// one gives 0.
void TestBookQueries::archiBookCount()
{
    QFETCH(int, archiBookId);
    QFETCH(QString, slug);
    QFETCH(int, expected);

    QCOMPARE(m_db->selectArchiBookCount(archiBookId, slug), expected);
    QCOMPARE(m_db->selectArchiBookCount(LF::g_archiBook), 2);
    QCOMPARE(m_db->selectArchiBookCount(999), 0);
}

// ---- Book info per language --------------------------------------------------------------------------------

void TestBookQueries::bookInfoRoundTrip_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<bool>("full");

    // Two rows per language, one with all fields filled and one with the optional ones left out,
    // since each language has a table of its own.
    for (KC::Language language : KC::getAllLanguages()) {
        const QByteArray tag = KC::languageToShortString(language).toLatin1();
        QTest::newRow((tag + ", every field").constData()) << language << true;
        QTest::newRow((tag + ", no publisher, translators or files").constData()) << language << false;
    }
}

// Stores an edition, reads it back and then looks at the raw columns. A second insert has to fail,
// and after the delete the edition is gone.
void TestBookQueries::bookInfoRoundTrip()
{
    QFETCH(KC::Language, language);
    QFETCH(bool, full);

    BookInfo info = *fullBook(300, language)->info;
    // Clears exactly the values whose empty form is checked below: publisher, persons and files.
    if (!full) {
        info.publisherId = 0;
        info.parentTranslatorId = 0;
        info.translatorId = 0;
        info.editorId = 0;
        info.downloadFiles.clear();
    }
    m_db->insert(info);

    // The expected record differs from the stored one in the ISBN alone.
    BookInfo expected = info;
    expected.ISBN.clear(); // not stored
    const auto read = m_db->selectBookInfo(300, language);
    compareInfo(*read, expected);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(read->ISBN.isEmpty());

    const QString table = QStringLiteral("BookInfo%1").arg(int(language));
    // The short title holds diacritics, a comma and digits, so the normalised column differs from
    // the title itself.
    QCOMPARE(scalar(QStringLiteral("SELECT shortNameLC FROM %1 WHERE id=300").arg(table)).toString(),
             KestrovaText::normalizeText(language, info.shortName));
    // No publisher is NULL; a person id of 0 stays 0.
    QCOMPARE(rowCount(table, QStringLiteral("id=300 AND publisherId IS NULL")), full ? 0 : 1);
    QCOMPARE(rowCount(table, QStringLiteral("id=300 AND translatorId IS NOT NULL")), 1);
    if (!full) {
        // An empty file list is not stored as NULL but as a serialised count of 0, four zero
        // bytes.
        QCOMPARE(scalar(QStringLiteral("SELECT downloadFiles FROM %1 WHERE id=300").arg(table)).toByteArray(),
                 QByteArray(4, '\0'));
    }
    QCOMPARE(m_db->selectBookInfoCover(300, language), info.cover);

    // The failed insert must leave the first record in place to be deleted; only after that does
    // the read report that nothing is found.
    QVERIFY_THROWS_EXCEPTION(DBException, m_db->insert(info));
    m_db->deleteBookInfo(300, language);
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectBookInfo(300, language));
}

void TestBookQueries::bookInfoNotPresent()
{
    // QFAIL returns from the test when the call does not throw. The message carries book and
    // language, with English as 1.
    try {
        m_db->selectBookInfo(LF::g_sanskritBook, KC::English);
        QFAIL("no exception");
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Book info not found (bookId=102 language=1)"));
    }
    // The read of the cover alone has a shorter message, without the ids. It is thrown when the
    // edition is missing, not when the edition merely has no cover.
    try {
        m_db->selectBookInfoCover(LF::g_sanskritBook, KC::Russian);
        QFAIL("no exception");
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Book info not found"));
    }
    // The fixture stores no cover of its own for the edition.
    QCOMPARE(m_db->selectBookInfoCover(LF::g_bhagavatamBook, KC::Russian), QString());
}

void TestBookQueries::damagedDownloadFilesLeaveTheRest()
{
    // BookInfo2 is the Russian table. The value claims a large number of files with no data behind
    // it, and it is bound because it is binary.
    QSqlQuery q = m_db->query(QStringLiteral("UPDATE BookInfo2 SET downloadFiles=? WHERE id=100"));
    q.addBindValue(entityStreamWithCount(26843545));
    m_db->exec(q);

    // The reader is expected to warn about the count, give no files and still return the other
    // fields of the record.
    QTest::ignoreMessage(QtWarningMsg, "Invalid elements count");
    const auto read = m_db->selectBookInfo(LF::g_bhagavatamBook, KC::Russian);
    QVERIFY(read->downloadFiles.empty());
    QCOMPARE(read->shortName, QStringLiteral("Том 9"));
    QCOMPARE(read->publisherId, LF::g_publisher);
}

void TestBookQueries::categoriesAndAuthorsOfABook_data()
{
    // Both lists are written as comma-separated ids in the expected order.
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QString>("authors");

    // Russian order follows left, English and Sanskrit leftEn, where Biographies comes first.
    QTest::newRow("Russian order") << LF::g_bhagavatamBook << KC::Russian << "2,4" << "10";
    // By leftEn, Biographies (4) stands at 1 and Bhagavatam (2) at 4, so the English list is
    // "4,2", while left gives 2 before 7 and thus "2,4".
    QTest::newRow("English order") << LF::g_bhagavatamBook << KC::English << "4,2" << "10";
    QTest::newRow("Sanskrit follows English") << LF::g_sanskritBook << KC::Sanskrit << "4,1" << "10";
    // Book 102 does have author and category rows, but no Russian edition, and both lists come
    // back empty.
    QTest::newRow("not present in the language") << LF::g_sanskritBook << KC::Russian << "" << "";
    QTest::newRow("unknown book") << 999 << KC::English << "" << "";
}

// Reads categories and authors for the same book and language, so a missing edition is seen in
// both queries.
void TestBookQueries::categoriesAndAuthorsOfABook()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, categories);
    QFETCH(QString, authors);

    QCOMPARE(joined(m_db->selectBookCategories(bookId, language)), categories);
    QCOMPARE(joined(m_db->selectBookAuthors(bookId, language)), authors);
}

// ---- Catalogue listings ------------------------------------------------------------------------------------

void TestBookQueries::bookListings_data()
{
    // Each row holds the call, the language in which its results are checked again, and the
    // expected ids in order.
    QTest::addColumn<BooksCall>("call");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("expected");

    // The lambdas run after this function has returned, so they capture the sets by value; the
    // pointer they pass on points to the copy inside the stored call.
    const std::unordered_set<int> only101{101};
    const std::unordered_set<int> only100{100};

    // Russian short titles "Том 9" and "том 10", English "Volume 9", "volume 10" and "Notes": natural order
    // puts 9 before 10 whatever the case.
    QTest::newRow("category") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByCategory(LF::g_bhagavatam, KC::Russian, nullptr); })
                              << KC::Russian << "100";
    // Biographies holds books 100, 102 and 103, but 102 has no English edition. "Notes" sorts
    // before "Volume 9", hence 103 first.
    QTest::newRow("category, two books") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByCategory(LF::g_biographies, KC::English, nullptr); })
                                         << KC::English << "103,100";
    // Here 103 drops out for lack of a Sanskrit edition, and "Gītā" comes before "Volume 9".
    QTest::newRow("category, Sanskrit") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByCategory(LF::g_biographies, KC::Sanskrit, nullptr); })
                                        << KC::Sanskrit << "102,100";
    // The only book directly in Scriptures is 102, which is Sanskrit only. Books 100 and 101 sit
    // in its child categories and are not listed, so the query does not descend the tree.
    QTest::newRow("category, book absent in language") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByCategory(LF::g_scriptures, KC::English, nullptr); })
                                                       << KC::English << "";
    QTest::newRow("category, id set") << BooksCall([only101](KestrovaDB &db) { return db.selectBooksInfoByCategory(LF::g_gita, KC::Russian, &only101); })
                                      << KC::Russian << "101";
    // The id set narrows the category and does not widen it: book 100 is not in the Gita category
    // and stays out.
    QTest::newRow("category, id set of another book") << BooksCall([only100](KestrovaDB &db) { return db.selectBooksInfoByCategory(LF::g_gita, KC::Russian, &only100); })
                                                      << KC::Russian << "";
    QTest::newRow("author, natural order") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByAuthor(LF::g_author, KC::Russian); })
                                           << KC::Russian << "100,101";
    // "Notes", "Volume 9", "volume 10": the last two would change places in a plain text sort,
    // because the character 1 comes before 9.
    QTest::newRow("author, English") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByAuthor(LF::g_author, KC::English); })
                                     << KC::English << "103,100,101";
    QTest::newRow("author, Sanskrit") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByAuthor(LF::g_author, KC::Sanskrit); })
                                      << KC::Sanskrit << "102,100";
    QTest::newRow("commentator") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByCommentator(LF::g_translator, KC::Russian); })
                                 << KC::Russian << "101";
    // Book 101 has a commentator but no Sanskrit edition, so the link alone does not bring it into
    // the list.
    QTest::newRow("commentator, absent in language") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByCommentator(LF::g_translator, KC::Sanskrit); })
                                                     << KC::Sanskrit << "";
    QTest::newRow("archive book by slug") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByArchiBook(LF::g_archiBook, KC::Russian, QStringLiteral("12")); })
                                          << KC::Russian << "101";
    QTest::newRow("archive book, Sanskrit") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByArchiBook(LF::g_archiBook, KC::Sanskrit, QStringLiteral("1")); })
                                            << KC::Sanskrit << "102";
    QTest::newRow("archive book, slug with a quote") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByArchiBook(LF::g_archiBook, KC::Russian, g_quotedSectionSlug); })
                                                     << KC::Russian << "101";
    // The quoted section was added to the Russian edition only, so the slug is looked up in the
    // sections of the requested language.
    QTest::newRow("archive book, quoted slug not in language") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByArchiBook(LF::g_archiBook, KC::English, g_quotedSectionSlug); })
                                                               << KC::English << "";
    QTest::newRow("archive book, injected slug") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoByArchiBook(LF::g_archiBook, KC::Russian, g_injection); })
                                                 << KC::Russian << "";
    // The search hits are books 100 and 103, both with English editions.
    QTest::newRow("search mode") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoSearchMode(KC::English, nullptr); })
                                 << KC::English << "103,100";
    // Of the two hits only 100 has a Russian edition. Book 101 has one as well but is present in
    // the hits only as a category id.
    QTest::newRow("search mode, category hits are not books") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoSearchMode(KC::Russian, nullptr); })
                                                              << KC::Russian << "100";
    QTest::newRow("search mode, id set") << BooksCall([only100](KestrovaDB &db) { return db.selectBooksInfoSearchMode(KC::English, &only100); })
                                         << KC::English << "100";
    // Case, the doubled space and the exclamation mark vanish in normalising, which leaves the
    // same text as for "Volume 9".
    QTest::newRow("by name, normalised") << BooksCall([](KestrovaDB &db) { return db.selectBookInfoByName(KC::English, QStringLiteral("VOLUME  9!")); })
                                         << KC::English << "100";
    // The whole normalised title has to match; the beginning alone finds nothing.
    QTest::newRow("by name, no prefix match") << BooksCall([](KestrovaDB &db) { return db.selectBookInfoByName(KC::English, QStringLiteral("Volume")); })
                                              << KC::English << "";
    QTest::newRow("by name, with a quote") << BooksCall([](KestrovaDB &db) { return db.selectBookInfoByName(KC::Russian, g_injection); })
                                           << KC::Russian << "";
    // Either case of the letter works: the titles begin once with a capital and once with a small
    // letter, and both are found.
    QTest::newRow("letter, upper case") << BooksCall([](KestrovaDB &db) { return db.selectBookInfo(KC::Russian, QChar(u'Т')); })
                                        << KC::Russian << "100,101";
    QTest::newRow("letter, lower case") << BooksCall([](KestrovaDB &db) { return db.selectBookInfo(KC::English, QChar(u'v')); })
                                        << KC::English << "100,101";
    QTest::newRow("letter, quote") << BooksCall([](KestrovaDB &db) { return db.selectBookInfo(KC::English, QChar(u'\'')); })
                                   << KC::English << "";
    // Book 100 has two Russian favourites and is still listed once.
    QTest::newRow("with favourites") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoWithFavorites(KC::Russian); })
                                     << KC::Russian << "100,101";
    // The English favourites are in books 101 and 103, and "Notes" sorts before "volume 10".
    QTest::newRow("with favourites, English") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoWithFavorites(KC::English); })
                                              << KC::English << "103,101";
    QTest::newRow("with favourites, none") << BooksCall([](KestrovaDB &db) { return db.selectBooksInfoWithFavorites(KC::Sanskrit); })
                                           << KC::Sanskrit << "";
}

// Checks ids and order first and only then each record in full.
void TestBookQueries::bookListings()
{
    QFETCH(BooksCall, call);
    QFETCH(KC::Language, language);
    QFETCH(QString, expected);

    const BookInfos books = call(*m_db);
    QCOMPARE(joined(idsOf(books)), expected);
    // Every listing reads the same record as the single read.
    for (const auto &book : books) {
        // Fetches the edition once more by id, so a listing that fills its columns differently
        // from the single read shows up here.
        compareInfo(*book, *m_db->selectBookInfo(book->id, language));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestBookQueries::idListings_data()
{
    // These calls return bare ids, so there is no record to compare.
    QTest::addColumn<IdsCall>("call");
    QTest::addColumn<QString>("expected");

    // Id lists keep the text order of the normalised titles: "том 10" before "том 9".
    QTest::newRow("category") << IdsCall([](KestrovaDB &db) { return db.selectBooksInfoIdsByCategory(LF::g_biographies, KC::English); })
                              << "103,100";
    QTest::newRow("author, text order") << IdsCall([](KestrovaDB &db) { return db.selectBooksInfoByAuthorIds(LF::g_author, KC::Russian); })
                                        << "101,100";
    // "notes", "volume 10", "volume 9" in text order. The record listing of the same author gives
    // 103,100,101.
    QTest::newRow("author, English") << IdsCall([](KestrovaDB &db) { return db.selectBooksInfoByAuthorIds(LF::g_author, KC::English); })
                                     << "103,101,100";
    QTest::newRow("letter") << IdsCall([](KestrovaDB &db) { return db.selectBookInfoIds(KC::Russian, QChar(u'т')); })
                            << "101,100";
    QTest::newRow("letter, quote") << IdsCall([](KestrovaDB &db) { return db.selectBookInfoIds(KC::Russian, QChar(u'\'')); })
                                   << "";
}

// Only the joined ids are compared, in the order the query gave them.
void TestBookQueries::idListings()
{
    QFETCH(IdsCall, call);
    QFETCH(QString, expected);

    QCOMPARE(joined(call(*m_db)), expected);
}

void TestBookQueries::counts_data()
{
    QTest::addColumn<CountCall>("call");
    QTest::addColumn<int>("expected");

    // An empty set is something other than no set: nullptr means no limit, an empty set lets
    // nothing through. Both sets are captured by value, since the calls run later.
    const std::unordered_set<int> none;
    const std::unordered_set<int> only103{103};

    // Books 100 and 101 have Russian editions; English adds 103, and Sanskrit has 100 and 102.
    QTest::newRow("Russian") << CountCall([](KestrovaDB &db) { return db.selectBookInfoCount(KC::Russian); }) << 2;
    QTest::newRow("English") << CountCall([](KestrovaDB &db) { return db.selectBookInfoCount(KC::English); }) << 3;
    QTest::newRow("Sanskrit") << CountCall([](KestrovaDB &db) { return db.selectBookInfoCount(KC::Sanskrit); }) << 2;
    QTest::newRow("category") << CountCall([](KestrovaDB &db) { return db.selectBooksInfoCountByCategory(LF::g_biographies, KC::English, nullptr); }) << 2;
    // The count accepts an empty set and answers 0, whereas the listing of a category throws for
    // it, as wholeLanguageByCategory checks.
    QTest::newRow("category, empty id set") << CountCall([none](KestrovaDB &db) { return db.selectBooksInfoCountByCategory(LF::g_biographies, KC::English, &none); }) << 0;
    QTest::newRow("category, id set") << CountCall([only103](KestrovaDB &db) { return db.selectBooksInfoCountByCategory(LF::g_biographies, KC::English, &only103); }) << 1;
    QTest::newRow("category, absent in language") << CountCall([](KestrovaDB &db) { return db.selectBooksInfoCountByCategory(LF::g_scriptures, KC::English, nullptr); }) << 0;
    QTest::newRow("author") << CountCall([](KestrovaDB &db) { return db.selectBooksInfoCountByAuthor(LF::g_author, KC::English); }) << 3;
    QTest::newRow("author, Sanskrit") << CountCall([](KestrovaDB &db) { return db.selectBooksInfoCountByAuthor(LF::g_author, KC::Sanskrit); }) << 2;
    // Person 11 translated the Russian books and comments on one, but only the author links count.
    QTest::newRow("translator is no author") << CountCall([](KestrovaDB &db) { return db.selectBooksInfoCountByAuthor(LF::g_translator, KC::Russian); }) << 0;
    QTest::newRow("letter") << CountCall([](KestrovaDB &db) { return db.selectBookInfoCount(KC::Russian, QChar(u'Т')); }) << 2;
    QTest::newRow("letter, quote") << CountCall([](KestrovaDB &db) { return db.selectBookInfoCount(KC::English, QChar(u'\'')); }) << 0;
}

// Runs on a fresh copy per row, so the numbers hold only for the fixture plus addExtras.
void TestBookQueries::counts()
{
    QFETCH(CountCall, call);
    QFETCH(int, expected);

    QCOMPARE(call(*m_db), expected);
}

// Reads all editions of a language grouped by category id, in one call without a category
// argument.
void TestBookQueries::wholeLanguageByCategory()
{
    const auto groups = m_db->selectBooksInfoByCategory(KC::English);
    // Turns the groups into one ordered map of texts, so keys, books and their order are compared
    // at once. Scriptures is missing from the expected map, because its only book has no English
    // edition.
    std::map<int, QString> byCategory;
    for (const auto &[category, books] : groups)
        byCategory[category] = joined(idsOf(books));
    QVERIFY((byCategory == std::map<int, QString>{{LF::g_bhagavatam, QStringLiteral("100")},
                                                  {LF::g_gita, QStringLiteral("101")},
                                                  {LF::g_biographies, QStringLiteral("103,100")}}));
    // A book in two categories is two records.
    QVERIFY(groups.at(LF::g_bhagavatam).front() != groups.at(LF::g_biographies).back());
    compareInfo(*groups.at(LF::g_gita).front(), *m_db->selectBookInfo(LF::g_gitaBook, KC::English));

    // In Sanskrit book 100 appears under 2 and 4 and book 102 under 1 and 4, which makes three
    // groups.
    QCOMPARE(m_db->selectBooksInfoByCategory(KC::Sanskrit).size(), std::size_t(3));
    // A given but empty id set is refused before any statement runs.
    const std::unordered_set<int> none;
    // The base class Exception is caught here: the refusal concerns the argument and is recognised
    // by its message.
    try {
        m_db->selectBooksInfoByCategory(LF::g_gita, KC::Russian, &none);
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("ids is empty"));
    }
}

void TestBookQueries::firstLetters()
{
    // "Том 9" and "том 10" give one letter.
    QVERIFY(m_db->selectBookInfoShortNameFirstLetters(KC::Russian) == std::set<QChar>{QChar(u'Т')});
    // Titles "Notes", "Volume 9" and "volume 10" give two letters, returned as capitals.
    QVERIFY((m_db->selectBookInfoShortNameFirstLetters(KC::English) == std::set<QChar>{QChar(u'N'), QChar(u'V')}));
    QCOMPARE(m_db->selectBookInfoShortNameFirstLetter(LF::g_gitaBook, KC::Russian), QChar(u'Т'));
    // Taken from "Gītā". The single-letter read needs an edition in the language, and the next
    // check shows that it throws without one.
    QCOMPARE(m_db->selectBookInfoShortNameFirstLetter(LF::g_sanskritBook, KC::Sanskrit), QChar(u'G'));
    QVERIFY_THROWS_EXCEPTION(Exception, m_db->selectBookInfoShortNameFirstLetter(LF::g_article, KC::Russian));

    // A title that normalises to nothing has no letter and adds none.
    BookInfo info;
    // Adds a Sanskrit edition to the English-only book, with a short title that is nothing but an
    // ellipsis.
    info.id = LF::g_article;
    info.language = KC::Sanskrit;
    info.shortName = QStringLiteral("…");
    m_db->insert(info);
    QCOMPARE(m_db->selectBookInfoShortNameFirstLetter(LF::g_article, KC::Sanskrit), QChar());
    // G comes from "Gītā" and V from the Sanskrit "Volume 9"; the new edition adds no empty letter
    // to the set.
    QVERIFY((m_db->selectBookInfoShortNameFirstLetters(KC::Sanskrit) == std::set<QChar>{QChar(u'G'), QChar(u'V')}));
}

// ---- Sections ------------------------------------------------------------------------------------------------

void TestBookQueries::singleSection_data()
{
    // The code decides which section is read; the other columns are the expected fields, with
    // bookId 0 marking a code that must not be found.
    QTest::addColumn<QString>("code");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<int>("bookId"); // 0: no such section
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("slug");

    QTest::newRow("range code") << "1.1.2-3" << KC::Russian << 100 << "1.1" << 4 << "1/1/2-3";
    QTest::newRow("top level") << "2" << KC::English << 100 << "" << 5 << "2";
    QTest::newRow("en dash") << "12.5–7" << KC::English << 101 << "12" << 2 << "12/5-7";
    QTest::newRow("quote in the code") << g_quotedCode << KC::Russian << 101 << "12" << 3 << g_quotedSectionSlug;
    // The quoted section exists in Russian, so asking for it in English shows that the languages
    // are kept apart.
    QTest::newRow("other language") << g_quotedCode << KC::English << 0 << "" << 0 << "";
    QTest::newRow("injected code") << g_injection << KC::Russian << 0 << "" << 0 << "";
}

// Runs the calls that take a section code against one code: the section itself, its parent, its
// book and its index. Codes that do not exist take the first branch.
void TestBookQueries::singleSection()
{
    QFETCH(QString, code);
    QFETCH(KC::Language, language);
    QFETCH(int, bookId);
    QFETCH(QString, parent);
    QFETCH(int, index);
    QFETCH(QString, slug);

    // Starts with the opposite of the result expected first, so a call that leaves the flag
    // untouched is noticed.
    bool found = true;
    if (bookId == 0) {
        // The messages are compared in full, including the numeric language, so the text built
        // here must follow their format to the character.
        const QString where = QStringLiteral("(code=\"%1\" language=%2)").arg(code).arg(int(language));
        try {
            m_db->selectBookSection(code, language);
            QFAIL("no exception");
        } catch (const DBNotFound &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Book section not found ") + where);
        }
        try {
            m_db->selectParentSection(code, language);
            QFAIL("no exception");
        } catch (const DBNotFound &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("selectParentSection: Section not found") + where);
        }
        // With a flag to fill in, a missing section gives an empty code and false; the overload
        // without the flag throws instead.
        QVERIFY(m_db->selectParentSection(code, language, &found).isEmpty());
        QVERIFY(!found);
        QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectSectionBookId(code, language));
        QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectSectionIndex(code, language));
        return;
    }

    const auto [read, readBookId] = m_db->selectBookSection(code, language);
    QCOMPARE(readBookId, bookId);
    QCOMPARE(read->code, code);
    QCOMPARE(read->parentCode, parent);
    QCOMPARE(read->index, index);
    QCOMPARE(read->slug, slug);
    QCOMPARE(m_db->selectSectionBookId(code, language), bookId);
    QCOMPARE(m_db->selectSectionIndex(code, language), index);
    // Set to false for the same reason. An empty parent with a true flag means a top-level
    // section, which the flag tells apart from a missing one.
    found = false;
    QCOMPARE(m_db->selectParentSection(code, language, &found), parent);
    QVERIFY(found);
    QCOMPARE(m_db->selectParentSection(code, language), parent);
    // Reads the section a second time, by book and index, and both ways must yield the same
    // record.
    compareSection(*m_db->selectBookSection(bookId, language, index), *read);
}

void TestBookQueries::childrenOfASection_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("children"); // in section order, "|" between

    // An empty parent asks for the top level. The sections 1 and 2 are listed without their
    // descendants.
    QTest::newRow("top of the book") << 100 << KC::Russian << "" << "1|2";
    QTest::newRow("second level") << 100 << KC::Russian << "1.1" << "1.1.1|1.1.2-3";
    QTest::newRow("range child") << 100 << KC::English << "2" << "2.4-6";
    // The quoted section carries index 3 and follows 12.5–7 with index 2.
    QTest::newRow("with quote and en dash") << 101 << KC::Russian << "12" << "12.5–7|12.8'9";
    QTest::newRow("other language") << 101 << KC::English << "12" << "12.5–7";
    QTest::newRow("leaf") << 100 << KC::Russian << "1.1.1" << "";
    QTest::newRow("quoted leaf") << 101 << KC::Russian << g_quotedCode << "";
    QTest::newRow("injected parent") << 100 << KC::Russian << g_injection << "";
    // Code 1 is a parent in book 100; asked for in book 101 it gives nothing, so the book id takes
    // part in the condition.
    QTest::newRow("other book's parent") << 101 << KC::Russian << "1" << "";
}

// Checks the list, the codes alone and the count against each other, first for all children and
// then limited to given codes.
void TestBookQueries::childrenOfASection()
{
    QFETCH(int, bookId);
    QFETCH(KC::Language, language);
    QFETCH(QString, parent);
    QFETCH(QString, children);

    const QStringList expected = children.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // For the first row parent is an empty string and not a null one, and it must be taken as the
    // top level all the same.
    const auto sections = m_db->selectBookSections(bookId, language, parent);
    QCOMPARE(codesOf(sections), children);
    for (const auto &child : sections)
        QCOMPARE(child->parentCode, parent);
    // The code query is compared without its order, so both sides are sorted.
    QCOMPARE(sortedCodes(m_db->selectBookSectionCodes(bookId, language, parent)), sortedCodes(children));
    QCOMPARE(m_db->selectBookSectionCount(bookId, language, parent), int(expected.size()));

    // Limited to a code list that also holds codes of no child, one with a quote among them.
    const QList<QString> codes = QList<QString>(expected) << QStringLiteral("nope") << g_injection;
    // The two extra codes also keep the list from being empty when a section has no children; an
    // empty code list is refused by this call.
    QCOMPARE(codesOf(m_db->selectBookSections(bookId, language, parent, codes)), children);
    QCOMPARE(m_db->selectBookSectionCount(bookId, language, parent, codes), int(expected.size()));
    if (!expected.isEmpty()) {
        // A list with one real code has to leave out the siblings.
        const QList<QString> last{expected.back()};
        QCOMPARE(codesOf(m_db->selectBookSections(bookId, language, parent, last)), expected.back());
        QCOMPARE(m_db->selectBookSectionCount(bookId, language, parent, last), 1);
    }
}

// Writes a small tree in mixed order and reads it through the different section queries: whole
// book, children, number codes, all books of a language, and codes with slugs.
void TestBookQueries::sectionsRoundTrip()
{
    auto top = section(QStringLiteral("s.1"), QString(), 1, 10, 1, 1, QStringLiteral("1"), QStringLiteral("Prathamo Adhyāyaḥ"));
    top->numberCodeSection = 1;
    // Two children with one index come in [left] order; the list is given out of order.
    auto late = section(QStringLiteral("s.1.b"), top->code, 6, 7, 2, 2, QStringLiteral("1/b"), QStringLiteral("B"));
    // Shares index 2 with the section above but starts at 2 instead of 6, so it has to come first.
    auto early = section(QStringLiteral("s.1.a"), top->code, 2, 5, 2, 2, QStringLiteral("1/a"), QStringLiteral("A"));
    // Four different numbers show which column lands in which field.
    early->numberCodeSection = 1;
    early->numberCodeChapter = 2;
    early->numberCodePoem = 3;
    early->numberOtherPoems = 4;
    auto last = section(QStringLiteral("s.1.c"), top->code, 8, 9, 2, 3, QStringLiteral("1/c"), QStringLiteral("C"));
    m_db->insert(200, KC::Sanskrit, {last, late, top, early});

    const auto sections = m_db->selectBookSections(200, KC::Sanskrit);
    QCOMPARE(codesOf(sections), QStringLiteral("s.1|s.1.a|s.1.b|s.1.c"));
    const std::vector<std::shared_ptr<BookSection>> expected{top, early, late, last};
    // The codes were compared just before, which also fixes the number of sections at four, the
    // size of the expected list.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        compareSection(*sections[i], *expected[i]);
        if (QTest::currentTestFailed())
            return;
    }

    // A null parent is NULL, so the top-level queries find it.
    QCOMPARE(rowCount(QStringLiteral("BookSections3"), QStringLiteral("bookId=200 AND parentCode IS NULL")), 1);
    QCOMPARE(codesOf(m_db->selectBookSections(200, KC::Sanskrit, QString())), QStringLiteral("s.1"));
    // nameLC is not part of the record that is read, so it is looked up in the table.
    // BookSections3 is the Sanskrit table.
    QCOMPARE(scalar(QStringLiteral("SELECT nameLC FROM BookSections3 WHERE code='s.1'")).toString(),
             KestrovaText::normalizeText(KC::Sanskrit, top->name));

    // Finds a section by the numbers of section, chapter and poem; 1, 2, 3 are the values given to
    // s.1.a above.
    compareSection(*m_db->selectBookSection(200, KC::Sanskrit, 1, 2, 3), *early);
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectBookSection(200, KC::Sanskrit, 9, 9, 9));
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectBookSection(200, KC::Sanskrit, 99));

    const auto all = m_db->selectBookSections(KC::Sanskrit);
    QCOMPARE(all.size(), std::size_t(3)); // books 100, 102 and 200
    // Sections are grouped by book and stay in reading order within each group.
    QCOMPARE(codesOf(all.at(200)), QStringLiteral("s.1|s.1.a|s.1.b|s.1.c"));
    QCOMPARE(codesOf(all.at(LF::g_bhagavatamBook)), QStringLiteral("1|1.1|1.1.1|1.1.2-3|2|2.4-6"));

    // The pairs go into a map, because their order is not checked.
    const auto pairs = m_db->selectBookSectionCodesAndSlugs(200, KC::Sanskrit);
    std::map<QString, QString> slugs(pairs.begin(), pairs.end());
    QCOMPARE(slugs.size(), std::size_t(4));
    QCOMPARE(slugs.at(QStringLiteral("s.1.b")), QStringLiteral("1/b"));
    QCOMPARE(sortedCodes(m_db->selectBookSectionCodes(200, KC::Sanskrit)), QStringLiteral("s.1|s.1.a|s.1.b|s.1.c"));

    // Deletes the sections of one book in one language; book 102, in the same table, keeps both of
    // its own.
    m_db->deleteBookSections(200, KC::Sanskrit);
    QVERIFY(m_db->selectBookSections(200, KC::Sanskrit).empty());
    QCOMPARE(m_db->selectBookSections(LF::g_sanskritBook, KC::Sanskrit).size(), std::size_t(2));
}

// A batch is stored whole or not at all. The first section is valid by itself and would remain if
// the failure of the second did not undo it. Code 1 belongs to book 100, so codes are unique
// across the books of a language.
void TestBookQueries::failingSectionBatchLeavesNothing()
{
    // The second section reuses a code of the fixture.
    QVERIFY_THROWS_EXCEPTION(DBException,
                             m_db->insert(201, KC::Russian,
                                          {section(QStringLiteral("201.1"), QString(), 1, 2, 1, 1, QStringLiteral("1"), QStringLiteral("A")),
                                           section(QStringLiteral("1"), QString(), 3, 4, 1, 2, QStringLiteral("2"), QStringLiteral("B"))}));
    QCOMPARE(rowCount(QStringLiteral("BookSections2"), QStringLiteral("bookId=201")), 0);
}

// joinQuotedStrings appends one placeholder per text and not the texts themselves; the closing
// bracket is left to the caller.
void TestBookQueries::quotedStringLists()
{
    QString sql = QStringLiteral("IN(");
    KestrovaDB::joinQuotedStrings(sql, {QStringLiteral("1.2"), QStringLiteral("1.3'")});
    QCOMPARE(sql, QStringLiteral("IN(?,?"));

    // An empty list would leave "IN(" without content, so it is refused, and the text handed in
    // stays as it was.
    try {
        KestrovaDB::joinQuotedStrings(sql, {});
        QFAIL("no exception");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("ids is empty(2)"));
    }
    QCOMPARE(sql, QStringLiteral("IN(?,?"));

    // For an empty code list the count answers 0, while the listing throws.
    QCOMPARE(m_db->selectBookSectionCount(100, KC::Russian, QString(), {}), 0);
    QVERIFY_THROWS_EXCEPTION(Exception, m_db->selectBookSections(100, KC::Russian, QString(), {}));
}

// ---- Parts -------------------------------------------------------------------------------------------------------

void TestBookQueries::partsRoundTrip()
{
    // Sections are stored along with the parts because the parts of a book are found through its
    // sections; a part row holds a section code and no book id.
    const auto book = fullBook(200, KC::English);
    m_db->insert(200, KC::English, book->sections);
    m_db->insert(KC::English, book->parts);

    // Reads the parts one at a time by code, with true for the call to throw if one is missing;
    // the next check reads them as a whole.
    for (const auto &expected : book->parts) {
        const auto read = m_db->selectBookPart(expected->sectionCode, KC::English, true);
        QVERIFY(read);
        QCOMPARE(read->sectionCode, expected->sectionCode);
        QCOMPARE(read->title, expected->title);
        compareEntities(read->entities, expected->entities);
        if (QTest::currentTestFailed())
            return;
    }
    compareParts(m_db->selectBookParts(200, KC::English), book->parts);
    if (QTest::currentTestFailed())
        return;

    // An empty entity list is the compressed count 0 and the mode bytes 1, 0.
    QSqlQuery q = m_db->query(QStringLiteral("SELECT data FROM BookParts1 WHERE sectionCode=?"));
    // The first part is the one without entities. Its raw bytes are read, since an empty list
    // would look the same after decoding whatever its stored form.
    q.addBindValue(book->parts.front()->sectionCode);
    m_db->exec(q);
    QVERIFY(q.next());
    // The literal ends in a zero byte, so its length of 2 is given; without it the byte array
    // would stop after the first byte.
    QCOMPARE(q.value(0).toByteArray(), qCompress(QByteArray(4, '\0'), 3) + QByteArray("\x01\x00", 2));

    // The part added by addExtras is found by a code with a quote in it.
    const auto quoted = m_db->selectBookPart(g_quotedCode, KC::Russian, true);
    QCOMPARE(quoted->entities.size(), std::size_t(1));
    QCOMPARE(quoted->entities.front()->paragraphs.front(), QStringLiteral("quoted"));
}

void TestBookQueries::missingPart()
{
    // The debug message is logged in both modes and must be announced before each call.
    QTest::ignoreMessage(QtDebugMsg, "Book part not found by code: 1' OR '1'='1");
    // With false as the last argument a missing part is a null pointer and not an exception.
    QVERIFY(!m_db->selectBookPart(QStringLiteral("1' OR '1'='1"), KC::Russian, false));
    QTest::ignoreMessage(QtDebugMsg, "Book part not found by code: st1");
    try {
        // st1 is a section of the Sanskrit book, so it is missing from the Russian table, and true
        // turns that into an exception.
        m_db->selectBookPart(QStringLiteral("st1"), KC::Russian, true);
        QFAIL("no exception");
    } catch (const DBNotFound &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Раздел книги не найден!"));
    }
}

void TestBookQueries::corruptStoredPart_data()
{
    // A filled error means the read must throw with that text. A filled warning means it must log
    // and return a part without entities.
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("error"); // empty: read as an empty part
    QTest::addColumn<QByteArray>("warning");

    // The last two bytes of a stored part name the compress mode, here one that is not known. The
    // length is given because of the zero byte.
    QTest::newRow("unknown compress mode") << QByteArray("abc\x02\x00", 5) << "Unknown compress mode" << QByteArray();
    QTest::newRow("empty payload") << QByteArray("\x00\x00", 2) << "Unpacked book part error" << QByteArray();
    // Unpacking succeeds here, so the fault lies in the list inside, and that is answered with a
    // warning and an empty part.
    QTest::newRow("negative entity count") << KestrovaDB::pack(entityStreamWithCount(-1), KestrovaDB::Compressed)
                                           << QString() << QByteArray("Invalid elements count");
    // The value is 134217728 and still fits a qint32, so it arrives as a positive count and has to
    // be refused for its size.
    QTest::newRow("entity count too large") << KestrovaDB::pack(entityStreamWithCount(0x7FFFFFF + 1), KestrovaDB::NoCompression)
                                            << QString() << QByteArray("Invalid elements count");
    // One byte cannot hold the mode, and this case also ends in a warning and an empty part.
    QTest::newRow("shorter than the mode bytes") << QByteArray("\x01", 1) << QString() << QByteArray("Invalid data");
}

// Replaces the stored text of section 1.1 in Russian, book 100, and reads the part through the
// normal call.
void TestBookQueries::corruptStoredPart()
{
    QFETCH(QByteArray, blob);
    QFETCH(QString, error);
    QFETCH(QByteArray, warning);

    QSqlQuery q = m_db->query(QStringLiteral("UPDATE BookParts2 SET data=? WHERE sectionCode='1.1'"));
    q.addBindValue(blob);
    m_db->exec(q);

    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    if (!error.isEmpty()) {
        try {
            m_db->selectBookPart(QStringLiteral("1.1"), KC::Russian, true);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
        return;
    }
    const auto read = m_db->selectBookPart(QStringLiteral("1.1"), KC::Russian, true);
    QVERIFY(read);
    QVERIFY(read->entities.empty());
    // The title has a column of its own and survives the damaged data.
    QCOMPARE(read->title, QStringLiteral("Вопросы мудрецов"));
}

// Deletes the parts of one book in one language and then looks at its other edition and at another
// book.
void TestBookQueries::deleteBookPartsKeepsOthers()
{
    m_db->deleteBookParts(LF::g_bhagavatamBook, KC::Russian);
    QVERIFY(m_db->selectBookParts(LF::g_bhagavatamBook, KC::Russian).empty());
    QCOMPARE(m_db->selectBookParts(LF::g_bhagavatamBook, KC::English).size(), std::size_t(6));
    // The third part is the quoted one from addExtras, next to 12 and 12.5–7.
    QCOMPARE(m_db->selectBookParts(LF::g_gitaBook, KC::Russian).size(), std::size_t(3));
    // The sections stay: the parts are found through them.
    QCOMPARE(m_db->selectBookSections(LF::g_bhagavatamBook, KC::Russian).size(), std::size_t(6));
}

// ---- Covers and photographs ---------------------------------------------------------------------------------

void TestBookQueries::coverFallback_data()
{
    // The first two columns say which covers are stored, the third whether the book's own cover
    // may stand in for that of the edition.
    QTest::addColumn<bool>("bookCover");
    QTest::addColumn<bool>("editionCover");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<QByteArray>("expected"); // empty: "Book cover not found"

    QTest::newRow("edition cover wins") << true << true << true << QByteArray("edition");
    QTest::newRow("edition cover, no fallback asked") << true << true << false << QByteArray("edition");
    QTest::newRow("book cover as fallback") << true << false << true << QByteArray("book");
    QTest::newRow("no fallback asked") << true << false << false << QByteArray();
    // The English cover is still stored in this case, so the result also shows that it does not
    // serve as a substitute.
    QTest::newRow("no cover at all") << false << false << true << QByteArray();
}

void TestBookQueries::coverFallback()
{
    QFETCH(bool, bookCover);
    QFETCH(bool, editionCover);
    QFETCH(bool, fallback);
    QFETCH(QByteArray, expected);

    // The book cover is a JPEG and the edition's a PNG, so the format that comes back tells which
    // of them was chosen.
    if (bookCover)
        m_db->upsertCover(LF::g_gitaBook, KestrovaDB::JPEG, "book");
    if (editionCover)
        m_db->upsertCover(LF::g_gitaBook, KC::Russian, KestrovaDB::PNG, "edition");
    // Another language's cover is never taken.
    m_db->upsertCover(LF::g_gitaBook, KC::English, KestrovaDB::PNG, "english");

    if (expected.isEmpty()) {
        try {
            m_db->selectCover(LF::g_gitaBook, KC::Russian, fallback);
            QFAIL("no exception");
        } catch (const DBNotFound &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Book cover not found"));
        }
        return;
    }
    const auto [format, data] = m_db->selectCover(LF::g_gitaBook, KC::Russian, fallback);
    QCOMPARE(data, expected);
    // Format and bytes must come from the same row.
    QCOMPARE(format, expected == "book" ? KestrovaDB::JPEG : KestrovaDB::PNG);
}

void TestBookQueries::coverWritesAndDeletes()
{
    m_db->upsertCover(LF::g_bhagavatamBook, KestrovaDB::JPEG, "first");
    // The second write replaces the first in both format and data and leaves one row.
    m_db->upsertCover(LF::g_bhagavatamBook, KestrovaDB::PNG, "second");
    QCOMPARE(rowCount(QStringLiteral("BooksCovers"), QStringLiteral("bookId=100")), 1);
    QVERIFY((m_db->selectCover(LF::g_bhagavatamBook) == std::pair<KestrovaDB::ImageFormat, QByteArray>{KestrovaDB::PNG, "second"}));
    for (KC::Language language : KC::getAllLanguages())
        m_db->upsertCover(LF::g_bhagavatamBook, language, KestrovaDB::JPEG, KC::languageToShortString(language).toLatin1());

    // Deleting the cover of the book leaves the covers of its editions alone.
    m_db->deleteCover(LF::g_bhagavatamBook);
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectCover(LF::g_bhagavatamBook));
    QCOMPARE(m_db->selectCover(LF::g_bhagavatamBook, KC::Russian, false).second, QByteArray("ru"));

    m_db->deleteCover(LF::g_bhagavatamBook, KC::Russian);
    // The fallback is allowed here, but the cover of the book is gone already, so nothing is left
    // to return. The other two languages still have theirs.
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectCover(LF::g_bhagavatamBook, KC::Russian, true));
    QCOMPARE(m_db->selectCover(LF::g_bhagavatamBook, KC::Sanskrit, false).second, QByteArray("st"));
    QCOMPARE(m_db->selectCover(LF::g_bhagavatamBook, KC::English, false).second, QByteArray("en"));
}

void TestBookQueries::personPhotos()
{
    const QString link = QStringLiteral("http://127.0.0.1/photos/10.jpg");
    // The same person is written twice; picture and link must both be those of the second write.
    m_db->upsertPersonPhoto(LF::g_author, KestrovaDB::JPEG, "old", QStringLiteral("http://127.0.0.1/old.png"));
    m_db->upsertPersonPhoto(LF::g_author, KestrovaDB::JPEG, "photo", link);
    QCOMPARE(m_db->selectSavedPersonPhotoDonwloadLink(LF::g_author), link);
    QVERIFY((m_db->selectPersonPhoto(LF::g_author) == std::pair<KestrovaDB::ImageFormat, QByteArray>{KestrovaDB::JPEG, "photo"}));
    QCOMPARE(rowCount(QStringLiteral("PersonsPhotos")), 1);

    // The translator comes first, while the author's photo is still stored, so a read that ignored
    // the person would return it. The author follows after the delete.
    for (int person : {LF::g_translator, LF::g_author}) {
        if (person == LF::g_author)
            m_db->deletePersonPhoto(LF::g_author);
        try {
            m_db->selectPersonPhoto(person);
            QFAIL("no exception");
        } catch (const DBNotFound &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Person photo not found"));
        }
        QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectSavedPersonPhotoDonwloadLink(person));
    }
}

// ---- Whole books -------------------------------------------------------------------------------------------------

void TestBookQueries::insertThenSelectEveryLanguageThenDelete()
{
    // Stores a book in all languages, reads each edition back and deletes the book, with row
    // counts before and after to show that nothing is left over and nothing else is gone.
    constexpr int id = 400;
    // Adds up the rows of the book over its tables. The parts have no book id and are counted by
    // their code prefix instead.
    const auto rowsOfTheBook = [this] {
        int rows = rowCount(QStringLiteral("BookBase"), QStringLiteral("id=400"))
                   + rowCount(QStringLiteral("BooksCovers"), QStringLiteral("bookId=400"));
        for (const char *table : {"BookBaseAuthors", "BookBaseCommentators", "BookBaseCategories",
                                  "BookBaseRelatedBooks", "BookBaseOtherPublications"})
            rows += rowCount(QLatin1String(table), QStringLiteral("bookId=400"));
        for (int n = 1; n <= 3; ++n) {
            rows += rowCount(QStringLiteral("BookInfo%1").arg(n), QStringLiteral("id=400"))
                    + rowCount(QStringLiteral("BookSections%1").arg(n), QStringLiteral("bookId=400"))
                    + rowCount(QStringLiteral("BooksCovers%1").arg(n), QStringLiteral("bookId=400"))
                    + rowCount(QStringLiteral("BookParts%1").arg(n), QStringLiteral("sectionCode LIKE '400.%'"));
        }
        return rows;
    };
    // Samples four tables that also hold rows of other books; the sum must be the same again after
    // the delete.
    const int otherRows = rowCount(QStringLiteral("BookSections2")) + rowCount(QStringLiteral("BookParts1"))
                          + rowCount(QStringLiteral("BookInfo3")) + rowCount(QStringLiteral("BookBaseAuthors"));

    std::map<KC::Language, std::shared_ptr<Book>> editions;
    for (KC::Language language : KC::getAllLanguages()) {
        editions[language] = fullBook(id, language);
        // The editions are stored before the base record, so inserting them does not need one.
        m_db->insert(editions[language]);
    }
    BookBase base;
    base.id = id;
    base.languages = KC::getAllLanguages();
    base.authors = {LF::g_author};
    base.commentators = {LF::g_translator};
    base.categories = {LF::g_gita};
    base.relatedBooks = {101};
    base.otherPublications = {102};
    m_db->insert(base);
    m_db->upsertCover(id, KestrovaDB::JPEG, "book");
    for (KC::Language language : KC::getAllLanguages())
        m_db->upsertCover(id, language, KestrovaDB::PNG, "edition");

    for (KC::Language language : KC::getAllLanguages()) {
        const Book &expected = *editions[language];
        const auto read = m_db->selectBook(id, language);
        // A copy is changed and not the record in the map, which stays as it was stored.
        BookInfo expectedInfo = *expected.info;
        expectedInfo.ISBN.clear();
        compareInfo(*read->info, expectedInfo);
        QVERIFY(read->info->ISBN.isEmpty());
        QCOMPARE(read->sections.size(), expected.sections.size());
        // The sizes were compared in this function itself, so a mismatch has already ended the
        // test and the index fits both lists.
        for (std::size_t i = 0; i < read->sections.size(); ++i)
            compareSection(*read->sections[i], *expected.sections[i]);
        compareParts(read->parts, expected.parts);
        if (QTest::currentTestFailed())
            return;
    }
    // One base record, one cover and one row in each of the five reference tables, then for each
    // of three languages an edition, four sections, a cover and four parts: 37 rows.
    QCOMPARE(rowsOfTheBook(), 1 + 1 + 5 + 3 * (1 + 4 + 1 + 4));

    // One call removes the base record, the references, all editions and the covers.
    m_db->deleteBook(id);
    QCOMPARE(rowsOfTheBook(), 0);
    QCOMPARE(rowCount(QStringLiteral("BookSections2")) + rowCount(QStringLiteral("BookParts1"))
                 + rowCount(QStringLiteral("BookInfo3")) + rowCount(QStringLiteral("BookBaseAuthors")),
             otherRows);
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_db->selectBook(id, KC::Russian));
    // A book that is not stored deletes without fuss.
    m_db->deleteBook(id);
}

// The edition and its sections are valid, so their rows would remain if the book were not stored
// as a unit.
void TestBookQueries::failingPartInsertLeavesNoEdition()
{
    auto book = fullBook(401, KC::Russian);
    // A part whose code the fixture already has makes the last write fail.
    book->parts.push_back(part(QStringLiteral("1"), {}));
    QVERIFY_THROWS_EXCEPTION(DBException, m_db->insert(book));
    QCOMPARE(rowCount(QStringLiteral("BookInfo2"), QStringLiteral("id=401")), 0);
    QCOMPARE(rowCount(QStringLiteral("BookSections2"), QStringLiteral("bookId=401")), 0);
    QCOMPARE(rowCount(QStringLiteral("BookParts2"), QStringLiteral("sectionCode LIKE '401.%'")), 0);
    // The failure must also close the transaction; an open one would hold back later writes on
    // this connection.
    QVERIFY(!m_db->isTransactionActive());
}

void TestBookQueries::deleteAllKeepsFavoritesGlossariesAndSettings()
{
    // Gives the kept tables rows to keep, and puts rows into several of the emptied ones that the
    // fixture leaves untouched, so the checks below have something to tell apart.
    m_db->setSettingsValue(QStringLiteral("BooksUpdateTime"), 1234);
    m_db->exec(QStringLiteral("INSERT INTO GlossaryWords(id, data) VALUES(1, x'0100')"));
    m_db->exec(QStringLiteral("INSERT INTO GlossaryWordsData(glossaryCategoryId, glossaryId, glossaryWordId, data) "
                              "VALUES(1, 2, 1, x'0100')"));
    m_db->exec(QStringLiteral("INSERT INTO GlossaryWordsReferences(categoryId, glossaryId, firstLetter, wordId) "
                              "VALUES(1, 2, 65, 1)"));
    m_db->exec(QStringLiteral("INSERT INTO FavoritesToSync(itemUuid, action) VALUES('a', 1)"));
    m_db->exec(QStringLiteral("INSERT INTO FavoritesCatalogToSync(itemUuid, action) VALUES('b', 1)"));
    m_db->exec(QStringLiteral("INSERT INTO BFI2(id, action) VALUES(100, 1)"));
    m_db->exec(QStringLiteral("INSERT INTO BFLC(id) VALUES(100)"));
    m_db->exec(QStringLiteral("INSERT INTO PFLP(id) VALUES(10)"));
    m_db->upsertCover(LF::g_bhagavatamBook, KestrovaDB::JPEG, "x");
    m_db->upsertCover(LF::g_bhagavatamBook, KC::English, KestrovaDB::JPEG, "x");
    m_db->upsertPersonPhoto(LF::g_author, KestrovaDB::JPEG, "x", QStringLiteral("http://127.0.0.1/x.jpg"));
    m_db->addHistoryQuery(QStringLiteral("dharma"));

    m_db->deleteAll();

    // The tables that must end up empty; those with one table per language are added in the loop
    // below.
    QStringList emptied{QStringLiteral("QueriesHistory"), QStringLiteral("BooksCovers"),
                        QStringLiteral("BookBaseOtherPublications"), QStringLiteral("BookBaseRelatedBooks"),
                        QStringLiteral("BookBaseCategories"), QStringLiteral("BookBaseCommentators"),
                        QStringLiteral("BookBaseAuthors"), QStringLiteral("BookBase"), QStringLiteral("CatalogSearch"),
                        QStringLiteral("BFLC"), QStringLiteral("ArchiBooks"), QStringLiteral("Publishers"),
                        QStringLiteral("PFLP"), QStringLiteral("PersonsPhotos"), QStringLiteral("Persons"),
                        QStringLiteral("Categories")};
    for (int n = 1; n <= 3; ++n) {
        for (const char *base : {"BFI", "BooksCovers", "BookParts", "BookSections", "BookInfo"})
            emptied << QLatin1String(base) + QString::number(n);
    }
    // Passes the table name as the message, since the loop would otherwise not say which table
    // still has rows.
    for (const QString &table : emptied)
        QVERIFY2(rowCount(table) == 0, qPrintable(table));

    // Five favourites and three folders are the fixture's own. They refer to books that are gone
    // now and must stay regardless.
    QCOMPARE(rowCount(QStringLiteral("Favorites")), 5);
    QCOMPARE(rowCount(QStringLiteral("FavoritesCatalog")), 3);
    QCOMPARE(rowCount(QStringLiteral("FavoritesToSync")), 1);
    QCOMPARE(rowCount(QStringLiteral("FavoritesCatalogToSync")), 1);
    QCOMPARE(rowCount(QStringLiteral("GlossaryWords")), 1);
    QCOMPARE(rowCount(QStringLiteral("GlossaryWordsData")), 1);
    QCOMPARE(rowCount(QStringLiteral("GlossaryWordsReferences")), 1);
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("BooksUpdateTime")).toInt(), 1234);
    // The version entry lives among the settings, so emptying the library must not lose it.
    QCOMPARE(m_db->getSettingsValue(QStringLiteral("DatabaseVersion")).toInt(), 12);
    QVERIFY(!m_db->isTransactionActive());
}

// Checks that the history keeps each query as it was typed, quotes included, and in the order of
// entry.
void TestBookQueries::queryHistory()
{
    m_db->addHistoryQuery(QStringLiteral("bhakti"));
    m_db->addHistoryQuery(QStringLiteral("yoga's \"path\""));
    // The repeated query gets a row of its own and does not move or replace the first one, so
    // three rows are expected, newest first.
    m_db->addHistoryQuery(QStringLiteral("bhakti"));

    QSqlQuery q = m_db->exec(QStringLiteral("SELECT query FROM QueriesHistory ORDER BY rowId DESC"));
    QStringList history;
    while (q.next())
        history << q.value(0).toString();
    QCOMPARE(history, (QStringList{QStringLiteral("bhakti"), QStringLiteral("yoga's \"path\""), QStringLiteral("bhakti")}));
}

// The class is declared in this source file, so the moc output for its Q_OBJECT has to be included
// here as well.
KESTROVA_TEST_MAIN(TestBookQueries)
#include "tst_bookqueries.moc"
