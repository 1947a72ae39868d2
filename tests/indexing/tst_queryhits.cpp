// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "MultiPhraseQuery.h"
#include "WildcardQuery.h"

#include "QueryFixture.h"

#include "core/Exception.h"
#include "indexing/QueryCollector.h"
#include "indexing/StoppableIndexReader.h"
#include "indexing/QueryParser.h"
#include "search/FTSearchSettings.h"

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The parser settings of the program's two callers: the full-text search (analysed or exact) and the
// live occurrence counter.
enum Profile { FullText, ExactSearch, OccurrenceCounter };

using Corpus = std::vector<QueryFixture::Paragraph>;

// Russian paragraphs: the letter ё, inflected forms of one stem, and a stop word between two words.
const Corpus &russianCorpus()
{
    // Document ids are positions in this list, and the expected columns of
    // hitsOfWordsAndPhrases_data name them. A paragraph inserted in the middle shifts the ids
    // after it; one added at the end still calls for a check of the rows whose words it contains.
    static const Corpus corpus = {
        {1, L"Ёлки стоят в снегу."},           // 0
        {1, L"Зелёные елки растут у дороги."}, // 1
        {1, L"Он читает книги."},              // 2
        {1, L"Он читал книгу."},               // 3
        {1, L"Полка с книгами."},              // 4
        {1, L"Брат и сестра."},                // 5
        {1, L"Брат сестры пришёл."},           // 6
        {1, L"Сестра и брат."},                // 7
    };
    return corpus;
}

// English and Sanskrit (IAST) paragraphs. The book ids are chosen so that "2" is a prefix of "20" and
// "3" sorts below "30".
const Corpus &englishCorpus()
{
    // The word distances matter as much as the words. In document 2 Arjuna is at position 0 and
    // Krsna at 6, which leaves five words between them: too far for /4 and @4, near enough for /5
    // and @5.
    static const Corpus corpus = {
        {1, L"Arjuna saw Kṛṣṇa upon the chariot."},             // 0: arjuna saw krsna upon _ chariot
        {2, L"Krsna saw Arjuna."},                              // 1
        {3, L"Arjuna lifted his mighty bow toward Krsna."},     // 2: five words between the two names
        {20, L"The religion of the heart."},                    // 3
        {12, L"Religious duties and religions."},               // 4
        {2, L"Krsna and Arjuna spoke."},                        // 5: krsna _ arjuna
        {1, L"Krsna, Arjuna, Sanjaya."},                        // 6: adjacent
        {3, L"Bhagavad-gītā."},                                 // 7
        {30, L"Chapter 2 of the Gita."},                        // 8
    };
    return corpus;
}

// Builds a parser the way the given profile's caller does. The full-text profiles differ in the
// field they search by default, A or E, and in the last flag; the counter uses the plain
// constructor on E.
boost::shared_ptr<kestrova::QueryParser> makeParser(Profile profile, const Lucene::AnalyzerPtr &analyzer)
{
    using kestrova::QueryParser;
    if (profile != OccurrenceCounter)
        return QueryParser::forFullTextSearch(profile == FullText ? L"A" : L"E", analyzer, profile == FullText);
    // This parser keeps Lucene's default operator, so "chariot bow" means either word here, while
    // the full-text parsers require both.
    const auto parser = Lucene::newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, L"E", analyzer);
    // Lucene's query parser rejects a word that begins with * or ? unless this is turned on.
    parser->setAllowLeadingWildcard(true);
    return parser;
}

// The parser reports the queries it makes to the collector while it parses, so a collector has to
// be set before parse is called. Tests that look only at the returned query leave it null.
Lucene::QueryPtr parse(Profile profile, const Lucene::AnalyzerPtr &analyzer, const QString &text,
                       const std::shared_ptr<QueryCollector> &collector = {})
{
    const auto parser = makeParser(profile, analyzer);
    parser->setQueryCollector(collector);
    return parser->parse(text.toStdWString());
}

// Document ids best first.
QList<int> ranking(const Lucene::IndexReaderPtr &reader, const Lucene::QueryPtr &query)
{
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(reader);
    // The limit is one more than the number of documents, so no hit is cut off, and it stays above
    // zero for an empty index.
    const Lucene::TopDocsPtr top = searcher->search(query, reader->maxDoc() + 1);
    QList<int> ids;
    for (const Lucene::ScoreDocPtr &scoreDoc : top->scoreDocs)
        ids.append(scoreDoc->doc);
    return ids;
}

