// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "indexing/QueryFixture.h"

#include "core/Exception.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/QueryParser.h"
#include "search/BaseQueryCreator.h"
#include "search/FTSearchSettings.h"
#include "search/HitKeys.h"
#include "search/ResultCollector.h"

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include <QMap>
#include <QSemaphore>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One paragraph document as the full-text index holds it. An empty book id leaves the field out.
struct Item
{
    std::wstring bookId;
    std::wstring section;
    // A paragraph may belong to several categories; buildIndex adds one field of the same name for
    // each value, so a search for any one of them finds it. Paragraph 6 of the library corpus,
    // with "9" and "7", is a hit for category 7 as well as for category 9.
    std::vector<std::wstring> categories;
    std::wstring text;
};

using Segment = std::vector<Item>;
// Occurrences counted per document number.
using FreqByDoc = QMap<int, int>;

// Index and queries share this one analyzer. If the writer and the parser split or normalised
// words differently, the terms of a query would not match those in the index.
Lucene::AnalyzerPtr textAnalyzer()
{
    return QueryFixture::analyzer(false);
}

// Every segment is committed on its own, so the reader has one sub-reader per segment and the collectors
// see document numbers relative to each.
Lucene::IndexReaderPtr buildIndex(const std::vector<Segment> &segments)
{
    using Lucene::Field;
    const auto directory = Lucene::newLucene<Lucene::RAMDirectory>();
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(directory, textAnalyzer(), true,
                                                               Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    // The high merge factor keeps the writer from joining the small committed segments. With
    // merged segments the reader would have fewer sub-readers, and the tests of document numbers
    // across segments would no longer exercise the change from one segment to the next.
    writer->setMergeFactor(1000);
    for (const Segment &segment : segments) {
        for (const Item &item : segment) {
            const auto document = Lucene::newLucene<Lucene::Document>();
            if (!item.bookId.empty()) {
                // Book id, section and category are indexed without analysis, so the whole value
                // is one term, with its case and punctuation: "Гл-4.2" is found only when written
                // just so. The book id and the section are also stored, since tests compare them
                // with what the collectors and keys report.
                document->add(Lucene::newLucene<Field>(BookFieldName::bookId, item.bookId, Field::STORE_YES,
                                                       Field::INDEX_NOT_ANALYZED));
            }
            document->add(Lucene::newLucene<Field>(BookFieldName::sectionCode, item.section, Field::STORE_YES,
                                                   Field::INDEX_NOT_ANALYZED));
            for (const std::wstring &category : item.categories) {
                document->add(Lucene::newLucene<Field>(FieldName::categories, category, Field::STORE_YES,
                                                       Field::INDEX_NOT_ANALYZED));
            }
            // The same text goes into the analysed field and its exact twin, so a query can be run
            // on either. It is not stored: the tests look up a paragraph's text in the corpus by
            // its document number and never read it from the index.
            for (const wchar_t *field : {L"A", L"E"})
                document->add(Lucene::newLucene<Field>(field, item.text, Field::STORE_NO, Field::INDEX_ANALYZED));
            writer->addDocument(document);
        }
        writer->commit();
    }
    // The writer is closed before the index is opened, so the reader sees the finished segments.
    // The reader is opened read-only and keeps the in-memory directory alive after this function
    // returns.
    writer->close();
    return Lucene::IndexReader::open(directory, true);
}

// Three segments of three paragraphs. The comments give each paragraph's document number.
const std::vector<Segment> &libraryCorpus()
{
    // Document numbers follow from the position in this list, and the expected results of many
    // tests are written as such numbers, so a new paragraph anywhere but at the end shifts them.
    // Book 3 is deliberately useful here: its paragraphs 5 and 6 lie in different segments.
    static const std::vector<Segment> corpus = {
        {
            {L"1", L"1.1", {L"7"}, L"lotus river"},             // 0
            {L"1", L"1.2", {L"7"}, L"river"},                   // 1
            {L"1", L"1.2", {L"7"}, L"river bank"},              // 2
        },
        {
            {L"2", L"2.1", {L"8"}, L"sun calm moon"},           // 3
            {L"2", L"2.1", {L"8"}, L"lotus river lotus river"}, // 4
            {L"3", L"3.1", {L"8"}, L"star calm cloud"},         // 5
        },
        {
            {L"3", L"3.1", {L"9", L"7"}, L"cloud star"},        // 6
            {L"4", L"4.1", {L"9"}, L"lotus lotus"},             // 7
            {L"4", L"Гл-4.2", {L"9"}, L"sun moon"},             // 8
        },
    };
    return corpus;
}

// Turns a document number of the whole index back into its paragraph by taking off the sizes of
// the segments before it. For 7: 7 - 3 = 4, 4 - 3 = 1, and 1 fits into the third segment, whose
// second paragraph is "lotus lotus". A number past the last paragraph ends the test program.
const Item &libraryItem(int doc)
{
    for (const Segment &segment : libraryCorpus()) {
        if (doc < int(segment.size()))
            return segment[std::size_t(doc)];
        doc -= int(segment.size());
    }
    qFatal("no paragraph %d", doc);
}

Lucene::IndexReaderPtr libraryIndex()
{
    // Built at first use and then shared by the tests that only read it. Hit keys are kept with a
    // reader once they are whole, so a test that needs them made afresh has to build a reader of
    // its own.
    static const Lucene::IndexReaderPtr reader = buildIndex(libraryCorpus());
    return reader;
}

// As the full-text search parses a query. In the analysed field "A" a single word is also searched in its
// exact twin "E"; the searches have the collector count occurrences only of queries without such
// alternatives, so the counts are checked on "E".
Lucene::QueryPtr parseQuery(const QString &text, const wchar_t *field = L"A")
{
    // Empty text gives a null query, which scopedQuery takes to mean that only the scope decides.
    if (text.isEmpty())
        return {};
    const auto parser = Lucene::newLucene<kestrova::QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, field,
                                                                 textAnalyzer());
    // Words without an operator must all occur: "lotus river" finds paragraphs 0 and 4, but not 7,
    // which has only "lotus". The OR in a query text overrides this.
    parser->setDefaultOperator(kestrova::QueryParser::AND_OPERATOR);
    return parser->parse(text.toStdWString());
}

