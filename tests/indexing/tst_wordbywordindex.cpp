// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "IndexFiles.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "core/BookBase.h"
#include "core/BookPart.h"
#include "core/Exception.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/WordByWordDataForIndex.h"
#include "indexing/WordByWordIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using kestrova::test::termsOf;

namespace {

using KC = KestrovaConstants;
using Item = WordByWordDataForIndex::Item;
using Records = std::vector<std::shared_ptr<const WordByWordDataForIndex>>;
// The pairs of each section text, by its section code.
using Sections = std::vector<std::pair<QString, std::vector<Item>>>;

// markLibraryUpToDate() fills both settings and initAfterALostIndex() reads them back: after a
// loss this one must read 0 and the next one an empty array.
const QString g_booksUpdateTime = QStringLiteral("BooksUpdateTime");
const QString g_updateStatus = QStringLiteral("DatabaseUpdateStatus");

// Without a list of its own a book lands in category 2, which is why
// sectionWithoutPairsGivesNoDocument() expects "en|100|1.2|2|atma|self".
std::shared_ptr<const BookBase> book(int id, const std::vector<int> &categories = {2})
{
    auto base = std::make_shared<BookBase>();
    base->id = id;
    base->categories = categories;
    return base;
}

// Each section goes in with an append() of its own, in the order given. A section with no items is
// still appended, and an empty list gives a record that carries just its language and book; two
// tests depend on these cases.
std::shared_ptr<const WordByWordDataForIndex> record(KC::Language language, const std::shared_ptr<const BookBase> &base,
                                                     const Sections &sections)
{
    auto data = std::make_shared<WordByWordDataForIndex>(language);
    data->setBookBase(base);
    for (const auto &[code, items] : sections) {
        auto text = std::make_shared<BookPart>();
        text->sectionCode = code;
        data->append({{text, items}});
    }
    return data;
}

// One pair in a section named after the book, the language and the text, so no two pairs look alike.
std::shared_ptr<const WordByWordDataForIndex> simpleRecord(KC::Language language, int bookId, const QString &text)
{
    // The code joins book id and short language name, so the English and Russian records of book
    // 100 differ in their section as well. The text "karma" becomes the pair "karma" and "karma
    // meaning".
    const QString code = QStringLiteral("%1-%2").arg(bookId).arg(KC::languageToShortString(language));
    return record(language, book(bookId), {{code, {{text, text + QStringLiteral(" meaning")}}}});
}

std::shared_ptr<KestrovaDB> db()
{
    return KestrovaDB::getThreadDB();
}

QString indexDir()
{
    // Asked again at each use and not kept, because preparedLibraryIndexIsOnlyRead() switches to
    // another library half-way and the helpers below must follow it.
    return WordByWordIndex::getIndexDir();
}

Lucene::IndexReaderPtr openCommitted()
{
    // Reads what is on disk, past any writer m_index still holds, so pairs that were added but not
    // committed stay unseen. Whoever opens a reader here closes it.
    return kestrova::test::openCommitted(indexDir());
}

QString storedOf(const Lucene::DocumentPtr &document, const std::wstring &field)
{
    // The field is looked up first because get() gives an empty string for an absent field too.
    // That keeps "en|100|1.1|3||the field" (empty origin) apart from "en|100|1.1|-|yoga|union" (no
    // categories field).
    return document->getField(field) ? QString::fromStdWString(document->get(field)) : QStringLiteral("-");
}

// Every live document a fresh reader finds, as "L|bid|s|c|wwso|wwst" ("-" for an absent field), sorted.
QStringList committedPairs()
{
    const Lucene::IndexReaderPtr reader = openCommitted();
    QStringList pairs;
    // Document numbers run up to maxDoc(), and a removed document keeps its number until its
    // segment is merged. Without the isDeleted() check a replaced pair would still be listed next
    // to its replacement.
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (reader->isDeleted(doc))
            continue;
        const Lucene::DocumentPtr document = reader->document(doc);
        QStringList values;
        for (const std::wstring &field : {WBWFieldName::language, BookFieldName::bookId, BookFieldName::sectionCode,
                                          FieldName::categories, WBWFieldName::sourceOrigin,
                                          WBWFieldName::sourceTranslate})
            values << storedOf(document, field);
        pairs << values.join(QLatin1Char('|'));
    }
    reader->close();
    // Document order depends on commits and merges, so the lists are compared sorted.
    pairs.sort();
    return pairs;
}

