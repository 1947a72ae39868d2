// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "core/BookBase.h"
#include "core/BookPart.h"
#include "core/Exception.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/WordByWordDataForIndex.h"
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

#include <QCursor>
#include <QGuiApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <thread>

namespace {

using KC = KestrovaConstants;
using Item = WordByWordDataForIndex::Item;

// One pair of the test index. The name stands for the pair in the expectations.
struct Pair
{
    const char *name;
    KC::Language language;
    int bookId;
    const char *section;
    const char *origin;
    const char *translation;
};

// Books 100, 101 and 103 are English books of the fixture library (100 in Russian too); 555 is not in it.
// Book categories: 100 and 555 Bhagavatam (2), 101 Gita (3), 103 Biographies (4).
const Pair g_pairs[] = {
    {"a", KC::English, 100, "100-1", "karma yoga", "the yoga of action"},
    {"b", KC::English, 100, "100-1", "karma yoga phala", "fruit of action"},
    {"c", KC::English, 100, "100-2", "dharma dharmah dharma", "duty and duty"},
    {"d", KC::English, 101, "101-1", "yoga karma", "union and action"},
    {"e", KC::English, 101, "101-1", "karma yoga", "work in devotion"},
    {"f", KC::English, 103, "103-1", "karma yoga", "the yoga of action"},
    {"g", KC::English, 555, "555-1", "karma yoga", "the yoga of action"},
    {"h", KC::Russian, 100, "100-1", "karma yoga", "йога действия"},
    // A pair whose word was lost in the book's text.
    {"i", KC::English, 103, "103-1", "", "a lost note"},
};

int categoryOf(int bookId)
{
    switch (bookId) {
    case 101:
        return LibraryFixture::g_gita;
    case 103:
        return LibraryFixture::g_biographies;
    default:
        return LibraryFixture::g_bhagavatam;
    }
}

// Every book and language of the table as one record, with its sections and pairs in the table's order.
std::vector<std::shared_ptr<const WordByWordDataForIndex>> records()
{
    using Sections = std::vector<std::pair<QString, std::vector<Item>>>;
    std::vector<std::pair<const Pair *, Sections>> books;
    for (const Pair &pair : g_pairs) {
        auto book = std::find_if(books.begin(), books.end(), [&](const auto &entry) {
            return entry.first->language == pair.language && entry.first->bookId == pair.bookId;
        });
        if (book == books.end())
            book = books.insert(books.end(), {&pair, {}});
        Sections &sections = book->second;
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const auto &entry) { return entry.first == QLatin1String(pair.section); });
        if (section == sections.end())
            section = sections.insert(sections.end(), {QLatin1String(pair.section), {}});
        section->second.push_back({QString::fromUtf8(pair.origin), QString::fromUtf8(pair.translation)});
    }

    std::vector<std::shared_ptr<const WordByWordDataForIndex>> result;
    for (const auto &[first, sections] : books) {
        auto record = std::make_shared<WordByWordDataForIndex>(first->language);
        auto base = std::make_shared<BookBase>();
        base->id = first->bookId;
        base->categories = {categoryOf(first->bookId)};
        record->setBookBase(base);
        for (const auto &[code, items] : sections) {
            auto part = std::make_shared<BookPart>();
            part->sectionCode = code;
            record->append({{part, items}});
        }
        result.push_back(record);
    }
    return result;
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

