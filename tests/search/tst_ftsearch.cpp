// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "PhraseQuery.h"
#include "SpanNearQuery.h"
#include "Spans.h"
#include "TermPositions.h"

#include "common/LogWatch.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "core/SectionsCatalogPositions.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"
#include "indexing/RussianAnalyzer.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/FoundHits.h"
#include "search/NameMatches.h"
#include "search/OffThePath.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/HiddenSearchResults.h"
#include "search/SearchResultsManager.h"
#include "search/SearchResultsPointer.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <map>
#include <memory>
#include <set>

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;
using namespace kestrova::test;

// Russian books of the test library, besides the fixture's own (100 and 101, whose sections are named
// "ШБ <slug>" in the short-name field).
constexpr int g_pond = 200;    // category Gita; "лотос" twice in 200-1, four times in 200-3
constexpr int g_river = 201;   // category Biographies; "лотос" twice in 201-1
constexpr int g_removed = 202; // leaves BookBase once indexed
constexpr int g_garden = 203;  // category Bhagavatam; one section of two entities, the first of two paragraphs
constexpr int g_temple = 204;  // short title "Храм Нарасимхи", which its text holds too
constexpr int g_abode = 205;   // short title "Тихая обитель", which its text does not hold
constexpr int g_svarga = 207;  // category Scriptures; in Russian and English, its Russian passage named by short name
// An English and a Sanskrit book of their own let a word of one language be looked for in the
// index of another, where it must not turn up.
constexpr int g_english = 210;
constexpr int g_sanskrit = 211;

// Has to name every Russian book that holds "лотос", since collectorAndLaterCountAgree() expects a
// search scoped to this list to find exactly what an unscoped one finds.
const QList<int> g_russianBooks{g_bhagavatamBook, g_gitaBook, g_pond,   g_river, g_removed,
                                g_garden,         g_temple,   g_abode, g_svarga};

// Stands before the parser's own message in the error a refused query ends with. The tests add the
// message from parserMessage() or check the prefix alone.
const QString g_syntaxPrefix = QStringLiteral("Ошибка в синтаксисе запроса: ");

void addLibrary(KestrovaDB &db)
{
    // Each text becomes one section, numbered from 1: the third one here is "200-3". A text is
    // also the title of its section and is indexed with the first paragraph, so a word counts
    // double: one "лотос" in 200-1 gives 2, two in 200-3 give 4. "лотосу" in 200-2 is another word
    // for an exact search and is met by the prefix "лот*" only.
    addBook(db, g_pond, KC::Russian,
            {QStringLiteral("Лотос растёт в пруду"), QStringLiteral("Лебедь плывёт к лотосу"),
             QStringLiteral("Белый лотос и розовый лотос")},
            g_gita);
    addBook(db, g_river, KC::Russian,
            {QStringLiteral("Лотос цветёт у реки, где растёт камыш"), QStringLiteral("Река течёт на восток")},
            g_biographies);
    addBook(db, g_removed, KC::Russian, {QStringLiteral("Лотос в саду")}, g_scriptures);
    addBook(db, g_garden, KC::Russian, {QStringLiteral("Сад")}, g_bhagavatam);
    addBook(db, g_temple, KC::Russian, {QStringLiteral("Храм Нарасимхи стоит у реки")}, g_gita);
    addBook(db, g_abode, KC::Russian, {QStringLiteral("Вечерний звон")}, g_gita);
    // A book in Russian and English whose passages the English edition numbers differently: the short-name
    // match of its Russian passage finds no English one, which name matching logs.
    addBook(db, g_svarga, KC::English, {QStringLiteral("Svarga")}, g_scriptures);
    // Each addBook writes the book's catalogue rows: the English edition's make way for the Russian one's.
    db.exec(QStringLiteral("DELETE FROM BookBase WHERE id=%1").arg(g_svarga));
    // Only the catalogue rows go; the English sections and texts stay. The second addBook() then
    // writes one set of catalogue rows instead of a duplicate.
    db.exec(QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId=%1").arg(g_svarga));
    db.exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=%1").arg(g_svarga));
    addBook(db, g_svarga, KC::Russian, {QStringLiteral("Сварга 207-1")}, g_scriptures);
    // The Russian addBook() wrote the row for one language. Naming both again makes the English
    // edition part of the book.
    db.exec(QStringLiteral("UPDATE BookBase SET languages='ru;en;' WHERE id=%1").arg(g_svarga));
    // The English passage now has the slug "207-1-en" and the Russian one still "207-1", so a
    // match by the Russian short name has no counterpart in the English edition.
    db.exec(QStringLiteral("UPDATE BookSections1 SET slug='207-1-en' WHERE bookId=%1").arg(g_svarga));
    db.exec(QStringLiteral("UPDATE BookInfo2 SET searchMacrosSection='Сварга :section_slug' WHERE id=%1")
                .arg(g_svarga));
    addBook(db, g_english, KC::English,
            {QStringLiteral("The lotus grows in the pond"), QStringLiteral("A swan near the lotus")}, g_gita);
    addBook(db, g_sanskrit, KC::Sanskrit, {QStringLiteral("Padmam jale jatam")}, g_scriptures);

    // Two paragraphs in the first entity, one in the second.
    const std::vector<std::shared_ptr<const BookEntity>> entities{
        std::make_shared<const BookEntity>(
            BookEntity::Literary, std::map<QString, QString>{},
            std::vector<QString>{QStringLiteral("<p>Жасмин и лотос</p>"), QStringLiteral("<p>Жасмин цветёт</p>")}),
        std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                           std::vector<QString>{QStringLiteral("<p>Роза и лотос</p>")})};
    // The placeholders are needed because the packed entities are binary data, which could not be
    // written into the statement as text.
    QSqlQuery part = db.query(QStringLiteral("UPDATE BookParts2 SET data=? WHERE sectionCode=?"));
    part.addBindValue(db.packData(entities));
    part.addBindValue(QStringLiteral("%1-1").arg(g_garden));
    db.exec(part);

    // The short titles are set for two books only. One title also stands in its book's text and
    // the other does not, which gives the two cases of a book found by name.
    for (const auto &[id, title] : {std::pair{g_temple, QStringLiteral("Храм Нарасимхи")},
                                    std::pair{g_abode, QStringLiteral("Тихая обитель")}})
        setShortName(db, KC::Russian, id, title);
    // The placeholder is replaced by the slug of a section, so section "2" of this book answers to
    // "ШБ 2", the query of shortNameGivesBookAndSection().
    db.exec(QStringLiteral("UPDATE BookInfo2 SET searchMacrosSection='ШБ :section_slug' WHERE id=%1")
                .arg(g_bhagavatamBook));

    // The positions are chosen so that the catalogue order differs from the order of the ids: 201
    // comes before 203 and 200, and 200-3 before 200-1. Sections without a position here, those of
    // books 100 and 101, are expected behind all the others.
    SectionsCatalogPositions positions;
    const std::pair<const char *, int> places[] = {{"201-1", 1}, {"201-2", 2}, {"203-1", 3}, {"200-3", 4},
                                                   {"200-1", 5}, {"200-2", 6}, {"204-1", 7}, {"205-1", 8},
                                                   {"207-1", 9}, {"202-1", 10}};
    for (const auto &[code, position] : places)
        positions.set(QString::fromLatin1(code), position);
    db.setSectionsCatalogPositions(KC::Russian, positions);
}

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    // No test here emits it; it is there so that there is a signal to connect to.
    void isAuthorizedChanged(bool authorized);
};

// What a page state sees of one search.
struct Outcome
{
    bool ended = false;
    // InvalidSearchStatus is both the state before any search and the one a failed or rejected
    // search ends in.
    KC::SearchStatus status = KC::InvalidSearchStatus;
    QStringList errors;
    // Holding the set here keeps it alive when the searcher goes on to its next search. Items
    // point to their sections, and sections to their books, by weak pointers only, so the set must
    // outlive their use.
    std::shared_ptr<const FTSearchResults> results;
    // The application cursor is as it was before the search.
    bool cursorRestored = false;
};

// ContentType::E is the exact search, which takes the text as one phrase; ContentType::A is the
// plain one, with operators, wildcards and the matching of names.
std::shared_ptr<FTSearchSettings> request(KC::Language language, ContentType::Type type, const QString &query,
                                          KC::SearchSort sort = KC::ByRelevance)
{
    auto settings = std::make_shared<FTSearchSettings>(language, ContentType(type), query);
    settings->searchSort = sort;
    return settings;
}

std::shared_ptr<FTSearchSettings> russian(ContentType::Type type, const QString &query,
                                          KC::SearchSort sort = KC::ByRelevance)
{
    return request(KC::Russian, type, query, sort);
}

// A searcher and its results hold on to the request they were given, and some tests compare it by
// pointer. A variation is therefore made on a clone, never on the request already handed in.
std::shared_ptr<FTSearchSettings> copyOf(const std::shared_ptr<const FTSearchSettings> &settings)
{
    return std::static_pointer_cast<FTSearchSettings>(settings->clone(nullptr));
}

// -1 stands for "no override cursor", which no Qt cursor shape has as its value.
int cursorShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

// Both spies must have been made before search() was called, or a signal could be missed. The
// status is read first and the worker drained afterwards, so that what a search leaves behind,
// such as its cursor, is settled before it is judged.
Outcome waitForEnd(FTSearchThread *searcher, QSignalSpy &statuses, QSignalSpy &errors, int cursorBefore)
{
    Outcome outcome;
    // True when the status that ends a search arrived in time. The status itself is read from the
    // searcher, as the signal may have carried several.
    outcome.ended = waitForSearchEnd(statuses);
    outcome.status = searcher->status();
    // The error comes right after the status that ends a failed search.
    if (outcome.status == KC::InvalidSearchStatus)
        outcome.ended = QTest::qWaitFor([&errors] { return errors.count() > 0; }, 60000) && outcome.ended;
    // The end of a search is signalled before its worker is quite done. Waiting for the worker and
    // then delivering the posted events brings in the queued restore of the cursor, without which
    // the comparison below could come too early.
    drainWorker(searcher);
    QCoreApplication::sendPostedEvents();
    for (const QList<QVariant> &arguments : errors)
        outcome.errors << arguments.at(0).toString();
    // A search that failed has no results, and the cast of a null pointer stays null.
    outcome.results = std::dynamic_pointer_cast<const FTSearchResults>(searcher->results());
    outcome.cursorRestored = cursorShape() == cursorBefore;
    return outcome;
}

// Starts a search as a page state does and waits for its end.
Outcome run(FTSearchThread *searcher, const std::shared_ptr<const FTSearchSettings> &settings)
{
    // Taken before the search starts, because the search sets a cursor of its own while it runs.
    const int cursorBefore = cursorShape();
    QSignalSpy statuses(searcher, &Searcher::statusChanged);
    QSignalSpy errors(searcher, &Searcher::error);
    searcher->search(settings);
    return waitForEnd(searcher, statuses, errors, cursorBefore);
}

// One row per result order, in the column "sort".
void addSortOrderRows()
{
    QTest::addColumn<int>("sort");
    QTest::newRow("by relevance") << int(KC::ByRelevance);
    QTest::newRow("by catalogue") << int(KC::ByCatalog);
    QTest::newRow("by match") << int(KC::ByMatch);
}

// A macro, because QVERIFY and QCOMPARE leave the function they stand in: here that is the test
// itself, while inside a helper they would only end the helper. The reference evaluates the
// argument once, so a whole run(...) can be passed, and keeps its result alive to the end of the
// block.
#define VERIFY_FINISHED(outcome)                                                                               \
    do {                                                                                                      \
        const Outcome &finished_ = (outcome);                                                                 \
        QVERIFY(finished_.ended);                                                                             \
        QVERIFY2(finished_.errors.isEmpty(), qPrintable(finished_.errors.join(QLatin1Char('\n'))));           \
        QCOMPARE(finished_.status, KC::SearchFinished);                                                       \
        QVERIFY(finished_.results);                                                                           \
        QVERIFY(finished_.cursorRestored);                                                                    \
    } while (false)

// Asks for exactly one error with exactly this text. A search that reports its failure twice, or
// that still leaves results, fails here.
#define VERIFY_FAILED(outcome, text)                                                                           \
    do {                                                                                                      \
        const Outcome &failed_ = (outcome);                                                                   \
        QVERIFY(failed_.ended);                                                                               \
        QCOMPARE(failed_.status, KC::InvalidSearchStatus);                                                    \
        QCOMPARE(failed_.errors, QStringList{text});                                                          \
        QVERIFY(!failed_.results);                                                                            \
        QVERIFY(failed_.cursorRestored);                                                                      \
    } while (false)

// Null once the result set is gone, since the item does not keep its section alive.
std::shared_ptr<const SRSection> sectionOf(const SRItem &item)
{
    return item.section.lock();
}

// Climbs from item to section to book through weak pointers. 0, which is no book's id, means that
// a step is gone; compared with a real id it fails the test instead of crashing it.
int bookOf(const SRItem &item)
{
    const auto section = sectionOf(item);
    const auto book = section ? section->book.lock() : nullptr;
    return book ? book->bookId : 0;
}

// The cast is not checked at run time, so only items of full-text results may be passed.
const FTSRItem &ftItem(const std::shared_ptr<const SRItem> &item)
{
    return static_cast<const FTSRItem &>(*item);
}

QList<int> bookIds(const BooksSearchResults &results)
{
    QList<int> ids;
    for (const auto &book : results.books)
        ids << book->bookId;
    return ids;
}