// Sorts the ids so that the expected lists can be written in ascending order, whatever the scores
// are. Tests about order call ranking instead.
QList<int> hits(const Lucene::IndexReaderPtr &reader, const Lucene::QueryPtr &query)
{
    QList<int> ids = ranking(reader, query);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Lists the collected terms as field:text, such as E:book, in the collector's own order and with
// repeats kept, so a comparison checks order and duplicates too.
QStringList termList(const SpanQueries &collector)
{
    QStringList list;
    for (const Lucene::TermPtr &term : collector.terms)
        list.append(QString::fromStdWString(term->field() + L":" + term->text()));
    return list;
}

QStringList fieldList(const SpanQueries &collector)
{
    QStringList list;
    for (const std::wstring &field : collector.fields)
        list.append(QString::fromStdWString(field));
    return list;
}

// Settings left at their defaults, with no categories, books, sections or single book chosen. The
// scope tests fill in their own settings instead.
std::shared_ptr<const FTSearchSettings> unscoped()
{
    return std::make_shared<FTSearchSettings>();
}

// A pattern for the line that init logs. The elapsed time changes from run to run, so it is
// matched as digits; the anchors at both ends make the rest match exactly.
QString initLine(bool fastFreq)
{
    return QStringLiteral("^SpanQueries::init: \\d+ms\\. elapsed\\. fast freq %1$")
        .arg(fastFreq ? QStringLiteral("enabled") : QStringLiteral("disabled"));
}

// Words, each of the forms below, for the collector's terms, in an order other than the index's.
const Corpus &bookCorpus()
{
    // The index sorts these as book, booked, booking, bookish, books, which differs from the order
    // written here. A result in text order therefore can't come from the order of the words in the
    // paragraph. "bookish" stands in the other paragraph, so a prefix expansion has to cover both.
    static const Corpus corpus = {
        {1, L"books booking book booked"}, // 0
        {1, L"chapter bookish"},           // 1
    };
    return corpus;
}

} // namespace

// Needed for Profile to travel through the test table as a QVariant. The macro specialises a Qt
// template, so it must stand outside the unnamed namespace and ahead of the addColumn and QFETCH
// calls that use the type.
Q_DECLARE_METATYPE(Profile)

class TestQueryHits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls the function with the _data suffix first, then runs its partner once per row.
    // QFETCH looks a column up by name and type, so the two functions must agree on both.
    void hitsOfWordsAndPhrases_data();
    void hitsOfWordsAndPhrases();
    void widenedQueryRanksCloserWordsFirst();

    void spansPerDocument();
    void fastFreqAndItsLogLine_data();
    void fastFreqAndItsLogLine();
    void collectedTermsAndFields_data();
    void collectedTermsAndFields();
    void wildcardWithoutWildcardCharacters_data();
    void wildcardWithoutWildcardCharacters();
    void unusedQueryKindsOnlyWarn_data();
    void unusedQueryKindsOnlyWarn();
    void boundsOfInit_data();
    void boundsOfInit();
    void stopWithinOneParagraph();

private:
    // The same analyzer object serves for building an index and for parsing queries against it. If
    // the two differed, a typed word could be reduced to a term that the index doesn't hold.
    Lucene::AnalyzerPtr m_russian;
    Lucene::AnalyzerPtr m_english;
    // The three indexes are built once and shared by the tests, which only read them. A test that
    // needs other texts builds an index of its own.
    Lucene::IndexReaderPtr m_russianIndex;
    Lucene::IndexReaderPtr m_englishIndex;
    Lucene::IndexReaderPtr m_bookIndex;
};

// Qt Test runs this once, before the first test function. The analyzers come first because
// buildIndex takes them.
void TestQueryHits::initTestCase()
{
    m_russian = QueryFixture::analyzer(true);
    m_english = QueryFixture::analyzer(false);
    m_russianIndex = QueryFixture::buildIndex(m_russian, russianCorpus());
    m_englishIndex = QueryFixture::buildIndex(m_english, englishCorpus());
    m_bookIndex = QueryFixture::buildIndex(m_english, bookCorpus());
}