// The committed pairs reduced to "language:origin", sorted.
QStringList committedOrigins()
{
    // Takes parts 0 and 4 of each joined pair: "en|100|1.1|3|Kurus|the sons of Kuru" becomes
    // "en:Kurus". An origin with a "|" in it would be cut short there.
    QStringList origins;
    for (const QString &pair : committedPairs())
        origins << pair.section(QLatin1Char('|'), 0, 0) + QLatin1Char(':') + pair.section(QLatin1Char('|'), 4, 4);
    // Sorted anew, because the pairs came ordered by book before origin: karma of book 100 stands
    // before jnana of book 101, but "en:jnana" sorts before "en:karma".
    origins.sort();
    return origins;
}

void cutInHalf(const QString &pattern)
{
    // Works on the index of the library in use at the time, so after the switch in
    // preparedLibraryIndexIsOnlyRead() the prepared copy is damaged and the first library's files
    // stay whole.
    kestrova::test::cutInHalf(indexDir(), pattern);
}

// The state a finished library update leaves, which only a lost index may take back.
void markLibraryUpToDate()
{
    // All three values differ from what a lost index must leave (NeedsUpdate, an empty array and
    // 0), so a value that init() forgets to take back shows up in the comparison.
    db()->setDatabaseStatus(KestrovaDB::Complete);
    db()->setSettingsValue(g_updateStatus, QByteArray("resume-point"));
    db()->setSettingsValue(g_booksUpdateTime, 1733000000);
}

} // namespace

// The word-by-word index in a library: the pair documents, their replacement and removal by book and
// language, the commit of every batch, and what a lost index asks of the next library update.
class TestWordByWordIndex : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and each of its data rows, so
    // no row sees pairs or settings left by another.
    void init();
    void cleanup();
    void pairDocuments_data();
    void pairDocuments();
    void indexingABookAgainReplacesItsPairsInThatLanguage();
    void laterRecordOfTheSameBookInOneCallWins();
    void sectionWithoutPairsGivesNoDocument();
    void recordWithoutSectionsStillRemovesTheBook();
    void deleteBooks_data();
    void deleteBooks();
    void failedDeleteBooksClosesAndRethrows_data();
    void failedDeleteBooksClosesAndRethrows();
    void everyIndexCallIsCommitted();
    void libraryUpdateOrder();
    void failedFinishIndexingIsLoggedNotThrown();
    void initAfterALostIndex_data();
    void initAfterALostIndex();
    void preparedLibraryIndexIsOnlyRead();

private:
    // An index of book 100 in English and Russian and book 101 in English, closed again.
    void writeSomePairs();

    // Declared before m_index, so that even without cleanup() the index would be destroyed first
    // and the library under it last.
    std::unique_ptr<ThreadLibrary> m_library;
    // Made by init() but not yet opened. A test that needs old pairs calls writeSomePairs() first
    // and m_index->init() after it, so the two objects don't hold the same directory at once.
    std::unique_ptr<WordByWordIndex> m_index;
};

void TestWordByWordIndex::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_index = std::make_unique<WordByWordIndex>();
}

void TestWordByWordIndex::cleanup()
{
    // The index may still have a reader or writer open on files of the library, so it has to go
    // first.
    m_index.reset();
    m_library.reset();
}