// Builds the settings a search request would carry. A searchInBook of 0 means no single book, so
// the three lists apply; any other number selects that book and the lists are ignored, as the
// scope test checks.
std::shared_ptr<const FTSearchSettings> requestScope(int searchInBook, const QList<int> &categories,
                                               const QList<int> &books, const QStringList &sections)
{
    const auto settings = std::make_shared<FTSearchSettings>();
    settings->searchInBook = searchInBook;
    settings->categories.assign(categories.begin(), categories.end());
    settings->books.assign(books.begin(), books.end());
    settings->sections = sections;
    return settings;
}

// Puts the parsed text inside the scope. Without text the scope alone is the query, and when the
// scope is empty too, it finds the whole index, which the rejection test uses to get nine hits in
// a known order.
Lucene::QueryPtr scopedQuery(const std::shared_ptr<const FTSearchSettings> &settings, const QString &text,
                             const wchar_t *field = L"A")
{
    const BaseQueryCreator creator(settings);
    const Lucene::QueryPtr query = parseQuery(text, field);
    return query ? creator.create(query) : creator.create();
}

void search(const Lucene::IndexReaderPtr &reader, const Lucene::QueryPtr &query, const Lucene::CollectorPtr &collector)
{
    Lucene::newLucene<Lucene::IndexSearcher>(reader)->search(query, collector);
}

// Returns the kept hits in the order topDocs gives them, best first. Each must be a ScoreDocEx,
// because the tests read the frequency, book id and stored document that a plain ScoreDoc lacks.
QList<boost::shared_ptr<ScoreDocEx>> hitsOf(const boost::shared_ptr<ResultCollector> &collector)
{
    QList<boost::shared_ptr<ScoreDocEx>> hits;
    const Lucene::TopDocsPtr top = collector->topDocs();
    for (const Lucene::ScoreDocPtr &scoreDoc : top->scoreDocs) {
        const auto hit = boost::dynamic_pointer_cast<ScoreDocEx>(scoreDoc);
        if (!hit)
            qFatal("a hit that is no ScoreDocEx");
        hits.append(hit);
    }
    return hits;
}

// Drops the ranking, for tests that ask only which documents were found. The list is not made
// unique, so a document collected twice would show up as a difference.
QList<int> sortedDocs(QList<boost::shared_ptr<ScoreDocEx>> hits)
{
    QList<int> docs;
    for (const auto &hit : hits)
        docs.append(hit->doc);
    std::sort(docs.begin(), docs.end());
    return docs;
}

// Writes an optional term clause as "field:text", for example "bid:10". A clause of another kind,
// or one that is required or excluded, gets a leading "?" and so cannot equal an expected entry,
// while the failure message still shows what it was.
QString clauseText(const Lucene::BooleanClausePtr &clause)
{
    const auto term = boost::dynamic_pointer_cast<Lucene::TermQuery>(clause->getQuery());
    if (!term || clause->getOccur() != Lucene::BooleanClause::SHOULD)
        return QStringLiteral("?") + QString::fromStdWString(clause->toString());
    return QString::fromStdWString(term->getTerm()->field() + L":" + term->getTerm()->text());
}

// Calls back after a given number of its own hits, from the collecting thread.
class ObservedCollector : public ResultCollector
{
public:
    ObservedCollector(bool calculateFreq, int numHits)
        : ResultCollector(calculateFreq, numHits)
    {
    }

    // The base class counts the hit first, so the callback sees totals that already include it:
    // called after 3 hits, getTotalHits gives 3. When the base class throws, the hit is neither
    // recorded nor followed by the callback. The callback runs inside the search, which stands
    // still until it returns.
    void collect(int32_t doc) override
    {
        ResultCollector::collect(doc);
        arrival.push_back(doc);
        if (int(arrival.size()) == callAfter && callback)
            callback();
    }

    // The numbers as Lucene passes them to collect, thus relative to the segment being searched
    // and not to the whole index.
    std::vector<int> arrival;
    // The comparison is made after a hit has been added, so neither -1 nor 0 ever leads to a call.
    // A test that wants something to happen before the first hit must do it itself.
    int callAfter = -1;
    std::function<void()> callback;
};