// For tests about what is found and not in which order.
QList<int> sortedBookIds(const BooksSearchResults &results)
{
    QList<int> ids = bookIds(results);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The section code of every item, in result order.
QStringList itemSections(const BooksSearchResults &results)
{
    QStringList codes;
    for (const auto &item : results.items->items)
        codes << sectionOf(*item)->sectionCode;
    return codes;
}

// "section#entity.paragraph" of every item, in result order.
QStringList itemPlaces(const BooksSearchResults &results)
{
    QStringList places;
    for (const auto &item : results.items->items) {
        // Entities and paragraphs count from 0: "203-1#1.0" is the first paragraph of the second
        // entity of section 203-1.
        const FTSRItem &hit = ftItem(item);
        places << QStringLiteral("%1#%2.%3")
                      .arg(sectionOf(hit)->sectionCode)
                      .arg(hit.entity.lock()->entityIndex)
                      .arg(hit.paragraphIndex);
    }
    return places;
}

// A section with several hits appears once, so the two hits in 203-1 give one entry.
QStringList sortedSections(const BooksSearchResults &results)
{
    QStringList codes = itemSections(results);
    codes.sort();
    codes.removeDuplicates();
    return codes;
}

// Being a set, it would hide a document found twice. A test that cares compares the number of
// items as well.
std::set<int> itemDocs(const BooksSearchResults &results)
{
    std::set<int> docs;
    for (const auto &item : results.items->items)
        docs.insert(item->docNumber);
    return docs;
}

// What the results page shows of a finished search, read as the page reads it: the blocks of the matched
// names first ("names a<authors> b<book names> s<short names>", then the total of occurrences), the found
// books in their order with their counts, then every item one by one through the page's cursor, each as
// "book/section#entity.paragraph x<count>", marked " hidden" when the reader has hidden it.
QStringList shownList(const std::shared_ptr<const FTSearchResults> &set,
                      const std::shared_ptr<const HiddenSearchResults> &hidden)
{
    const FTSearchResults &results = *set;
    QStringList shown;
    shown << QStringLiteral("names a%1 b%2 s%3 total %4")
                 .arg(results.authorMatches.size())
                 .arg(results.bookNameMatches.size())
                 .arg(results.shortNameMatches.size())
                 .arg(results.totalFreq);
    // A name match adds 1 to the book and nothing to the total of occurrences. "204:5(204-1:4)" is
    // a book matched by name once and holding 4 occurrences in its text.
    QStringList books;
    for (const auto &book : results.books) {
        QStringList sections;
        for (const auto &section : book->sections)
            sections << QStringLiteral("%1:%2").arg(section->sectionCode).arg(section->freq);
        books << QStringLiteral("%1:%2(%3)").arg(book->bookId).arg(book->freq).arg(sections.join(QLatin1Char(' ')));
    }
    shown << QStringLiteral("books ") + books.join(QStringLiteral(", "));

    SearchResultsPointer pointer;
    // The pointer is the page's own way through the results. It starts before the first item, so
    // the first getNext() gives the first item, and a null ends the walk.
    pointer.reset(set, hidden);
    while (const std::shared_ptr<const SRItem> item = pointer.getNext()) {
        const FTSRItem &hit = ftItem(item);
        QString line = QStringLiteral("%1/%2#%3.%4 x%5")
                           .arg(bookOf(hit))
                           .arg(sectionOf(hit)->sectionCode)
                           .arg(hit.entity.lock()->entityIndex)
                           .arg(hit.paragraphIndex)
                           .arg(hit.freq);
        // Hidden items are still listed and only marked. A null set of hidden items is allowed and
        // hides nothing.
        if (hidden && hidden->isHidden(hit.docNumber))
            line += QStringLiteral(" hidden");
        shown << line;
    }
    return shown;
}

// The document numbers of every item of one book.
std::vector<int> docsOfBook(const FTSearchResults &results, int bookId)
{
    // There is no book 0, so for the rows with hiddenBook 0 the list is empty and nothing gets
    // hidden.
    std::vector<int> docs;
    if (const auto book = results.getBook(bookId)) {
        for (const auto &section : book->sections) {
            for (const auto &item : section->getAllItems())
                docs.push_back(item->docNumber);
        }
    }
    return docs;
}

// What shownPageByPage expects of each row, "query, order" -> the list of shownList.
QHash<QString, QStringList> shownRows()
{
    // The tags are the row names that shownPageByPage_data() puts together, and must match them
    // letter for letter. In the first list the total 10 is 6 + 2 + 2 over the three books, and
    // 200-3 brings 4 of the 6. The rows for "every paragraph" show 0 throughout, as a query that
    // matches everything has no words to count.
    static const std::vector<std::pair<const char *, std::vector<const char *>>> table = {
        {"ru word, by relevance",
            {"names a0 b0 s0 total 10",
             "books 200:6(200-3:4 200-1:2), 203:2(203-1:2), 201:2(201-1:2)",
             "200/200-3#0.0 x4",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "200/200-1#0.0 x2",
             "201/201-1#0.0 x2"}},
        {"ru word, by catalogue",
            {"names a0 b0 s0 total 10",
             "books 201:2(201-1:2), 203:2(203-1:2), 200:6(200-3:4 200-1:2)",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "200/200-3#0.0 x4",
             "200/200-1#0.0 x2"}},
        {"ru word, by match",
            {"names a0 b0 s0 total 10",
             "books 200:6(200-3:4 200-1:2), 203:2(203-1:2), 201:2(201-1:2)",
             "200/200-3#0.0 x4",
             "200/200-1#0.0 x2",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1"}},
        {"ru word, one book hidden, by relevance",
            {"names a0 b0 s0 total 10",
             "books 200:6(200-3:4 200-1:2), 203:2(203-1:2), 201:2(201-1:2)",
             "200/200-3#0.0 x4 hidden",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "200/200-1#0.0 x2 hidden",
             "201/201-1#0.0 x2"}},
        {"ru word, one book hidden, by catalogue",
            {"names a0 b0 s0 total 10",
             "books 201:2(201-1:2), 203:2(203-1:2), 200:6(200-3:4 200-1:2)",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "200/200-3#0.0 x4 hidden",
             "200/200-1#0.0 x2 hidden"}},
        {"ru word, one book hidden, by match",
            {"names a0 b0 s0 total 10",
             "books 200:6(200-3:4 200-1:2), 203:2(203-1:2), 201:2(201-1:2)",
             "200/200-3#0.0 x4 hidden",
             "200/200-1#0.0 x2 hidden",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1"}},
        {"ru prefix, by relevance",
            {"names a0 b0 s0 total 12",
             "books 200:8(200-1:2 200-2:2 200-3:4), 201:2(201-1:2), 203:2(203-1:2)",
             "200/200-1#0.0 x2",
             "200/200-2#0.0 x2",
             "200/200-3#0.0 x4",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1"}},
        {"ru prefix, by catalogue",
            {"names a0 b0 s0 total 12",
             "books 201:2(201-1:2), 203:2(203-1:2), 200:8(200-1:2 200-2:2 200-3:4)",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "200/200-3#0.0 x4",
             "200/200-1#0.0 x2",
             "200/200-2#0.0 x2"}},
        {"ru prefix, by match",
            {"names a0 b0 s0 total 12",
             "books 200:8(200-1:2 200-2:2 200-3:4), 201:2(201-1:2), 203:2(203-1:2)",
             "200/200-3#0.0 x4",
             "200/200-1#0.0 x2",
             "200/200-2#0.0 x2",
             "201/201-1#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1"}},
        {"ru phrase, by relevance",
            {"names a0 b0 s0 total 2",
             "books 200:2(200-3:2)",
             "200/200-3#0.0 x2"}},
        {"ru phrase, by catalogue",
            {"names a0 b0 s0 total 2",
             "books 200:2(200-3:2)",
             "200/200-3#0.0 x2"}},
        {"ru phrase, by match",
            {"names a0 b0 s0 total 2",
             "books 200:2(200-3:2)",
             "200/200-3#0.0 x2"}},
        {"ru ordered near, by relevance",
            {"names a0 b0 s0 total 4",
             "books 200:2(200-1:2), 201:2(201-1:2)",
             "200/200-1#0.0 x2",
             "201/201-1#0.0 x2"}},
        {"ru ordered near, by catalogue",
            {"names a0 b0 s0 total 4",
             "books 201:2(201-1:2), 200:2(200-1:2)",
             "201/201-1#0.0 x2",
             "200/200-1#0.0 x2"}},
        {"ru ordered near, by match",
            {"names a0 b0 s0 total 4",
             "books 200:2(200-1:2), 201:2(201-1:2)",
             "201/201-1#0.0 x2",
             "200/200-1#0.0 x2"}},
        {"ru unordered near, by relevance",
            {"names a0 b0 s0 total 6",
             "books 200:3(200-1:3), 201:3(201-1:3)",
             "200/200-1#0.0 x3",
             "201/201-1#0.0 x3"}},
        {"ru unordered near, by catalogue",
            {"names a0 b0 s0 total 6",
             "books 201:3(201-1:3), 200:3(200-1:3)",
             "201/201-1#0.0 x3",
             "200/200-1#0.0 x3"}},
        {"ru unordered near, by match",
            {"names a0 b0 s0 total 6",
             "books 200:3(200-1:3), 201:3(201-1:3)",
             "201/201-1#0.0 x3",
             "200/200-1#0.0 x3"}},
        {"ru two words, by relevance",
            {"names a0 b0 s0 total 18",
             "books 200:8(200-1:2 200-2:2 200-3:4), 201:6(201-1:4 201-2:2), 203:2(203-1:2), 204:2(204-1:2)",
             "201/201-1#0.0 x4",
             "200/200-1#0.0 x2",
             "200/200-2#0.0 x2",
             "200/200-3#0.0 x4",
             "201/201-2#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "204/204-1#0.0 x2"}},
        {"ru two words, by catalogue",
            {"names a0 b0 s0 total 18",
             "books 201:6(201-1:4 201-2:2), 203:2(203-1:2), 200:8(200-1:2 200-2:2 200-3:4), 204:2(204-1:2)",
             "201/201-1#0.0 x4",
             "201/201-2#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "200/200-3#0.0 x4",
             "200/200-1#0.0 x2",
             "200/200-2#0.0 x2",
             "204/204-1#0.0 x2"}},
        {"ru two words, by match",
            {"names a0 b0 s0 total 18",
             "books 200:8(200-1:2 200-2:2 200-3:4), 201:6(201-1:4 201-2:2), 203:2(203-1:2), 204:2(204-1:2)",
             "200/200-3#0.0 x4",
             "200/200-1#0.0 x2",
             "200/200-2#0.0 x2",
             "201/201-1#0.0 x4",
             "201/201-2#0.0 x2",
             "203/203-1#0.0 x1",
             "203/203-1#1.0 x1",
             "204/204-1#0.0 x2"}},
        {"ru every paragraph, by relevance",
            {"names a0 b0 s0 total 0",
             "books 100:0(1:0 1.1:0 1.1.1:0 1.1.2-3:0 2:0 2.4-6:0), 101:0(12:0 12.5–7:0), 200:0(200-1:0 200-2:0 200-3:0), 201:0(201-1:0 201-2:0), 203:0(203-1:0), 204:0(204-1:0), 205:0(205-1:0), 207:0(207-1:0)",
             "100/1#0.0 x0",
             "100/1.1#0.0 x0",
             "100/1.1.1#0.0 x0",
             "100/1.1.2-3#0.0 x0",
             "100/2#0.0 x0",
             "100/2.4-6#0.0 x0",
             "101/12#0.0 x0",
             "101/12.5–7#0.0 x0",
             "200/200-1#0.0 x0",
             "200/200-2#0.0 x0",
             "200/200-3#0.0 x0",
             "201/201-1#0.0 x0",
             "201/201-2#0.0 x0",
             "203/203-1#0.0 x0",
             "203/203-1#0.1 x0",
             "203/203-1#1.0 x0",
             "204/204-1#0.0 x0",
             "205/205-1#0.0 x0",
             "207/207-1#0.0 x0"}},
        {"ru every paragraph, by catalogue",
            {"names a0 b0 s0 total 0",
             "books 201:0(201-1:0 201-2:0), 203:0(203-1:0), 200:0(200-1:0 200-2:0 200-3:0), 204:0(204-1:0), 205:0(205-1:0), 207:0(207-1:0), 100:0(1:0 1.1:0 1.1.1:0 1.1.2-3:0 2:0 2.4-6:0), 101:0(12:0 12.5–7:0)",
             "201/201-1#0.0 x0",
             "201/201-2#0.0 x0",
             "203/203-1#0.0 x0",
             "203/203-1#0.1 x0",
             "203/203-1#1.0 x0",
             "200/200-3#0.0 x0",
             "200/200-1#0.0 x0",
             "200/200-2#0.0 x0",
             "204/204-1#0.0 x0",
             "205/205-1#0.0 x0",
             "207/207-1#0.0 x0",
             "100/1#0.0 x0",
             "100/1.1#0.0 x0",
             "100/1.1.1#0.0 x0",
             "100/1.1.2-3#0.0 x0",
             "100/2#0.0 x0",
             "100/2.4-6#0.0 x0",
             "101/12#0.0 x0",
             "101/12.5–7#0.0 x0"}},
        {"ru every paragraph, by match",
            {"names a0 b0 s0 total 0",
             "books 100:0(1:0 1.1:0 1.1.1:0 1.1.2-3:0 2:0 2.4-6:0), 101:0(12:0 12.5–7:0), 200:0(200-1:0 200-2:0 200-3:0), 201:0(201-1:0 201-2:0), 203:0(203-1:0), 204:0(204-1:0), 205:0(205-1:0), 207:0(207-1:0)",
             "201/201-1#0.0 x0",
             "201/201-2#0.0 x0",
             "203/203-1#0.0 x0",
             "203/203-1#0.1 x0",
             "203/203-1#1.0 x0",
             "200/200-3#0.0 x0",
             "200/200-1#0.0 x0",
             "200/200-2#0.0 x0",
             "204/204-1#0.0 x0",
             "205/205-1#0.0 x0",
             "207/207-1#0.0 x0",
             "100/1#0.0 x0",
             "100/1.1#0.0 x0",
             "100/1.1.1#0.0 x0",
             "100/1.1.2-3#0.0 x0",
             "100/2#0.0 x0",
             "100/2.4-6#0.0 x0",
             "101/12#0.0 x0",
             "101/12.5–7#0.0 x0"}},
        {"ru short name, by relevance",
            {"names a0 b0 s1 total 0",
             "books 100:1(2:1)"}},
        {"ru short name, by catalogue",
            {"names a0 b0 s1 total 0",
             "books 100:1(2:1)"}},
        {"ru short name, by match",
            {"names a0 b0 s1 total 0",
             "books 100:1(2:1)"}},
        {"ru author, by relevance",
            {"names a1 b0 s0 total 0",
             "books 100:1(), 101:1(), 200:1(), 201:1(), 202:1(), 203:1(), 204:1(), 205:1(), 207:1()"}},
        {"ru author, by catalogue",
            {"names a1 b0 s0 total 0",
             "books 100:1(), 101:1(), 200:1(), 201:1(), 202:1(), 203:1(), 204:1(), 205:1(), 207:1()"}},
        {"ru author, by match",
            {"names a1 b0 s0 total 0",
             "books 100:1(), 101:1(), 200:1(), 201:1(), 202:1(), 203:1(), 204:1(), 205:1(), 207:1()"}},
        {"ru book name and text, by relevance",
            {"names a0 b1 s0 total 4",
             "books 204:5(204-1:4)",
             "204/204-1#0.0 x4"}},
        {"ru book name and text, by catalogue",
            {"names a0 b1 s0 total 4",
             "books 204:5(204-1:4)",
             "204/204-1#0.0 x4"}},
        {"ru book name and text, by match",
            {"names a0 b1 s0 total 4",
             "books 204:5(204-1:4)",
             "204/204-1#0.0 x4"}},
        {"en word, by relevance",
            {"names a0 b0 s0 total 4",
             "books 210:4(210-2:2 210-1:2)",
             "210/210-2#0.0 x2",
             "210/210-1#0.0 x2"}},
        {"en word, by catalogue",
            {"names a0 b0 s0 total 4",
             "books 210:4(210-2:2 210-1:2)",
             "210/210-2#0.0 x2",
             "210/210-1#0.0 x2"}},
        {"en word, by match",
            {"names a0 b0 s0 total 4",
             "books 210:4(210-2:2 210-1:2)",
             "210/210-2#0.0 x2",
             "210/210-1#0.0 x2"}},
        {"en every paragraph, by relevance",
            {"names a0 b0 s0 total 0",
             "books 100:0(1:0 1.1:0 1.1.1:0 1.1.2-3:0 2:0 2.4-6:0), 101:0(12:0 12.5–7:0), 103:0(a1:0), 207:0(207-1:0), 210:0(210-1:0 210-2:0)",
             "100/1#0.0 x0",
             "100/1.1#0.0 x0",
             "100/1.1.1#0.0 x0",
             "100/1.1.2-3#0.0 x0",
             "100/2#0.0 x0",
             "100/2.4-6#0.0 x0",
             "101/12#0.0 x0",
             "101/12.5–7#0.0 x0",
             "103/a1#0.0 x0",
             "207/207-1#0.0 x0",
             "210/210-1#0.0 x0",
             "210/210-2#0.0 x0"}},
        {"en every paragraph, by catalogue",
            {"names a0 b0 s0 total 0",
             "books 100:0(1:0 1.1:0 1.1.1:0 1.1.2-3:0 2:0 2.4-6:0), 101:0(12:0 12.5–7:0), 103:0(a1:0), 207:0(207-1:0), 210:0(210-1:0 210-2:0)",
             "100/1#0.0 x0",
             "100/1.1#0.0 x0",
             "100/1.1.1#0.0 x0",
             "100/1.1.2-3#0.0 x0",
             "100/2#0.0 x0",
             "100/2.4-6#0.0 x0",
             "101/12#0.0 x0",
             "101/12.5–7#0.0 x0",
             "103/a1#0.0 x0",
             "207/207-1#0.0 x0",
             "210/210-1#0.0 x0",
             "210/210-2#0.0 x0"}},
        {"en every paragraph, by match",
            {"names a0 b0 s0 total 0",
             "books 100:0(1:0 1.1:0 1.1.1:0 1.1.2-3:0 2:0 2.4-6:0), 101:0(12:0 12.5–7:0), 103:0(a1:0), 207:0(207-1:0), 210:0(210-1:0 210-2:0)",
             "100/1#0.0 x0",
             "100/1.1#0.0 x0",
             "100/1.1.1#0.0 x0",
             "100/1.1.2-3#0.0 x0",
             "100/2#0.0 x0",
             "100/2.4-6#0.0 x0",
             "101/12#0.0 x0",
             "101/12.5–7#0.0 x0",
             "103/a1#0.0 x0",
             "207/207-1#0.0 x0",
             "210/210-1#0.0 x0",
             "210/210-2#0.0 x0"}},
        {"st word, by relevance",
            {"names a0 b0 s0 total 2",
             "books 211:2(211-1:2)",
             "211/211-1#0.0 x2"}},
        {"st word, by catalogue",
            {"names a0 b0 s0 total 2",
             "books 211:2(211-1:2)",
             "211/211-1#0.0 x2"}},
        {"st word, by match",
            {"names a0 b0 s0 total 2",
             "books 211:2(211-1:2)",
             "211/211-1#0.0 x2"}},
        {"st without diacritics, by relevance",
            {"names a0 b0 s0 total 4",
             "books 102:4(st1.1:4)",
             "102/st1.1#0.0 x4"}},
        {"st without diacritics, by catalogue",
            {"names a0 b0 s0 total 4",
             "books 102:4(st1.1:4)",
             "102/st1.1#0.0 x4"}},
        {"st without diacritics, by match",
            {"names a0 b0 s0 total 4",
             "books 102:4(st1.1:4)",
             "102/st1.1#0.0 x4"}},
    };
    // Built anew on each call from the static table. The literals are UTF-8, so they go through
    // fromUtf8() and not through a Latin-1 conversion.
    QHash<QString, QStringList> rows;
    for (const auto &[tag, shown] : table) {
        QStringList &list = rows[QString::fromUtf8(tag)];
        for (const char *line : shown)
            list << QString::fromUtf8(line);
    }
    return rows;
}

// Per document, section and book: the counts a result set holds, and whether they add up.
struct Counts
{
    std::map<int, int> items;
    std::map<QString, int> sections;
    std::map<int, int> books;
    int total = 0;
    // Stays true while the items of each section add up to the section, the sections of each book
    // to the book, and all items to the total.
    bool consistent = true;
};

// Fits searches without name matches only. A matched name adds 1 to its book without any item
// behind it, as in 5 for the book against 4 for its one section, and the sums would then be called
// inconsistent.
Counts countsOf(const FTSearchResults &results)
{
    Counts counts;
    counts.total = results.totalFreq;
    int itemSum = 0;
    for (const auto &book : results.books) {
        counts.books[book->bookId] = book->freq;
        int sectionSum = 0;
        for (const auto &section : book->sections) {
            counts.sections[section->sectionCode] = section->freq;
            sectionSum += section->freq;
            int sum = 0;
            for (const auto &item : section->getAllItems()) {
                counts.items[item->docNumber] = item->freq;
                sum += item->freq;
            }
            // Once false it stays false, so one wrong section is enough however the later ones add
            // up.
            counts.consistent = counts.consistent && sum == section->freq;
            itemSum += sum;
        }
        counts.consistent = counts.consistent && sectionSum == book->freq;
    }
    counts.consistent = counts.consistent && itemSum == counts.total;
    return counts;
}

// The stored fields of an index document.
struct StoredDocument
{
    int bookId = 0;
    QString section;
    QStringList categories;
};

// Reads what the index itself stored, without the search. The categories are kept in one field as
// ids separated by blanks, and a missing number would give 0.
StoredDocument stored(const Lucene::IndexReaderPtr &reader, int doc)
{
    const Lucene::DocumentPtr document = reader->document(doc);
    StoredDocument result;
    result.bookId = QString::fromStdWString(document->get(BookFieldName::bookId)).toInt();
    result.section = QString::fromStdWString(document->get(BookFieldName::sectionCode));
    result.categories = QString::fromStdWString(document->get(FieldName::categories)).split(QLatin1Char(' '),
                                                                                              Qt::SkipEmptyParts);
    return result;
}

// Occurrences of a term in every document that holds it, books that left the library aside.
std::map<int, int> termFrequencies(const Lucene::IndexReaderPtr &reader, const std::wstring &field,
                                   const std::wstring &text)
{
    std::map<int, int> frequencies;
    // Walks the postings of one term in one field and so gives the counts independently of the
    // collector and of the later counting. The fields carry the names of the content types, such
    // as "E".
    const Lucene::TermDocsPtr docs = reader->termDocs(Lucene::newLucene<Lucene::Term>(field, text));
    while (docs->next()) {
        // The documents of a deleted book are still in the index, and a search leaves them out.
        // The expected counts have to do the same.
        if (stored(reader, docs->doc()).bookId != g_removed)
            frequencies[docs->doc()] = docs->freq();
    }
    docs->close();
    return frequencies;
}

// Occurrences of the phrase and span parts of a parsed query, by document, straight from the index.
void addOccurrences(const Lucene::QueryPtr &query, const Lucene::IndexReaderPtr &reader, std::map<int, int> &counts,
                    bool &understood)
{
    // Boolean queries are taken apart down to their phrases and spans, whose counts add up per
    // document. The flag comes in as true and is only ever lowered, so one part of an unknown kind
    // is remembered through the whole recursion.
    if (const auto boolean = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(query)) {
        for (const Lucene::BooleanClausePtr &clause : boolean->getClauses()) {
            // A prohibited clause names what must not occur, so it has nothing to add.
            if (!clause->isProhibited())
                addOccurrences(clause->getQuery(), reader, counts, understood);
        }
    } else if (const auto spanNear = boost::dynamic_pointer_cast<Lucene::SpanNearQuery>(query)) {
        // Every match of the proximity query is one span, and each span adds one to its document.
        const Lucene::SpansPtr spans = spanNear->getSpans(reader);
        while (spans->next())
            ++counts[spans->doc()];
    } else if (const auto phrase = boost::dynamic_pointer_cast<Lucene::PhraseQuery>(query)) {
        const Lucene::Collection<Lucene::TermPtr> terms = phrase->getTerms();
        const Lucene::Collection<int32_t> offsets = phrase->getPositions();
        // The line-up below tests exact distances, which is right for a phrase without slop only.
        // Any other phrase is reported as not understood instead of being counted wrongly.
        understood = understood && phrase->getSlop() == 0 && !terms.empty();
        if (!understood)
            return;
        // Positions of every term in every document, then the starts at which all of them line up.
        std::vector<std::map<int, std::set<int>>> positions(std::size_t(terms.size()));
        for (int32_t i = 0; i < terms.size(); ++i) {
            const Lucene::TermPositionsPtr walk = reader->termPositions(terms[i]);
            while (walk->next()) {
                // nextPosition() may be called once for each occurrence in the current document,
                // hence the loop over freq().
                for (int32_t n = 0; n < walk->freq(); ++n)
                    positions[std::size_t(i)][walk->doc()].insert(walk->nextPosition());
            }
            walk->close();
        }
        // Only places of the first term can begin the phrase, so those alone are tried.
        for (const auto &[doc, starts] : positions.front()) {
            for (const int start : starts) {
                bool all = true;
                // Every further term must stand at its own distance from the start. With offsets 0
                // and 1 and a start at 4, the second term is looked for at 4 - 0 + 1 = 5. The
                // first miss ends the loop.
                for (int32_t i = 1; i < terms.size() && all; ++i) {
                    const auto found = positions[std::size_t(i)].find(doc);
                    all = found != positions[std::size_t(i)].end() &&
                          found->second.count(start - offsets[0] + offsets[i]) > 0;
                }
                if (all)
                    ++counts[doc];
            }
        }
    } else {
        // A query of another kind would otherwise count as nothing and look like a difference in
        // the results.
        understood = false;
    }
}

// The parser's own message for a text the search would refuse, parsed as the plain Russian search parses it.
QString parserMessage(const Lucene::IndexReaderPtr &reader, const QString &text)
{
    // Analyzer, field, trimming and reader have to be those of the plain Russian search, or the
    // message could differ from the one the search ends with.
    const auto analyzer = Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    const auto parser =
        kestrova::QueryParser::forFullTextSearch(L"A", analyzer, true, std::make_shared<SpanQueries>(), reader);
    try {
        parser->parse(text.trimmed().toStdWString());
    } catch (const Lucene::LuceneException &e) {
        // Only a refusal by the parser counts. Any other Lucene exception, like a text that
        // parses, leads to the empty string, which failures() reports as a row that did not fail
        // as expected.
        if (e.getType() == Lucene::LuceneException::QueryParser)
            return QString::fromStdWString(e.getError());
    }
    return {};
}

// Threads of the process with this name, as the system lists them.
int osThreadsNamed(const QByteArray &name)
{
    // Linux lists each thread of a process as a directory with its name in the file "comm", ended
    // by a newline, hence the trimming. The kernel cuts names to 15 characters, and "SearchThread"
    // has 12. A thread that ends between the listing and the reading cannot be opened any more and
    // is not counted.
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// A results page as it uses the pool: it takes a searcher for its first search, keeps it for the next
// ones, takes another one when its own is still busy (giving the busy one back), and gives its searcher
// back when it goes.
class ResultsPage : public QObject
{
public:
    // The pool is not owned and must outlive the page, because the destructor hands the searcher
    // back to it.
    explicit ResultsPage(FTSearchThreadManager *pool)
        : m_pool(pool)
    {
    }
    ~ResultsPage() override
    {
        // The searcher is a child object of the page while the page has it. Giving it back moves
        // it to the pool, so that it is not deleted along with the page.
        if (m_searcher)
            m_pool->pushSearchThread(m_searcher);
    }

    // Whether the next search needs a searcher the page does not have.
    bool needsSearcher() const { return !m_searcher || m_searcher->status() == KC::Searching; }

    FTSearchThread *searcherForNextSearch()
    {
        // The busy searcher goes back first, which cancels its search, and only then is another
        // asked for. The pool passes over a searcher that is still busy, so the page does not get
        // the same one again.
        if (needsSearcher()) {
            if (m_searcher)
                m_pool->pushSearchThread(m_searcher);
            m_searcher = m_pool->getSearchThread(this);
        }
        return m_searcher;
    }

    FTSearchThread *searcher() const { return m_searcher; }

private:
    FTSearchThreadManager *m_pool;
    FTSearchThread *m_searcher = nullptr;
};

} // namespace

// Full-text searches run by the searchers of the pool over the three index writers of a small library, as
// the results pages start them: what they find in which scope, how they count and order it, how they fail,
// how they are cancelled, and what the pool does with its threads and result sets.
class TestFTSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scope_data();
    void scope();
    void languages_data();
    void languages();
    void collectorAndLaterCountAgree();
    void searchInOneBookCountsNothing();
    void phraseAndProximityCounts_data();
    void phraseAndProximityCounts();

    void noHits();
    void bookFoundOnlyByName_data();
    void bookFoundOnlyByName();
    void bookFoundByNameAndText();
    void shortNameGivesBookAndSection();
    void authorGivesBooks();
    void twoHitsInOneEntity();
    void scopedOrExactSearchNamesNothing_data();
    void scopedOrExactSearchNamesNothing();

    void orders_data();
    void orders();
    void shownPageByPage_data();
    void shownPageByPage();
    void recordsMadeAsAsked_data();
    void recordsMadeAsAsked();
    void newOrderReusesResults();
    void moreThanTheOrderSearchesAgain_data();
    void moreThanTheOrderSearchesAgain();
    void queryText_data();
    void queryText();

    void failures_data();
    void failures();
    void indexNotOpen();
    void searchWhileSearching();

    void rejectBeforeCollector_data();
    void rejectBeforeCollector();
    void rejectWhileSearching();
    void rejectWhileNamesAreMatched();
    void rejectDuringNewOrder();
    void stoppedBeforeItBegins_data();
    void stoppedBeforeItBegins();
    void onlyTheNewestQueuedRequestAnswers_data();
    void onlyTheNewestQueuedRequestAnswers();

    void emptyPoolMakesSearcher();
    void lastGivenBackFirst();
    void busySearcherNotHandedOut();
    void numberOfResultsWithoutSearch();
    void workerRaisesClauseCount();
    void destroyWhileSearching();
    void hundredSearches();

    void outsideInput_data();
    void outsideInput();
    void busyCursor();

private:
    // Asked for at each use, as the database belongs to the calling thread.
    std::shared_ptr<KestrovaDB> db() const { return KestrovaDB::getThreadDB(); }
    // Takes the reader from the index writer of the language, the same source the searches have,
    // so the tests count in the index that was searched.
    Lucene::IndexReaderPtr reader(KC::Language language = KC::Russian) const
    {
        return ApplicationServices::indexWriter(language)->getReader();
    }
    // Each call takes one more searcher out of the pool. A test that wants to go on with the same
    // one must keep the pointer.
    FTSearchThread *searcher() { return m_pool->getSearchThread(&m_page); }
    void verifyLotusOrder(KC::SearchSort sort, const FTSearchResults &results);

    // Made once the test library has installed its own handler, so that this one sees every message first.
    std::unique_ptr<LogWatch> m_log;
    // Torn down by cleanupTestCase() in the order pool, library, log.
    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<FTSearchThreadManager> m_pool;
    // The parent of every searcher taken directly by a test. cleanup() finds the ones not given
    // back among its children.
    QObject m_page;
};

void TestFTSearch::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    registerSearchSettingsMetaTypes();
    // Index and library are built once for all the tests, which only read them. What a test
    // changes elsewhere, such as the list of writers or the clause limit, it puts back itself.
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    QVERIFY(m_library->index());

    // Indexed, then gone from the library: its documents stay in the index.
    db()->exec(QStringLiteral("DELETE FROM BookBase WHERE id=%1").arg(g_removed));
    QVERIFY(!termFrequencies(reader(), L"E", L"лотос").empty());
    // Checks that the deleted book can still be found in the index. Without that, the tests which
    // expect it to be left out would pass for the wrong reason.
    const Lucene::TermDocsPtr removed =
        reader()->termDocs(Lucene::newLucene<Lucene::Term>(BookFieldName::bookId, std::to_wstring(g_removed)));
    QVERIFY(removed->next());
    removed->close();
}

void TestFTSearch::cleanupTestCase()
{
    // The searchers read from the library's index writers, so the pool goes before the library.
    // The log goes last and sees the messages of both.
    m_pool.reset();
    m_library.reset();
    m_log.reset();
}

void TestFTSearch::init()
{
    // A new pool for every test, so that counts of threads and searchers start at zero.
    m_pool = std::make_unique<FTSearchThreadManager>();
}

void TestFTSearch::cleanup()
{
    // A test that failed while a worker was held lets it go first.
    m_log->reset();
    // Searchers that a test did not give back belong to the page object and not to the pool, so
    // destroying the pool would leave them and their threads behind. Only direct children are
    // deleted here, as each searcher takes its own children along.
    qDeleteAll(m_page.findChildren<FTSearchThread *>(Qt::FindDirectChildrenOnly));
    m_pool.reset();
    // A busy cursor left over would change what the next test takes as the cursor before its
    // search.
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
    // A thread is listed a little while after it was waited for: the next test starts without any.
    QTRY_COMPARE_WITH_TIMEOUT(osThreadsNamed("SearchThread"), 0, 30000);
}

void TestFTSearch::scope_data()
{
    QTest::addColumn<int>("searchInBook");
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("books");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<QList<int>>("foundBooks");

    // Three empty lists together with searchInBook 0 mean the whole library.
    const QList<int> none;
    QTest::newRow("whole library") << 0 << none << none << QStringList() << QList<int>{g_pond, g_river, g_garden};
    // searchInBook wins over the three lists: river and garden hold the word and are named, and
    // only pond is searched.
    QTest::newRow("one book, the lists aside")
        << g_pond << QList<int>{g_biographies} << QList<int>{g_river} << QStringList{"203-1"} << QList<int>{g_pond};
    QTest::newRow("a category") << 0 << QList<int>{g_biographies} << none << QStringList() << QList<int>{g_river};
    QTest::newRow("two categories") << 0 << QList<int>{g_bhagavatam, g_biographies} << none << QStringList()
                                    << QList<int>{g_river, g_garden};
    // The other book of this category is in the library but does not hold the word, so the
    // category gives nothing.
    QTest::newRow("category whose only such book left the library")
        << 0 << QList<int>{g_scriptures} << none << QStringList() << none;
    QTest::newRow("books") << 0 << none << QList<int>{g_pond, g_river} << QStringList() << QList<int>{g_pond, g_river};
    QTest::newRow("sections") << 0 << none << none << QStringList{"200-3", "203-1"} << QList<int>{g_pond, g_garden};
    // The lists widen each other instead of narrowing: the category brings the river, the book
    // list the pond, and the section list the garden.
    QTest::newRow("category, book and section together")
        << 0 << QList<int>{g_biographies} << QList<int>{g_pond} << QStringList{"203-1"}
        << QList<int>{g_pond, g_river, g_garden};
    // Naming something twice must neither double the hits nor fail.
    QTest::newRow("every list with duplicates")
        << 0 << QList<int>{g_biographies, g_biographies} << QList<int>{g_pond, g_pond}
        << QStringList{"200-1", "200-1"} << QList<int>{g_pond, g_river};
    QTest::newRow("section without the word") << 0 << none << none << QStringList{"201-2"} << none;
    QTest::newRow("book gone from the library") << 0 << none << QList<int>{g_removed} << QStringList() << none;
    QTest::newRow("in a book gone from the library") << g_removed << none << none << QStringList() << none;
    QTest::newRow("in a book of another language") << g_sanskritBook << none << none << QStringList() << none;
    QTest::newRow("in a book without the word") << g_abode << none << none << QStringList() << none;
}

// Exactly the paragraphs in scope that hold the word, read from the index on the side, are found.
void TestFTSearch::scope()
{
    QFETCH(int, searchInBook);
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, books);
    QFETCH(QStringList, sections);
    QFETCH(QList<int>, foundBooks);

    // The exact type, which matches no names. The books found are then exactly the books of the
    // items.
    const auto settings = russian(ContentType::E, QStringLiteral("лотос"));
    settings->searchInBook = searchInBook;
    settings->categories.assign(categories.begin(), categories.end());
    settings->books.assign(books.begin(), books.end());
    settings->sections = sections;
    const Outcome outcome = run(searcher(), settings);
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;

    // The expected set is worked out from the stored fields of each document holding the word, by
    // the same rule of scope but without the search's own filter.
    const Lucene::IndexReaderPtr index = reader();
    std::set<int> expected;
    for (const auto &[doc, freq] : termFrequencies(index, L"E", L"лотос")) {
        const StoredDocument document = stored(index, doc);
        bool inScope = true;
        if (searchInBook != 0) {
            inScope = document.bookId == searchInBook;
        } else if (!categories.isEmpty() || !books.isEmpty() || !sections.isEmpty()) {
            // One list that names the document is enough. The categories are compared as text, as
            // they are stored.
            inScope = books.contains(document.bookId) || sections.contains(document.section) ||
                      std::any_of(categories.begin(), categories.end(), [&document](int category) {
                          return document.categories.contains(QString::number(category));
                      });
        }
        if (inScope)
            expected.insert(doc);
    }
    QCOMPARE(itemDocs(results), expected);
    // Together with the comparison of sets this shows that no document came twice.
    QCOMPARE(results.items->items.size(), expected.size());
    QCOMPARE(sortedBookIds(results), foundBooks);
    for (const auto &item : results.items->items) {
        // Each item is checked against its own document as well, since the right set of documents
        // could still hang under the wrong books.
        const StoredDocument document = stored(index, item->docNumber);
        QCOMPARE(bookOf(*item), document.bookId);
        QCOMPARE(sectionOf(*item)->sectionCode, document.section);
    }
}

void TestFTSearch::languages_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("foundBooks");

    QTest::newRow("Russian") << int(KC::Russian) << int(ContentType::E) << "лотос"
                             << QList<int>{g_pond, g_river, g_garden};
    QTest::newRow("English") << int(KC::English) << int(ContentType::E) << "lotus" << QList<int>{g_english};
    QTest::newRow("Sanskrit") << int(KC::Sanskrit) << int(ContentType::E) << "padmam" << QList<int>{g_sanskrit};
    // The plain type folds diacritics away, so "ksetre" finds the word written with them in the
    // fixture's Sanskrit book.
    QTest::newRow("Sanskrit without diacritics") << int(KC::Sanskrit) << int(ContentType::A) << "ksetre"
                                                 << QList<int>{g_sanskritBook};
    // The next three rows search a word in the index of another language. They must finish with
    // nothing found, not fail.
    QTest::newRow("Russian word in the English index") << int(KC::English) << int(ContentType::E) << "лотос"
                                                       << QList<int>();
    QTest::newRow("English word in the Russian index") << int(KC::Russian) << int(ContentType::E) << "lotus"
                                                       << QList<int>();
    QTest::newRow("English word in the Sanskrit index") << int(KC::Sanskrit) << int(ContentType::E) << "lotus"
                                                        << QList<int>();
}

// Each language searches its own index.
void TestFTSearch::languages()
{
    QFETCH(int, language);
    QFETCH(int, type);
    QFETCH(QString, query);
    QFETCH(QList<int>, foundBooks);

    const Outcome outcome = run(searcher(), request(KC::Language(language), ContentType::Type(type), query));
    VERIFY_FINISHED(outcome);
    QCOMPARE(sortedBookIds(*outcome.results), foundBooks);
    QCOMPARE(outcome.results->status->language(), KC::Language(language));
    // The document numbers belong to one index and mean something else in another, so the reader
    // must be the one of the language searched.
    const Lucene::IndexReaderPtr index = reader(KC::Language(language));
    for (const auto &item : outcome.results->items->items)
        QCOMPARE(stored(index, item->docNumber).bookId, bookOf(*item));
}

// One word searched in the whole library is counted by the collector while it collects; scoped to every
// book it is counted afterwards from the index. Both give the occurrences the index holds.
void TestFTSearch::collectorAndLaterCountAgree()
{
    // The searcher is kept in a variable because its own counts are compared at the end.
    FTSearchThread *whole = searcher();
    const auto wholeRequest = russian(ContentType::E, QStringLiteral("лотос"));
    const Outcome collected = run(whole, wholeRequest);
    VERIFY_FINISHED(collected);

    // A clone, since the first search and its results still hold the original.
    const auto scopedRequest = copyOf(wholeRequest);
    // Naming every book changes nothing about what is found, but makes the search a scoped one,
    // which is counted in the other way.
    scopedRequest->books.assign(g_russianBooks.begin(), g_russianBooks.end());
    // A second searcher, so that the counts of the first are still there for the comparison at the
    // end.
    FTSearchThread *scopedSearcher = searcher();
    const Outcome counted = run(scopedSearcher, scopedRequest);
    VERIFY_FINISHED(counted);

    // The two ways were taken.
    QVERIFY(std::static_pointer_cast<const FTSearchStatus>(collected.results->status)->spanQueries->fastFreq);
    QVERIFY(!std::static_pointer_cast<const FTSearchStatus>(counted.results->status)->spanQueries->fastFreq);

    // The third and independent count, straight from the postings of the index. Both searches are
    // measured by it and not only by each other.
    const std::map<int, int> expected = termFrequencies(reader(), L"E", L"лотос");
    int expectedTotal = 0;
    for (const auto &[doc, freq] : expected)
        expectedTotal += freq;

    for (const Outcome *outcome : {&collected, &counted}) {
        const Counts counts = countsOf(*outcome->results);
        QVERIFY(counts.consistent);
        QCOMPARE(counts.items, expected);
        QCOMPARE(counts.total, expectedTotal);
    }
    const Counts a = countsOf(*collected.results);
    const Counts b = countsOf(*counted.results);
    QCOMPARE(a.sections, b.sections);
    QCOMPARE(a.books, b.books);
    // 6 for the pond is 4 in 200-3 and 2 in 200-1. The garden's 2 are one in each of its two
    // entities.
    QCOMPARE(a.books, (std::map<int, int>{{g_pond, 6}, {g_river, 2}, {g_garden, 2}}));

    // What the page shows while and after searching.
    for (FTSearchThread *s : {whole, scopedSearcher}) {
        QCOMPARE(s->totalFreq(), expectedTotal);
        QCOMPARE(s->numberBooksFound(), 3);
        QCOMPARE(s->numberItemsFound(), int(expected.size()));
    }
}

void TestFTSearch::searchInOneBookCountsNothing()
{
    FTSearchThread *s = searcher();
    const auto settings = russian(ContentType::E, QStringLiteral("лотос"));
    // A search inside one book still finds its two paragraphs, but leaves every count at 0: for
    // items, sections and book, and in the total.
    settings->searchInBook = g_pond;
    const Outcome outcome = run(s, settings);
    VERIFY_FINISHED(outcome);
    QCOMPARE(outcome.results->items->items.size(), size_t(2));
    const Counts counts = countsOf(*outcome.results);
    QCOMPARE(counts.books, (std::map<int, int>{{g_pond, 0}}));
    QCOMPARE(counts.sections, (std::map<QString, int>{{"200-1", 0}, {"200-3", 0}}));
    for (const auto &[doc, freq] : counts.items)
        QCOMPARE(freq, 0);
    QCOMPARE(counts.total, 0);
    QCOMPARE(s->totalFreq(), 0);
    QCOMPARE(s->numberItemsFound(), 2);
}

void TestFTSearch::phraseAndProximityCounts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("whileCollecting");
    QTest::addColumn<QStringList>("sections");

    // The column whileCollecting tells which way of counting is expected: a phrase is counted by
    // the collector, the two proximity forms afterwards.
    QTest::newRow("exact phrase") << int(ContentType::E) << "лотос растёт" << true << QStringList{"200-1"};
    // "@" allows the words in any order within the distance, "/" only in the order given.
    QTest::newRow("words within three, any order")
        << int(ContentType::A) << "\"лебедь лотос\"@3" << false << QStringList{"200-2"};
    QTest::newRow("words within seven, in order")
        << int(ContentType::A) << "\"лотос растёт\"/7" << false << QStringList{"200-1", "201-1"};
}

// A phrase counts whole occurrences of the phrase, a proximity search its matches, each as the index
// itself gives them.
void TestFTSearch::phraseAndProximityCounts()
{
    QFETCH(int, type);
    QFETCH(QString, query);
    QFETCH(bool, whileCollecting);
    QFETCH(QStringList, sections);

    const Outcome outcome = run(searcher(), russian(ContentType::Type(type), query));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QCOMPARE(sortedSections(results), sections);

    const auto status = std::static_pointer_cast<const FTSearchStatus>(results.status);
    QCOMPARE(status->spanQueries->fastFreq, whileCollecting);
    std::map<int, int> expected;
    bool understood = true;
    // The query as the search itself parsed it is counted again directly in the index, so the
    // expected numbers do not repeat the parsing done here.
    addOccurrences(status->query, reader(), expected, understood);
    // If the parser ever builds another kind of query for these texts, the message shows it,
    // instead of a puzzling difference in the numbers.
    QVERIFY2(understood, qPrintable(QString::fromStdWString(status->query->toString())));

    const Counts counts = countsOf(results);
    QVERIFY(counts.consistent);
    int total = 0;
    for (const auto &[doc, freq] : counts.items) {
        QVERIFY(freq > 0);
        // A document that the direct count did not meet gets 0 from the map's operator[] and so
        // fails, because the found count was just seen to be positive.
        QCOMPARE(freq, expected[doc]);
        total += freq;
    }
    QCOMPARE(counts.total, total);
    // The title is indexed with the first paragraph: the phrase stands twice in 200-1.
    if (whileCollecting)
        QCOMPARE(counts.sections.at(QStringLiteral("200-1")), 2);
}

void TestFTSearch::noHits()
{
    // The plain type over the whole library also looks for names, so the empty name lists are a
    // result and not just something left out.
    const Outcome outcome = run(searcher(), russian(ContentType::A, QStringLiteral("несуществующее")));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QVERIFY(results.books.empty());
    QVERIFY(results.booksById.empty());
    // The container is there even without a hit. A page can read its size without asking first
    // whether it exists.
    QVERIFY(results.items);
    QVERIFY(results.items->items.empty());
    QCOMPARE(int(results.totalFreq), 0);
    QVERIFY(results.authorMatches.empty());
    QVERIFY(results.bookNameMatches.empty());
    QVERIFY(results.shortNameMatches.empty());
    QVERIFY(results.searchId > 0);
}

// A book without a found section has no place in the catalogue order; it is kept all the same.
void TestFTSearch::bookFoundOnlyByName_data()
{
    addSortOrderRows();
}

void TestFTSearch::bookFoundOnlyByName()
{
    QFETCH(int, sort);
    // Run for each order, since sorting has to cope with a book that has no section, and so no
    // position to sort by.
    const Outcome outcome =
        run(searcher(), russian(ContentType::A, QStringLiteral("Тихая обитель"), KC::SearchSort(sort)));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QCOMPARE(results.bookNameMatches.size(), size_t(1));
    QCOMPARE(results.bookNameMatches.front()->bookInfo->id, g_abode);
    QCOMPARE(bookIds(results), QList<int>{g_abode});
    // The 1 is the name match alone. There are no sections, no items and no occurrences, and the
    // total stays 0.
    QCOMPARE(results.books.front()->freq, 1);
    QVERIFY(results.books.front()->sections.empty());
    QCOMPARE(results.getBook(g_abode), results.books.front());
    QVERIFY(results.items->items.empty());
    QCOMPARE(int(results.totalFreq), 0);
    QVERIFY(results.isAuthorOrBookNameOrShortNameMatch(g_abode));
}

// The book named by the query and holding it in its text is there once, with its hits counted on top of
// the name match.
void TestFTSearch::bookFoundByNameAndText()
{
    // Two words, each once in the text and once more in the section title indexed with it, make 4
    // occurrences. The name match adds 1 for the book, which gives 5, while section, item and
    // total stay at 4.
    const Outcome outcome = run(searcher(), russian(ContentType::A, QStringLiteral("Храм Нарасимхи")));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QCOMPARE(results.bookNameMatches.size(), size_t(1));
    QCOMPARE(bookIds(results), QList<int>{g_temple});
    const SRBook &book = *results.books.front();
    QCOMPARE(book.sections.size(), size_t(1));
    QCOMPARE(book.sections.front()->sectionCode, QStringLiteral("204-1"));
    QCOMPARE(results.items->items.size(), size_t(1));
    const SRItem &item = *results.items->items.front();
    QVERIFY(item.freq > 0);
    QCOMPARE(book.sections.front()->freq, item.freq);
    QCOMPARE(book.freq, 1 + item.freq);
    QCOMPARE(int(results.totalFreq), item.freq);
    // The item hangs under the very book the name match put there.
    QCOMPARE(sectionOf(item)->book.lock().get(), &book);
}

void TestFTSearch::shortNameGivesBookAndSection()
{
    // Section "2" of the fixture's book carries the short name "ШБ 2". Its text does not hold the
    // query, so book and section are there with 1 each and without items.
    const Outcome outcome = run(searcher(), russian(ContentType::A, QStringLiteral("ШБ 2")));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QCOMPARE(results.shortNameMatches.size(), size_t(1));
    // Counted without its block, which waits for a page to show it.
    QCOMPARE(results.shortNameMatches.madeCount(), size_t(0));
    // Asking for the first match makes its block, so the check that none was made has to come
    // before it.
    QCOMPARE(results.shortNameMatches.front()->sections.front().section->code, QStringLiteral("2"));
    QCOMPARE(bookIds(results), QList<int>{g_bhagavatamBook});
    const SRBook &book = *results.books.front();
    QCOMPARE(book.freq, 1);
    QCOMPARE(book.sections.size(), size_t(1));
    QCOMPARE(book.sections.front()->sectionCode, QStringLiteral("2"));
    QCOMPARE(book.sections.front()->freq, 1);
    QVERIFY(book.sections.front()->getAllItems().empty());
    QVERIFY(results.items->items.empty());
}

void TestFTSearch::authorGivesBooks()
{
    const Outcome outcome = run(searcher(), russian(ContentType::A, QStringLiteral("Шри Гопала Даса")));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QCOMPARE(results.authorMatches.size(), size_t(1));
    // The expected books are taken from the author's own block. It lists the editions in all
    // languages, of which the Russian search may show only the Russian ones.
    QList<int> expected;
    for (const AuthorMatch::BookGroup &group : results.authorMatches.front()->books) {
        for (const BookEdition &edition : group.items) {
            if (edition.bookInfo->language == KC::Russian)
                expected << group.bookId;
        }
    }
    std::sort(expected.begin(), expected.end());
    // These three lines test the expected list itself. A wrong block would otherwise agree with
    // equally wrong results.
    QVERIFY(expected.contains(g_bhagavatamBook));
    QVERIFY(expected.contains(g_pond));
    QVERIFY(!expected.contains(g_sanskritBook));
    QCOMPARE(sortedBookIds(results), expected);
    for (const auto &book : results.books) {
        QCOMPARE(book->freq, 1);
        QVERIFY(book->sections.empty());
    }
    QVERIFY(results.items->items.empty());
}

void TestFTSearch::twoHitsInOneEntity()
{
    // The word stands in both paragraphs of the first entity and not in the title "Сад". That
    // gives two items in one entity with 1 occurrence each.
    const Outcome outcome = run(searcher(), russian(ContentType::E, QStringLiteral("жасмин")));
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QCOMPARE(bookIds(results), QList<int>{g_garden});
    const SRBook &book = *results.books.front();
    QCOMPARE(book.sections.size(), size_t(1));
    const auto &section = static_cast<const FTSRSection &>(*book.sections.front());
    QCOMPARE(section.entities.size(), size_t(1));
    QCOMPARE(section.entities.front()->entityIndex, 0ul);
    QCOMPARE(section.entities.front()->items.size(), size_t(2));
    QCOMPARE(results.items->items.size(), size_t(2));
    std::set<unsigned long> paragraphs;
    for (const auto &item : section.entities.front()->items) {
        paragraphs.insert(item->paragraphIndex);
        // The item found through its section and the item found by its document number are one
        // object and not two equal ones.
        QCOMPARE(results.items->get(item->docNumber).get(), item.get());
    }
    QCOMPARE(paragraphs, (std::set<unsigned long>{0, 1}));
    QCOMPARE(section.freq, 2);
    QCOMPARE(book.freq, 2);
}

void TestFTSearch::scopedOrExactSearchNamesNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("searchInBook");
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("foundBooks");
    QTest::addColumn<bool>("counted");

    // Inside one book nothing is counted, so the book is found with 0.
    QTest::newRow("in the named book") << int(ContentType::A) << g_temple << QList<int>() << QList<int>{g_temple}
                                       << false;
    // The temple is in another category, and nothing in the biographies holds both words. An empty
    // result is expected, without the book that the name alone would bring.
    QTest::newRow("in a category") << int(ContentType::A) << 0 << QList<int>{g_biographies} << QList<int>() << true;
    QTest::newRow("exact") << int(ContentType::E) << 0 << QList<int>() << QList<int>{g_temple} << true;
}

// Only a plain search of the whole library looks for names.
void TestFTSearch::scopedOrExactSearchNamesNothing()
{
    QFETCH(int, type);
    QFETCH(int, searchInBook);
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, foundBooks);
    QFETCH(bool, counted);

    const auto settings = russian(ContentType::Type(type), QStringLiteral("Храм Нарасимхи"));
    settings->searchInBook = searchInBook;
    settings->categories.assign(categories.begin(), categories.end());
    const Outcome outcome = run(searcher(), settings);
    VERIFY_FINISHED(outcome);
    const FTSearchResults &results = *outcome.results;
    QVERIFY(results.authorMatches.empty());
    QVERIFY(results.bookNameMatches.empty());
    QVERIFY(results.shortNameMatches.empty());
    QCOMPARE(bookIds(results), foundBooks);
    for (const auto &book : results.books) {
        // In each row at most one book is found, so its count must equal the total. A name match
        // would show as one more.
        QCOMPARE(book->freq, int(results.totalFreq));
        QCOMPARE(book->freq > 0, counted);
    }
}

// Checks the five hits of "лотос" in the given order. A failed comparison ends only this function,
// so a caller with further steps must ask QTest::currentTestFailed() afterwards.
void TestFTSearch::verifyLotusOrder(KC::SearchSort sort, const FTSearchResults &results)
{
    QCOMPARE(results.items->items.size(), size_t(5));
    const QList<int> books = bookIds(results);
    QCOMPARE(books.size(), 3);
    switch (sort) {
    case KC::ByRelevance: {
        QCOMPARE(books.front(), g_pond);
        // The scores themselves are not fixed here, only that they do not rise from one item to
        // the next.
        double previous = results.items->items.front()->score;
        for (const auto &item : results.items->items) {
            QVERIFY(item->score <= previous);
            previous = item->score;
        }
        break;
    }
    case KC::ByCatalog:
        // Follows the positions set in addLibrary(): 201-1 has 1, 203-1 has 3, 200-3 has 4 and
        // 200-1 has 5. The books come in the order of their first item.
        QCOMPARE(books, (QList<int>{g_river, g_garden, g_pond}));
        QCOMPARE(itemPlaces(results), (QStringList{"201-1#0.0", "203-1#0.0", "203-1#1.0", "200-3#0.0", "200-1#0.0"}));
        break;
    case KC::ByMatch:
        QCOMPARE(books.front(), g_pond);
        // The book with most occurrences leads, and its 4 come before its 2. The river and the
        // garden both have 2 in all, so their place in the catalogue decides between them, 1
        // before 3.
        QCOMPARE(itemSections(results), (QStringList{"200-3", "200-1", "201-1", "203-1", "203-1"}));
        break;
    }
    // The other two books have two occurrences each.
    if (sort != KC::ByCatalog)
        QCOMPARE((QSet<int>{books.at(1), books.at(2)}), (QSet<int>{g_river, g_garden}));
    // The lookup from document number to place has to be renewed with every sorting. An index left
    // from an earlier order would lead the page to the wrong item.
    for (std::size_t i = 0; i < results.items->items.size(); ++i)
        QCOMPARE(results.items->getIndex(results.items->items[i]->docNumber), i);
}

void TestFTSearch::orders_data()
{
    addSortOrderRows();
}

void TestFTSearch::orders()
{
    QFETCH(int, sort);
    const Outcome outcome = run(searcher(), russian(ContentType::E, QStringLiteral("лотос"), KC::SearchSort(sort)));
    VERIFY_FINISHED(outcome);
    verifyLotusOrder(KC::SearchSort(sort), *outcome.results);
}

// A request that differs in the order only is answered from the last results, without searching.
void TestFTSearch::shownPageByPage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("sort");
    QTest::addColumn<int>("hiddenBook");
    QTest::addColumn<QStringList>("shown");

    // One entry per kind of query; the loop below crosses each with the three orders. The name is
    // the first half of the row's key in shownRows().
    struct Query
    {
        const char *name;
        KC::Language language;
        ContentType::Type type;
        QString text;
        int hiddenBook;
    };
    const Query queries[] = {
        {"ru word", KC::Russian, ContentType::E, QStringLiteral("лотос"), 0},
        {"ru word, one book hidden", KC::Russian, ContentType::E, QStringLiteral("лотос"), g_pond},
        {"ru prefix", KC::Russian, ContentType::A, QStringLiteral("лот*"), 0},
        {"ru phrase", KC::Russian, ContentType::A, QStringLiteral("\"белый лотос\""), 0},
        {"ru ordered near", KC::Russian, ContentType::A, QStringLiteral("\"лотос растёт\"/10"), 0},
        {"ru unordered near", KC::Russian, ContentType::A, QStringLiteral("\"растёт лотос\"@10"), 0},
        {"ru two words", KC::Russian, ContentType::A, QStringLiteral("лотос OR река"), 0},
        {"ru every paragraph", KC::Russian, ContentType::A, QStringLiteral("*:*"), 0},
        {"ru short name", KC::Russian, ContentType::A, QStringLiteral("ШБ 2"), 0},
        {"ru author", KC::Russian, ContentType::A, QStringLiteral("Шри Гопала Даса"), 0},
        {"ru book name and text", KC::Russian, ContentType::A, QStringLiteral("Храм Нарасимхи"), 0},
        {"en word", KC::English, ContentType::E, QStringLiteral("lotus"), 0},
        {"en every paragraph", KC::English, ContentType::A, QStringLiteral("*:*"), 0},
        {"st word", KC::Sanskrit, ContentType::E, QStringLiteral("padmam"), 0},
        {"st without diacritics", KC::Sanskrit, ContentType::A, QStringLiteral("ksetre"), 0},
    };
    const std::pair<const char *, KC::SearchSort> sorts[] = {
        {"by relevance", KC::ByRelevance}, {"by catalogue", KC::ByCatalog}, {"by match", KC::ByMatch}};
    for (const Query &query : queries) {
        for (const auto &[sortName, sort] : sorts) {
            // The row name is at the same time the key of the expected list. A name missing in the
            // table gives an empty list, and the row fails, as even a search without hits shows
            // two lines.
            const QByteArray row = QByteArray(query.name) + ", " + sortName;
            QTest::newRow(row.constData()) << int(query.language) << int(query.type) << query.text << int(sort)
                                           << query.hiddenBook << shownRows().value(QString::fromUtf8(row));
        }
    }
}

// The whole list a results page shows, read item by item as the page reads it, for every kind of query,
// language and order: the matched names, the books with their counts, each item with its place and count
// in the order of the request, the hidden ones marked where the page shows them.
void TestFTSearch::shownPageByPage()
{
    QFETCH(int, language);
    QFETCH(int, type);
    QFETCH(QString, query);
    QFETCH(int, sort);
    QFETCH(int, hiddenBook);
    QFETCH(QStringList, shown);

    const Outcome outcome = run(searcher(), request(KC::Language(language), ContentType::Type(type), query,
                                                    KC::SearchSort(sort)));
    VERIFY_FINISHED(outcome);
    // Hides every item of the chosen book. The counts in the expected lists stay the same with and
    // without hiding; only the marks differ.
    auto hidden = std::make_shared<HiddenSearchResults>();
    for (const int doc : docsOfBook(*outcome.results, hiddenBook))
        hidden->setHidden(doc, true);
    const QStringList actual = shownList(outcome.results, hidden);
    // With the variable set, every row prints its name and the list it got, separated by tabs. It
    // does so before the comparison, so a row that is about to fail is printed too.
    if (qEnvironmentVariableIsSet("KESTROVA_PRINT_SHOWN"))
        std::fprintf(stderr, "SHOWN\t%s\t%s\n", QTest::currentDataTag(), qUtf8Printable(actual.join(QStringLiteral("\t"))));
    QCOMPARE(actual, shown);
}

// How a page or the reader first reaches an item of a finished set.
enum class FirstAsk { PageFirstItem, NavigatorBackFromLast, TreeOpensSection, ItemByDocument, AfterNewSearch };

void TestFTSearch::recordsMadeAsAsked_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<int>("ask");
    // Two orders, since in them the first, middle and last items fall into different sections and
    // so ask for different records.
    const std::pair<const char *, KC::SearchSort> sorts[] = {{"by relevance", KC::ByRelevance},
                                                             {"by catalogue", KC::ByCatalog}};
    const std::pair<const char *, FirstAsk> asks[] = {
        {"the page's first item", FirstAsk::PageFirstItem},
        {"the navigator back from the last item", FirstAsk::NavigatorBackFromLast},
        {"the tree opens the last section", FirstAsk::TreeOpensSection},
        {"an item by its document", FirstAsk::ItemByDocument},
        {"the page's first item after a new search", FirstAsk::AfterNewSearch},
    };
    for (const auto &[sortName, sort] : sorts) {
        for (const auto &[askName, ask] : asks) {
            const QByteArray row = QByteArray(askName) + ", " + sortName;
            QTest::newRow(row.constData()) << int(sort) << int(ask);
        }
    }
}