void TestQueryHits::hitsOfWordsAndPhrases_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<int>>("expected");

    // Words: the analysed field folds ё and stems; a typed word is a prefix of its analysed form.
    QTest::newRow("ёлка finds Ёлки and елки") << true << FullText << "ёлка" << QList<int>{0, 1};
    QTest::newRow("елка finds Ёлки and елки") << true << FullText << "елка" << QList<int>{0, 1};
    QTest::newRow("Ёлки, capital") << true << FullText << "Ёлки" << QList<int>{0, 1};
    // The typed "книга" occurs in no paragraph. The hits are книги, книгу and книгами, which meet
    // it through their common stem.
    QTest::newRow("stem finds the other cases") << true << FullText << "книга" << QList<int>{2, 3, 4};
    QTest::newRow("inflected form finds its stem's forms") << true << FullText << "книгами" << QList<int>{2, 3, 4};
    QTest::newRow("prefix term, analysed") << true << FullText << "книг*" << QList<int>{2, 3, 4};
    QTest::newRow("exact: ё folded both ways") << true << ExactSearch << "ёлки" << QList<int>{0, 1};
    QTest::newRow("exact: other form not found") << true << ExactSearch << "ёлка" << QList<int>{};
    QTest::newRow("exact: one form only") << true << ExactSearch << "книгу" << QList<int>{3};
    QTest::newRow("exact: prefix term") << true << ExactSearch << "книг*" << QList<int>{2, 3, 4};
    // Matches "religion" in document 3 and both "Religious" and "religions" in document 4, which
    // is still one hit.
    QTest::newRow("English prefix of two words") << false << FullText << "relig" << QList<int>{3, 4};
    QTest::newRow("English word and its plural") << false << FullText << "religion" << QList<int>{3, 4};
    // The prefix rule works one way: "religion" begins "religions", but "religions" doesn't begin
    // "religion", so document 3 drops out.
    QTest::newRow("English plural only") << false << FullText << "religions" << QList<int>{4};
    QTest::newRow("English exact word") << false << ExactSearch << "religion" << QList<int>{3};
    QTest::newRow("IAST with diacritics") << false << FullText << "Kṛṣṇa" << QList<int>{0, 1, 2, 5, 6};
    QTest::newRow("IAST without diacritics") << false << FullText << "krsna" << QList<int>{0, 1, 2, 5, 6};
    // Document 7 holds the word only inside "Bhagavad-gītā", so this row also shows that the
    // hyphen separates two words.
    QTest::newRow("IAST gītā") << false << FullText << "gītā" << QList<int>{7, 8};
    QTest::newRow("IAST gita, exact") << false << ExactSearch << "gita" << QList<int>{7, 8};
    QTest::newRow("IAST gītā, exact") << false << ExactSearch << "gītā" << QList<int>{7, 8};

    // A bare phrase means the words as typed: it is searched in the exact-match field only.
    QTest::newRow("bare phrase of one word") << true << FullText << "\"книгами\"" << QList<int>{4};
    // Document 3, "Он читал книгу", has the same stems but other forms, so the quotes alone
    // exclude it. The next row adds ~0, which moves the phrase to the analysed field and brings
    // document 3 back.
    QTest::newRow("bare phrase, inflected form missed") << true << FullText << "\"читает книги\"" << QList<int>{2};
    QTest::newRow("~0 phrase on the analysed field") << true << FullText << "\"читает книги\"~0" << QList<int>{2, 3};
    QTest::newRow("bare IAST phrase") << false << FullText << "\"bhagavad gītā\"" << QList<int>{7};

    // Proximity: "/N" in the order typed, "@N" in any order, N words between at most.
    QTest::newRow("/1 keeps order") << false << FullText << "\"arjuna krsna\"/1" << QList<int>{0};
    QTest::newRow("@1 any order") << false << FullText << "\"arjuna krsna\"@1" << QList<int>{0, 1, 5, 6};
    // Only document 6 has the two names side by side, with Krsna first. Document 5 has "and"
    // between them, and the dropped stop word still takes up a position.
    QTest::newRow("/0 adjacent in order") << false << FullText << "\"krsna arjuna\"/0" << QList<int>{6};
    QTest::newRow("@0 adjacent any order") << false << FullText << "\"arjuna krsna\"@0" << QList<int>{6};
    QTest::newRow("/4: five words between is too far") << false << FullText << "\"arjuna krsna\"/4" << QList<int>{0};
    QTest::newRow("/5: five words between") << false << FullText << "\"arjuna krsna\"/5" << QList<int>{0, 2};
    QTest::newRow("@4: five words between is too far")
        << false << FullText << "\"krsna arjuna\"@4" << QList<int>{0, 1, 5, 6};
    QTest::newRow("@5: five words between") << false << FullText << "\"krsna arjuna\"@5" << QList<int>{0, 1, 2, 5, 6};
    // In the exact field "and" is a term of its own, so the three words of document 5 are adjacent
    // and /0 is enough. Document 6 has the two names but no "and".
    QTest::newRow("exact field keeps the stop word")
        << false << ExactSearch << "\"krsna and arjuna\"/0" << QList<int>{5};

    // A stop word typed between two words takes no place in the proximity phrase. In the index it keeps
    // its position, so a text with the stop word stands one word apart.
    QTest::newRow("Russian stop word typed, @0") << true << FullText << "\"брат и сестра\"@0" << QList<int>{6};
    // The phrase is searched as брат and сестра. In documents 5 and 7 they are at positions 0 and
    // 2, one word apart, which @1 allows and @0 doesn't; in document 6 they are adjacent. With /1,
    // document 7 falls out because its order is reversed.
    QTest::newRow("Russian stop word typed, @1") << true << FullText << "\"брат и сестра\"@1" << QList<int>{5, 6, 7};
    QTest::newRow("Russian stop word typed, /1") << true << FullText << "\"брат и сестра\"/1" << QList<int>{5, 6};
    QTest::newRow("English stop word typed, @0") << false << FullText << "\"krsna and arjuna\"@0" << QList<int>{6};
    // Since the typed "and" is dropped, whatever stands in the gap is accepted: document 1 has
    // "saw" there and matches too.
    QTest::newRow("English stop word typed, /1")
        << false << FullText << "\"krsna and arjuna\"/1" << QList<int>{1, 5, 6};

    // Boolean operators.
    QTest::newRow("AND by default") << false << FullText << "arjuna saw" << QList<int>{0, 1};
    // Arjuna is in documents 0, 1, 2, 5 and 6; taking away those with "saw", 0 and 1, leaves 2, 5
    // and 6.
    QTest::newRow("minus") << false << FullText << "arjuna -saw" << QList<int>{2, 5, 6};
    QTest::newRow("NOT") << false << FullText << "arjuna NOT saw" << QList<int>{2, 5, 6};
    // The exact search widens its queries by proximity phrases; an excluded word must stay excluded.
    QTest::newRow("exact: minus") << false << ExactSearch << "arjuna -saw" << QList<int>{2, 5, 6};
    QTest::newRow("explicit OR") << false << FullText << "chariot OR bow" << QList<int>{0, 2};
    QTest::newRow("counter: OR by default") << false << OccurrenceCounter << "chariot bow" << QList<int>{0, 2};
    // The word without a plus becomes optional, so document 2, which has "bow" but no "chariot",
    // isn't a hit.
    QTest::newRow("counter: plus requires") << false << OccurrenceCounter << "+chariot bow" << QList<int>{0};
    // "chariot" is only in document 0 and "bow" only in document 2, so no paragraph has both.
    QTest::newRow("counter: AND") << false << OccurrenceCounter << "chariot AND bow" << QList<int>{};
    QTest::newRow("counter: minus") << false << OccurrenceCounter << "krsna -saw" << QList<int>{2, 5, 6};

    // Field prefixes and ranges on the book id, which is indexed as text.
    QTest::newRow("E: prefix of the typed form") << true << FullText << "E:книгами" << QList<int>{4};
    QTest::newRow("E: prefix of three forms") << true << FullText << "E:книг" << QList<int>{2, 3, 4};
    QTest::newRow("E: English") << false << FullText << "E:religions" << QList<int>{4};
    // A word on a field that is no content type is also searched as written in the exact-match field.
    QTest::newRow("exact: bid and the text's 2") << false << ExactSearch << "bid:2" << QList<int>{1, 5, 8};
    // In the analysed search every typed word is a prefix, the book id's too.
    QTest::newRow("full text: bid is a prefix") << false << FullText << "bid:2" << QList<int>{1, 3, 5};
    QTest::newRow("bid combined") << false << ExactSearch << "krsna bid:3" << QList<int>{2};
    // Book ids compare as text: "2" < "20" < "3" < "30". The range takes in book 20, document 3,
    // and leaves out book 30 as well as book 12, which sorts before "2".
    QTest::newRow("inclusive range, text order") << false << ExactSearch << "bid:[2 TO 3]" << QList<int>{1, 2, 3, 5, 7};
    // With both ends excluded, "20" is the one id left between "2" and "3".
    QTest::newRow("exclusive range, text order") << false << ExactSearch << "bid:{2 TO 3}" << QList<int>{3};
    QTest::newRow("range in the analysed search") << false << FullText << "bid:[2 TO 3] arjuna" << QList<int>{1, 2, 5};
}