// Returns the message of what the call threw, with a prefix that tells Lucene's exceptions from
// the application's, or an empty string when it threw nothing. Exceptions of other types pass
// through and fail the test.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Lucene::LuceneException &e) {
        return QStringLiteral("Lucene: ") + QString::fromStdWString(e.getError());
    } catch (const Exception &e) {
        return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Runs real searches over small in-memory indexes and compares what the collectors gathered with
// values worked out by hand from the corpus. Each test makes its own collector, while the library
// reader is shared. The tests also cover the parts the collectors depend on: the keys of a reader,
// the scope query and the hit queue.
class TestResultCollector : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each plain test, so a maximum
    // raised by one row of filterQuery is back to its former value before the next row starts.
    void init() { m_maxClauseCount = Lucene::BooleanQuery::getMaxClauseCount(); }
    // The maximum is process-wide: no test leaves its own behind.
    void cleanup() { Lucene::BooleanQuery::setMaxClauseCount(m_maxClauseCount); }

    void fixtureHasSegments()
    {
        // The tests of document numbers across segments rely on it.
        QCOMPARE(libraryIndex()->getSequentialSubReaders().size(), 3);
    }

    // The keys of a reader are made with the poll of the search that needs them first: a stop thrown there
    // ends the making at once and leaves no keys behind, so the next search makes whole ones.
    void keysStopWhereAsked_data()
    {
        QTest::addColumn<int>("stopAt");
        // A full making is run once to count its polls, and the rows are derived from that number,
        // so they stay right if the corpus changes. More than three polls are required so that the
        // rows differ: with 4 polls they stop at 1, 2 and 4.
        int polls = 0;
        const Lucene::IndexReaderPtr reader = buildIndex(libraryCorpus());
        QVERIFY(HitKeys::of(reader, [&polls] { ++polls; }));
        QVERIFY(polls > 3);
        QTest::newRow("first poll") << 1;
        QTest::newRow("a middle poll") << polls / 2;
        QTest::newRow("last poll") << polls;
    }

    void keysStopWhereAsked()
    {
        QFETCH(int, stopAt);
        // A type of its own, unrelated to the exceptions of Lucene or the application, so what
        // arrives at the check can only be the stop thrown by the poll.
        struct Stopped
        {
        };
        // A fresh reader is needed: with keys already kept for it, nothing would be made and the
        // poll that throws would not be reached.
        const Lucene::IndexReaderPtr reader = buildIndex(libraryCorpus());
        int polls = 0;
        QVERIFY_THROWS_EXCEPTION(Stopped, HitKeys::of(reader, [&] {
                                     if (++polls == stopAt)
                                         throw Stopped();
                                 }));
        // No poll came after the one that threw, so the making did not go on past the stop.
        QCOMPARE(polls, stopAt);

        const std::shared_ptr<const HitKeys> keys = HitKeys::of(reader, [] {});
        QVERIFY(keys);
        // Compares the second making with the corpus document by document, over the segment
        // borders, so keys left half filled by the stopped making would show as a wrong book or
        // section.
        for (int doc = 0; doc < reader->maxDoc(); ++doc) {
            const Item &item = libraryItem(doc);
            QCOMPARE(keys->bookId(doc), std::stoi(item.bookId));
            QCOMPARE(keys->sectionCode(keys->section(doc)), QString::fromStdWString(item.section));
        }
        // Kept once whole.
        QCOMPARE(HitKeys::of(reader).get(), keys.get());
    }

    void scope_data()
    {
        QTest::addColumn<int>("searchInBook");
        QTest::addColumn<QList<int>>("categories");
        QTest::addColumn<QList<int>>("books");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("expected");

        const QStringList none;
        QTest::newRow("whole index") << 0 << QList<int>{} << QList<int>{} << none << QString()
                                     << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("one book") << 3 << QList<int>{} << QList<int>{} << none << QString() << QList<int>{5, 6};
        QTest::newRow("one book, lists ignored") << 3 << QList<int>{9} << QList<int>{1} << QStringList{"2.1"}
                                                 << QString() << QList<int>{5, 6};
        QTest::newRow("category") << 0 << QList<int>{7} << QList<int>{} << none << QString()
                                  << QList<int>{0, 1, 2, 6};
        QTest::newRow("books") << 0 << QList<int>{} << QList<int>{4, 2} << none << QString()
                               << QList<int>{3, 4, 7, 8};
        QTest::newRow("sections") << 0 << QList<int>{} << QList<int>{} << QStringList{"1.2", "Гл-4.2"} << QString()
                                  << QList<int>{1, 2, 8};
        // The three lists widen each other: category 8 gives 3, 4 and 5, book 4 gives 7 and 8, and
        // section 1.1 gives 0. Text, in contrast, narrows the scope: books 1 and 2 hold paragraphs
        // 0 to 4, of which "river" leaves out 3.
        QTest::newRow("any of the three") << 0 << QList<int>{8} << QList<int>{4} << QStringList{"1.1"} << QString()
                                          << QList<int>{0, 3, 4, 5, 7, 8};
        QTest::newRow("repeated values") << 0 << QList<int>{9, 9} << QList<int>{1, 1} << QStringList{"3.1", "3.1"}
                                         << QString() << QList<int>{0, 1, 2, 5, 6, 7, 8};
        QTest::newRow("nothing of it exists") << 0 << QList<int>{99} << QList<int>{99} << QStringList{"99.1"}
                                              << QString() << QList<int>{};
        QTest::newRow("section code taken as written") << 0 << QList<int>{} << QList<int>{}
                                                       << QStringList{"гл-4.2"} << QString() << QList<int>{};
        QTest::newRow("books and text") << 0 << QList<int>{} << QList<int>{1, 2} << none << QString("river")
                                        << QList<int>{0, 1, 2, 4};
        QTest::newRow("one book and text") << 1 << QList<int>{} << QList<int>{} << none << QString("lotus")
                                           << QList<int>{0};
        QTest::newRow("text alone") << 0 << QList<int>{} << QList<int>{} << none << QString("moon")
                                    << QList<int>{3, 8};
    }

    // Exactly the documents in scope, whichever collector receives them.
    void scope()
    {
        QFETCH(int, searchInBook);
        QFETCH(QList<int>, categories);
        QFETCH(QList<int>, books);
        QFETCH(QStringList, sections);
        QFETCH(QString, text);
        QFETCH(QList<int>, expected);

        const Lucene::IndexReaderPtr reader = libraryIndex();
        const Lucene::QueryPtr query = scopedQuery(requestScope(searchInBook, categories, books, sections), text);

        // Room for as many hits as the index has documents, so none is dropped for its score and
        // the list can be compared in full.
        const auto results = Lucene::newLucene<ResultCollector>(false, reader->maxDoc());
        search(reader, query, results);
        QCOMPARE(sortedDocs(hitsOf(results)), expected);

        const auto simple = Lucene::newLucene<SimpleCollector>(reader->maxDoc());
        search(reader, query, simple);
        QList<int> listed(simple->docs.begin(), simple->docs.end());
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, expected);

        // Asks for each document of the index, not only the expected ones, so a mark too many
        // fails as surely as a missing one.
        const auto marks = Lucene::newLucene<FastContainsCollector>(reader->maxDoc());
        search(reader, query, marks);
        for (int doc = 0; doc < reader->maxDoc(); ++doc)
            QVERIFY2(marks->contains(doc) == expected.contains(doc), qPrintable(QString::number(doc)));
    }

    void filterQuery_data()
    {
        QTest::addColumn<QList<int>>("categories");
        QTest::addColumn<QList<int>>("books");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<int>("maxBefore");
        QTest::addColumn<int>("maxAfter");
        QTest::addColumn<QStringList>("clauses");

        // A scope without values gives a null query instead of an empty one, and the maximum stays
        // as it was.
        QTest::newRow("no scope") << QList<int>{} << QList<int>{} << QStringList{} << 3 << 3 << QStringList{};
        QTest::newRow("distinct values in input order")
            << QList<int>{5, 3, 5} << QList<int>{10, 2, 10} << QStringList{"1.2", "1.1", "1.2"} << 1024 << 1024
            << QStringList{"c:5", "c:3", "bid:10", "bid:2", "s:1.2", "s:1.1"};
        // The room needed is the number of values given plus one, here 2 + 1 + 2 + 1 = 6, so a
        // maximum of 4 is raised to 6. Repeated values count although they end up as one clause:
        // four times book 7 needs 5. A maximum that is already enough, such as 3 for two values or
        // 4096, is never lowered.
        QTest::newRow("raised to the count plus one")
            << QList<int>{1, 2} << QList<int>{3} << QStringList{"a", "b"} << 4 << 6
            << QStringList{"c:1", "c:2", "bid:3", "s:a", "s:b"};
        QTest::newRow("repeated values count") << QList<int>{} << QList<int>{7, 7, 7, 7} << QStringList{} << 4 << 5
                                               << QStringList{"bid:7"};
        QTest::newRow("exactly enough kept") << QList<int>{1} << QList<int>{2} << QStringList{} << 3 << 3
                                             << QStringList{"c:1", "bid:2"};
        QTest::newRow("higher kept") << QList<int>{1} << QList<int>{2} << QStringList{} << 4096 << 4096
                                     << QStringList{"c:1", "bid:2"};

        QList<int> manyBooks;
        QStringList manyClauses;
        // 1030 distinct books exceed Lucene's default of 1024 clauses, so the maximum must become
        // 1031 before the clauses are added.
        for (int book = 1; book <= 1030; ++book) {
            manyBooks.append(book);
            manyClauses.append(QStringLiteral("bid:%1").arg(book));
        }
        QTest::newRow("more books than the default maximum")
            << QList<int>{} << manyBooks << QStringList{} << 1024 << 1031 << manyClauses;
    }

    void filterQuery()
    {
        QFETCH(QList<int>, categories);
        QFETCH(QList<int>, books);
        QFETCH(QStringList, sections);
        QFETCH(int, maxBefore);
        QFETCH(int, maxAfter);
        QFETCH(QStringList, clauses);

        Lucene::BooleanQuery::setMaxClauseCount(maxBefore);
        kestrova::test::MessageLog log;
        const auto query = BaseQueryCreator::createFilterQuery({categories.begin(), categories.end()},
                                                               {books.begin(), books.end()}, sections);
        QCOMPARE(Lucene::BooleanQuery::getMaxClauseCount(), maxAfter);
        // One warning when the maximum changes and none when it stays. The second check looks for
        // the new number in the text, so the two together show that the single warning names the
        // right value.
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("BooleanQuery::maxClauseCount changed to")),
                 maxAfter != maxBefore ? 1 : 0);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("BooleanQuery::maxClauseCount changed to %1").arg(maxAfter)),
                 maxAfter != maxBefore ? 1 : 0);
        if (clauses.isEmpty()) {
            QVERIFY(!query);
            return;
        }
        QVERIFY(query);
        QStringList actual;
        for (const Lucene::BooleanClausePtr &clause : query->getClauses())
            actual.append(clauseText(clause));
        QCOMPARE(actual, clauses);

        // The scope as the searches wrap it still runs under the raised maximum.
        const BaseQueryCreator creator(requestScope(0, categories, books, sections));
        const auto results = Lucene::newLucene<ResultCollector>(false, libraryIndex()->maxDoc());
        // No hits are compared here. The step passes when neither building nor running the query
        // throws for having too many clauses.
        search(libraryIndex(), creator.create(parseQuery("lotus")), results);
    }

    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("searchInBook");
        QTest::addColumn<QList<int>>("categories");
        QTest::addColumn<QList<int>>("books");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<bool>("calculateFreq");
        QTest::addColumn<FreqByDoc>("freqByDoc");
        QTest::addColumn<int>("numberOfBooks");

        const QList<int> no;
        const QStringList noSections;
        QTest::newRow("nothing matches") << "comet" << 0 << no << no << noSections << true << FreqByDoc{} << 0;
        // The frequency of a hit is the sum over the words of the query that count in that
        // paragraph, and books are counted once however many hits they have: "lotus" is in books
        // 1, 2 and 4, which makes 3.
        QTest::newRow("one word") << "lotus" << 0 << no << no << noSections << true
                                  << FreqByDoc{{0, 1}, {4, 2}, {7, 2}} << 3;
        // Paragraph 4 holds each word twice. The earlier segment leaves a scorer on its paragraph 1.
        QTest::newRow("two words twice each") << "lotus river" << 0 << no << no << noSections << true
                                              << FreqByDoc{{0, 2}, {4, 4}} << 2;
        // "sun calm moon" is a sloppy match of frequency 0.5.
        QTest::newRow("sloppy phrase counted whole") << "\"sun moon\"~2" << 0 << no << no << noSections << true
                                                     << FreqByDoc{{3, 1}, {8, 1}} << 2;
        // Span frequencies 0.25 and 0.33.
        QTest::newRow("span near counted whole") << "\"star cloud\"@1" << 0 << no << no << noSections << true
                                                 << FreqByDoc{{5, 1}, {6, 1}} << 1;
        QTest::newRow("either word") << "lotus OR bank" << 0 << no << no << noSections << true
                                     << FreqByDoc{{0, 1}, {2, 1}, {4, 2}, {7, 2}} << 3;
        // Only paragraphs with "river" and one of the group's words are hits. Paragraph 2 has
        // "river" and "bank", so 2; paragraph 4 has two of "lotus" and two of "river", so 4;
        // paragraph 1 has "river" alone and is no hit.
        QTest::newRow("nested group") << "(lotus OR bank) river" << 0 << no << no << noSections << true
                                      << FreqByDoc{{0, 2}, {2, 2}, {4, 4}} << 2;
        QTest::newRow("excluded word") << "river -lotus" << 0 << no << no << noSections << true
                                       << FreqByDoc{{1, 1}, {2, 1}} << 1;
        // Paragraph 2 is found by "river" and holds the excluded "bank".
        QTest::newRow("excluded word in a group") << "(lotus -bank) OR river" << 0 << no << no << noSections << true
                                                  << FreqByDoc{{0, 2}, {1, 1}, {2, 1}, {4, 4}, {7, 2}} << 3;
        // The clause for the book matches once in paragraph 4 as well, but must not be added: the
        // result is the two of "lotus", not 3.
        QTest::newRow("one book is no occurrence") << "lotus" << 2 << no << no << noSections << true
                                                   << FreqByDoc{{4, 2}} << 1;
        // Paragraph 7 is in scope by its category and by its section.
        QTest::newRow("scope lists are no occurrences")
            << "lotus" << 0 << QList<int>{7, 9} << QList<int>{2} << QStringList{"4.1"} << true
            << FreqByDoc{{0, 1}, {4, 2}, {7, 2}} << 3;
        QTest::newRow("phrase in scope") << "\"sun moon\"~2" << 0 << no << QList<int>{2} << noSections << true
                                         << FreqByDoc{{3, 1}} << 1;
        // With counting off the frequencies stay 0, while hits and books are still counted.
        QTest::newRow("frequencies not counted") << "lotus river" << 0 << no << no << noSections << false
                                                 << FreqByDoc{{0, 0}, {4, 0}} << 2;
    }

    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, searchInBook);
        QFETCH(QList<int>, categories);
        QFETCH(QList<int>, books);
        QFETCH(QStringList, sections);
        QFETCH(bool, calculateFreq);
        QFETCH(FreqByDoc, freqByDoc);
        QFETCH(int, numberOfBooks);

        const Lucene::IndexReaderPtr reader = libraryIndex();
        const auto collector = Lucene::newLucene<ResultCollector>(calculateFreq, reader->maxDoc());
        search(reader, scopedQuery(requestScope(searchInBook, categories, books, sections), text, L"E"), collector);

        FreqByDoc actual;
        int total = 0;
        for (const auto &hit : hitsOf(collector)) {
            actual.insert(hit->doc, int(hit->freq));
            // The map holds whole numbers, so a fraction would be cut off unnoticed: 0.5 would be
            // entered as 0 and 1.5 as 1. This check makes a fractional frequency fail by itself.
            QCOMPARE(hit->freq, float(int(hit->freq)));
            total += int(hit->freq);
            // Book and stored document are the hit's own, also in the later segments.
            const Item &item = libraryItem(hit->doc);
            QCOMPARE(hit->bookId, std::stoi(item.bookId));
            QVERIFY(hit->document);
            QCOMPARE(QString::fromStdWString(hit->document->get(BookFieldName::sectionCode)),
                     QString::fromStdWString(item.section));
        }
        QCOMPARE(actual, freqByDoc);
        // The map keeps one entry per document, so a document collected twice would vanish in it.
        // Comparing the number of hits with the map's size catches that.
        QCOMPARE(collector->getTotalHits(), int(freqByDoc.size()));
        QCOMPARE(collector->getNumberOfBooks(), numberOfBooks);
        QCOMPARE(collector->totalFreq(), double(total));
    }

    // A query searched without the scope around it.
    void countsOfLeafQuery_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<FreqByDoc>("freqByDoc");

        QTest::newRow("term") << "lotus" << FreqByDoc{{0, 1}, {4, 2}, {7, 2}};
        QTest::newRow("sloppy phrase") << "\"sun moon\"~2" << FreqByDoc{{3, 1}, {8, 1}};
        QTest::newRow("span near") << "\"star cloud\"@1" << FreqByDoc{{5, 1}, {6, 1}};
        // Lucene would score these out of document order if the collector let it.
        QTest::newRow("optional words alone") << "lotus OR bank" << FreqByDoc{{0, 1}, {2, 1}, {4, 2}, {7, 2}};
    }

    // Here the word, phrase or group of optional words is itself the outermost query. The
    // collector then gets its scorer directly, not as a part of the one for the scope, and has to
    // find the same occurrences.
    void countsOfLeafQuery()
    {
        QFETCH(QString, text);
        QFETCH(FreqByDoc, freqByDoc);

        const Lucene::IndexReaderPtr reader = libraryIndex();
        const auto collector = Lucene::newLucene<ResultCollector>(true, reader->maxDoc());
        search(reader, parseQuery(text, L"E"), collector);
        FreqByDoc actual;
        for (const auto &hit : hitsOf(collector))
            actual.insert(hit->doc, int(hit->freq));
        QCOMPARE(actual, freqByDoc);
    }

    void order_data()
    {
        QTest::addColumn<int>("numHits");
        QTest::newRow("every hit") << 100;
        QTest::newRow("the best four") << 4;
        QTest::newRow("the best one") << 1;
        QTest::newRow("none kept") << 0;
    }

    // Descending score, equal scores by ascending document number, as Lucene's own top-score collector
    // orders them, also when the hits arrive out of document order and when only the best are kept.
    void order()
    {
        QFETCH(int, numHits);

        // Equal texts are repeated within a segment and across segments, for example "lotus calm"
        // as documents 0, 2 and 7, so that equal scores occur and the order by document number
        // decides.
        const Lucene::IndexReaderPtr reader = buildIndex({
            {{L"1", L"1.1", {}, L"lotus calm"}, {L"1", L"1.1", {}, L"lotus"}, {L"1", L"1.1", {}, L"lotus calm"}},
            {{L"2", L"2.1", {}, L"lotus"}, {L"2", L"2.1", {}, L"lotus calm deep still"}, {L"2", L"2.1", {}, L"lotus"}},
            {{L"3", L"3.1", {}, L"sun"}, {L"3", L"3.1", {}, L"lotus calm"}, {L"3", L"3.1", {}, L"sun sun lotus"}},
        });
        // Optional clauses alone: Lucene scores them out of document order when the collector allows it.
        const Lucene::QueryPtr query = parseQuery("lotus OR sun");
        // 100 is more than the nine documents, so the reference is the complete ranking, from
        // which each row takes its first entries.
        const Lucene::TopDocsPtr reference = Lucene::newLucene<Lucene::IndexSearcher>(reader)->search(query, 100);

        const auto collector = Lucene::newLucene<ObservedCollector>(false, numHits);
        search(reader, query, collector);
        QVERIFY(!std::is_sorted(collector->arrival.begin(), collector->arrival.end()));

        QList<QPair<int, double>> expected;
        for (const Lucene::ScoreDocPtr &scoreDoc : reference->scoreDocs)
            expected.append({scoreDoc->doc, scoreDoc->score});
        // Makes sure that two neighbours in the reference do have the same score. Without a tie
        // the rule for equal scores would go untested.
        QVERIFY(std::adjacent_find(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
                    return a.second == b.second;
                }) != expected.end());
        expected = expected.mid(0, numHits);

        QList<QPair<int, double>> actual;
        for (const auto &hit : hitsOf(collector))
            actual.append({hit->doc, hit->score});
        QCOMPARE(actual, expected);
        // The total counts what matched, not what was kept: it is the same for a limit of 4, 1 or
        // 0.
        QCOMPARE(collector->getTotalHits(), reference->totalHits);
        // The best score must also be right when topDocs is called a second time, since hitsOf has
        // already called it. With nothing kept there is no best score to compare.
        if (!expected.isEmpty())
            QCOMPARE(collector->topDocs()->maxScore, expected.front().second);
    }

    // Pre-populated, the queue starts full of placeholders that every hit beats, and pops weakest first.
    void hitQueue()
    {
        const auto queue = Lucene::newLucene<HitQueue>(3, true);
        QCOMPARE(queue->size(), 3);
        QCOMPARE(queue->top()->doc, std::numeric_limits<int32_t>::max());
        QCOMPARE(queue->top()->score, -std::numeric_limits<double>::infinity());

        // The first three hits replace the placeholders. Of the two with score 1.0, document 2 is
        // the weaker for its higher number, so document 3 replaces it; then document 4 replaces
        // document 0, and document 5 with 0.5 is skipped. Documents 1, 3 and 4 remain and pop as
        // 3, 4, 1: lowest score first, and for equal scores the higher number first.
        const QList<QPair<int, double>> hits = {{0, 1.0}, {1, 3.0}, {2, 1.0}, {3, 2.0}, {4, 3.0}, {5, 0.5}};
        for (const auto &[doc, score] : hits) {
            const Lucene::ScoreDocPtr top = queue->top();
            // A hit is skipped when the weakest kept one beats it by score, or by a lower number
            // at the same score. The placeholders have minus infinity as score and the highest
            // number, so they never win here.
            if (top->score > score || (top->score == score && doc > top->doc))
                continue;
            // The weakest entry is overwritten in place, which breaks the order of the queue until
            // updateTop moves it to where it belongs. Reading top before that call would give a
            // wrong answer.
            top->doc = doc;
            top->score = score;
            queue->updateTop();
        }
        QList<int> popped;
        while (queue->size() > 0)
            popped.append(queue->pop()->doc);
        QCOMPARE(popped, (QList<int>{3, 4, 1}));
    }

    void rejection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rejectAfter");
        QTest::addColumn<bool>("rejected");

        // Without text every paragraph is a hit, three per segment.
        QTest::newRow("before the search") << QString() << 0 << true;
        QTest::newRow("after the first hit") << QString() << 1 << true;
        QTest::newRow("at the end of a segment") << QString() << 3 << true;
        QTest::newRow("before the last hit") << QString() << 8 << true;
        // The corpus has nine paragraphs, so after the ninth hit no further hit or segment follows
        // at which the rejection could be noticed, and the search ends normally.
        QTest::newRow("after the last hit") << QString() << 9 << false;
        // The last segment holds no "river" but is still searched.
        QTest::newRow("at the next segment without hits") << "river" << 4 << true;
    }

    // The hit or segment after the rejection ends the search; nothing more is counted.
    void rejection()
    {
        QFETCH(QString, text);
        QFETCH(int, rejectAfter);
        QFETCH(bool, rejected);

        const Lucene::IndexReaderPtr reader = libraryIndex();
        const auto collector = Lucene::newLucene<ObservedCollector>(true, reader->maxDoc());
        collector->callAfter = rejectAfter;
        // The collector is captured by reference because it holds this callback: a copy of the
        // shared pointer in it would keep the collector alive for ever. The local variable
        // outlives the search, so the reference stays valid.
        collector->callback = [&collector] { collector->rejectSearch(); };
        if (rejectAfter == 0)
            collector->rejectSearch();
        const Lucene::QueryPtr query = scopedQuery(requestScope(0, {}, {}, {}), text, L"E");
        QCOMPARE(errorOf([&] { search(reader, query, collector); }),
                 rejected ? QStringLiteral("Lucene: Search rejected") : QString());
        QCOMPARE(collector->getTotalHits(), rejectAfter);
    }

    void bookIdRead_data()
    {
        QTest::addColumn<QString>("bookId");
        QTest::addColumn<QString>("error");

        // The field must be a whole number other than zero, with nothing after it: "7x" fails
        // instead of being read as 7. A hit whose book cannot be read ends the search with an
        // exception; it is not skipped.
        QTest::newRow("a book") << "12" << QString();
        QTest::newRow("zero") << "0" << "Exception: Read bookId failed";
        QTest::newRow("no number") << "abc" << "Exception: Read bookId failed";
        QTest::newRow("trailing letters") << "7x" << "Exception: Read bookId failed";
        QTest::newRow("no book id field") << "" << "Exception: Read bookId failed";
    }

    void bookIdRead()
    {
        QFETCH(QString, bookId);
        QFETCH(QString, error);

        const Lucene::IndexReaderPtr reader = buildIndex({{{bookId.toStdWString(), L"1.1", {}, L"lotus"}}});
        const auto collector = Lucene::newLucene<ResultCollector>(false, reader->maxDoc());
        QCOMPARE(errorOf([&] { search(reader, parseQuery("lotus"), collector); }), error);
        if (error.isEmpty())
            QCOMPARE(hitsOf(collector).value(0)->bookId, bookId.toInt());
    }

    void fastContainsBounds()
    {
        const Lucene::IndexReaderPtr reader = libraryIndex();
        const auto marks = Lucene::newLucene<FastContainsCollector>(reader->maxDoc());
        search(reader, parseQuery("moon"), marks);
        QVERIFY(marks->contains(8));
        QVERIFY(!marks->contains(-1));
        QVERIFY(!marks->contains(reader->maxDoc()));

        // Paragraph 8 lies outside bits for eight documents.
        const auto tooSmall = Lucene::newLucene<FastContainsCollector>(reader->maxDoc() - 1);
        // Eight bits cover documents 0 to 7. "moon" is in 3, which fits, and in 8, which does not:
        // a hit beyond the bits raises an error, while contains merely answers no for a number out
        // of range.
        QCOMPARE(errorOf([&] { search(reader, parseQuery("moon"), tooSmall); }),
                 QStringLiteral("Exception: FastContainsCollector: doc number > num hits"));
    }

    void countsWhileCollecting_data()
    {
        QTest::addColumn<bool>("reject");
        QTest::newRow("read during the search") << false;
        QTest::newRow("rejected from another thread") << true;
    }

    // The searchers read the counts and reject from the GUI thread while the search thread collects.
    void countsWhileCollecting()
    {
        QFETCH(bool, reject);

        constexpr int perSegment = 200;
        // The pause falls in the middle of the second segment, which holds documents 200 to 399,
        // so the counts read there already span a change of segment.
        constexpr int pauseAt = 300;
        std::vector<Segment> segments(3);
        // The book ids run through 1 to 50 again and again, so all 50 books are known after the
        // first 50 hits. Each text has both words of the query once, so each hit adds 2
        // occurrences: 600 at the pause and 1200 at the end.
        for (int doc = 0; doc < 3 * perSegment; ++doc)
            segments[std::size_t(doc / perSegment)].push_back({std::to_wstring(doc % 50 + 1), L"1.1", {}, L"lotus river"});
        const Lucene::IndexReaderPtr reader = buildIndex(segments);

        QSemaphore paused;
        QSemaphore resume;
        const auto collector = Lucene::newLucene<ObservedCollector>(true, reader->maxDoc());
        collector->callAfter = pauseAt;
        // Holds the search thread inside its 300th hit until the main thread has read the counts.
        // Both sides wait at most 30 seconds, so a search that fails early does not leave the test
        // hanging.
        collector->callback = [&] {
            paused.release();
            resume.tryAcquire(1, 30000);
        };
        std::atomic<bool> finished = false;
        QString error;
        const Lucene::QueryPtr query = scopedQuery(requestScope(0, {}, {}, {}), "lotus river", L"E");
        std::thread searching([&] {
            error = errorOf([&] { search(reader, query, collector); });
            finished = true;
        });

        // The result is only kept here and checked after the join. A failing check returns from
        // the function at once, and destroying a thread that was not joined would end the whole
        // program.
        const bool reached = paused.tryAcquire(1, 30000);
        const int hitsAtPause = collector->getTotalHits();
        const int booksAtPause = collector->getNumberOfBooks();
        const double freqAtPause = collector->totalFreq();
        // The rejection is set while the search thread is held, before it is let go, so the very
        // next hit meets it and the total stays at exactly 300.
        if (reject)
            collector->rejectSearch();
        resume.release();
        // Whatever is read while the search goes on is a count it passed through.
        int lastHits = hitsAtPause;
        double lastFreq = freqAtPause;
        bool monotonic = true;
        while (!finished) {
            const int hits = collector->getTotalHits();
            const double freq = collector->totalFreq();
            // Hits and occurrences may only grow from one reading to the next, and the books
            // cannot exceed the 50 there are. The outcome is gathered in a flag, as the thread is
            // still running.
            monotonic = monotonic && hits >= lastHits && freq >= lastFreq && collector->getNumberOfBooks() <= 50;
            lastHits = hits;
            lastFreq = freq;
            std::this_thread::yield();
        }
        searching.join();

        QVERIFY(reached);
        QCOMPARE(hitsAtPause, pauseAt);
        QCOMPARE(booksAtPause, 50);
        QCOMPARE(freqAtPause, 2.0 * pauseAt);
        QVERIFY(monotonic);
        QCOMPARE(error, reject ? QStringLiteral("Lucene: Search rejected") : QString());
        // A rejected search keeps the 300 hits and 600 occurrences it had; one left alone reaches
        // 600 hits and 1200 occurrences.
        const int expectedHits = reject ? pauseAt : 3 * perSegment;
        QCOMPARE(collector->getTotalHits(), expectedHits);
        QCOMPARE(collector->totalFreq(), 2.0 * expectedHits);
    }

private:
    // The maximum found before the current test or data row, to be put back after it.
    int32_t m_maxClauseCount = 0;
};

KESTROVA_TEST_MAIN(TestResultCollector)

#include "tst_resultcollector.moc"