// A set of many hits makes the records of only the sections whose items are asked for, however they are
// reached first; the whole list read afterwards is the list of the table above, and the records asked for
// first are the ones it holds.
void TestFTSearch::recordsMadeAsAsked()
{
    QFETCH(int, sort);
    QFETCH(int, ask);
    FTSearchThread *s = searcher();
    // This query finds every paragraph and so gives the largest set the small library has.
    const Outcome outcome = run(s, russian(ContentType::A, QStringLiteral("*:*"), KC::SearchSort(sort)));
    VERIFY_FINISHED(outcome);
    const std::shared_ptr<const FTSearchResults> results = outcome.results;
    const SRItemsContainer &items = *results->items;
    // The set must be larger than the few records asked for, or the check that only some were made
    // would say nothing.
    QVERIFY(items.size() > 10);
    QVERIFY(items.foundHits());
    const FoundHits &found = *items.foundHits();
    // A finished search has made no record at all. This has to be read before the first access,
    // since every access to an item may add some.
    QCOMPARE(found.madeCount(), std::size_t(0));

    std::vector<std::shared_ptr<const SRItem>> asked;
    SearchResultsPointer pointer;
    pointer.reset(results, nullptr);
    switch (FirstAsk(ask)) {
    // The second search replaces the searcher's results, while the test still holds the first set.
    // Its records must then be made without the searcher that found them.
    case FirstAsk::AfterNewSearch:
        // The searcher goes on to another search; the page still holds this set.
        VERIFY_FINISHED(run(s, russian(ContentType::E, QStringLiteral("лотос"))));
        QVERIFY(s->results() != results);
        [[fallthrough]];
    case FirstAsk::PageFirstItem:
        asked.push_back(pointer.getNext());
        break;
    case FirstAsk::NavigatorBackFromLast:
        // Moving to the last document needs its number only, and no record is made. Stepping back
        // from there gives the item at size - 2, the first one really read.
        QVERIFY(pointer.seek(items.docNumber(items.size() - 1)));
        QCOMPARE(found.madeCount(), std::size_t(0));
        asked.push_back(pointer.getPrevious());
        QCOMPARE(asked.back()->docNumber, items.docNumber(items.size() - 2));
        break;
    case FirstAsk::TreeOpensSection: {
        const auto &sections = results->books.back()->sections;
        QVERIFY(!sections.empty());
        // Opening a section in the tree asks for all of its items at once, and there are as many
        // as it has document numbers.
        asked = sections.back()->getAllItems();
        QCOMPARE(asked.size(), sections.back()->docNumbers().size());
        break;
    }
    case FirstAsk::ItemByDocument:
        asked.push_back(items.get(items.docNumber(items.size() / 2)));
        break;
    }
    QVERIFY(!asked.empty());

    std::set<const SRSection *> sections;
    std::size_t inSections = 0;
    for (const std::shared_ptr<const SRItem> &item : asked) {
        QVERIFY(item);
        const std::shared_ptr<const SRSection> section = sectionOf(*item);
        QVERIFY(section);
        // A section counts once, however many of its items were asked for.
        if (sections.insert(section.get()).second)
            inSections += section->docNumbers().size();
    }
    // Records are made for a whole section at a time. Asking for the first paragraph of 203-1
    // would make all three of its records, while 200-1 has only one.
    QCOMPARE(found.madeCount(), inSections);
    QVERIFY(inSections < items.size());

    // Must give exactly the tags used in the table of shownRows().
    const QString row = QStringLiteral("ru every paragraph, ") +
                        (KC::SearchSort(sort) == KC::ByRelevance ? QStringLiteral("by relevance")
                                                                 : QStringLiteral("by catalogue"));
    QCOMPARE(shownList(results, nullptr), shownRows().value(row));
    // Reading the whole list has made every record, each of them once. One made a second time
    // would raise the count above the number of items.
    QCOMPARE(found.madeCount(), items.size());
    for (const std::shared_ptr<const SRItem> &item : asked) {
        // The records made early are still the ones in use, so a page that holds one does not end
        // up with a stale twin.
        QCOMPARE(items.get(item->docNumber).get(), item.get());
        const auto &entities = static_cast<const FTSRSection &>(*sectionOf(*item)).entities;
        // Reaches the same item the other way, from its section down through the entities, where
        // it must hang as well.
        const bool inItsEntity = std::any_of(entities.begin(), entities.end(), [&item](const auto &entity) {
            return std::any_of(entity->items.begin(), entity->items.end(),
                               [&item](const auto &hit) { return hit.get() == item.get(); });
        });
        QVERIFY(inItsEntity);
    }
}

