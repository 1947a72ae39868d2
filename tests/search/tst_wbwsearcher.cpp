// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"
#include "search/SearcherChecks.h"
#include "search/WordIndexFixture.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/SearchStop.h"
#include "indexing/WordByWordIndex.h"
#include "search/GlossarySearchSettings.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WBWSearchStatus.h"
#include "search/WordByWordSearcher.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using KC = KestrovaConstants;
using kestrova::test::resultsOf;
using kestrova::test::WordPair;

// One pair of the test index. The name stands for the pair in the expectations.
struct NamedPair
{
    QString name;
    WordPair pair;
};

// Books 100, 101 and 103 are English books of the fixture library (100 in Russian too); 555 is not in it, and
// is filed like 100.
const NamedPair g_pairs[] = {
    {"a", {KC::English, 100, LibraryFixture::g_bhagavatam, "100-1", "karma yoga", "the yoga of action"}},
    {"b", {KC::English, 100, LibraryFixture::g_bhagavatam, "100-1", "karma yoga phala", "fruit of action"}},
    {"c", {KC::English, 100, LibraryFixture::g_bhagavatam, "100-2", "dharma dharmah dharma", "duty and duty"}},
    {"d", {KC::English, 101, LibraryFixture::g_gita, "101-1", "yoga karma", "union and action"}},
    {"e", {KC::English, 101, LibraryFixture::g_gita, "101-1", "karma yoga", "work in devotion"}},
    {"f", {KC::English, 103, LibraryFixture::g_biographies, "103-1", "karma yoga", "the yoga of action"}},
    {"g", {KC::English, 555, LibraryFixture::g_bhagavatam, "555-1", "karma yoga", "the yoga of action"}},
    {"h", {KC::Russian, 100, LibraryFixture::g_bhagavatam, "100-1", "karma yoga", "йога действия"}},
    // A pair whose word was lost in the book's text.
    {"i", {KC::English, 103, LibraryFixture::g_biographies, "103-1", "", "a lost note"}},
};

std::vector<WordPair> wordPairs()
{
    std::vector<WordPair> pairs;
    for (const NamedPair &named : g_pairs)
        pairs.push_back(named.pair);
    return pairs;
}

std::shared_ptr<WBWSearchSettings> request(const QString &origin, const QString &translate,
                                           int choise = KC::ExactWord, KC::Language language = KC::English)
{
    auto settings = std::make_shared<WBWSearchSettings>(language);
    settings->origin = origin;
    settings->translate = translate;
    settings->originalChoise = KC::OriginalChoise(choise);
    return settings;
}

// The time as the stops of a search read it while a test puts this clock in place: it stands still while the
// searcher finds its hits, and is an hour on once the searcher holds the results whose hits it goes on to
// count, so that the budget ends in the count whatever the machine's speed.
const WordByWordSearcher *g_clockedSearcher = nullptr;
bool g_deadlineMetWhileCounting = false;

std::chrono::steady_clock::time_point countingClock()
{
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    if (!g_clockedSearcher || !g_clockedSearcher->results())
        return start;
    g_deadlineMetWhileCounting = true;
    return start + std::chrono::hours(1);
}

} // namespace

// The word-by-word searcher over a hand-made index of a fixture library: the four ways of matching an
// origin and the translation area, the scope, the occurrence counts, the grouping of the hits, and what a
// failed or overlapping search leaves.
class TestWordByWordSearcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void search_data();
    void search();
    void grouping();
    void secondSearchReplacesTheFirst();
    void failure_data();
    void failure();
    void secondCallWhileSearchingThrows();
    void busyCursorWhileSearching();
    void searchOnAWorkerThread();
    void oneLetterSearchKeepsTheFirstPairs();
    void timeUpWhileCountingShowsWhatWasFound_data();
    void timeUpWhileCountingShowsWhatWasFound();
    void searchStartedWhileAllAreStoppedEndsAtOnce();

private:
    // A new library, index of the pairs and searcher in place of those of init().
    void useIndexOf(const std::vector<WordPair> &pairs);
    // Runs the search; the results it leaves.
    std::shared_ptr<const WBWSearchResults> searched(const std::shared_ptr<const SearchSettings> &settings);
    // The hits of the results as "name:count", sorted.
    QStringList hitsOf(const WBWSearchResults &results) const;
    QString nameOf(int docNumber) const { return m_names.value(docNumber, QStringLiteral("?")); }
    // Verifies that the counts of books and sections add up to those of their items.
    static void verifyCountsAddUp(const WBWSearchResults &results);

    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<WordByWordIndex> m_index;
    std::unique_ptr<WordByWordSearcher> m_searcher;
    QHash<int, QString> m_names;
};