QList<KC::SearchStatus> statusesOf(const QSignalSpy &spy)
{
    QList<KC::SearchStatus> statuses;
    for (const QList<QVariant> &arguments : spy)
        statuses << arguments.at(0).value<KC::SearchStatus>();
    return statuses;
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

private:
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
    m_index->init();
    m_index->initIndexing();
    m_index->index(records());
    m_index->finishIndexing();

    // Which document holds which pair of the table.
    m_names.clear();
    const Lucene::IndexReaderPtr reader = m_index->getReader();
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        const Lucene::DocumentPtr document = reader->document(doc);
        const auto stored = [&](const std::wstring &field) { return QString::fromStdWString(document->get(field)); };
        for (const Pair &pair : g_pairs) {
            if (stored(WBWFieldName::language) == KC::languageToShortString(pair.language)
                && stored(BookFieldName::bookId).toInt() == pair.bookId
                && stored(BookFieldName::sectionCode) == QLatin1String(pair.section)
                && stored(WBWFieldName::sourceOrigin) == QString::fromUtf8(pair.origin)
                && stored(WBWFieldName::sourceTranslate) == QString::fromUtf8(pair.translation))
                m_names.insert(doc, QLatin1String(pair.name));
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

    QSignalSpy statuses(m_searcher.get(), &Searcher::statusChanged);
    QSignalSpy errors(m_searcher.get(), &Searcher::error);
    kestrova::test::MessageLog log;
    m_searcher->search(settings);

    QCOMPARE(errors.count(), 0);
    QCOMPARE(statusesOf(statuses), (QList<KC::SearchStatus>{KC::Searching, KC::SearchFinished}));
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Query is empty (0x26519562)")), emptyQuery ? 1 : 0);

    const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
    QVERIFY(results);
    QCOMPARE(m_searcher->settings(), settings);
    QCOMPARE(results->status->settings, settings);
    QCOMPARE(results->status->searchId, results->searchId);
    QVERIFY(results->searchId > 0);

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
        const Pair *pair = nullptr;
        for (const Pair &candidate : g_pairs)
            pair = nameOf(item->docNumber) == QLatin1String(candidate.name) ? &candidate : pair;
        QVERIFY(pair);
        const std::shared_ptr<const SRSection> section(item->section);
        QCOMPARE(section->sectionCode, QLatin1String(pair->section));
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
    m_searcher->search(request(QStringLiteral("karma yoga"), QString(), KC::ExactWord));
    const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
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
    const auto first = request(QString(), QStringLiteral("action"));
    m_searcher->search(first);
    const auto firstResults = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
    QVERIFY(firstResults);

    QSignalSpy statuses(m_searcher.get(), &Searcher::statusChanged);
    QSignalSpy items(m_searcher.get(), &Searcher::numberItemsFoundChanged);
    const auto second = request(QStringLiteral("dharm"), QString(), KC::WordStartsWith);
    m_searcher->search(second);
    QCOMPARE(statusesOf(statuses), (QList<KC::SearchStatus>{KC::Searching, KC::SearchFinished}));

    const auto secondResults = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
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
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("indexCloseAsked"); // index library and standard failures ask the index to close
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

    QStringList events;
    connect(m_searcher.get(), &Searcher::statusChanged, this,
            [&](KC::SearchStatus status) { events << QStringLiteral("status %1").arg(int(status)); });
    connect(m_searcher.get(), &Searcher::error, this, [&](const QString &text) { events << text; });
    kestrova::test::MessageLog log;
    m_searcher->search(settings);

    // Dropped first, then told; one status change back only.
    QCOMPARE(events, (QStringList{"status 1", "status 0", message}));
    QCOMPARE(m_searcher->status(), KC::InvalidSearchStatus);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("WBWSearch error: ")), 1);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SearchIndex::closeIfNotUsed")), indexCloseAsked ? 1 : 0);
    QVERIFY(!m_searcher->settings());
    QVERIFY(!m_searcher->results());

    if (usableAfter) {
        m_searcher->search(request(QStringLiteral("yoga karma"), QString(), KC::Exact));
        QCOMPARE(m_searcher->status(), KC::SearchFinished);
        const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
        QVERIFY(results);
        QCOMPARE(hitsOf(*results), QStringList{"d:1"});
    }
}

void TestWordByWordSearcher::secondCallWhileSearchingThrows()
{
    const auto first = request(QStringLiteral("karma yoga"), QString(), KC::Exact);
    const auto second = request(QString(), QStringLiteral("duty"));
    QString thrown;
    bool answeredAtOnce = false;
    std::thread other;
    // Right when the first search has started, while it runs: a second caller on another thread, as another
    // page job would be. One that waited for the running search would not be back before that search ends.
    connect(
        m_searcher.get(), &Searcher::statusChanged, this,
        [&](KC::SearchStatus status) {
            if (status != KC::Searching || other.joinable())
                return;
            QSemaphore returned;
            other = std::thread([&] {
                try {
                    m_searcher->search(second);
                } catch (const Exception &e) {
                    thrown = QString::fromUtf8(e.what());
                }
                returned.release();
            });
            answeredAtOnce = returned.tryAcquire(1, 30000);
        },
        Qt::DirectConnection);
    QSignalSpy errors(m_searcher.get(), &Searcher::error);
    m_searcher->search(first);
    if (other.joinable())
        other.join();

    QVERIFY(answeredAtOnce);
    QCOMPARE(thrown, QStringLiteral("ERROR 0x18694766"));
    // The running search went on undisturbed.
    QCOMPARE(errors.count(), 0);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    QCOMPARE(m_searcher->settings(), first);
    const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
    QVERIFY(results);
    QCOMPARE(hitsOf(*results), (QStringList{"a:1", "e:1", "f:1"}));
}

void TestWordByWordSearcher::busyCursorWhileSearching()
{
    QList<int> shapes;
    connect(m_searcher.get(), &Searcher::statusChanged, this, [&](KC::SearchStatus) {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        shapes << (cursor ? int(cursor->shape()) : -1);
    });
    m_searcher->search(request(QString(), QStringLiteral("action")));
    QCOMPARE(shapes, (QList<int>{int(Qt::BusyCursor), int(Qt::BusyCursor)}));
    QVERIFY(!QGuiApplication::overrideCursor());

    // A failing search gives the cursor back as well.
    shapes.clear();
    m_searcher->search(request(QString(), QString()));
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
    QMetaObject::invokeMethod(
        m_searcher.get(),
        [&] {
            m_searcher->search(request(QStringLiteral("rm"), QString(), KC::Contains));
            m_searcher->moveToThread(gui);
        },
        Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();

    QCOMPARE(signalled, &worker);
    QCOMPARE(m_searcher->thread(), gui);
    QCOMPARE(m_searcher->status(), KC::SearchFinished);
    const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(m_searcher->results());
    QVERIFY(results);
    QCOMPARE(hitsOf(*results), (QStringList{"a:1", "b:1", "c:3", "d:1", "e:1", "f:1"}));
    QCOMPARE(m_searcher->totalFreq(), 8);
    // The cursor was set and restored through the GUI thread.
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
}

KESTROVA_GUI_TEST_MAIN(TestWordByWordSearcher)

#include "tst_wbwsearcher.moc"