void TestQueryHits::hitsOfWordsAndPhrases()
{
    QFETCH(bool, russian);
    QFETCH(Profile, profile);
    QFETCH(QString, query);
    QFETCH(QList<int>, expected);

    // The index and the analyzer are picked by the same flag, so a query is always parsed with the
    // analyzer its index was built with.
    const Lucene::IndexReaderPtr &reader = russian ? m_russianIndex : m_englishIndex;
    QCOMPARE(hits(reader, parse(profile, russian ? m_russian : m_english, query)), expected);
}

void TestQueryHits::widenedQueryRanksCloserWordsFirst()
{
    // Without the widening the short paragraph wins on its length; the widened query puts the adjacent
    // words first and still finds words more than a hundred positions apart.
    std::wstring farApart = L"krsna";
    // Puts krsna at position 0 and arjuna at 121, with 120 different filler words between them.
    for (int i = 0; i < 120; ++i)
        farApart += L" filler" + std::to_wstring(i);
    farApart += L" arjuna";
    const Corpus corpus = {
        {1, L"Arjuna Krsna one two three four five six seven eight nine ten eleven twelve"}, // 0
        {1, L"Arjuna one two three four Krsna"},                                             // 1
        {1, farApart},                                                                       // 2
        {1, L"Arjuna alone"},                                                                // 3
    };
    const Lucene::IndexReaderPtr reader = QueryFixture::buildIndex(m_english, corpus);

    // Document 3 lacks krsna and must not appear, since both words are still required. Document 2
    // has to come last but must not be lost: the widening may only affect the order.
    QCOMPARE(ranking(reader, parse(ExactSearch, m_english, QStringLiteral("arjuna krsna"))), (QList<int>{0, 1, 2}));

    // The control case: without the distance priority, document 1 with its six words scores above
    // the fourteen words of document 0, although its two names are further apart. This shows that
    // the order above comes from the widening.
    const auto plain = makeParser(ExactSearch, m_english);
    plain->setLessDistancePriority(false);
    QCOMPARE(ranking(reader, plain->parse(L"arjuna krsna")).first(), 1);
}