void TestWordByWordSearcher::initTestCase()
{
    qRegisterMetaType<KC::SearchStatus>();
}

void TestWordByWordSearcher::init()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_index = std::make_unique<WordByWordIndex>();
    // A new index in a library with books warns that the books must be loaded again: not what is tested here.
    kestrova::test::fillWordByWordIndex(*m_index, wordPairs());

    // Which document holds which pair of the table.
    m_names.clear();
    const Lucene::IndexReaderPtr reader = m_index->getReader();
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        const Lucene::DocumentPtr document = reader->document(doc);
        const auto stored = [&](const std::wstring &field) { return QString::fromStdWString(document->get(field)); };
        for (const auto &[name, pair] : g_pairs) {
            if (stored(WBWFieldName::language) == KC::languageToShortString(pair.language)
                && stored(BookFieldName::bookId).toInt() == pair.bookId
                && stored(BookFieldName::sectionCode) == pair.section
                && stored(WBWFieldName::sourceOrigin) == pair.origin
                && stored(WBWFieldName::sourceTranslate) == pair.translation)
                m_names.insert(doc, name);
        }
    }
    QCOMPARE(m_names.size(), int(std::size(g_pairs)));
    m_searcher = std::make_unique<WordByWordSearcher>(m_index.get());
}

void TestWordByWordSearcher::cleanup()
{
    m_searcher.reset();
    m_index.reset();
    m_library.reset();
}

void TestWordByWordSearcher::useIndexOf(const std::vector<WordPair> &pairs)
{
    m_searcher.reset();
    m_index.reset();
    m_library.reset();
    m_library = std::make_unique<ThreadLibrary>();
    m_index = std::make_unique<WordByWordIndex>();
    kestrova::test::fillWordByWordIndex(*m_index, pairs);
    m_searcher = std::make_unique<WordByWordSearcher>(m_index.get());
}

std::shared_ptr<const WBWSearchResults>
TestWordByWordSearcher::searched(const std::shared_ptr<const SearchSettings> &settings)
{
    m_searcher->search(settings);
    return resultsOf<WBWSearchResults>(*m_searcher);
}

QStringList TestWordByWordSearcher::hitsOf(const WBWSearchResults &results) const
{
    QStringList hits;
    for (const auto &item : results.items->items)
        hits << QStringLiteral("%1:%2").arg(nameOf(item->docNumber)).arg(item->freq);
    hits.sort();
    return hits;
}

void TestWordByWordSearcher::verifyCountsAddUp(const WBWSearchResults &results)
{
    int total = 0;
    for (const auto &book : results.books) {
        int bookFreq = 0;
        for (const auto &section : book->sections) {
            int sectionFreq = 0;
            for (const auto &item : section->getAllItems())
                sectionFreq += item->freq;
            QCOMPARE(section->freq, sectionFreq);
            bookFreq += sectionFreq;
        }
        QCOMPARE(book->freq, bookFreq);
        total += bookFreq;
    }
    QCOMPARE(int(results.totalFreq), total);
}