void TestWordByWordIndex::writeSomePairs()
{
    // An index object of its own, gone when the method returns, so nothing stays open here when
    // the test opens m_index on the same directory.
    WordByWordIndex index;
    index.init();
    index.initIndexing();
    // Book 100 appears in two languages so that a test can tell removal by language (index()) from
    // removal of the whole book (deleteBooks()). The result is three documents, the number the
    // tests count on.
    index.index({simpleRecord(KC::English, 100, "karma"), simpleRecord(KC::Russian, 100, "карма"),
                 simpleRecord(KC::English, 101, "jnana")});
    index.finishIndexing();
}

void TestWordByWordIndex::pairDocuments_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("stored"); // L|bid|s|c|wwso|wwst
    // The three term columns belong to cts1Awwo, cts1Ewwo and cts1Awwt, in this order. List the
    // terms sorted, with Latin before Cyrillic, as termsOf() is compared with them directly.
    QTest::addColumn<QStringList>("originTerms");
    QTest::addColumn<QStringList>("exactTerms");
    QTest::addColumn<QStringList>("translationTerms");

    // The hyphen splits the word and the diacritics are dropped: "dharma-kṣetre" gives dharma and
    // ksetre. In the translation on, the and of give no term. The categories are stored as the one
    // text "2 5" but searched as two terms.
    QTest::newRow("Sanskrit") << int(KC::Sanskrit) << QList<int>{2, 5} << "dharma-kṣetre"
                              << "on the field of dharma"
                              << "st|100|1.1|2 5|dharma-kṣetre|on the field of dharma"
                              << QStringList{"dharma", "ksetre"} << QStringList{"dharma", "ksetre", "lucenematch×2"}
                              << QStringList{"dharma", "field"};
    // The two origin fields differ here: the first holds the stem кшетр, the exact one the whole
    // word кшетре. The translation is stemmed as well, to дхарм and пол, and на is dropped.
    QTest::newRow("Russian") << int(KC::Russian) << QList<int>{3} << "кшетре" << "на поле дхармы"
                             << "ru|100|1.1|3|кшетре|на поле дхармы" << QStringList{"кшетр"}
                             << QStringList{"lucenematch×2", "кшетре"} << QStringList{"дхарм", "пол"};
    // English words are put in lower case but keep their endings: Kurus stays kurus and does not
    // become kuru, and sons stays sons.
    QTest::newRow("English") << int(KC::English) << QList<int>{3} << "Kurus" << "the sons of Kuru"
                             << "en|100|1.1|3|Kurus|the sons of Kuru" << QStringList{"kurus"}
                             << QStringList{"kurus", "lucenematch×2"} << QStringList{"kuru", "sons"};
    // An empty origin still gives a document. Its origin is stored as an empty text, the first
    // field has no terms, and the exact field keeps its lucenematch terms.
    QTest::newRow("empty origin") << int(KC::English) << QList<int>{3} << "" << "the field"
                                  << "en|100|1.1|3||the field" << QStringList{} << QStringList{"lucenematch×2"}
                                  << QStringList{"field"};
    QTest::newRow("book without categories") << int(KC::English) << QList<int>{} << "yoga" << "union"
                                             << "en|100|1.1|-|yoga|union" << QStringList{"yoga"}
                                             << QStringList{"lucenematch×2", "yoga"} << QStringList{"union"};
}