// Checks the positions that init finds for a proximity query. They are kept per document as
// half-open pairs: the first word's position and the position after the last word.
void TestQueryHits::spansPerDocument()
{
    const Corpus corpus = {
        {1, L"Arjuna saw nothing"},                               // 0
        {1, L"Arjuna Krsna met; later Krsna Arjuna parted"},      // 1: twice
        {1, L"Nothing here"},                                     // 2
        {1, L"Krsna Arjuna"},                                     // 3: once
        {1, L"Arjuna, then Krsna"},                               // 4: a stop word between
    };
    const Lucene::IndexReaderPtr reader = QueryFixture::buildIndex(m_english, corpus);
    const auto collector = std::make_shared<SpanQueries>();
    parse(FullText, m_english, QStringLiteral("\"arjuna krsna\"@0"), collector);
    collector->init(unscoped(), reader);

    using Spans = SpanQueries::Spans;
    QVERIFY(collector->getDocSpans(1));
    // In document 1 Arjuna and Krsna are at 0 and 1, then Krsna and Arjuna at 4 and 5, which gives
    // {0, 2} and {4, 6}. Both orders count because the query uses @.
    QCOMPARE(*collector->getDocSpans(1), (Spans{{0, 2}, {4, 6}}));
    QVERIFY(collector->getDocSpans(3));
    QCOMPARE(*collector->getDocSpans(3), (Spans{{0, 2}}));
    // Document 0 has one of the names and document 2 has neither. In document 4 the dropped "then"
    // keeps its position, so the names are one word apart and @0 rejects them. A document without
    // matches gets a null result rather than an empty list.
    for (const int doc : {0, 2, 4})
        QVERIFY2(!collector->getDocSpans(doc), qPrintable(QString::number(doc)));
    QCOMPARE(collector->docSpans.size(), std::size_t(2));
    QCOMPARE(fieldList(*collector), QStringList{QStringLiteral("A")});
    // A proximity query adds its field but none of its words to the terms, so a single Arjuna
    // elsewhere isn't reported as a match.
    QVERIFY(collector->terms.empty());
    QVERIFY(!collector->fastFreq);
}

void TestQueryHits::fastFreqAndItsLogLine_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<bool>("lessDistancePriority");
    QTest::addColumn<QString>("query");
    // 'c' categories, 'b' books, 's' sections, '1' one book only, ' ' none.
    QTest::addColumn<char>("scope");
    QTest::addColumn<bool>("expected");

    // The widening's phrases are not reported, so the widened exact query counts as its required words.
    QTest::newRow("exact, two words ANDed") << ExactSearch << false << "book chapter" << ' ' << true;
    QTest::newRow("exact, widened") << ExactSearch << true << "book chapter" << ' ' << true;
    QTest::newRow("exact, one word") << ExactSearch << true << "book" << ' ' << true;
    QTest::newRow("exact, bare phrase") << ExactSearch << true << "\"book chapter\"" << ' ' << true;
    QTest::newRow("counter, AND") << OccurrenceCounter << false << "book AND chapter" << ' ' << true;
    QTest::newRow("counter, plus both") << OccurrenceCounter << false << "+book +chapter" << ' ' << true;
    // Limiting the search through searchInBook keeps fast freq on, whereas naming the same single
    // book through the books list, in a row below, turns it off.
    QTest::newRow("one book only") << ExactSearch << true << "book chapter" << '1' << true;

    QTest::newRow("counter, OR by default") << OccurrenceCounter << false << "book chapter" << ' ' << false;
    QTest::newRow("exact, OR") << ExactSearch << true << "book OR chapter" << ' ' << false;
    QTest::newRow("exact, minus") << ExactSearch << true << "book -chapter" << ' ' << false;
    QTest::newRow("categories") << ExactSearch << true << "book chapter" << 'c' << false;
    QTest::newRow("books") << ExactSearch << true << "book chapter" << 'b' << false;
    QTest::newRow("sections") << ExactSearch << true << "book chapter" << 's' << false;
    QTest::newRow("prefix") << ExactSearch << true << "book*" << ' ' << false;
    // The prefix expands to no term at all, yet its presence in the query is enough to turn fast
    // freq off.
    QTest::newRow("prefix without matches") << ExactSearch << true << "zzz*" << ' ' << false;
    QTest::newRow("wildcard") << ExactSearch << true << "b?ok" << ' ' << false;
    QTest::newRow("span near") << ExactSearch << true << "\"book chapter\"@1" << ' ' << false;
    QTest::newRow("full text, one word is a prefix") << FullText << true << "book" << ' ' << false;
}