void TestWordByWordSearcher::search_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("translate");
    QTest::addColumn<int>("choise");
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("books");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QStringList>("hits"); // "name:count", sorted
    QTest::addColumn<QStringList>("foundBooks"); // "book:count", sorted
    QTest::addColumn<int>("totalFreq");
    QTest::addColumn<bool>("emptyQuery"); // the warning that the analysed text leaves nothing

    const int en = KC::English;
    const QList<int> none;
    const QStringList noSections;

    // Book 555 carries pairs like those of the library's books, but is no book of the library: never found.
    QTest::newRow("translation, one word") << en << "" << "action" << int(KC::ExactWord) << none << none << noSections
                                           << QStringList{"a:1", "b:1", "d:1", "f:1"}
                                           << QStringList{"100:2", "101:1", "103:1"} << 4 << false;
    QTest::newRow("translation, every word required")
        << en << "" << "Yoga ACTION" << int(KC::Contains) << none << none << noSections << QStringList{"a:2", "f:2"}
        << QStringList{"100:2", "103:2"} << 4 << false;
    QTest::newRow("translation, a word twice in a pair") << en << "" << "duty" << int(KC::ExactWord) << none << none
                                                         << noSections << QStringList{"c:2"} << QStringList{"100:2"}
                                                         << 2 << false;
    QTest::newRow("translation of stop words only") << en << "" << "the of and" << int(KC::ExactWord) << none << none
                                                    << noSections << QStringList{} << QStringList{} << 0 << true;
    QTest::newRow("translation with mode 0") << en << "" << "action" << int(KC::InvalidOriginalChoise) << none
                                             << none << noSections << QStringList{"a:1", "b:1", "d:1", "f:1"}
                                             << QStringList{"100:2", "101:1", "103:1"} << 4 << false;
    QTest::newRow("translation in Russian") << int(KC::Russian) << "" << "йога" << int(KC::ExactWord) << none << none
                                            << noSections << QStringList{"h:1"} << QStringList{"100:1"} << 1 << false;

    QTest::newRow("ExactWord x y: also x y z and y x")
        << en << "karma yoga" << "" << int(KC::ExactWord) << none << none << noSections
        << QStringList{"a:2", "b:2", "d:2", "e:2", "f:2"} << QStringList{"100:4", "101:4", "103:2"} << 10 << false;
    QTest::newRow("ExactWord, one word") << en << "Phala" << "" << int(KC::ExactWord) << none << none << noSections
                                         << QStringList{"b:1"} << QStringList{"100:1"} << 1 << false;
    QTest::newRow("ExactWord, part of a word") << en << "dharm" << "" << int(KC::ExactWord) << none << none
                                               << noSections << QStringList{} << QStringList{} << 0 << false;
    QTest::newRow("Exact x y: only the whole origin x y")
        << en << "karma yoga" << "" << int(KC::Exact) << none << none << noSections
        << QStringList{"a:1", "e:1", "f:1"} << QStringList{"100:1", "101:1", "103:1"} << 3 << false;
    QTest::newRow("Exact y x") << en << "yoga karma" << "" << int(KC::Exact) << none << none << noSections
                               << QStringList{"d:1"} << QStringList{"101:1"} << 1 << false;
    // The markers alone would match exactly the pair without an origin.
    QTest::newRow("Exact of punctuation only") << en << "— ;" << "" << int(KC::Exact) << none << none
                                               << noSections << QStringList{} << QStringList{} << 0 << true;
    QTest::newRow("Exact, a part of the origin") << en << "karma" << "" << int(KC::Exact) << none << none
                                                 << noSections << QStringList{} << QStringList{} << 0 << false;
    QTest::newRow("Exact in Russian") << int(KC::Russian) << "karma yoga" << "" << int(KC::Exact) << none << none
                                      << noSections << QStringList{"h:1"} << QStringList{"100:1"} << 1 << false;
    // "rm" is in karma, dharma and dharmah: c holds dharma twice and dharmah once.
    QTest::newRow("Contains, two letters") << en << "rm" << "" << int(KC::Contains) << none << none << noSections
                                           << QStringList{"a:1", "b:1", "c:3", "d:1", "e:1", "f:1"}
                                           << QStringList{"100:5", "101:2", "103:1"} << 8 << false;
    QTest::newRow("Contains, two words") << en << "arm HAL" << "" << int(KC::Contains) << none << none << noSections
                                         << QStringList{"b:2"} << QStringList{"100:2"} << 2 << false;
    QTest::newRow("Contains, nothing contains it") << en << "xyz" << "" << int(KC::Contains) << none << none
                                                   << noSections << QStringList{} << QStringList{} << 0 << false;
    QTest::newRow("WordStartsWith") << en << "dharm" << "" << int(KC::WordStartsWith) << none << none << noSections
                                    << QStringList{"c:3"} << QStringList{"100:3"} << 3 << false;
    QTest::newRow("WordStartsWith, inside a word only") << en << "arma" << "" << int(KC::WordStartsWith) << none
                                                        << none << noSections << QStringList{} << QStringList{} << 0
                                                        << false;
    QTest::newRow("origin and translation: the origin wins")
        << en << "yoga karma" << "action" << int(KC::Exact) << none << none << noSections << QStringList{"d:1"}
        << QStringList{"101:1"} << 1 << false;

    // In a scope the counts come from the words' index terms: for Exact those of the words, not the phrase.
    QTest::newRow("scope: category") << en << "" << "action" << int(KC::ExactWord)
                                     << QList<int>{LibraryFixture::g_gita} << none << noSections << QStringList{"d:1"}
                                     << QStringList{"101:1"} << 1 << false;
    QTest::newRow("scope: book") << en << "karma yoga" << "" << int(KC::ExactWord) << none << QList<int>{100}
                                 << noSections << QStringList{"a:2", "b:2"} << QStringList{"100:4"} << 4 << false;
    QTest::newRow("scope: section") << en << "karma yoga" << "" << int(KC::ExactWord) << none << none
                                    << QStringList{"101-1"} << QStringList{"d:2", "e:2"} << QStringList{"101:4"} << 4
                                    << false;
    QTest::newRow("scope: category and book, Exact")
        << en << "karma yoga" << "" << int(KC::Exact) << QList<int>{LibraryFixture::g_bhagavatam} << QList<int>{103}
        << noSections << QStringList{"a:2", "f:2"} << QStringList{"100:2", "103:2"} << 4 << false;
    QTest::newRow("scope: book, Contains") << en << "rm" << "" << int(KC::Contains) << none << QList<int>{100, 103}
                                           << noSections << QStringList{"a:1", "b:1", "c:3", "f:1"}
                                           << QStringList{"100:5", "103:1"} << 6 << false;
    QTest::newRow("scope: nothing of it matches") << en << "" << "duty" << int(KC::ExactWord)
                                                  << QList<int>{LibraryFixture::g_gita} << none << noSections
                                                  << QStringList{} << QStringList{} << 0 << false;
}