void TestFTSearch::newOrderReusesResults()
{
    FTSearchThread *s = searcher();
    const auto first = russian(ContentType::E, QStringLiteral("лотос"));
    const Outcome searched = run(s, first);
    VERIFY_FINISHED(searched);
    const QStringList searchedOrder = itemPlaces(*searched.results);
    // Plain addresses are enough for the comparison, because the first result set is held for the
    // whole test and no address can be used again.
    std::set<const SRItem *> items;
    for (const auto &item : searched.results->items->items)
        items.insert(item.get());

    int lastId = searched.results->searchId;
    // Each request is compared with the one just before it. The last one asks for the first order
    // again and still differs from its predecessor in the order alone, so it too is answered
    // without a search.
    for (const KC::SearchSort sort : {KC::ByCatalog, KC::ByMatch, KC::ByRelevance}) {
        // The worker logs the first text once for every search of the index, and the second one
        // when it sorts old results. The two counts tell which way was taken.
        const int queries = m_log->count(QStringLiteral("Query: \""));
        const int reused = m_log->count(QStringLiteral("Returned old search results"));
        const auto settings = copyOf(first);
        settings->searchSort = sort;
        const Outcome resorted = run(s, settings);
        VERIFY_FINISHED(resorted);
        QCOMPARE(m_log->count(QStringLiteral("Query: \"")), queries);
        QCOMPARE(m_log->count(QStringLiteral("Returned old search results")), reused + 1);

        verifyLotusOrder(sort, *resorted.results);
        // The checks inside verifyLotusOrder() leave only that function. Without this the loop
        // would go on after a failure.
        if (QTest::currentTestFailed())
            return;
        std::set<const SRItem *> same;
        for (const auto &item : resorted.results->items->items)
            same.insert(item.get());
        // The new set shares the items of the first one: the same objects in another order.
        QCOMPARE(same, items);
        QCOMPARE(int(resorted.results->totalFreq), int(searched.results->totalFreq));
        QCOMPARE(std::static_pointer_cast<const FTSearchSettings>(resorted.results->status->settings)->searchSort,
                 sort);
        // Although the items are shared, each answer is a result set of its own with a new and
        // larger id.
        QVERIFY(resorted.results->searchId > lastId);
        lastId = resorted.results->searchId;
    }
    // Whoever still holds the first results keeps them in their order.
    QCOMPARE(itemPlaces(*searched.results), searchedOrder);
}