// Fast freq is decided in init from both the collected queries and the search settings, so the
// test varies the parser profile, the query and the scope together.
void TestQueryHits::fastFreqAndItsLogLine()
{
    QFETCH(Profile, profile);
    QFETCH(bool, lessDistancePriority);
    QFETCH(QString, query);
    QFETCH(char, scope);
    QFETCH(bool, expected);

    const auto settings = std::make_shared<FTSearchSettings>();
    switch (scope) {
    case 'c':
        settings->categories = {4};
        break;
    case 'b':
        settings->books = {1};
        break;
    case 's':
        settings->sections = {QStringLiteral("1.2")};
        break;
    case '1':
        settings->searchInBook = 1;
        break;
    default:
        break;
    }

    const auto collector = std::make_shared<SpanQueries>();
    const auto parser = makeParser(profile, m_english);
    parser->setLessDistancePriority(lessDistancePriority);
    parser->setQueryCollector(collector);
    parser->parse(query.toStdWString());

    // Has to be set before init runs. Qt Test also fails the test if the announced message never
    // arrives, so this line checks the logged text as well as keeping it out of the output.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(initLine(expected)));
    collector->init(settings, m_bookIndex);
    QCOMPARE(collector->fastFreq, expected);
}

void TestQueryHits::collectedTermsAndFields_data()
{
    QTest::addColumn<Profile>("profile");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("fields");

    // Text order, as the index gives it: the bare word first, then by the next letters, so
    // "booking" precedes "bookish" and "books" comes last.
    const QStringList bookForms = {"E:book", "E:booked", "E:booking", "E:bookish", "E:books"};
    QTest::newRow("prefix, in index order") << ExactSearch << "book*" << bookForms << QStringList{"E"};
    QTest::newRow("analysed word, in index order")
        << FullText << "book" << QStringList{"A:book", "A:booked", "A:booking", "A:bookish", "A:books"}
        << QStringList{"A"};
    // A prefix without matches leaves the field list empty too, unlike the proximity phrase
    // without matches in the last row, which still records its field.
    QTest::newRow("prefix matching nothing") << ExactSearch << "zzz*" << QStringList{} << QStringList{};
    QTest::newRow("wildcard") << ExactSearch << "b?oks" << QStringList{"E:books"} << QStringList{"E"};
    QTest::newRow("leading wildcard") << ExactSearch << "*ked" << QStringList{"E:booked"} << QStringList{"E"};
    // Terms are collected per query, not as a set, so a repeated word appears twice; its field is
    // listed once.
    QTest::newRow("same word twice") << ExactSearch << "book book" << QStringList{"E:book", "E:book"}
                                     << QStringList{"E"};
    // Expansions follow the order of the typed prefixes, with index order inside each one. That is
    // why "booked" comes last here although it sorts first.
    QTest::newRow("overlapping prefixes")
        << ExactSearch << "booki* booke*" << QStringList{"E:booking", "E:bookish", "E:booked"} << QStringList{"E"};
    // Plain words are listed ahead of expanded ones, even though "chapter" was typed after the
    // prefix.
    QTest::newRow("words before expansions")
        << ExactSearch << "book* chapter" << (QStringList{"E:chapter"} + bookForms) << QStringList{"E"};
    QTest::newRow("bare phrase: field only") << FullText << "\"book chapter\"" << QStringList{} << QStringList{"E"};
    // The explicit ~2 sends the phrase to the analysed field A, while the bare phrase in the row
    // above stays on E.
    QTest::newRow("sloppy phrase: field only") << FullText << "\"book chapter\"~2" << QStringList{}
                                               << QStringList{"A"};
    QTest::newRow("span near: field only") << FullText << "\"book chapter\"@1" << QStringList{} << QStringList{"A"};
    QTest::newRow("span near without matches: field only")
        << ExactSearch << "\"missing words\"/0" << QStringList{} << QStringList{"E"};
}