void TestWordByWordIndex::pairDocuments()
{
    QFETCH(int, language);
    QFETCH(QList<int>, categories);
    QFETCH(QString, origin);
    QFETCH(QString, translation);
    QFETCH(QString, stored);
    QFETCH(QStringList, originTerms);
    QFETCH(QStringList, exactTerms);
    QFETCH(QStringList, translationTerms);

    m_index->init();
    m_index->initIndexing();
    // A pair before it with every field set: the fields it leaves out must not be carried over.
    m_index->index({record(KC::English, book(900, {9}), {{"9.9", {{"first", "before"}}}}),
                    record(KC::Language(language), book(100, {categories.cbegin(), categories.cend()}),
                           {{"1.1", {{origin, translation}}}})});

    QStringList pairs{"en|900|9.9|9|first|before", stored};
    // Which pair comes first depends on the row: "en|100" sorts before "en|900", while "st|100"
    // and "ru|100" sort after it.
    pairs.sort();
    QCOMPARE(committedPairs(), pairs);
    const Lucene::IndexReaderPtr reader = openCommitted();
    // Finds the document by its book id, which works because the id is indexed as the single term
    // "100". The number found is valid for this reader alone, so the term checks below use the
    // same one.
    const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(BookFieldName::bookId, L"100"));
    QVERIFY(docs->next());
    const int doc = docs->doc();
    // The field names are the same in all language rows; what changes with the language is how the
    // text is cut into terms.
    QCOMPARE(termsOf(reader, doc, L"cts1Awwo"), originTerms);
    QCOMPARE(termsOf(reader, doc, L"cts1Ewwo"), exactTerms);
    QCOMPARE(termsOf(reader, doc, L"cts1Awwt"), translationTerms);
    // Found by category whatever the language.
    QStringList categoryTerms;
    for (const int category : categories)
        categoryTerms << QString::number(category);
    QCOMPARE(termsOf(reader, doc, FieldName::categories), categoryTerms);
    // The source texts are kept, not searched.
    QVERIFY(termsOf(reader, doc, WBWFieldName::sourceOrigin).isEmpty());
    QVERIFY(termsOf(reader, doc, WBWFieldName::sourceTranslate).isEmpty());
    reader->close();
}

void TestWordByWordIndex::indexingABookAgainReplacesItsPairsInThatLanguage()
{
    writeSomePairs();
    m_index->init();
    m_index->initIndexing();
    // The new pairs are in section 2.1, while the old one was in another section, so the old pair
    // can go only if removal works by book and language and not by section code.
    m_index->index({record(KC::English, book(100), {{"2.1", {{"bhakti", "devotion"}, {"seva", "service"}}}})});
    QCOMPARE(committedOrigins(), (QStringList{"en:bhakti", "en:jnana", "en:seva", "ru:карма"}));
}

void TestWordByWordIndex::laterRecordOfTheSameBookInOneCallWins()
{
    m_index->init();
    m_index->initIndexing();
    // The third record has the same book and language as the first, so adding it must also remove
    // what this very call has just added. The Russian record between them has to survive that.
    m_index->index({simpleRecord(KC::English, 100, "first"), simpleRecord(KC::Russian, 100, "первый"),
                    simpleRecord(KC::English, 100, "second")});
    QCOMPARE(committedOrigins(), (QStringList{"en:second", "ru:первый"}));
}

void TestWordByWordIndex::sectionWithoutPairsGivesNoDocument()
{
    m_index->init();
    m_index->initIndexing();
    // An empty section on each side of the full one shows that it neither makes a document nor
    // stops the sections after it.
    m_index->index({record(KC::English, book(100), {{"1.1", {}}, {"1.2", {{"atma", "self"}}}, {"1.3", {}}})});
    QCOMPARE(committedPairs(), QStringList{"en|100|1.2|2|atma|self"});
}

void TestWordByWordIndex::recordWithoutSectionsStillRemovesTheBook()
{
    writeSomePairs();
    m_index->init();
    m_index->initIndexing();
    // The record has no text but still names book 100 and English, and that is enough to remove
    // karma. The Russian pair of the same book stays.
    m_index->index({record(KC::English, book(100), {})});
    QCOMPARE(committedOrigins(), (QStringList{"en:jnana", "ru:карма"}));
}