void TestFTSearch::moreThanTheOrderSearchesAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("query") << "query";
    QTest::newRow("books") << "books";
    QTest::newRow("categories") << "categories";
    QTest::newRow("sections") << "sections";
    QTest::newRow("one book") << "searchInBook";
    QTest::newRow("content type") << "contentType";
    // A request equal to the last one in every respect, the order included, is searched again and
    // not answered from the old results.
    QTest::newRow("nothing") << "nothing";
}

void TestFTSearch::moreThanTheOrderSearchesAgain()
{
    QFETCH(QString, change);
    FTSearchThread *s = searcher();
    const auto first = russian(ContentType::E, QStringLiteral("лотос"));
    VERIFY_FINISHED(run(s, first));

    const auto next = copyOf(first);
    // Even a change of case that would find the same paragraphs makes it another query, since the
    // texts are compared and not what they find.
    if (change == QLatin1String("query"))
        next->query = QStringLiteral("Лотос");
    else if (change == QLatin1String("books"))
        next->books = {g_pond};
    else if (change == QLatin1String("categories"))
        next->categories = {g_gita};
    else if (change == QLatin1String("sections"))
        next->sections = QStringList{"200-1"};
    else if (change == QLatin1String("searchInBook"))
        next->searchInBook = g_pond;
    else if (change == QLatin1String("contentType"))
        next->contentType = ContentType(ContentType::A);
    // In all other rows the order changes too. That shows that one further difference is enough to
    // rule out the old results.
    if (change != QLatin1String("nothing"))
        next->searchSort = KC::ByCatalog;

    const int queries = m_log->count(QStringLiteral("Query: \""));
    const int reused = m_log->count(QStringLiteral("Returned old search results"));
    const Outcome again = run(s, next);
    VERIFY_FINISHED(again);
    QCOMPARE(m_log->count(QStringLiteral("Query: \"")), queries + 1);
    QCOMPARE(m_log->count(QStringLiteral("Returned old search results")), reused);
}