void TestQueryHits::collectedTermsAndFields()
{
    QFETCH(Profile, profile);
    QFETCH(QString, query);
    QFETCH(QStringList, terms);
    QFETCH(QStringList, fields);

    const auto collector = std::make_shared<SpanQueries>();
    parse(profile, m_english, query, collector);
    // The prefix and wildcard terms asserted below are found in init, where the collector gets the
    // index to expand them against.
    collector->init(unscoped(), m_bookIndex);
    QCOMPARE(termList(*collector), terms);
    QCOMPARE(fieldList(*collector), fields);
}

void TestQueryHits::wildcardWithoutWildcardCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");

    QTest::newRow("term in the index") << "booked" << QStringList{"E:booked"};
    // "boo" begins five indexed words but equals none. Without * or ? the text has to match a
    // whole term, so nothing is collected.
    QTest::newRow("term not in the index") << "boo" << QStringList{};
}

void TestQueryHits::wildcardWithoutWildcardCharacters()
{
    QFETCH(QString, text);
    QFETCH(QStringList, terms);

    // The grammar makes no such query; a collector may still be handed one.
    SpanQueries collector;
    const auto term = Lucene::newLucene<Lucene::Term>(L"E", text.toStdWString());
    collector.addQuery(Lucene::newLucene<Lucene::WildcardQuery>(term));
    collector.init(unscoped(), m_bookIndex);
    QCOMPARE(termList(collector), terms);
    // The query counts as a wildcard whatever its text is, so even the row that resolves to a
    // single term leaves fast freq off.
    QVERIFY(!collector.fastFreq);
}

void TestQueryHits::unusedQueryKindsOnlyWarn_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("warning");

    QTest::newRow("all documents") << "*:*" << "matchAllDocsQueries is not empty!!!";
    QTest::newRow("inclusive range") << "bid:[1 TO 2]" << "termRangeQueries is not empty!!!";
    QTest::newRow("exclusive range") << "bid:{1 TO 2}" << "termRangeQueries is not empty!!!";
    // Not made by the grammar with these analyzers: no word of theirs shares a position with another.
    QTest::newRow("multi-phrase") << QString() << "multiPhraseQueries is not empty!!!";
    // A fuzzy query contributes no terms and logs none of the three warnings, so its expected
    // warning is empty and all the counts must be zero.
    QTest::newRow("fuzzy") << "booke~0.5" << QString();
}

void TestQueryHits::unusedQueryKindsOnlyWarn()
{
    QFETCH(QString, query);
    QFETCH(QString, warning);

    const auto collector = std::make_shared<SpanQueries>();
    // An empty query text marks the multi-phrase row, whose query is built by hand and given
    // straight to the collector.
    if (query.isEmpty()) {
        const auto multiPhrase = Lucene::newLucene<Lucene::MultiPhraseQuery>();
        multiPhrase->add(Lucene::newLucene<Lucene::Term>(L"E", L"book"));
        collector->addQuery(multiPhrase);
    } else {
        parse(ExactSearch, m_english, query, collector);
    }

    // The log must exist before init is called, since the warnings counted below are written
    // during init.
    kestrova::test::MessageLog log;
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    collector->init(unscoped(), m_bookIndex);
    const QStringList all = {QStringLiteral("multiPhraseQueries is not empty!!!"),
                             QStringLiteral("matchAllDocsQueries is not empty!!!"),
                             QStringLiteral("termRangeQueries is not empty!!!")};
    // Goes through all three texts, not just the expected one: that one must appear exactly once
    // and the others not at all.
    for (const QString &text : all)
        QCOMPARE(log.count(QtWarningMsg, text), text == warning ? 1 : 0);
    QVERIFY(collector->terms.empty());
    QVERIFY(collector->fields.empty());
    QVERIFY(collector->docSpans.empty());
}