void TestWordByWordIndex::deleteBooks_data()
{
    QTest::addColumn<QList<int>>("books");
    QTest::addColumn<QStringList>("left");
    // Unlike index(), deleteBooks() takes a book out in all its languages: both karma and карма
    // go.
    QTest::newRow("one book") << QList<int>{100} << QStringList{"en:jnana"};
    QTest::newRow("two books") << QList<int>{101, 100} << QStringList{};
    QTest::newRow("a book without pairs") << QList<int>{555} << QStringList{"en:jnana", "en:karma", "ru:карма"};
    QTest::newRow("none") << QList<int>{} << QStringList{"en:jnana", "en:karma", "ru:карма"};
}

void TestWordByWordIndex::deleteBooks()
{
    QFETCH(QList<int>, books);
    QFETCH(QStringList, left);
    writeSomePairs();
    m_index->init();
    // init() alone opens the index for reading. deleteBooks() has to turn it into a writer without
    // initIndexing(), and the rows show that it does so even when there is nothing to remove.
    QCOMPARE(m_index->openMode(), int(SearchIndex::ReadOnly));
    m_index->deleteBooks({books.cbegin(), books.cend()});
    QCOMPARE(m_index->openMode(), int(SearchIndex::Write));
    QCOMPARE(committedOrigins(), left);
}

void TestWordByWordIndex::failedDeleteBooksClosesAndRethrows_data()
{
    QTest::addColumn<bool>("openFirst"); // the writer is open when the removal fails in its commit
    QTest::newRow("writer cannot be opened") << false;
    QTest::newRow("commit fails") << true;
}

void TestWordByWordIndex::failedDeleteBooksClosesAndRethrows()
{
    QFETCH(bool, openFirst);
    writeSomePairs();
    m_index->init();
    Lucene::IndexWriterPtr other;
    if (openFirst) {
        // Removing no books is used here to get the writer open, so that the next call fails in
        // its commit and not in opening.
        m_index->deleteBooks({});
        QCOMPARE(m_index->openMode(), int(SearchIndex::Write));
        // The files go from under the open writer.
        QVERIFY(QDir(indexDir()).removeRecursively());
    } else {
        // This second writer holds the write lock of the directory, so deleteBooks() cannot get a
        // writer of its own.
        other = Lucene::newLucene<Lucene::IndexWriter>(Lucene::FSDirectory::open(indexDir().toStdWString()),
                                                       Lucene::newLucene<Lucene::WhitespaceAnalyzer>(),
                                                       Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    }
    // Created after the preparing deleteBooks({}), so that just the failing call can add to the
    // count below.
    kestrova::test::MessageLog log;
    QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, m_index->deleteBooks({100}));
    // After a failure no half-used writer is kept: the index counts as closed, and the caller
    // learns of it through the exception.
    QCOMPARE(m_index->openMode(), int(SearchIndex::NotOpen));
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("WordByWordIndex::deleteBooks: Ok!")), 0);
    if (other) {
        // Closing gives the lock back, and the three old pairs show that the refused removal
        // changed nothing on disk. In the other row the directory is gone, so there is nothing to
        // read.
        other->close();
        QCOMPARE(committedOrigins(), (QStringList{"en:jnana", "en:karma", "ru:карма"}));
    }
}

// A saved book is not downloaded again, so its pairs are on disk as soon as index() returns.
void TestWordByWordIndex::everyIndexCallIsCommitted()
{
    m_index->init();
    m_index->initIndexing();
    m_index->index({simpleRecord(KC::English, 100, "karma")});
    // A fresh reader sees commits only, so finding karma while the writer is still open proves
    // that index() committed it.
    QCOMPARE(committedOrigins(), QStringList{"en:karma"});
    m_index->index({simpleRecord(KC::Sanskrit, 102, "dharma"), simpleRecord(KC::Russian, 101, "карма")});
    QCOMPARE(committedOrigins(), (QStringList{"en:karma", "ru:карма", "st:dharma"}));
    // The commit does not close the writer; the next index() call goes on with the same one.
    QCOMPARE(m_index->openMode(), int(SearchIndex::Write));
}