void TestWordByWordSearcher::search()
{
    QFETCH(int, language);
    QFETCH(QString, origin);
    QFETCH(QString, translate);
    QFETCH(int, choise);
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, books);
    QFETCH(QStringList, sections);
    QFETCH(QStringList, hits);
    QFETCH(QStringList, foundBooks);
    QFETCH(int, totalFreq);
    QFETCH(bool, emptyQuery);

    const auto settings = request(origin, translate, choise, KC::Language(language));
    settings->categories.assign(categories.cbegin(), categories.cend());
    settings->books.assign(books.cbegin(), books.cend());
    settings->sections = sections;

    kestrova::test::MessageLog log;
    const auto results = kestrova::test::finishedSearch<WBWSearchResults>(*m_searcher, settings);
    QVERIFY(results);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Query is empty (0x26519562)")), emptyQuery ? 1 : 0);

    QCOMPARE(hitsOf(*results), hits);
    QStringList bookCounts;
    for (const auto &book : results->books) {
        bookCounts << QStringLiteral("%1:%2").arg(book->bookId).arg(book->freq);
        QCOMPARE(results->getBook(book->bookId), book);
    }
    bookCounts.sort();
    QCOMPARE(bookCounts, foundBooks);
    QCOMPARE(int(results->totalFreq), totalFreq);
    verifyCountsAddUp(*results);

    // Each item stands in its own book and section, as stored with its pair.
    for (const auto &item : results->items->items) {
        const WordPair *pair = nullptr;
        for (const NamedPair &candidate : g_pairs)
            pair = nameOf(item->docNumber) == candidate.name ? &candidate.pair : pair;
        QVERIFY(pair);
        const std::shared_ptr<const SRSection> section(item->section);
        QCOMPARE(section->sectionCode, pair->section);
        QCOMPARE(std::shared_ptr<const SRBook>(section->book)->bookId, pair->bookId);
        QCOMPARE(item->searchStatus(), results->status);
    }

    // What the page reads while and after the search.
    QCOMPARE(m_searcher->numberItemsFound(), hits.size());
    QCOMPARE(m_searcher->numberBooksFound(), foundBooks.size());
    QCOMPARE(m_searcher->totalFreq(), totalFreq);
}