void TestFTSearch::queryText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("sections");
    QTest::addColumn<bool>("refused");

    const QStringList phrase{"200-1"};
    QTest::newRow("phrase") << int(ContentType::A) << "\"лотос растёт\"" << phrase << false;
    // A single quote at the start gets its missing partner, so this row finds what the closed
    // phrase above finds.
    QTest::newRow("lone leading quote closed") << int(ContentType::A) << "\"лотос растёт" << phrase << false;
    QTest::newRow("blanks before a lone quote") << int(ContentType::A) << "   \"лотос растёт  " << phrase << false;
    // The closing applies to one lone quote only. With three of them the parser gets the text as
    // it is and refuses it.
    QTest::newRow("three quotes stay as typed")
        << int(ContentType::A) << "\"лотос растёт\" \"лебедь" << QStringList() << true;
    // Two plain words must both occur, in any place: 201-1 holds both with other words between
    // them, so only the phrase rows leave it out.
    QTest::newRow("both words anywhere") << int(ContentType::A) << "лотос растёт" << QStringList{"200-1", "201-1"}
                                         << false;
    QTest::newRow("exact: one phrase") << int(ContentType::E) << "лотос растёт" << phrase << false;
    QTest::newRow("exact: the phrase's order") << int(ContentType::E) << "растёт лотос" << QStringList() << false;
    // The blanks and the tab around the word go before the search; the exact type would otherwise
    // have them in its phrase.
    QTest::newRow("exact: trimmed") << int(ContentType::E) << "  лотос \t "
                                    << QStringList{"200-1", "200-3", "201-1", "203-1"} << false;
}

void TestFTSearch::queryText()
{
    QFETCH(int, type);
    QFETCH(QString, query);
    QFETCH(QStringList, sections);
    QFETCH(bool, refused);

    const Outcome outcome = run(searcher(), russian(ContentType::Type(type), query));
    // Only the kind of refusal is checked here. The full messages are compared in failures().
    if (refused) {
        QVERIFY(outcome.ended);
        QCOMPARE(outcome.status, KC::InvalidSearchStatus);
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY(outcome.errors.front().startsWith(g_syntaxPrefix));
        return;
    }
    VERIFY_FINISHED(outcome);
    QCOMPARE(sortedSections(*outcome.results), sections);
}

void TestFTSearch::failures_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("error");

    for (const QString &text : {QStringLiteral("лотос AND"), QStringLiteral("лотос)"), QStringLiteral("[лотос TO")}) {
        // The expected message is asked of the parser itself instead of being written down. It
        // stays empty when the text parses, and failures() then says so.
        const QString message = parserMessage(reader(), text);
        QTest::addRow("syntax: %s", qPrintable(text)) << int(KC::Russian) << text
                                                     << (message.isEmpty() ? QString() : g_syntaxPrefix + message);
    }
    // The words differ from one another, so none of them can be merged away. Their number has to
    // stay above what the parser accepts.
    QStringList words;
    for (int i = 0; i < 1025; ++i)
        words << QStringLiteral("слово%1").arg(i);
    const QString many = words.join(QLatin1Char(' '));
    const QString manyMessage = parserMessage(reader(), many);
    QTest::newRow("more clauses than one query may hold")
        << int(KC::Russian) << many << (manyMessage.isEmpty() ? QString() : g_syntaxPrefix + manyMessage);

    // The one value outside 1..3 a language can hold.
    QString noWriter;
    // The text of the exception is taken from a direct call, because it comes from the standard
    // library and differs between implementations.
    try {
        ApplicationServices::indexWriter(KC::InvalidLanguage);
    } catch (const std::out_of_range &e) {
        noWriter = QString::fromUtf8(e.what());
    }
    QTest::newRow("no language") << int(KC::InvalidLanguage) << "лотос" << noWriter;
}

// A failed search ends with its reason and an invalid status, keeps nothing, and leaves the searcher ready
// for the next one.
void TestFTSearch::failures()
{
    QFETCH(int, language);
    QFETCH(QString, query);
    QFETCH(QString, error);
    // An empty expectation means that the text was accepted while the rows were made. It is caught
    // here before it can be compared with anything.
    QVERIFY2(!error.isEmpty(), "the text was expected to fail");

    FTSearchThread *s = searcher();
    // A good search goes first, so that the searcher has a request and results which the failure
    // must clear away.
    VERIFY_FINISHED(run(s, russian(ContentType::E, QStringLiteral("лотос"))));
    const Outcome failed = run(s, request(KC::Language(language), ContentType::A, query));
    VERIFY_FAILED(failed, error);
    QVERIFY(!s->settings());
    // The same searcher finds the usual five items again, so nothing of the failure has stuck.
    const Outcome next = run(s, russian(ContentType::E, QStringLiteral("лотос")));
    VERIFY_FINISHED(next);
    QCOMPARE(next.results->items->items.size(), size_t(5));
}

// The program's own failure: an index writer that cannot give a reader.
void TestFTSearch::indexNotOpen()
{
    // This writer is never started or given an index, so it has no reader to hand out. The second
    // place in the list below is the Russian one; the others stay as they are.
    IndexWriterThread stopped(KC::Russian);
    const std::vector<IndexWriterThread *> writers = m_library->writers();
    ApplicationServices::setIndexWriters({writers[0], &stopped, writers[2]});
    // Puts the real writers back also when a check leaves the test early. It is declared after the
    // stopped writer and therefore runs before that one is destroyed, so the list does not keep a
    // pointer to it.
    const auto restore = qScopeGuard([&writers] { ApplicationServices::setIndexWriters(writers); });
    FTSearchThread *s = searcher();
    VERIFY_FAILED(run(s, russian(ContentType::A, QStringLiteral("лотос"))), QStringLiteral("Open base index error"));
    // The other languages are not touched.
    VERIFY_FINISHED(run(s, request(KC::English, ContentType::E, QStringLiteral("lotus"))));
}

void TestFTSearch::searchWhileSearching()
{
    FTSearchThread *s = searcher();
    // Set before the search starts, so that the worker stops at its own log message. From there on
    // the search is certainly running and cannot finish until open() is called.
    m_log->holdAt(QStringLiteral("Query: \""));
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    s->search(russian(ContentType::E, QStringLiteral("лотос")));
    QVERIFY(m_log->waitHeld());
    try {
        // A request is refused with an exception once the worker has begun. One that still waits
        // in the queue may be replaced, as onlyTheNewestQueuedRequestAnswers() shows.
        s->search(russian(ContentType::E, QStringLiteral("жасмин")));
        QFAIL("a second search was taken while the first ran");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Search in process..."));
    }
    m_log->open();
    // No override cursor was set before the search, which cursorShape() gives as -1.
    const Outcome outcome = waitForEnd(s, statuses, errors, -1);
    VERIFY_FINISHED(outcome);
    // The running search went on undisturbed, and nothing else ran after it.
    QCOMPARE(outcome.results->items->items.size(), size_t(5));
    QCOMPARE(std::static_pointer_cast<const FTSearchSettings>(s->settings())->query, QStringLiteral("лотос"));
    // Searching and SearchFinished. A third signal would mean that the refused request had left a
    // trace.
    QCOMPARE(statuses.count(), 2);
}

void TestFTSearch::rejectBeforeCollector_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("rejected");
    // The index is searched in full; the first hit of the result processing ends the search.
    QTest::newRow("query with hits") << "лотос" << true;
    // Without a hit the walk of the index itself stops.
    QTest::newRow("query without hits") << "несуществующее" << true;
}

// Rejected after its query was built and before its collector was made: only the rejected flag is set.
void TestFTSearch::rejectBeforeCollector()
{
    QFETCH(QString, query);
    QFETCH(bool, rejected);

    FTSearchThread *s = searcher();
    m_log->holdAt(QStringLiteral("Query: \""));
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    s->search(russian(ContentType::E, query));
    QVERIFY(m_log->waitHeld());
    // The worker is already held, but its status reaches this thread through the event loop, so it
    // has to be waited for.
    QTRY_COMPARE(s->status(), KC::Searching);
    int books = -1, items = -1, freq = -1;
    // Without a collector there are no numbers yet, and the call leaves its arguments alone. That
    // is how the test knows that the search has not come that far.
    s->getNumberOfResults(books, items, freq);
    QCOMPARE(books, -1); // no collector yet
    // The rejection must come before the worker is let go, as the search of so small an index
    // would be over too soon.
    s->reject();
    m_log->open();
    const Outcome outcome = waitForEnd(s, statuses, errors, -1);
    if (rejected) {
        VERIFY_FAILED(outcome, QStringLiteral("Search rejected"));
    } else {
        VERIFY_FINISHED(outcome);
        QVERIFY(outcome.results->items->items.empty());
    }
    // The next search is not rejected.
    VERIFY_FINISHED(run(s, russian(ContentType::E, QStringLiteral("лотос"))));
}

// Rejected once the collector exists: the name matching beside the search is held where it logs what it
// looks for, so the search waits for it with its hits collected.
void TestFTSearch::rejectWhileSearching()
{
    const QString matching = QStringLiteral("Matching names for the query: authors 1, books 1, short names 1");
    const QString noCounterpart = QStringLiteral("Short name search: no corresponding section in language 1");
    FTSearchThread *s = searcher();
    // The query matches both in the text of 207-1 and by its short name, so index search and name
    // matching each have something to find.
    const auto settings = russian(ContentType::A, QStringLiteral("Сварга 207-1"));
    const int logged = m_log->count(noCounterpart);
    // One undisturbed run first. It proves that the query has hits, so the later failure can only
    // come from the rejection.
    const Outcome plain = run(s, settings);
    VERIFY_FINISHED(plain);
    QCOMPARE(sortedSections(*plain.results), QStringList{"207-1"});
    QCOMPARE(plain.results->items->items.size(), size_t(1));
    QCOMPARE(plain.results->shortNameMatches.size(), size_t(1));
    // The passage's block, made when first asked for, finds no English counterpart.
    QCOMPARE(m_log->count(noCounterpart), logged);
    // Reading the sections of the match makes its block, and with it comes the one message about
    // the missing English passage. The count before this line is therefore still the old one.
    QCOMPARE(plain.results->shortNameMatches.front()->sections.size(), size_t(1));
    QCOMPARE(m_log->count(noCounterpart), logged + 1);

    m_log->holdAt(matching);
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    s->search(copyOf(settings));
    QVERIFY(m_log->waitHeld());
    int books = -1, items = -1, freq = -1;
    // The comma first asks for the numbers and then tests them: the book count turns from -1 to a
    // real number as soon as the collector exists.
    QTRY_VERIFY_WITH_TIMEOUT((s->getNumberOfResults(books, items, freq), books >= 0), 30000);
    s->reject();
    m_log->open();
    const Outcome outcome = waitForEnd(s, statuses, errors, -1);
    VERIFY_FAILED(outcome, QStringLiteral("Search rejected"));
    QVERIFY(!s->settings());
}