void TestWordByWordIndex::libraryUpdateOrder()
{
    writeSomePairs();
    m_index->init();
    m_index->initIndexing();
    for (const int id : {300, 301}) {
        DBTransaction transaction(db());
        LibraryFixture::addBook(*db(), id, KC::English, {QStringLiteral("Chapter")});
        // The pairs are committed while the book's database transaction is still open. If index()
        // throws, transaction.commit() is not reached, so a book is not saved ahead of its pairs.
        m_index->index({simpleRecord(KC::English, id, QStringLiteral("word%1").arg(id))});
        transaction.commit();
    }
    m_index->deleteBooks({101});
    kestrova::test::MessageLog log;
    m_index->finishIndexing();
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("WordByWordIndex::finishIndexing: Ok!")), 1);

    // Removing book 101 took jnana away; the two new books and both languages of book 100 remain.
    QCOMPARE(committedOrigins(), (QStringList{"en:karma", "en:word300", "en:word301", "ru:карма"}));
    QVERIFY(db()->selectBookBase(301));
    const Lucene::IndexReaderPtr reader = openCommitted();
    // Each commit above can leave a segment of its own. A single sub-reader shows that
    // finishIndexing() merged them into one.
    QCOMPARE(reader->getSequentialSubReaders().size(), 1);
    reader->close();
}

void TestWordByWordIndex::failedFinishIndexingIsLoggedNotThrown()
{
    writeSomePairs();
    m_index->init();
    m_index->initIndexing();
    // Leaves the writer open, so that finishIndexing() has work to do on files that are then taken
    // away.
    m_index->deleteBooks({101});
    // The files go from under the open writer.
    QVERIFY(QDir(indexDir()).removeRecursively());

    kestrova::test::MessageLog log;
    // Must return normally. A caller can tell the failure only from the critical message and from
    // the mode, which is NotOpen afterwards.
    m_index->finishIndexing();
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("WordByWordIndex::finishIndexing: Indexing completion error: ")),
             1);
    QCOMPARE(log.count(QtInfoMsg, QStringLiteral("WordByWordIndex::finishIndexing: Ok!")), 0);
    QCOMPARE(m_index->openMode(), int(SearchIndex::NotOpen));
}

void TestWordByWordIndex::initAfterALostIndex_data()
{
    QTest::addColumn<QString>("prepared"); // "missing", "empty", "intact", or the pattern of a file cut in half
    QTest::addColumn<bool>("books");
    QTest::addColumn<bool>("lost");
    QTest::newRow("missing, library with books") << "missing" << true << true;
    QTest::newRow("empty directory, library with books") << "empty" << true << true;
    // The commit file names the segments of the index, and the .cfs file in the next row holds the
    // data of one. Damage to either must count as a loss.
    QTest::newRow("damaged commit file, library with books") << "segments_*" << true << true;
    QTest::newRow("damaged segment file, library with books") << "*.cfs" << true << true;
    QTest::newRow("intact, library with books") << "intact" << true << false;
    // With no books in the library there is nothing to load again, so even a missing or damaged
    // index must not ask for an update.
    QTest::newRow("missing, empty library") << "missing" << false << false;
    QTest::newRow("damaged commit file, empty library") << "segments_*" << false << false;
}