void TestWordByWordSearcher::grouping()
{
    const auto results = searched(request(QStringLiteral("karma yoga"), QString(), KC::ExactWord));
    QVERIFY(results);
    // Taken against the library as it is now.
    QCOMPARE(results->status->searchType(), KC::WordByWord);
    QVERIFY(results->status->isLibraryCurrent());

    // a, d, e and f score alike and come in document order; b's longer origin scores lower.
    QStringList order;
    for (const auto &item : results->items->items)
        order << nameOf(item->docNumber);
    QCOMPARE(order, (QStringList{"a", "d", "e", "f", "b"}));
    for (const auto &item : results->items->items)
        QCOMPARE(results->items->get(item->docNumber), item);

    // Books and sections in the order of their first hit, items in hit order.
    QStringList layout;
    for (const auto &book : results->books) {
        QStringList sections;
        for (const auto &section : book->sections) {
            QStringList items;
            for (const auto &item : section->getAllItems())
                items << nameOf(item->docNumber);
            sections << section->sectionCode + QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        layout << QString::number(book->bookId) + QLatin1Char('{') + sections.join(QLatin1Char(' ')) + QLatin1Char('}');
    }
    QCOMPARE(layout, (QStringList{"100{100-1[a,b]}", "101{101-1[d,e]}", "103{103-1[f]}"}));

    // One origin per text, one translation per text of it; a and f share both, in different books.
    QStringList origins;
    for (const auto &origin : results->origins) {
        QStringList translates;
        for (const auto &translate : origin->translates) {
            QStringList items;
            for (const auto &item : translate->items)
                items << nameOf(item->docNumber);
            translates << translate->text + QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        origins << origin->text + QLatin1String(": ") + translates.join(QLatin1String("; "));
    }
    QCOMPARE(origins, (QStringList{"karma yoga: the yoga of action[a,f]; work in devotion[e]",
                                   "yoga karma: union and action[d]", "karma yoga phala: fruit of action[b]"}));
}

void TestWordByWordSearcher::secondSearchReplacesTheFirst()
{
    const auto firstResults = searched(request(QString(), QStringLiteral("action")));
    QVERIFY(firstResults);

    QSignalSpy statuses(m_searcher.get(), &Searcher::statusChanged);
    QSignalSpy items(m_searcher.get(), &Searcher::numberItemsFoundChanged);
    const auto second = request(QStringLiteral("dharm"), QString(), KC::WordStartsWith);
    const auto secondResults = searched(second);
    QCOMPARE(kestrova::test::statusesOf(statuses), (QList<KC::SearchStatus>{KC::Searching, KC::SearchFinished}));
    QVERIFY(secondResults);
    QVERIFY(secondResults != firstResults);
    QVERIFY(secondResults->searchId > firstResults->searchId);
    QCOMPARE(m_searcher->settings(), second);
    QCOMPARE(hitsOf(*secondResults), QStringList{"c:3"});
    QCOMPARE(m_searcher->numberItemsFound(), 1);
    QCOMPARE(m_searcher->numberBooksFound(), 1);
    QCOMPARE(m_searcher->totalFreq(), 3);
    QCOMPARE(items.count(), 1);
    // The first set is kept by whoever holds it, unchanged.
    QCOMPARE(hitsOf(*firstResults), (QStringList{"a:1", "b:1", "d:1", "f:1"}));
}

void TestWordByWordSearcher::failure_data()
{
    QTest::addColumn<QString>("kind");
    kestrova::test::addFailureColumns();
    QTest::addColumn<bool>("usableAfter");

    QTest::newRow("origin with mode 0") << "mode 0" << "Режим не поддерживается!" << false << true;
    QTest::newRow("origin with an unknown mode") << "mode 5" << "Режим не поддерживается!" << false << true;
    QTest::newRow("neither origin nor translation") << "empty" << "Ничего не указано!" << false << true;
    QTest::newRow("no language") << "no language" << "Invalid language" << false << true;
    QTest::newRow("request of another class") << "glossary request" << "ERROR 0x18694767" << false << true;
    QTest::newRow("no request") << "null" << "ERROR 0x18694767" << false << true;
    QTest::newRow("library cannot be read") << "library" << "Cannot read active search library" << true << false;
    QTest::newRow("index reader closed") << "reader closed" << "this IndexReader is closed" << true << false;
}

void TestWordByWordSearcher::failure()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, indexCloseAsked);
    QFETCH(bool, usableAfter);

    // A search that succeeded before: the failure drops it too.
    m_searcher->search(request(QString(), QStringLiteral("action")));
    QVERIFY(m_searcher->results());

    std::shared_ptr<const SearchSettings> settings = request(QStringLiteral("karma"), QString(), KC::ExactWord);
    if (kind == QLatin1String("mode 0")) {
        settings = request(QStringLiteral("karma"), QString(), KC::InvalidOriginalChoise);
    } else if (kind == QLatin1String("mode 5")) {
        settings = request(QStringLiteral("karma"), QString(), 5);
    } else if (kind == QLatin1String("empty")) {
        settings = request(QString(), QString(), KC::ExactWord);
    } else if (kind == QLatin1String("no language")) {
        settings = request(QStringLiteral("karma"), QString(), KC::ExactWord, KC::InvalidLanguage);
    } else if (kind == QLatin1String("glossary request")) {
        settings = std::make_shared<GlossarySearchSettings>(KC::English);
    } else if (kind == QLatin1String("null")) {
        settings.reset();
    } else if (kind == QLatin1String("library")) {
        KestrovaDB::getThreadDB()->exec(QStringLiteral("ALTER TABLE BookInfo1 RENAME TO BookInfo1Gone"));
    } else if (kind == QLatin1String("reader closed")) {
        m_index->getReader()->close();
    }

    kestrova::test::verifyFailingSearch(*m_searcher, settings, QStringLiteral("WBWSearch"), message, indexCloseAsked);
    if (QTest::currentTestFailed())
        return;

    if (usableAfter) {
        const auto results = searched(request(QStringLiteral("yoga karma"), QString(), KC::Exact));
        QCOMPARE(m_searcher->status(), KC::SearchFinished);
        QVERIFY(results);
        QCOMPARE(hitsOf(*results), QStringList{"d:1"});
    }
}