// A search stopped while the names it matches beside the index search are still being looked up ends at
// once: it does not wait for them, and the name matching finishes on its own afterwards.
void TestFTSearch::rejectWhileNamesAreMatched()
{
    const QString matching = QStringLiteral("Matching names for the query: authors 1, books 1, short names 1");
    FTSearchThread *s = searcher();
    const auto settings = russian(ContentType::A, QStringLiteral("Сварга 207-1"));
    // The name matching runs beside the index search, and it alone is held here. The worker of the
    // searcher is free to notice the rejection.
    m_log->holdAt(matching);
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    s->search(settings);
    QVERIFY(m_log->waitHeld());
    QTRY_COMPARE(s->status(), KC::Searching);
    s->reject();
    // Ended while the name matching is still held.
    QTRY_COMPARE_WITH_TIMEOUT(s->status(), KC::InvalidSearchStatus, 20000);
    // The error signal follows the status, so it is waited for as well. There must be just one,
    // and no results although the index search may have had its hits.
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.front().front().toString(), QStringLiteral("Search rejected"));
    QVERIFY(!s->results());
    // Opened only now: the end has been seen while the matching was still blocked, which proves
    // that the search did not wait for it.
    m_log->open();
    // The matching runs in the global thread pool. It is left to finish before the next search, so
    // that its messages and its work do not run into that one.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));

    // The searcher serves the next search as before.
    const Outcome next = run(s, copyOf(settings));
    VERIFY_FINISHED(next);
    QCOMPARE(sortedSections(*next.results), QStringList{"207-1"});
    QCOMPARE(next.results->shortNameMatches.size(), size_t(1));
}

// Sorting the last results again is no search: a rejection meanwhile changes nothing.
void TestFTSearch::rejectDuringNewOrder()
{
    FTSearchThread *s = searcher();
    const auto first = russian(ContentType::E, QStringLiteral("лотос"));
    // Gives the searcher the results that the next request, differing in the order only, is
    // answered from.
    VERIFY_FINISHED(run(s, first));

    const auto resort = copyOf(first);
    resort->searchSort = KC::ByCatalog;
    // This message comes on the way without a search. Holding the worker there puts the rejection
    // into the middle of the sorting.
    m_log->holdAt(QStringLiteral("Returned old search results"));
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    const int cursorBefore = cursorShape();
    s->search(resort);
    // The worker holds the results lock here: the window does not touch the searcher until it goes on.
    QVERIFY(m_log->waitHeld());
    // The flag set here has no search to end: the sorted results arrive as a normal finish, with
    // no error.
    s->reject();
    m_log->open();
    const Outcome outcome = waitForEnd(s, statuses, errors, cursorBefore);
    VERIFY_FINISHED(outcome);
    verifyLotusOrder(KC::ByCatalog, *outcome.results);
}

namespace {

// Unpacks the recorded signals in the order they came, so that a test can compare the whole course
// of a search and not just its end.
QList<KC::SearchStatus> statusesSeen(const QSignalSpy &statuses)
{
    QList<KC::SearchStatus> seen;
    for (const QList<QVariant> &arguments : statuses)
        seen << arguments.at(0).value<KC::SearchStatus>();
    return seen;
}

} // namespace

void TestFTSearch::stoppedBeforeItBegins_data()
{
    QTest::addColumn<bool>("givenBack");
    // The page stops its search.
    QTest::newRow("rejected") << false;
    // The tab closes, or the page hands its searcher back: the pool may hand it out again at once.
    QTest::newRow("given back") << true;
}

// A search stopped while it waits behind the worker's busy thread never begins: no results arrive as if it had
// finished, and the searcher is left free and holding nothing.
void TestFTSearch::stoppedBeforeItBegins()
{
    QFETCH(bool, givenBack);

    FTSearchThread *s = searcher();
    // Leaves the searcher with a finished state and results, which the stopped request has to
    // clear and not bring back as its own.
    VERIFY_FINISHED(run(s, russian(ContentType::E, QStringLiteral("лотос"))));
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    const int queries = m_log->count(QStringLiteral("Query: \""));
    {
        // Occupies the worker's thread until the end of this block. The request below can only
        // queue up, and it is stopped before the thread is free to look at it.
        HeldWorker held(s);
        QVERIFY(held.isHeld());
        s->search(russian(ContentType::E, QStringLiteral("жасмин")));
        // Both ways must leave the searcher in the same state; giving it back also moves it into
        // the pool.
        if (givenBack)
            m_pool->pushSearchThread(s);
        else
            s->reject();
    }
    QTRY_COMPARE(s->status(), KC::InvalidSearchStatus);
    // The stopped request may still be waiting in the queue. The worker has to have passed it by
    // before the test can say that nothing came of it.
    drainWorker(s);
    QCoreApplication::sendPostedEvents();
    // Only the end of the last search's state: the stopped one was never searching and never finished.
    QCOMPARE(statusesSeen(statuses), QList<KC::SearchStatus>{KC::InvalidSearchStatus});
    // No message about a query, so the index was not searched. Nor is there an error, unlike for a
    // search that is rejected while it runs.
    QCOMPARE(m_log->count(QStringLiteral("Query: \"")), queries);
    QVERIFY(errors.isEmpty());
    QVERIFY(!s->settings());
    QVERIFY(!s->results());
    int books = -1, items = -1, freq = -1;
    // With no search there are no numbers, and the three arguments keep their -1.
    s->getNumberOfResults(books, items, freq);
    QCOMPARE(books, -1);
    QCOMPARE(items, -1);
    QCOMPARE(freq, -1);

    // Free: the pool hands it out again, and it answers the next search with that search's results.
    if (givenBack)
        QCOMPARE(searcher(), s);
    // The same query as the first one, in another order. The results of that first search are
    // gone, so this one has to be searched and cannot be a mere sorting.
    const auto next = russian(ContentType::E, QStringLiteral("лотос"), KC::ByCatalog);
    const Outcome outcome = run(s, next);
    VERIFY_FINISHED(outcome);
    QVERIFY(s->settings() == next);
    verifyLotusOrder(KC::ByCatalog, *outcome.results);
}

void TestFTSearch::onlyTheNewestQueuedRequestAnswers_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<bool>("sameRequest");
    QTest::addColumn<int>("sort");
    QTest::newRow("another query") << "жасмин" << false << int(KC::ByRelevance);
    // Would otherwise be answered by sorting the first one's results again.
    QTest::newRow("another order") << "лотос" << false << int(KC::ByCatalog);
    // Here the very same object is handed in twice. It must still lead to one search and one
    // answer.
    QTest::newRow("the same request again") << "лотос" << true << int(KC::ByRelevance);
}

// A second request made before the worker came to the first, as a page does when a second query is typed at
// once: the page gets the answer of its newest request only, and the index is searched once.
void TestFTSearch::onlyTheNewestQueuedRequestAnswers()
{
    QFETCH(QString, first);
    QFETCH(bool, sameRequest);
    QFETCH(int, sort);

    FTSearchThread *s = searcher();
    const auto firstRequest = russian(ContentType::E, first);
    // With sameRequest the two variables point to one request, so the comparisons by pointer below
    // hold for either of them.
    const auto newest = sameRequest ? firstRequest
                                    : russian(ContentType::E, QStringLiteral("лотос"), KC::SearchSort(sort));
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    const int queries = m_log->count(QStringLiteral("Query: \""));
    {
        // Both requests are made while the thread is occupied, so the worker comes to them only
        // when the second has already replaced the first.
        HeldWorker held(s);
        QVERIFY(held.isHeld());
        s->search(firstRequest);
        s->search(newest);
    }
    const Outcome outcome = waitForEnd(s, statuses, errors, -1);
    VERIFY_FINISHED(outcome);
    // One course of statuses for two requests: the first one neither starts nor ends visibly.
    QCOMPARE(statusesSeen(statuses), (QList<KC::SearchStatus>{KC::Searching, KC::SearchFinished}));
    QCOMPARE(m_log->count(QStringLiteral("Query: \"")), queries + 1);
    // Compared by pointer: searcher and results hold the newest request itself, not one that
    // merely looks like it.
    QVERIFY(s->settings() == newest);
    QVERIFY(outcome.results->status->settings == newest);
    verifyLotusOrder(KC::SearchSort(sort), *outcome.results);
}

void TestFTSearch::emptyPoolMakesSearcher()
{
    FTSearchThread *s = searcher();
    QVERIFY(s);
    // The searcher becomes a child of the object it was asked for. Its destruction with that
    // object, unless it is given back first, follows from that.
    QCOMPARE(s->parent(), &m_page);
    QCOMPARE(s->searchType(), KC::FullText);
    QCOMPARE(s->status(), KC::InvalidSearchStatus);
    QVERIFY(!s->settings());
    QVERIFY(!s->results());
    // The thread is created with the searcher and not with its first search. Its name is also the
    // one the system shows, which the counts of threads rely on.
    const QList<QThread *> threads = s->findChildren<QThread *>();
    QCOMPARE(threads.size(), 1);
    QCOMPARE(threads.front()->objectName(), QStringLiteral("SearchThread"));
    QTRY_VERIFY(threads.front()->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(osThreadsNamed("SearchThread"), 1, 30000);
}

void TestFTSearch::lastGivenBackFirst()
{
    FTSearchThread *a = searcher();
    FTSearchThread *b = searcher();
    QVERIFY(a != b);
    // The order of these two calls decides: the one given back last comes out first, so b before
    // a. With both out again the pool is empty and makes a third.
    m_pool->pushSearchThread(a);
    m_pool->pushSearchThread(b);
    QCOMPARE(a->parent(), m_pool.get());
    QCOMPARE(b->parent(), m_pool.get());
    QCOMPARE(searcher(), b);
    QCOMPARE(b->parent(), &m_page);
    QCOMPARE(a->parent(), m_pool.get());
    QCOMPARE(searcher(), a);
    FTSearchThread *c = searcher();
    QVERIFY(c != a && c != b);
    // Three searchers, three threads. Giving a and b back and taking them again has not cost a new
    // thread.
    QTRY_COMPARE_WITH_TIMEOUT(osThreadsNamed("SearchThread"), 3, 30000);
}

// Given back while searching, a searcher stays busy until its worker reports the search gone.
void TestFTSearch::busySearcherNotHandedOut()
{
    FTSearchThread *busy = searcher();
    // Keeps the search from ending by itself, so that the searcher is surely busy when it is given
    // back.
    m_log->holdAt(QStringLiteral("Query: \""));
    QSignalSpy errors(busy, &Searcher::error);
    busy->search(russian(ContentType::E, QStringLiteral("лотос")));
    QVERIFY(m_log->waitHeld());
    QTRY_COMPARE(busy->status(), KC::Searching);
    // Moves the searcher to the pool at once and rejects its search, but the search itself is
    // still there until the worker goes on.
    m_pool->pushSearchThread(busy);
    QCOMPARE(busy->parent(), m_pool.get());

    // The pool holds one searcher, and that one is busy, so a new one is made instead of handing
    // it out or waiting for it.
    FTSearchThread *other = searcher();
    QVERIFY(other != busy);
    m_log->open();
    QTRY_COMPARE(busy->status(), KC::InvalidSearchStatus);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.front().front().toString(), QStringLiteral("Search rejected"));
    QVERIFY(!busy->results());
    QVERIFY(!busy->settings());
    // Free again after its rejection, and without the request and results of the search it was
    // given back with.
    QCOMPARE(searcher(), busy);
    QCOMPARE(busy->parent(), &m_page);
}

void TestFTSearch::numberOfResultsWithoutSearch()
{
    FTSearchThread *s = searcher();
    // Three different values, so that an argument left alone can be told from one that was set and
    // from one mixed up with its neighbour.
    int books = -5, items = -6, freq = -7;
    s->getNumberOfResults(books, items, freq);
    QCOMPARE(books, -5);
    QCOMPARE(items, -6);
    QCOMPARE(freq, -7);

    VERIFY_FINISHED(run(s, russian(ContentType::E, QStringLiteral("лотос"))));
    s->getNumberOfResults(books, items, freq);
    // The known result of this query: three books, five paragraphs, and 6 + 2 + 2 = 10
    // occurrences.
    QCOMPARE(books, 3);
    QCOMPARE(items, 5);
    QCOMPARE(freq, 10);

    m_pool->pushSearchThread(s);
    // Clearing a searcher given back is done by its worker, so the numbers may be asked for only
    // when the status has changed.
    QTRY_COMPARE(s->status(), KC::InvalidSearchStatus);
    books = -5, items = -6, freq = -7;
    s->getNumberOfResults(books, items, freq);
    QCOMPARE(books, -5);
    QCOMPARE(items, -6);
    QCOMPARE(freq, -7);
}

void TestFTSearch::workerRaisesClauseCount()
{
    // The limit is a static value of Lucene, shared by the whole process, so the other tests would
    // see it changed. The guard puts it back on every way out.
    const int32_t original = Lucene::BooleanQuery::getMaxClauseCount();
    const auto restore = qScopeGuard([original] { Lucene::BooleanQuery::setMaxClauseCount(original); });

    // Below what the searches need: starting a worker lifts it from 1024 to 4096. The value is
    // waited for, because the start runs in the worker's thread.
    Lucene::BooleanQuery::setMaxClauseCount(1024);
    FTSearchThread *first = searcher();
    QTRY_COMPARE(Lucene::BooleanQuery::getMaxClauseCount(), 4096);
    VERIFY_FINISHED(run(first, russian(ContentType::E, QStringLiteral("лотос"))));

    // Above what the searches need: a further worker leaves 10000 as it is, so the limit is only
    // ever raised.
    Lucene::BooleanQuery::setMaxClauseCount(10000);
    FTSearchThread *second = searcher();
    QVERIFY(second != first);
    // Its start has run once its first search has.
    VERIFY_FINISHED(run(second, russian(ContentType::E, QStringLiteral("лотос"))));
    QCOMPARE(Lucene::BooleanQuery::getMaxClauseCount(), 10000);
}

void TestFTSearch::destroyWhileSearching()
{
    FTSearchThread *s = searcher();
    QThread *thread = s->findChild<QThread *>(QStringLiteral("SearchThread"));
    QVERIFY(thread);
    // Atomic, because it is written in the searcher's thread and read here.
    std::atomic<bool> finished = false;
    // The direct connection runs the function in the ending thread. A queued one would wait for
    // this thread's event loop, which does not run while the destructor waits.
    connect(thread, &QThread::finished, thread, HandOver::carried([&finished] { finished = true; }),
            Qt::DirectConnection);

    // The worker goes on once the searcher, going, has rejected the search and waits for the thread.
    m_log->holdAt(QStringLiteral("Query: \""), QStringLiteral("Close SearchThread..."));
    s->search(russian(ContentType::E, QStringLiteral("лотос")));
    QVERIFY(m_log->waitHeld());
    QTRY_COMPARE(s->status(), KC::Searching);
    const int rejected = m_log->count(QStringLiteral("Search rejected"));
    // Returns only after the thread has ended, as the next line sees. The worker is let go by the
    // closing message, so the destructor cannot hang on the held search.
    delete s;
    QVERIFY(finished);
    QCOMPARE(m_log->count(QStringLiteral("Search rejected")), rejected + 1);
    QTRY_COMPARE_WITH_TIMEOUT(osThreadsNamed("SearchThread"), 0, 30000);
}