void TestWordByWordIndex::initAfterALostIndex()
{
    QFETCH(QString, prepared);
    QFETCH(bool, books);
    QFETCH(bool, lost);
    if (prepared == QLatin1String("empty"))
        QVERIFY(QDir().mkpath(indexDir()));
    else if (prepared != QLatin1String("missing"))
        writeSomePairs();
    // The star tells a file pattern from the words "missing", "empty" and "intact".
    if (prepared.contains(QLatin1Char('*')))
        cutInHalf(prepared);
    if (!books) {
        for (const KC::Language language : KC::getAllLanguages())
            db()->exec(QStringLiteral("DELETE FROM ") + bookInfoTable(language));
    }
    // Comes after all the preparation, so that the values checked below can have been changed by
    // init() alone.
    markLibraryUpToDate();

    kestrova::test::MessageLog log;
    m_index->init();
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("the next library update loads every book again")),
             lost ? 1 : 0);
    QCOMPARE(db()->getDatabaseStatus(), lost ? KestrovaDB::NeedsUpdate : KestrovaDB::Complete);
    QCOMPARE(db()->getSettingsValue(g_updateStatus).toByteArray(),
             lost ? QByteArray() : QByteArray("resume-point"));
    QCOMPARE(db()->getSettingsValue(g_booksUpdateTime).toLongLong(), lost ? 0 : 1733000000);

    // A usable index either way: the old pairs, or a new empty index that takes pairs.
    const bool intact = prepared == QLatin1String("intact");
    // Three documents if the old index was kept, none if init() made a new one. The new one is
    // made for the empty library too, although nothing is reported as lost there.
    QCOMPARE(m_index->getReader()->numDocs(), intact ? 3 : 0);
    m_index->initIndexing();
    m_index->index({simpleRecord(KC::English, 102, "veda")});
    const QStringList expected =
        intact ? QStringList{"en:jnana", "en:karma", "en:veda", "ru:карма"} : QStringList{"en:veda"};
    QCOMPARE(committedOrigins(), expected);
}

// A prepared library is read as it was shipped: its index is never made anew and takes no pairs, and the
// library is not sent to load its books again.
void TestWordByWordIndex::preparedLibraryIndexIsOnlyRead()
{
    writeSomePairs();
    QTemporaryDir prepared;
    QVERIFY(QFile::copy(m_library->path(), prepared.path() + QStringLiteral("/Kestrova.db")));
    for (const char *name : {"Index_1", "Index_2", "Index_3", "Index2", "Index3"})
        QVERIFY(QDir(prepared.path()).mkpath(QLatin1String(name)));
    // Only Index2 gets files, since it is the directory this index reads; the other directories
    // stay empty.
    for (const QString &file : QDir(indexDir()).entryList(QDir::Files))
        QVERIFY(QFile::copy(indexDir() + QLatin1Char('/') + file, prepared.path() + QStringLiteral("/Index2/") + file));
    ApplicationServices::locationInfo()->selectPreparedLibraryDirectory(prepared.path());
    // Makes sure that the checks below run on the prepared copy and not on the first library.
    QCOMPARE(indexDir(), prepared.path() + QStringLiteral("/Index2"));
    markLibraryUpToDate();

    m_index->init();
    QCOMPARE(m_index->getReader()->numDocs(), 3);
    // Starting to index raises no error in a prepared library; the refusal comes with the first
    // call that would change pairs.
    m_index->initIndexing();
    QVERIFY_THROWS_EXCEPTION(Exception, m_index->index({simpleRecord(KC::English, 102, "veda")}));
    QVERIFY_THROWS_EXCEPTION(Exception, m_index->deleteBooks({100}));
    QCOMPARE(committedOrigins(), (QStringList{"en:jnana", "en:karma", "ru:карма"}));

    // Replaces the index object so that the old reader is gone before its commit file is cut.
    m_index = std::make_unique<WordByWordIndex>();
    cutInHalf(QStringLiteral("segments_*"));
    // Listed after the cut, so that the comparison below shows whether init() itself added or
    // removed a file.
    const QStringList files = QDir(indexDir()).entryList(QDir::Files);
    // In an ordinary library init() answers the same damage with a new empty index. Here the error
    // goes to the caller and the files stay as they are.
    QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, m_index->init());
    QCOMPARE(QDir(indexDir()).entryList(QDir::Files), files);
    QCOMPARE(db()->getDatabaseStatus(), KestrovaDB::Complete);
    QCOMPARE(db()->getSettingsValue(g_booksUpdateTime).toLongLong(), 1733000000);
}

KESTROVA_TEST_MAIN(TestWordByWordIndex)

#include "tst_wordbywordindex.moc"