void TestWordByWordSearcher::secondCallWhileSearchingThrows()
{
    const auto first = request(QStringLiteral("karma yoga"), QString(), KC::Exact);
    const auto second = request(QString(), QStringLiteral("duty"));
    QSignalSpy errors(m_searcher.get(), &Searcher::error);
    const auto call = kestrova::test::searchWithASecondCall(*m_searcher, first, second);

    QVERIFY(call.answeredAtOnce);
    QCOMPARE(call.thrown, QStringLiteral("ERROR 0x18694766"));
    // The running search went on undisturbed.
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    QCOMPARE(m_searcher->settings(), first);
    const auto results = resultsOf<WBWSearchResults>(*m_searcher);
    QVERIFY(results);
    QCOMPARE(hitsOf(*results), (QStringList{"a:1", "e:1", "f:1"}));
}

void TestWordByWordSearcher::busyCursorWhileSearching()
{
    QCOMPARE(kestrova::test::cursorShapesOf(*m_searcher, request(QString(), QStringLiteral("action"))),
             (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
    QVERIFY(!QGuiApplication::overrideCursor());

    // A failing search gives the cursor back as well.
    const QList<int> shapes = kestrova::test::cursorShapesOf(*m_searcher, request(QString(), QString()));
    QCOMPARE(shapes.size(), 2);
    QCOMPARE(shapes.first(), int(Qt::BusyCursor));
    QVERIFY(!QGuiApplication::overrideCursor());
}

// As a page job runs it: the searcher moved to a pool thread for the call and back afterwards.
void TestWordByWordSearcher::searchOnAWorkerThread()
{
    QThread worker;
    worker.start();
    QThread *gui = QThread::currentThread();
    QThread *signalled = nullptr;
    connect(m_searcher.get(), &Searcher::statusChanged, this, [&](KC::SearchStatus status) {
        if (status == KC::Searching)
            signalled = QThread::currentThread();
    }, Qt::DirectConnection);
    m_searcher->moveToThread(&worker);
    kestrova::test::runOnThreadOf(m_searcher.get(), [&] {
        m_searcher->search(request(QStringLiteral("rm"), QString(), KC::Contains));
        m_searcher->moveToThread(gui);
    });
    worker.quit();
    worker.wait();

    QCOMPARE(signalled, &worker);
    QCOMPARE(m_searcher->thread(), gui);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    const auto results = resultsOf<WBWSearchResults>(*m_searcher);
    QVERIFY(results);
    QCOMPARE(hitsOf(*results), (QStringList{"a:1", "b:1", "c:3", "d:1", "e:1", "f:1"}));
    QCOMPARE(m_searcher->totalFreq(), 8);
    // The cursor was set and restored through the GUI thread.
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
}

// A one-letter search finds every pair: all are counted, the page gets the best ten thousand. Without a time
// budget, so that a slow machine finds them all as well.
void TestWordByWordSearcher::oneLetterSearchKeepsTheFirstPairs()
{
    const int count = WBWSearchResults::maxShownHits + 5;
    std::vector<WordPair> pairs;
    for (int i = 0; i < count; ++i)
        pairs.push_back({KC::English, 100, LibraryFixture::g_bhagavatam, "100-1", QStringLiteral("karma%1").arg(i),
                         "action"});
    useIndexOf(pairs);
    // After the library, whose settings set the budget they hold.
    const int budget = ApplicationServices::searchTimeBudget();
    ApplicationServices::setSearchTimeBudget(0);
    const auto restore = qScopeGuard([budget] { ApplicationServices::setSearchTimeBudget(budget); });

    const auto results =
        kestrova::test::finishedSearch<WBWSearchResults>(*m_searcher, request(QStringLiteral("k"), QString(), KC::Contains));
    QVERIFY(results);
    QCOMPARE(results->totalHits, count);
    QCOMPARE(int(results->items->items.size()), WBWSearchResults::maxShownHits);
    QVERIFY(!results->stoppedEarly);
}

void TestWordByWordSearcher::timeUpWhileCountingShowsWhatWasFound_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<int>("choise");

    // Both count the occurrences after the search, over every index term the text matched.
    QTest::newRow("contains") << "arm" << int(KC::Contains);
    QTest::newRow("word starts with") << "karm" << int(KC::WordStartsWith);
}

// The time budget ends while the occurrences of the found pairs are counted: the search still ends with every
// pair it found, counted whole, and the results say that the time ran out; no error.
void TestWordByWordSearcher::timeUpWhileCountingShowsWhatWasFound()
{
    QFETCH(QString, origin);
    QFETCH(int, choise);

    // Each pair's word twice, in two books: the count reads the postings of many terms.
    const int count = 200;
    std::vector<WordPair> pairs;
    for (int i = 0; i < count; ++i) {
        const bool first = i % 2 == 0;
        pairs.push_back({KC::English, first ? 100 : 101, first ? LibraryFixture::g_bhagavatam : LibraryFixture::g_gita,
                         first ? "100-1" : "101-1", QStringLiteral("karma%1 karma%1").arg(i), "action"});
    }
    useIndexOf(pairs);

    // After the library, whose settings set the budget they hold.
    const int budget = ApplicationServices::searchTimeBudget();
    ApplicationServices::setSearchTimeBudget(1000);
    g_clockedSearcher = m_searcher.get();
    g_deadlineMetWhileCounting = false;
    SearchStop::setClock(countingClock);
    const auto restore = qScopeGuard([budget] {
        SearchStop::setClock(nullptr);
        g_clockedSearcher = nullptr;
        ApplicationServices::setSearchTimeBudget(budget);
    });

    const auto results =
        kestrova::test::finishedSearch<WBWSearchResults>(*m_searcher, request(origin, QString(), choise));
    QVERIFY(results);
    QVERIFY(g_deadlineMetWhileCounting);
    QVERIFY(results->stoppedEarly);
    QCOMPARE(results->totalHits, count);
    QCOMPARE(int(results->items->items.size()), count);
    QCOMPARE(int(results->books.size()), 2);
    for (const auto &item : results->items->items)
        QCOMPARE(item->freq, 2);
    QCOMPARE(int(results->totalFreq), 2 * count);
    verifyCountsAddUp(*results);
    QCOMPARE(m_searcher->totalFreq(), 2 * count);
}

// Sign-out stops every search, also one that starts meanwhile: it ends at once, as rejected.
void TestWordByWordSearcher::searchStartedWhileAllAreStoppedEndsAtOnce()
{
    SearchStop::stopAll();
    const auto allow = qScopeGuard([] { SearchStop::allowAll(); });
    QSignalSpy errors(m_searcher.get(), &Searcher::error);
    m_searcher->search(request(QStringLiteral("rm"), QString(), KC::Contains));
    QCOMPARE(m_searcher->status(), KC::InvalidSearchStatus);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Search rejected"));
}

KESTROVA_GUI_TEST_MAIN(TestWordByWordSearcher)

#include "tst_wbwsearcher.moc"