void TestQueryHits::boundsOfInit_data()
{
    QTest::addColumn<int>("maxTerms");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("error");

    // "book*" covers five terms; "\"book booked\"@0" matches three times in the corpus below.
    const QString tooManyTerms =
        QStringLiteral("Запрос слишком широкий: с его префиксами и масками совпадает больше 4 слов. "
                       "Добавьте буквы перед «*» или «?».");
    // The expected message contains the bound itself, so the rows that use this text must all pass
    // 4 as maxTerms.
    QTest::newRow("prefix over the bound") << 4 << false << "book*" << tooManyTerms;
    // Five matching terms with a bound of five are accepted: only a count above the bound is
    // refused.
    QTest::newRow("prefix at the bound") << 5 << false << "book*" << QString();
    // The mask covers the same five words as "book*", so wildcards are held to the same bound as
    // prefixes.
    QTest::newRow("wildcard over the bound") << 4 << false << "bo*k*" << tooManyTerms;
    QTest::newRow("bound counts all expansions") << 4 << false << "book* booki*" << tooManyTerms;
    // Three typed words pass with a bound of 1, because only the terms found by expanding prefixes
    // and wildcards are counted.
    QTest::newRow("plain words are not expansions") << 1 << false << "book booked booking" << QString();
    // How many proximity matches there are bounds nothing: a stop ends the walk.
    QTest::newRow("span near, any number of matches") << 100 << false << "\"book booked\"@0" << QString();
    QTest::newRow("span near, stopped") << 100 << true << "\"book booked\"@0" << "Search rejected";
    QTest::newRow("prefix, stopped") << 100 << true << "book*" << "Search rejected";
}

void TestQueryHits::boundsOfInit()
{
    QFETCH(int, maxTerms);
    QFETCH(bool, stopped);
    QFETCH(QString, query);
    QFETCH(QString, error);

    // In the first paragraph book and booked are at positions 2 and 3. The second has the pair
    // reversed at its start and in order at its end; @0 accepts both, which makes three matches
    // over the two documents.
    const Corpus corpus = {
        {1, L"books booking book booked bookish"}, // one proximity match
        {1, L"booked book, then later book booked"}, // two
    };
    const Lucene::IndexReaderPtr reader = QueryFixture::buildIndex(m_english, corpus);
    const auto collector = std::make_shared<SpanQueries>(std::size_t(maxTerms));
    parse(ExactSearch, m_english, query, collector);
    // The stop is requested before init starts, so the outcome doesn't depend on timing. The same
    // object goes to init twice, inside the wrapped reader and as an argument.
    const auto stop = std::make_shared<SearchStop>();
    if (stopped)
        stop->request();

    // Errors can arrive as the program's own exception or as one from Lucene++. Both are turned
    // into text here so that one comparison serves for all rows, and an unset value means that
    // init returned normally.
    std::optional<QString> thrown;
    try {
        collector->init(unscoped(), StoppableIndexReader::wrap(reader, stop), stop);
    } catch (const Exception &e) {
        thrown = QString::fromUtf8(e.what());
    } catch (const Lucene::LuceneException &e) {
        thrown = QString::fromStdWString(e.getError());
    }
    if (error.isEmpty()) {
        QVERIFY2(!thrown, qPrintable(thrown.value_or(QString())));
        // The @ picks out the proximity rows. Their spans are added up over all documents, to show
        // that a walk without a stop finds every match.
        if (query.contains('@')) {
            std::size_t spans = 0;
            for (const auto &[doc, list] : collector->docSpans)
                spans += list->size();
            QCOMPARE(spans, std::size_t(3));
        }
    } else {
        QVERIFY(thrown);
        QCOMPARE(*thrown, error);
    }
}

// A stop asked while the positions of one paragraph are read takes effect at its next position: a very long
// paragraph is not walked to its end first.
void TestQueryHits::stopWithinOneParagraph()
{
    const Lucene::IndexReaderPtr reader =
        QueryFixture::buildIndex(m_english, {{1, L"book book book book book book"}});
    const std::wstring field = ContentType(ContentType::A).toString();
    // Lucene's terms(t) is already positioned on the first term at or after t, so term() is read
    // without a next() call. That term could be null or belong to a later field, which the check
    // below rules out.
    const Lucene::TermEnumPtr terms = reader->terms(Lucene::newLucene<Lucene::Term>(field, L""));
    const Lucene::TermPtr word = terms->term();
    QVERIFY(word && word->field() == field);
    const auto stop = std::make_shared<SearchStop>();
    const Lucene::TermPositionsPtr positions = StoppableIndexReader::wrap(reader, stop)->termPositions(word);
    // next() moves to the document; the frequency and the positions can be read only after it.
    QVERIFY(positions->next());
    // Six occurrences, one of them read next, leave five more. The exception at the end therefore
    // comes from the stop and not from running out of positions.
    QCOMPARE(positions->freq(), 6);
    QCOMPARE(positions->nextPosition(), 0);
    // The request falls between two reads within the same document, so the position reader itself
    // has to notice it; a check made only when moving to the next document would come too late.
    stop->request();
    QVERIFY_THROWS_EXCEPTION(Lucene::LuceneException, positions->nextPosition());
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// here, below the declaration it refers to.
KESTROVA_TEST_MAIN(TestQueryHits)

#include "tst_queryhits.moc"