// A hundred searches started as results pages start them: the pool keeps no more threads than were busy at
// once, and nothing of the searches outlives the pages and results that held it.
void TestFTSearch::hundredSearches()
{
    // Eight requests, used in turn: the three orders, matches by name, and as the last one a text
    // the parser refuses. The objects are shared by all pages, as the searches do not change them.
    const std::vector<std::shared_ptr<FTSearchSettings>> requests{
        russian(ContentType::E, QStringLiteral("лотос")),
        russian(ContentType::A, QStringLiteral("лотос"), KC::ByCatalog),
        russian(ContentType::E, QStringLiteral("жасмин"), KC::ByMatch),
        russian(ContentType::A, QStringLiteral("Храм Нарасимхи")),
        russian(ContentType::E, QStringLiteral("лебедь")),
        russian(ContentType::A, QStringLiteral("\"лотос растёт\""), KC::ByCatalog),
        russian(ContentType::A, QStringLiteral("Тихая обитель")),
        russian(ContentType::A, QStringLiteral("лотос AND")),
    };

    std::vector<std::unique_ptr<ResultsPage>> pages;
    // Every searcher that was ever handed out. The pointers stay good, because a page gives its
    // searcher back to the pool when it goes and the pool destroys none before the end.
    std::set<FTSearchThread *> known;
    // The largest number of searchers needed at one moment, which is the upper bound for the
    // threads the pool may have at the end.
    int peak = 0;
    int firstId = 0;
    int lastId = 0;
    // Weak pointers to one sample of a book, a section and an item. They tell whether something
    // still holds a result set without holding it themselves.
    std::weak_ptr<const SRBook> book;
    std::weak_ptr<const SRSection> section;
    std::weak_ptr<const SRItem> item;

    // Searchers held by pages or still searching, and one more when the page at hand needs one.
    const auto demand = [&](const ResultsPage &page) {
        int inUse = 0;
        for (FTSearchThread *s : known) {
            const bool held = std::any_of(pages.begin(), pages.end(),
                                          [s](const auto &other) { return other->searcher() == s; });
            // A searcher given back but still searching counts as in use, because the pool cannot
            // hand it out yet.
            inUse += held || s->status() == KC::Searching ? 1 : 0;
        }
        return inUse + (page.needsSearcher() ? 1 : 0);
    };

    int searches = 0;
    // Counts rounds, not searches, as every fifth round makes two. 80 rounds give 96 searches,
    // three more give 97, 98 and 100, so the loop ends after 83 rounds.
    for (int i = 0; searches < 100; ++i) {
        if (pages.size() < 3)
            pages.push_back(std::make_unique<ResultsPage>(m_pool.get()));
        // The pages take turns, so each of them has to find its own searcher again after the
        // others have searched.
        ResultsPage &page = *pages[std::size_t(i) % pages.size()];
        // Taken before the searcher is fetched, because fetching is what may make a new one.
        peak = std::max(peak, demand(page));
        FTSearchThread *s = page.searcherForNextSearch();
        known.insert(s);

        // Every fifth time the user asks again while the page shows the search running: the page gives its
        // busy searcher back, which cancels that search, and takes another one.
        const bool askAgain = i % 5 == 2;
        if (askAgain) {
            m_log->holdAt(QStringLiteral("Query: \""));
            // A spy of its own for the searcher about to be given up; those for its successor are
            // made further down.
            QSignalSpy cancelled(s, &Searcher::error);
            s->search(requests[std::size_t(searches++) % requests.size()]);
            QVERIFY(m_log->waitHeld());
            QTRY_COMPARE(s->status(), KC::Searching);
            // Measured while the first search is held: the busy searcher and the one about to be
            // fetched are needed at the same moment.
            peak = std::max(peak, demand(page));
            FTSearchThread *next = page.searcherForNextSearch();
            QVERIFY(next != s);
            m_log->open();
            // Given back before its collector existed: a search with hits ends at the first one, one without
            // ends as it would have; either way the searcher lets go of it.
            QTRY_COMPARE(s->status(), KC::InvalidSearchStatus);
            // Its status ends the search before its worker has let go of the busy cursor: once the worker is
            // done and the cursor's queued restore delivered, the cursor is back at rest, and only then is it
            // the one the next search must leave as it found it.
            drainWorker(s);
            QCoreApplication::sendPostedEvents();
            QCOMPARE(cursorShape(), -1);
            // None if the search had nothing to reject and ended by itself, otherwise the one
            // rejection. A second error would be one too many.
            QVERIFY(cancelled.count() <= 1);
            if (!cancelled.isEmpty())
                QCOMPARE(cancelled.front().front().toString(), QStringLiteral("Search rejected"));
            s = next;
            known.insert(s);
        }

        QSignalSpy statuses(s, &Searcher::statusChanged);
        QSignalSpy errors(s, &Searcher::error);
        const int cursorBefore = cursorShape();
        s->search(requests[std::size_t(searches++) % requests.size()]);
        const Outcome outcome = waitForEnd(s, statuses, errors, cursorBefore);
        QVERIFY(outcome.ended);
        QVERIFY(outcome.cursorRestored);
        if (outcome.status == KC::SearchFinished) {
            QVERIFY(outcome.results);
            // 0 stands for "no result set yet". From then on the two ids enclose every finished
            // set of this test.
            firstId = firstId ? std::min(firstId, outcome.results->searchId) : outcome.results->searchId;
            lastId = std::max(lastId, outcome.results->searchId);
            // A new sample is taken only when the old one has been freed, so the three pointers
            // belong to the same set and there is one to check at the end.
            if (!outcome.results->items->items.empty() && item.expired()) {
                item = outcome.results->items->items.front();
                section = sectionOf(*outcome.results->items->items.front());
                book = outcome.results->books.front();
            }
        } else {
            // Only the unfinished text among the requests may fail, and it fails with a syntax
            // error.
            QCOMPARE(outcome.errors.size(), 1);
            QVERIFY(outcome.errors.front().startsWith(g_syntaxPrefix));
        }
        // Every tenth time one page goes and a new one comes.
        if (i % 10 == 9)
            pages.erase(pages.begin());
    }
    QVERIFY(firstId > 0);
    // The sample is still held by a page's searcher here. If it were gone already, the checks
    // after the pages have left would show nothing.
    QVERIFY(!item.expired());
    pages.clear();

    // With the pages gone, every searcher is back in the pool and ends its state by itself. The
    // results must be let go without another search to push them out.
    for (FTSearchThread *s : known) {
        QCOMPARE(s->parent(), m_pool.get());
        QTRY_COMPARE(s->status(), KC::InvalidSearchStatus);
    }
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
    // The searchers let go of their last results off the search's path.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    // Results are destroyed in a pool of their own as well as in the global one. Both have to be
    // empty before it can be said that nothing is left.
    QVERIFY(OffThePath::pool().waitForDone(60000));
    QVERIFY(item.expired());
    QVERIFY(section.expired());
    QVERIFY(book.expired());
    // Walks all ids from the first to the last, including those given to sets this test did not
    // look at. None may still be registered.
    for (int id = firstId; id <= lastId; ++id) {
        try {
            QVERIFY2(!SearchResultsManager::get().getSearchResults(id), qPrintable(QString::number(id)));
        } catch (const std::bad_weak_ptr &) {
            QFAIL(qPrintable(QStringLiteral("result set %1 is being destroyed").arg(id)));
        }
    }

    const int threads = int(m_pool->findChildren<QThread *>(QStringLiteral("SearchThread")).size());
    QCOMPARE(threads, int(known.size()));
    // A pool that made a new searcher although a free one was there would end up with more threads
    // than were ever needed at once.
    QVERIFY2(threads <= peak, qPrintable(QStringLiteral("%1 threads for %2 at once").arg(threads).arg(peak)));
    QTRY_COMPARE_WITH_TIMEOUT(osThreadsNamed("SearchThread"), threads, 30000);

    // Destroying the pool ends the threads of all searchers in it.
    m_pool.reset();
    QTRY_COMPARE_WITH_TIMEOUT(osThreadsNamed("SearchThread"), 0, 30000);
}

void TestFTSearch::outsideInput_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected"); // "results", "syntax" or "either"
    QTest::addColumn<bool>("everyParagraph");

    // As deep as it is long: 10000 brackets on each side of one word that would otherwise be
    // found.
    const QString nested =
        QString(10000, QLatin1Char('(')) + QStringLiteral("лотос") + QString(10000, QLatin1Char(')'));
    QTest::newRow("10000 nested groups") << int(ContentType::A) << nested << "syntax" << false;
    // The exact type takes the text as words of a phrase, where brackets mean nothing, so the same
    // text is searched and finishes.
    QTest::newRow("10000 nested groups, exact") << int(ContentType::E) << nested << "results" << false;
    QTest::newRow("10000 opening brackets") << int(ContentType::A) << QString(10000, QLatin1Char('(')) << "syntax"
                                            << false;
    // The largest number an int can hold. Whether it is accepted is left open; the search must end
    // in one of the two ways.
    QTest::newRow("proximity of the largest int")
        << int(ContentType::A) << "\"лотос лебедь\"@2147483647" << "either" << false;
    QTest::newRow("ordered proximity of the largest int")
        << int(ContentType::A) << "\"лотос растёт\"/2147483647" << "either" << false;
    // Has more digits than even 64 bits can hold, so it cannot be read as a distance at all.
    QTest::newRow("proximity beyond an int") << int(ContentType::A) << "\"лотос лебедь\"@99999999999999999999"
                                             << "either" << false;
    QString thousands;
    for (int i = 0; i < 5000; ++i)
        thousands += QStringLiteral("слово%1 ").arg(i);
    QTest::newRow("5000 words") << int(ContentType::A) << thousands << "syntax" << false;
    QTest::newRow("5000 words, exact") << int(ContentType::E) << thousands << "syntax" << false;
    QString alternatives = thousands.trimmed();
    alternatives.replace(QLatin1Char(' '), QStringLiteral(" OR "));
    QTest::newRow("5000 words or-ed") << int(ContentType::A) << alternatives << "syntax" << false;
    // In the plain type a lone asterisk finds every paragraph of the books still in the library,
    // which the test counts for itself in the index.
    QTest::newRow("wildcard over every term") << int(ContentType::A) << "*" << "results" << true;
    QTest::newRow("wildcard over every term, exact") << int(ContentType::E) << "*" << "either" << false;
    QTest::newRow("leading wildcard") << int(ContentType::A) << "*с" << "results" << false;
    QTest::newRow("one word of 100000 letters") << int(ContentType::A) << QString(100000, QChar(0x043B)) << "either"
                                                << false;
    // The literal keeps its length with the zero character inside; a conversion from a plain C
    // string would end there.
    QTest::newRow("control characters") << int(ContentType::A) << QStringLiteral("лотос\u0001\u0000\u001f") << "either"
                                        << false;
    // Half of a surrogate pair is no valid UTF-16 by itself, and yet a text field can hold it.
    QTest::newRow("lone surrogate") << int(ContentType::A) << QString(QChar(0xd800)) + QStringLiteral("лотос")
                                    << "either" << false;
    QTest::newRow("operators only") << int(ContentType::A) << "AND OR NOT" << "either" << false;
    QTest::newRow("empty") << int(ContentType::A) << "" << "either" << false;
    QTest::newRow("blanks") << int(ContentType::A) << "   " << "either" << false;
}

// Whatever the search field holds, the search ends: with results, or with the parser's refusal.
void TestFTSearch::outsideInput()
{
    QFETCH(int, type);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    QFETCH(bool, everyParagraph);

    FTSearchThread *s = searcher();
    const Outcome outcome = run(s, russian(ContentType::Type(type), query));
    // VERIFY_FINISHED would be too strict, as many rows may also be refused. What must hold in
    // every case is that the search ends and the cursor is back.
    QVERIFY(outcome.ended);
    QVERIFY(outcome.cursorRestored);
    if (outcome.status == KC::SearchFinished) {
        // A row marked "syntax" must not finish, and one marked "results" must not be refused;
        // "either" passes both ways.
        QVERIFY2(expected != QLatin1String("syntax"), "taken");
        QVERIFY(outcome.results);
        QVERIFY(outcome.errors.isEmpty());
        if (everyParagraph) {
            const Lucene::IndexReaderPtr index = reader();
            std::size_t paragraphs = 0;
            // Counts the documents directly, skipping deleted ones and those of the book that left
            // the library, which the search leaves out too.
            for (int32_t doc = 0; doc < index->maxDoc(); ++doc) {
                if (!index->isDeleted(doc) && stored(index, doc).bookId != g_removed)
                    ++paragraphs;
            }
            QCOMPARE(outcome.results->items->items.size(), paragraphs);
        }
    } else {
        QCOMPARE(outcome.status, KC::InvalidSearchStatus);
        QVERIFY2(expected != QLatin1String("results"), qPrintable(outcome.errors.join(QLatin1Char('\n'))));
        QCOMPARE(outcome.errors.size(), 1);
        // Two refusals are allowed: a syntax error, and the message that the query is too broad.
        // The error is cut to 300 characters when shown, as it may repeat a very long query.
        QVERIFY2(outcome.errors.front().startsWith(g_syntaxPrefix) ||
                     outcome.errors.front().startsWith(QStringLiteral("Запрос слишком широкий")),
                 qPrintable(outcome.errors.front().left(300)));
        QVERIFY(!outcome.results);
    }
    // The searcher is as good as new.
    VERIFY_FINISHED(run(s, russian(ContentType::E, QStringLiteral("лотос"))));
}

// The wait cursor shows while a search runs and goes with it; a cursor the window had set stays as it was.
void TestFTSearch::busyCursor()
{
    // Override cursors belong to a GUI application, so without one the checks below could not see
    // any.
    QVERIFY(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    FTSearchThread *s = searcher();
    m_log->holdAt(QStringLiteral("Query: \""));
    QSignalSpy statuses(s, &Searcher::statusChanged);
    QSignalSpy errors(s, &Searcher::error);
    s->search(russian(ContentType::E, QStringLiteral("лотос")));
    QVERIFY(m_log->waitHeld());
    // The cursor is set through the event loop of this thread, while the worker is already held,
    // and therefore has to be waited for.
    QTRY_COMPARE(cursorShape(), int(Qt::BusyCursor));
    m_log->open();
    const Outcome outcome = waitForEnd(s, statuses, errors, -1);
    VERIFY_FINISHED(outcome);
    QVERIFY(!QGuiApplication::overrideCursor());

    // One query that succeeds and one that is refused, since both ends have to take back the
    // search's cursor.
    for (const QString &query : {QStringLiteral("лотос"), QStringLiteral("лотос AND")}) {
        // Qt keeps override cursors on a stack. The search puts its own on top and must take off
        // exactly one: too few would leave the busy cursor, too many would remove this one.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        const Outcome kept = run(s, russian(ContentType::A, query));
        QVERIFY(kept.ended);
        QCOMPARE(cursorShape(), int(Qt::WaitCursor));
        // Takes off the cursor set by the test. None is left after it, so the search has not left
        // a second one below.
        QGuiApplication::restoreOverrideCursor();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
}

// The GUI form of the main function is needed, because the searches set override cursors and
// cursorShape() reads them.
KESTROVA_GUI_TEST_MAIN(TestFTSearch)

#include "tst_ftsearch.moc"
