// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "FuzzyQuery.h"
#include "PositionIncrementAttribute.h"
#include "SpanTermQuery.h"
#include "TermAttribute.h"

#include "QueryFixture.h"

#include "core/KestrovaText.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"

#include "common/TestMain.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestrova::QueryParser;

// fromStdWString reads wchar_t as UTF-16 or UCS-4 by its size, so letters such as ё or ṛ compare
// the same on platforms with either width.
QString wide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

// The text is written unescaped, so a term that itself holds a colon shows two: field sn with text
// mind:body gives sn:mind:body.
QString termText(const Lucene::TermPtr &term)
{
    return wide(term->field()) + QLatin1Char(':') + wide(term->text());
}

// A query's structure written out in full: Lucene's own text form leaves out the coordination flag,
// the positions of a phrase's terms and whether a span-near query is ordered, which are what tells
// the parser's results apart.
//   term              F:text
//   Boolean query     Bool(+required -prohibited optional), Bool[nocoord](...) with coordination disabled
//   phrase            Phrase(F:a@0 F:b@2 slop=1)
//   multi-phrase      MultiPhrase((F:a)@0 (F:b|F:c)@1 slop=0)
//   span-near         SpanNear(F:a F:b slop=3 ordered|unordered)
//   prefix, wildcard  Prefix(F:text), Wildcard(F:te?t)
//   fuzzy             Fuzzy(F:text sim=0.5 prefix=0)
//   range             Range[F:lower TO upper] inclusive, Range{F:lower TO upper} exclusive
//   all documents     MatchAll
// followed by ^boost when the boost is not 1.
QString describe(const Lucene::QueryPtr &query)
{
    // The parser's get... methods give a null query when analysis leaves no word. This must be
    // tested first, because the boost at the end is read through the pointer.
    if (!query)
        return QStringLiteral("null");
    QString text;
    // The casts are tried in turn and the first match wins, so a query of a class derived from one
    // of these would be written as its base. The rows below are compared with this text character
    // by character, so any change of form here must also be made in phrase(), widened() and the
    // expected texts.
    if (const auto boolean = boost::dynamic_pointer_cast<Lucene::BooleanQuery>(query)) {
        QStringList clauses;
        // Clauses keep the order in which the parser added them, so the expected texts test that
        // order as well. Each clause goes through describe() again, and nested queries therefore
        // show their own boost and coordination flag.
        for (const Lucene::BooleanClausePtr &clause : boolean->getClauses()) {
            QString occur;
            // Only the two marked cases need a branch: an optional clause leaves occur empty and
            // is written bare, as in Bool(E:mind A:mind).
            if (clause->getOccur() == Lucene::BooleanClause::MUST)
                occur = QStringLiteral("+");
            else if (clause->getOccur() == Lucene::BooleanClause::MUST_NOT)
                occur = QStringLiteral("-");
            clauses << occur + describe(clause->getQuery());
        }
        text = (boolean->isCoordDisabled() ? QStringLiteral("Bool[nocoord](") : QStringLiteral("Bool("))
            + clauses.join(QLatin1Char(' ')) + QLatin1Char(')');
    } else if (const auto term = boost::dynamic_pointer_cast<Lucene::TermQuery>(query)) {
        text = termText(term->getTerm());
    } else if (const auto phrase = boost::dynamic_pointer_cast<Lucene::PhraseQuery>(query)) {
        // Terms and positions are parallel lists. Positions are printed rather than implied by
        // order because a removed stop word leaves a gap: "mind of body"~1 gives A:mind@0
        // A:body@2.
        const auto terms = phrase->getTerms();
        const auto positions = phrase->getPositions();
        QStringList parts;
        for (int32_t i = 0; i < terms.size(); ++i)
            parts << termText(terms[i]) + QLatin1Char('@') + QString::number(positions[i]);
        parts << QStringLiteral("slop=%1").arg(phrase->getSlop());
        text = QStringLiteral("Phrase(") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    } else if (const auto multiPhrase = boost::dynamic_pointer_cast<Lucene::MultiPhraseQuery>(query)) {
        // Each group holds the alternatives for one position, so groups and positions run in
        // parallel while the terms inside a group share a single position.
        const auto groups = multiPhrase->getTermArrays();
        const auto positions = multiPhrase->getPositions();
        QStringList parts;
        for (int32_t i = 0; i < groups.size(); ++i) {
            QStringList group;
            for (const Lucene::TermPtr &groupTerm : groups[i])
                group << termText(groupTerm);
            parts << QLatin1Char('(') + group.join(QLatin1Char('|')) + QStringLiteral(")@")
                    + QString::number(positions[i]);
        }
        parts << QStringLiteral("slop=%1").arg(multiPhrase->getSlop());
        text = QStringLiteral("MultiPhrase(") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    } else if (const auto near = boost::dynamic_pointer_cast<Lucene::SpanNearQuery>(query)) {
        QStringList parts;
        for (const Lucene::SpanQueryPtr &clause : near->getClauses()) {
            // A span-near query may hold any span query as a clause. One that is not a plain term
            // is written in Lucene's own form inside Span(...), so it cannot be mistaken for an
            // expected term.
            if (const auto spanTerm = boost::dynamic_pointer_cast<Lucene::SpanTermQuery>(clause))
                parts << termText(spanTerm->getTerm());
            else
                parts << QStringLiteral("Span(") + wide(clause->toString()) + QLatin1Char(')');
        }
        parts << QStringLiteral("slop=%1").arg(near->getSlop());
        parts << (near->isInOrder() ? QStringLiteral("ordered") : QStringLiteral("unordered"));
        text = QStringLiteral("SpanNear(") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
    } else if (const auto prefix = boost::dynamic_pointer_cast<Lucene::PrefixQuery>(query)) {
        text = QStringLiteral("Prefix(") + termText(prefix->getPrefix()) + QLatin1Char(')');
    } else if (const auto wildcard = boost::dynamic_pointer_cast<Lucene::WildcardQuery>(query)) {
        text = QStringLiteral("Wildcard(") + termText(wildcard->getTerm()) + QLatin1Char(')');
    } else if (const auto fuzzy = boost::dynamic_pointer_cast<Lucene::FuzzyQuery>(query)) {
        text = QStringLiteral("Fuzzy(%1 sim=%2 prefix=%3)")
                   .arg(termText(fuzzy->getTerm()))
                   .arg(fuzzy->getMinSimilarity())
                   .arg(fuzzy->getPrefixLength());
    } else if (const auto range = boost::dynamic_pointer_cast<Lucene::TermRangeQuery>(query)) {
        // The two brackets are chosen separately, each from its own end's flag, so a range open at
        // one end only would show unmatched brackets, such as Range[A:mind TO body}.
        text = QStringLiteral("Range") + (range->includesLower() ? QLatin1Char('[') : QLatin1Char('{'))
            + wide(range->getField()) + QLatin1Char(':') + wide(range->getLowerTerm()) + QStringLiteral(" TO ")
            + wide(range->getUpperTerm()) + (range->includesUpper() ? QLatin1Char(']') : QLatin1Char('}'));
        // No expected text mentions a collator, so a range query that carried one would fail its
        // row.
        if (range->getCollator())
            text += QStringLiteral(" collator");
    } else if (boost::dynamic_pointer_cast<Lucene::MatchAllDocsQuery>(query)) {
        text = QStringLiteral("MatchAll");
    } else {
        // An unforeseen kind of query still gets a text, which makes the comparison fail and show
        // what came instead.
        text = QStringLiteral("Other(") + wide(query->toString()) + QLatin1Char(')');
    }
    // The exact comparison works because 1.0 is the default boost and has an exact floating-point
    // form. QString::number drops trailing zeros, so a boost of 2.0 is written ^2 and 2.5 is
    // written ^2.5.
    if (query->getBoost() != 1.0)
        text += QLatin1Char('^') + QString::number(query->getBoost());
    return text;
}

// Builds the expected text of a phrase without gaps, in the form describe() gives. The terms
// already carry their field, and each one's index is its position: {"E:mind", "E:body"} with slop
// 2 gives Phrase(E:mind@0 E:body@1 slop=2).
QString phrase(const QStringList &terms, int slop)
{
    QStringList parts;
    for (int i = 0; i < terms.size(); ++i)
        parts << terms[i] + QLatin1Char('@') + QString::number(i);
    parts << QStringLiteral("slop=%1").arg(slop);
    return QStringLiteral("Phrase(") + parts.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// What the less-distance priority makes of a Boolean query of term queries: optional phrases of the
// gathered terms at the six slops, then the query itself. termsByField lists each field's terms, the
// fields in name order; several fields make each slop a Boolean query of required phrases.
QString widened(const QList<QStringList> &termsByField, const QString &original)
{
    // The result has seven clauses, six for the slops and then the original, all optional. For
    // {{"A:body"}, {"E:mind", "E:body"}} the first is Bool(+Phrase(A:body@0 slop=0)
    // +Phrase(E:mind@0 E:body@1 slop=0)). Nothing is sorted here, so the caller must pass the
    // fields in name order.
    QStringList clauses;
    // These values and their order have to equal the parser's own, since the clauses are compared
    // as one text.
    for (const int slop : {0, 1, 2, 4, 10, 100}) {
        if (termsByField.size() == 1) {
            // With a single field the phrase itself is the clause, with no Boolean query around
            // it.
            clauses << phrase(termsByField.front(), slop);
            continue;
        }
        QStringList required;
        for (const QStringList &terms : termsByField)
            required << QLatin1Char('+') + phrase(terms, slop);
        clauses << QStringLiteral("Bool(") + required.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    // The original goes last and keeps its own marks inside, but as a clause it is optional, like
    // the phrases before it.
    clauses << original;
    return QStringLiteral("Bool(") + clauses.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Keeps every report in the order it came, beside the per-kind arrays of the base.
class RecordingCollector : public QueryCollector
{
public:
    // Each override passes a fixed label, so the label tells which overload the parser called,
    // while describe() later works from the object's real class. A report made through the wrong
    // overload would show as a mismatch between the two.
    void addQuery(const boost::shared_ptr<Lucene::SpanNearQuery> &query) override { record("SpanNearQuery", query); }
    void addQuery(const boost::shared_ptr<Lucene::BooleanQuery> &query) override { record("BooleanQuery", query); }
    void addQuery(const boost::shared_ptr<Lucene::TermQuery> &query) override { record("TermQuery", query); }
    void addQuery(const boost::shared_ptr<Lucene::PhraseQuery> &query) override { record("PhraseQuery", query); }
    void addQuery(const boost::shared_ptr<Lucene::MultiPhraseQuery> &query) override
    {
        record("MultiPhraseQuery", query);
    }
    void addQuery(const boost::shared_ptr<Lucene::PrefixQuery> &query) override { record("PrefixQuery", query); }
    void addQuery(const boost::shared_ptr<Lucene::FuzzyQuery> &query) override { record("FuzzyQuery", query); }
    void addQuery(const boost::shared_ptr<Lucene::TermRangeQuery> &query) override
    {
        record("TermRangeQuery", query);
    }
    void addQuery(const boost::shared_ptr<Lucene::MatchAllDocsQuery> &query) override
    {
        record("MatchAllDocsQuery", query);
    }
    void addQuery(const boost::shared_ptr<Lucene::WildcardQuery> &query) override { record("WildcardQuery", query); }

    // Described now rather than when reported: the collector shares the parser's objects, and a phrase
    // gets its terms after it was reported.
    QStringList described() const
    {
        QStringList result;
        for (const auto &[kind, query] : reports)
            result << kind + QLatin1Char(' ') + describe(query);
        return result;
    }

    // Compares pointers, not contents: an equal query built separately does not count. That is how
    // the tests tell the query that was reported from a wrapper or widened form returned in its
    // place.
    bool wasReported(const Lucene::QueryPtr &query) const
    {
        for (const auto &report : reports) {
            if (report.second == query)
                return true;
        }
        return false;
    }

    // Public so that a test can clear it between calls and check only the next call's reports.
    // Clearing it leaves the arrays of the base as they are.
    std::vector<std::pair<QString, Lucene::QueryPtr>> reports;

private:
    template<class Q>
    void record(const char *kind, const boost::shared_ptr<Q> &query)
    {
        // The shared pointer is stored, not a copy of the query, so terms or a boost that the
        // parser adds later show up in described().
        reports.emplace_back(QString::fromLatin1(kind), query);
        // The qualified name calls the base's version directly. A plain addQuery(query) would
        // dispatch back to the override and recurse without end. Q is still the concrete query
        // type here, so the matching base overload is picked.
        QueryCollector::addQuery(query);
    }
};

// The settings the program's two callers make, the parser's defaults, and one set of changed settings.
boost::shared_ptr<QueryParser> makeParser(const QString &profile, const QString &language,
                                          const std::shared_ptr<QueryCollector> &collector = {})
{
    // Any language other than "ru" gets the other analyzer, and any profile not named below,
    // "defaults" among them, gets a plain parser on "A" with no settings changed.
    const bool russian = language == QLatin1String("ru");
    if (profile == QLatin1String("fulltext") || profile == QLatin1String("exact")) {
        const bool fullText = profile == QLatin1String("fulltext");
        // Only the field and the flag differ between the two profiles. The rows expect both to
        // join words with AND and to accept a leading wildcard, so those settings come from the
        // factory and are not repeated here.
        return QueryParser::forFullTextSearch(fullText ? L"A" : L"E", QueryFixture::analyzer(russian), fullText,
                                              collector);
    }
    const bool counter = profile == QLatin1String("counter");
    const auto parser = Lucene::newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, counter ? L"E" : L"A",
                                                       QueryFixture::analyzer(russian));
    if (counter) {
        // The occurrence counter's row for *ind needs this, as its expected result is a wildcard
        // query that begins with the star.
        parser->setAllowLeadingWildcard(true);
    } else if (profile == QLatin1String("tuned")) {
        // Each value differs from what the "defaults" rows show, so a setting that had no effect
        // would be seen: "mind body"@ gives slop 5 instead of 0, and mind~ gives sim=0.7 prefix=2
        // instead of sim=0.5 prefix=0.
        parser->setPhraseSlop(5);
        parser->setFuzzyMinSim(0.7);
        parser->setFuzzyPrefixLength(2);
        parser->setLowercaseExpandedTerms(false);
        parser->setEnablePositionIncrements(false);
    }
    // The collector may be empty, in which case nothing is reported. The full-text and exact
    // profiles have already returned above, with the collector handed to the factory.
    parser->setQueryCollector(collector);
    return parser;
}

// Turns a Lucene exception into text, so a row whose query fails to parse shows the message in the
// comparison instead of ending the test program with an uncaught exception.
QString parsed(const boost::shared_ptr<QueryParser> &parser, const QString &query)
{
    try {
        return describe(parser->parse(query.toStdWString()));
    } catch (const Lucene::LuceneException &error) {
        return QStringLiteral("error: ") + wide(error.getError());
    }
}

// Tells the fault apart from a wrong exception: the text, or what was thrown instead.
template<class Call>
QString queryParserErrorOf(Call call)
{
    // The derived exception has to be caught before LuceneException, or the general branch would
    // take it. The type code is checked as well, because an exception carries it separately from
    // its C++ class.
    try {
        call();
    } catch (const Lucene::QueryParserError &error) {
        if (error.getType() != Lucene::LuceneException::QueryParser)
            return QStringLiteral("wrong exception type");
        return wide(error.getError());
    } catch (const Lucene::LuceneException &error) {
        return QStringLiteral("other exception: ") + wide(error.getError());
    }
    // Reached only when the call returned normally, so callers can test for success by comparing
    // with this text.
    return QStringLiteral("no error");
}

// Words written "fast|quick" stand at one position, as a synonym filter would give them; words are
// separated by spaces.
class SynonymStream : public Lucene::TokenStream
{
public:
    // Each pair is a word and its position increment: 1 moves to the next position, 0 stays at the
    // previous word's.
    explicit SynonymStream(std::vector<std::pair<std::wstring, int32_t>> tokens)
        : m_tokens(std::move(tokens))
    {
        // The attributes are registered once, before the stream is read. A consumer asks the
        // stream for the same instances and reads them after each incrementToken(), so the stream
        // must keep filling these objects and never replace them.
        m_term = addAttribute<Lucene::TermAttribute>();
        m_increment = addAttribute<Lucene::PositionIncrementAttribute>();
    }

    bool incrementToken() override
    {
        if (m_next == m_tokens.size())
            return false;
        // Resets what the previous token left in the shared attributes before the new values are
        // written.
        clearAttributes();
        m_term->setTermBuffer(m_tokens[m_next].first);
        m_increment->setPositionIncrement(m_tokens[m_next].second);
        ++m_next;
        return true;
    }

private:
    std::vector<std::pair<std::wstring, int32_t>> m_tokens;
    // Index of the next token to give. Nothing moves it back, not even reset(), so a stream yields
    // its tokens once and the analyzer builds a new one for each text.
    std::size_t m_next = 0;
    Lucene::TermAttributePtr m_term;
    Lucene::PositionIncrementAttributePtr m_increment;
};

// Splits at spaces and bars only: the field name is ignored, nothing is lower-cased and no stop
// word is dropped. Positions in the results therefore come straight from how the test wrote its
// words.
class SynonymAnalyzer : public Lucene::Analyzer
{
public:
    Lucene::TokenStreamPtr tokenStream(const Lucene::String &, const Lucene::ReaderPtr &reader) override
    {
        std::wstring text;
        wchar_t buffer[256];
        // read() returns how many characters it stored, which may be fewer than 256, and does not
        // end them with a null. Only that many are appended, and the loop runs until the reader
        // reports its end.
        for (int32_t count; (count = reader->read(buffer, 0, 256)) != Lucene::Reader::READER_EOF;)
            text.append(buffer, count);
        std::vector<std::pair<std::wstring, int32_t>> tokens;
        // Skipping empty parts keeps doubled or leading spaces from producing empty words that
        // would shift the positions.
        for (const QString &word : wide(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The first word of a group moves on by one and the others stay with it. "run
            // fast|quick" gives (run, 1), (fast, 1), (quick, 0), which puts run at position 0 and
            // both synonyms at position 1.
            int32_t increment = 1;
            for (const QString &synonym : word.split(QLatin1Char('|'))) {
                tokens.emplace_back(synonym.toStdWString(), increment);
                increment = 0;
            }
        }
        return Lucene::newLucene<SynonymStream>(tokens);
    }
};

// Returns the numbers of the matching documents in ascending order. The search orders hits by
// score, so without the sort the expected lists would depend on scoring. At most 100 hits are
// asked for, far more than the few documents indexed here.
QList<int> hitsOf(const Lucene::IndexReaderPtr &reader, const Lucene::QueryPtr &query)
{
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(reader);
    const Lucene::TopDocsPtr found = searcher->search(query, 100);
    QList<int> documents;
    for (const Lucene::ScoreDocPtr &hit : found->scoreDocs)
        documents << hit->doc;
    std::sort(documents.begin(), documents.end());
    return documents;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, starting with initTestCase(). A slot
// whose name ends in _data is not a test itself: it fills the table for the slot named before the
// suffix, which then runs once per row.
class TestQueryParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void parse_data();
    void parse();
    void reports_data();
    void reports();

    void fieldQuery();
    void severalWordsAtOnePosition();
    void spanNearQuery();
    void analysedPrefixQuery();
    void multiTermRewriteMethod();
    void discardEscapeChar_data();
    void discardEscapeChar();
    void hexToInt();
    void escape();
    void dateResolution();
};

// Qt Test calls this once before the first test, so the text tables are ready before any parser
// analyses a word.
void TestQueryParser::initTestCase()
{
    KestrovaText::initTextTables();
}

void TestQueryParser::parse_data()
{
    // The names must match those fetched in parse(), and the order must match the values streamed
    // by row below.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *profile, const char *language, const QString &query, const QString &expected) {
        // The row's label carries the profile, language and query, so a failure names its input,
        // and a single row can be picked on the command line.
        QTest::addRow("%s %s: %s", profile, language, qPrintable(query)) << profile << language << query << expected;
    };

    // The parser's own defaults: OR, field "A", plain terms through the analyzer. One analysed word on
    // "A" is also searched as written, on "E".
    row("defaults", "en", "mind", "Bool(E:mind A:mind)");
    row("defaults", "en", "Mind", "Bool(E:mind A:mind)");
    row("defaults", "en", "mind^2.5", "Bool(E:mind A:mind)^2.5");
    // A query whose words all vanish still parses to an empty Boolean query, not to null.
    // getFieldQuery() does return null for such a word, as fieldQuery() checks.
    row("defaults", "en", "the", "Bool()");
    // The stop word leaves no clause, and the remaining one is not the query's first.
    row("defaults", "en", "the mind", "Bool(Bool(E:mind A:mind))");
    row("defaults", "en", "mind body", "Bool(Bool(E:mind A:mind) Bool(E:body A:body))");
    row("defaults", "en", "+mind", "Bool(+Bool(E:mind A:mind))");
    row("defaults", "en", "NOT mind", "Bool(-Bool(E:mind A:mind))");
    row("defaults", "en", "mind -body", "Bool(Bool(E:mind A:mind) -Bool(E:body A:body))");
    row("defaults", "en", "mind AND body", "Bool(+Bool(E:mind A:mind) +Bool(E:body A:body))");
    row("defaults", "en", "(mind body) soul",
        "Bool(Bool(Bool(E:mind A:mind) Bool(E:body A:body)) Bool(E:soul A:soul))");
    // A group that is the whole query gets no second Boolean query around it, and the boost falls
    // on the group. In the row above, a further word makes the group one clause of an outer query.
    row("defaults", "en", "(mind body)^2", "Bool(Bool(E:mind A:mind) Bool(E:body A:body))^2");
    // One term that the analyzer splits is a phrase.
    row("defaults", "en", "mind-body", "Phrase(A:mind@0 A:body@1 slop=0)");
    // The escaped colon is text and not a field separator. The analyzer then splits the word at
    // it, as it does at the hyphen above.
    row("defaults", "en", "mind\\:body", "Phrase(A:mind@0 A:body@1 slop=0)");
    row("defaults", "en", "\\u0101tma", "Bool(E:atma A:atma)");

    // Phrases and the three slop operators.
    row("defaults", "en", "\"mind body\"~3", "Phrase(A:mind@0 A:body@1 slop=3)");
    row("defaults", "en", "\"mind of body\"~1", "Phrase(A:mind@0 A:body@2 slop=1)");
    // The fraction is cut off, not rounded, so 2.5 gives slop 2. After @ or / a fractional number
    // also means an ordinary phrase; a span query comes only with a whole number or with none, as
    // the next rows show.
    row("defaults", "en", "\"mind body\"~2.5", "Phrase(A:mind@0 A:body@1 slop=2)");
    row("defaults", "en", "\"mind body\"@2.5", "Phrase(A:mind@0 A:body@1 slop=2)");
    row("defaults", "en", "\"mind body\"/2.5", "Phrase(A:mind@0 A:body@1 slop=2)");
    row("defaults", "en", "\"mind body\"@3", "SpanNear(A:mind A:body slop=3 unordered)");
    row("defaults", "en", "\"mind body\"/3", "SpanNear(A:mind A:body slop=3 ordered)");
    row("defaults", "en", "\"mind body\" /2", "SpanNear(A:mind A:body slop=2 ordered)");
    row("defaults", "en", "\"mind body\"@", "SpanNear(A:mind A:body slop=0 unordered)");
    row("defaults", "en", "\"mind body\"/", "SpanNear(A:mind A:body slop=0 ordered)");
    row("defaults", "en", "\"mind body\"@3^2", "SpanNear(A:mind A:body slop=3 unordered)^2");
    // The stop word leaves no gap between the span clauses.
    row("defaults", "en", "\"mind of the body\"@4", "SpanNear(A:mind A:body slop=4 unordered)");
    // One word left under @ becomes a bare term on "A" without the companion on "E", while the
    // same word under ~ two rows down does get the pair.
    row("defaults", "en", "\"mind\"@3", "A:mind");
    row("defaults", "en", "\"of the\"@3", "Bool()");
    row("defaults", "en", "\"mind\"~2", "Bool(E:mind A:mind)");
    // Without an operator a phrase is searched as typed, stop words and all.
    row("defaults", "en", "\"mind body\"", "Phrase(E:mind@0 E:body@1 slop=0)");
    row("defaults", "en", "\"mind of body\"", "Phrase(E:mind@0 E:of@1 E:body@2 slop=0)");
    row("defaults", "en", "\"mind body\"^3", "Phrase(E:mind@0 E:body@1 slop=0)^3");
    row("defaults", "en", "\"mind\"", "E:mind");
    // Searching as typed also changes the field: a phrase on "B" goes to "F", as one on "A" goes
    // to "E". The row below shows a phrase on sn going to "E" too.
    row("defaults", "en", "B:\"mind body\"", "Phrase(F:mind@0 F:body@1 slop=0)");
    row("defaults", "en", "sn:\"Bg. 2.13\"", "Phrase(E:bg@0 E:2@1 E:13@2 slop=0)");

    // Fields that name no content type also search their word on "E".
    row("defaults", "en", "title:mind", "Bool(E:mind title:mind)");
    row("defaults", "en", "sn:Bg.", "Bool(E:bg sn:Bg.)");
    // The sn field keeps the unescaped word whole, colon included, while on "E" the same text
    // splits into two words and so becomes a phrase inside the pair.
    row("defaults", "en", "sn:mind\\:body", "Bool(Phrase(E:mind@0 E:body@1 slop=0) sn:mind:body)");

    // Prefix, wildcard, fuzzy and range terms are lower-cased, not analysed.
    row("defaults", "en", "Mind*", "Prefix(A:mind)");
    // A similarity after a prefix term is ignored and the term stays a prefix query.
    row("defaults", "en", "mind*~0.5", "Prefix(A:mind)");
    row("defaults", "en", "M?nd", "Wildcard(A:m?nd)");
    row("defaults", "en", "*:*", "MatchAll");
    row("defaults", "en", "mind^2~0.5", "Fuzzy(A:mind sim=0.5 prefix=0)^2");
    row("defaults", "en", "mind~", "Fuzzy(A:mind sim=0.5 prefix=0)");
    row("defaults", "en", "Mind~0.8", "Fuzzy(A:mind sim=0.8 prefix=0)");
    // When a similarity is given twice the last one counts, 0.7 over 0.2, and the boost between
    // them is kept.
    row("defaults", "en", "mind~0.2^2~0.7", "Fuzzy(A:mind sim=0.7 prefix=0)^2");
    // The stop word survives because fuzzy terms skip the analyzer. Searched plainly, the same
    // word gives an empty query.
    row("defaults", "en", "the~0.5", "Fuzzy(A:the sim=0.5 prefix=0)");
    row("defaults", "en", "[mind TO body]^2", "Range[A:mind TO body]^2");
    // Braces exclude both ends, and the word TO between the terms may be left out.
    row("defaults", "en", "{mind body}", "Range{A:mind TO body}");
    row("defaults", "en", "[\"Mind\" TO Body]", "Range[A:mind TO body]");

    row("defaults", "en", "Kṛṣṇa", "Bool(E:krsna A:krsna)");
    // The prefix keeps its diacritics, since it is only lower-cased, while the whole word above is
    // folded to krsna. The full-text profile analyses prefixes too and gives krs for the same
    // input.
    row("defaults", "en", "Kṛṣ*", "Prefix(A:kṛṣ)");
    row("defaults", "en", "\"Kṛṣṇa Arjuna\"", "Phrase(E:krsna@0 E:arjuna@1 slop=0)");
    // Analysis drops the vowel signs and viramas and keeps the consonants, on both fields.
    row("defaults", "en", "धर्मक्षेत्रे", "Bool(E:धरमकषतर A:धरमकषतर)");

    // On both fields ё is folded to е. Only "A" also cuts the word to its stem, so the pair holds
    // елка as written and елк as stemmed.
    row("defaults", "ru", "ёлка", "Bool(E:елка A:елк)");
    row("defaults", "ru", "Ёлка", "Bool(E:елка A:елк)");
    row("defaults", "ru", "ЁЛКА", "Bool(E:елка A:елк)");
    row("defaults", "ru", "ещё", "Bool()");
    row("defaults", "ru", "ёлка и лес", "Bool(Bool(E:елка A:елк) Bool(E:лес A:лес))");
    row("defaults", "ru", "ёлка*", "Prefix(A:ёлка)");
    row("defaults", "ru", "\"ёлка в лесу\"", "Phrase(E:елка@0 E:в@1 E:лесу@2 slop=0)");
    // With an operator the phrase stays on "A": the words are stemmed, and the dropped в leaves
    // its gap, so the second word is at position 2. The row above, without an operator, keeps all
    // three words unstemmed on "E".
    row("defaults", "ru", "\"ёлка в лесу\"~1", "Phrase(A:елк@0 A:лес@2 slop=1)");
    row("defaults", "ru", "\"ёлка в лесу\"/3", "SpanNear(A:елк A:лес slop=3 ordered)");
    row("defaults", "ru", "\"в лесу\"@2", "A:лес");

    // Full-text search: every plain or prefix term becomes prefix queries of its analysed words, which the
    // less-distance priority leaves alone.
    row("fulltext", "en", "mind", "Prefix(A:mind)");
    row("fulltext", "en", "Mind*", "Prefix(A:mind)");
    row("fulltext", "en", "mind^3", "Prefix(A:mind)^3");
    row("fulltext", "en", "the", "Bool()");
    row("fulltext", "en", "the-mind", "Prefix(A:mind)");
    // The parts of one split term are joined with the default operator, which is AND in this
    // profile. The parser's defaults make a phrase of the same input.
    row("fulltext", "en", "mind-body", "Bool(+Prefix(A:mind) +Prefix(A:body))");
    row("fulltext", "en", "mind-of-body*", "Bool(+Prefix(A:mind) +Prefix(A:body))");
    row("fulltext", "en", "mind body", "Bool(+Prefix(A:mind) +Prefix(A:body))");
    row("fulltext", "en", "mind OR body", "Bool(Prefix(A:mind) Prefix(A:body))");
    row("fulltext", "en", "+mind", "Bool(+Prefix(A:mind))");
    row("fulltext", "en", "mind \"body soul\"", "Bool(+Prefix(A:mind) +Phrase(E:body@0 E:soul@1 slop=0))");
    row("fulltext", "en", "mind*~0.5", "Prefix(A:mind)");
    // A similarity without a star still makes a fuzzy query, so full-text search leaves such terms
    // out of its prefix analysis.
    row("fulltext", "en", "mind^2~0.5", "Fuzzy(A:mind sim=0.5 prefix=0)^2");
    row("fulltext", "en", "*ind", "Wildcard(A:*ind)");
    row("fulltext", "en", "?ind", "Wildcard(A:?ind)");
    row("fulltext", "en", "*", "Wildcard(A:*)");
    row("fulltext", "en", "*:*", "MatchAll");
    row("fulltext", "en", "title:mind", "Prefix(title:mind)");
    row("fulltext", "en", "\"mind body\"", "Phrase(E:mind@0 E:body@1 slop=0)");
    row("fulltext", "en", "\"mind body\"@2", "SpanNear(A:mind A:body slop=2 unordered)");
    row("fulltext", "en", "Kṛṣṇa", "Prefix(A:krsna)");
    row("fulltext", "en", "Kṛṣ*", "Prefix(A:krs)");
    row("fulltext", "en", "dharma-kṣetre", "Bool(+Prefix(A:dharma) +Prefix(A:ksetre))");
    row("fulltext", "en", "धर्मक्षेत्रे", "Prefix(A:धरमकषतर)");
    row("fulltext", "ru", "Ёлка", "Prefix(A:елк)");
    row("fulltext", "ru", "ёлки*", "Prefix(A:елк)");
    row("fulltext", "ru", "ёлка лес", "Bool(+Prefix(A:елк) +Prefix(A:лес))");
    row("fulltext", "ru", "в", "Bool()");

    // Exact search: term queries on "E", so Boolean queries of them are widened by proximity phrases.
    const QStringList mindBody{"E:mind", "E:body"};
    // A lone term is not a Boolean query, so there is nothing to widen. With a plus sign, as three
    // rows below, it becomes a Boolean query of one clause and is widened with phrases of that
    // single term.
    row("exact", "en", "mind", "E:mind");
    row("exact", "en", "the", "E:the");
    row("exact", "en", "mind body", widened({mindBody}, "Bool(+E:mind +E:body)"));
    row("exact", "en", "+mind", widened({{"E:mind"}}, "Bool(+E:mind)"));
    // Phrases holding an excluded word would bring back what it excludes: no widening then.
    row("exact", "en", "mind -body", "Bool(+E:mind -E:body)");
    row("exact", "en", "mind OR body", widened({mindBody}, "Bool(E:mind E:body)"));
    // The group is widened by itself; then the whole holds phrases and is not.
    row("exact", "en", "(mind body) soul",
        "Bool(+" + widened({mindBody}, "Bool(+E:mind +E:body)") + " +E:soul)");
    // The boost is set on the widened query as a whole. The original inside it and the phrases
    // keep the default boost.
    row("exact", "en", "(mind body)^2", widened({mindBody}, "Bool(+E:mind +E:body)") + "^2");
    // A nested Boolean query of term queries still counts; its terms join their fields' phrases.
    row("exact", "en", "mind A:body",
        widened({{"A:body"}, {"E:mind", "E:body"}}, "Bool(+E:mind +Bool(E:body A:body))"));
    // Widening needs every clause to come down to term queries. A phrase here, a prefix in the
    // next row, is enough to leave the query as parsed.
    row("exact", "en", "mind \"body soul\"", "Bool(+E:mind +Phrase(E:body@0 E:soul@1 slop=0))");
    row("exact", "en", "mind* body", "Bool(+Prefix(E:mind) +E:body)");
    row("exact", "en", "\"mind body\"@2", "SpanNear(E:mind E:body slop=2 unordered)");
    row("exact", "en", "*ind", "Wildcard(E:*ind)");
    row("exact", "en", "Kṛṣṇa", "E:krsna");
    row("exact", "en", "धर्मक्षेत्रे", "E:धरमकषतर");
    row("exact", "ru", "Ёлка", "E:елка");
    row("exact", "ru", "ещё", "E:еще");
    row("exact", "ru", "ёлка лес", widened({{"E:елка", "E:лес"}}, "Bool(+E:елка +E:лес)"));

    // The occurrence counter: "E" with the default OR and nothing widened.
    row("counter", "en", "mind body", "Bool(E:mind E:body)");
    row("counter", "en", "+mind -body", "Bool(+E:mind -E:body)");
    row("counter", "en", "mind AND body", "Bool(+E:mind +E:body)");
    row("counter", "en", "mind*", "Prefix(E:mind)");
    row("counter", "en", "*ind", "Wildcard(E:*ind)");
    row("counter", "en", "\"mind body\"~1", "Phrase(E:mind@0 E:body@1 slop=1)");
    row("counter", "ru", "Ёлка", "E:елка");
    row("counter", "ru", "ёлка лес", "Bool(E:елка E:лес)");

    // Phrase slop 5, fuzzy similarity 0.7 and prefix length 2, no lower-casing, no position increments.
    row("tuned", "en", "\"mind body\"@", "SpanNear(A:mind A:body slop=5 unordered)");
    row("tuned", "en", "\"mind body\"/", "SpanNear(A:mind A:body slop=5 ordered)");
    row("tuned", "en", "\"mind body\"", "Phrase(E:mind@0 E:body@1 slop=5)");
    row("tuned", "en", "\"mind body\"~2", "Phrase(A:mind@0 A:body@1 slop=2)");
    // The changed default slop also reaches a phrase that arises from one split term, not only
    // quoted ones.
    row("tuned", "en", "mind-body", "Phrase(A:mind@0 A:body@1 slop=5)");
    // With position increments off, the dropped word leaves no gap: body is at position 1, where
    // the parser's defaults put it at 2.
    row("tuned", "en", "\"mind of body\"~1", "Phrase(A:mind@0 A:body@1 slop=1)");
    row("tuned", "en", "mind", "Bool(E:mind A:mind)");
    row("tuned", "en", "mind~", "Fuzzy(A:mind sim=0.7 prefix=2)");
    // A similarity written in the query overrides the parser's 0.7, but the prefix length of 2
    // still applies. The capital stays because lower-casing is off.
    row("tuned", "en", "Mind~0.5", "Fuzzy(A:Mind sim=0.5 prefix=2)");
    row("tuned", "en", "Mind*", "Prefix(A:Mind)");
    row("tuned", "en", "M?nd", "Wildcard(A:M?nd)");
    row("tuned", "en", "[Mind TO Body]", "Range[A:Mind TO Body]");
}

void TestQueryParser::parse()
{
    QFETCH(QString, profile);
    QFETCH(QString, language);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    // A collector is attached although its contents are not looked at here, so these rows parse
    // with reporting switched on. reports() compares that with parsing without one.
    const auto parser = makeParser(profile, language, std::make_shared<QueryCollector>());
    QCOMPARE(parsed(parser, query), expected);
    // The settings stay and the parse state starts afresh: a second parse gives the same.
    QCOMPARE(parsed(parser, query), expected);
}

void TestQueryParser::reports_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("query");
    // One text per report, in the order the parser made them: the name of the overload, a space,
    // then the query as describe() writes it after the parse.
    QTest::addColumn<QStringList>("expected");
    // Whether the query the parse returns is one of those reported.
    QTest::addColumn<bool>("resultReported");

    const auto row = [](const char *profile, const char *language, const QString &query,
                        const QStringList &expected, bool resultReported) {
        QTest::addRow("%s %s: %s", profile, language, qPrintable(query))
            << profile << language << query << expected << resultReported;
    };

    // The word's own term query first; the pair the two make is not reported.
    row("defaults", "ru", "ёлка", {"TermQuery A:елк", "TermQuery E:елка"}, false);
    row("defaults", "en", "mind body",
        {"TermQuery A:mind", "TermQuery E:mind", "TermQuery A:body", "TermQuery E:body",
         "BooleanQuery Bool(Bool(E:mind A:mind) Bool(E:body A:body))"},
        true);
    // The Boolean query as parsed is reported; its widened form and phrases are not.
    row("exact", "en", "+mind", {"TermQuery E:mind", "BooleanQuery Bool(+E:mind)"}, false);
    // A single term is returned as it is, so the reported object is the result itself. The plus
    // sign in the row above makes a Boolean query, and what comes back is its widened form, a
    // different object.
    row("exact", "en", "mind", {"TermQuery E:mind"}, true);
    // The inner group is reported as parsed and then replaced by its widened form, which is why
    // the outer report contains the wide text. The outer query holds phrases by then, so it is not
    // widened and is itself the result.
    row("exact", "en", "(mind body) soul",
        {"TermQuery E:mind", "TermQuery E:body", "BooleanQuery Bool(+E:mind +E:body)", "TermQuery E:soul",
         "BooleanQuery Bool(+" + widened({{"E:mind", "E:body"}}, "Bool(+E:mind +E:body)") + " +E:soul)"},
        true);
    row("defaults", "en", "the", {"BooleanQuery Bool()"}, true);
    row("defaults", "en", "\"mind body\"@3", {"SpanNearQuery SpanNear(A:mind A:body slop=3 unordered)"}, true);
    row("defaults", "en", "\"mind\"@3", {"TermQuery A:mind"}, true);
    // The parser reports the phrase before adding its terms, and the terms appear here only
    // because the text is made after the parse.
    row("defaults", "en", "\"mind body\"", {"PhraseQuery Phrase(E:mind@0 E:body@1 slop=0)"}, true);
    row("defaults", "en", "\"mind body\"~2", {"PhraseQuery Phrase(A:mind@0 A:body@1 slop=2)"}, true);
    // Each prefix query is reported, but the Boolean query that joins them is not. That one is the
    // result, hence false.
    row("fulltext", "en", "mind-body", {"PrefixQuery Prefix(A:mind)", "PrefixQuery Prefix(A:body)"}, false);
    row("fulltext", "en", "*ind", {"WildcardQuery Wildcard(A:*ind)"}, true);
    row("defaults", "en", "*:*", {"MatchAllDocsQuery MatchAll"}, true);
    row("defaults", "en", "mind~0.8", {"FuzzyQuery Fuzzy(A:mind sim=0.8 prefix=0)"}, true);
    row("defaults", "en", "{mind body}", {"TermRangeQuery Range{A:mind TO body}"}, true);
}

void TestQueryParser::reports()
{
    QFETCH(QString, profile);
    QFETCH(QString, language);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QFETCH(bool, resultReported);

    // Kept by its own type so that described() and reports can be reached; the parser sees only
    // the base class.
    const auto collector = std::make_shared<RecordingCollector>();
    const auto parser = makeParser(profile, language, collector);
    Lucene::QueryPtr result;
    try {
        // Calls parse() directly instead of parsed(), because the returned pointer is needed for
        // the identity check below.
        result = parser->parse(query.toStdWString());
    } catch (const Lucene::LuceneException &error) {
        QFAIL(qPrintable(wide(error.getError())));
    }
    QCOMPARE(collector->described(), expected);
    QCOMPARE(collector->wasReported(result), resultReported);

    // Without a collector nothing is reported and the result is the same.
    parser->setQueryCollector({});
    // result stays alive and unchanged by the second parse, so its text can serve as the expected
    // value.
    QCOMPARE(parsed(parser, query), describe(result));
    // The count must be unchanged after the second parse, which proves that the detached collector
    // received nothing more. The cast is there because QCOMPARE wants both sides of the same type.
    QCOMPARE(collector->reports.size(), std::size_t(expected.size()));
}

// Calls getFieldQuery() directly, which shows what parse() hides: the null result for stop words,
// and the slop argument.
void TestQueryParser::fieldQuery()
{
    const auto collector = std::make_shared<RecordingCollector>();
    const auto russian = makeParser("defaults", "ru", collector);

    QCOMPARE(describe(russian->getFieldQuery(L"A", L"ёлка")), QStringLiteral("Bool(E:елка A:елк)"));
    QCOMPARE(collector->described(), QStringList({"TermQuery A:елк", "TermQuery E:елка"}));
    // The next check lists only its own call's reports, so the earlier ones must go first.
    collector->reports.clear();

    QCOMPARE(describe(russian->getFieldQuery(L"E", L"ёлка")), QStringLiteral("E:елка"));
    QCOMPARE(collector->described(), QStringList({"TermQuery E:елка"}));
    QCOMPARE(describe(russian->getFieldQuery(L"A", L"ещё")), QStringLiteral("null"));
    // A slop applies only to what is a phrase.
    QCOMPARE(describe(russian->getFieldQuery(L"A", L"ёлка", 4)), QStringLiteral("Bool(E:елка A:елк)"));
    // Two words make a phrase, so here the slop of 4 takes effect, and a phrase on "A" has no
    // companion on "E".
    QCOMPARE(describe(russian->getFieldQuery(L"A", L"ёлка лес", 4)),
             QStringLiteral("Phrase(A:елк@0 A:лес@1 slop=4)"));

    const auto english = makeParser("defaults", "en");
    QCOMPARE(describe(english->getFieldQuery(L"sn", L"Bg.")), QStringLiteral("Bool(E:bg sn:Bg.)"));
    QCOMPARE(describe(english->getFieldQuery(L"E", L"Bg.")), QStringLiteral("E:bg"));
    // On "G" the word is only lower-cased: the diacritics stay and no term on "E" is added.
    QCOMPARE(describe(english->getFieldQuery(L"G", L"Kṛṣṇa")), QStringLiteral("G:kṛṣṇa"));
}

void TestQueryParser::severalWordsAtOnePosition()
{
    const auto collector = std::make_shared<RecordingCollector>();
    // The parser works on "E", where a word gets no companion term, so the results show only what
    // the shared positions cause.
    const auto parser = Lucene::newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, L"E",
                                                       Lucene::newLucene<SynonymAnalyzer>());
    parser->setQueryCollector(collector);

    // All at one place: any of them, without coordination.
    QCOMPARE(describe(parser->getFieldQuery(L"E", L"fast|quick")), QStringLiteral("Bool[nocoord](E:fast E:quick)"));
    // The Boolean query comes before its terms in the reports, the reverse of a parsed Boolean
    // query, whose clauses are reported first.
    QCOMPARE(collector->described(),
             QStringList({"BooleanQuery Bool[nocoord](E:fast E:quick)", "TermQuery E:fast", "TermQuery E:quick"}));
    collector->reports.clear();

    // As soon as the words cover more than one position the result is a multi-phrase, with run as
    // a group of one at 0 and both synonyms at 1. The individual words are not reported in this
    // case.
    QCOMPARE(describe(parser->getFieldQuery(L"E", L"run fast|quick")),
             QStringLiteral("MultiPhrase((E:run)@0 (E:fast|E:quick)@1 slop=0)"));
    QCOMPARE(collector->described(),
             QStringList({"MultiPhraseQuery MultiPhrase((E:run)@0 (E:fast|E:quick)@1 slop=0)"}));
    QCOMPARE(describe(parser->getFieldQuery(L"E", L"run fast|quick very", 3)),
             QStringLiteral("MultiPhrase((E:run)@0 (E:fast|E:quick)@1 (E:very)@2 slop=3)"));

    // The proximity operators ignore positions: words at one place become consecutive clauses.
    QCOMPARE(describe(parser->getSpanNearQuery(L"E", L"fast|quick", 2, true)),
             QStringLiteral("SpanNear(E:fast E:quick slop=2 ordered)"));
    QCOMPARE(parsed(parser, QStringLiteral("\"run fast|quick\"~1")),
             QStringLiteral("MultiPhrase((E:run)@0 (E:fast|E:quick)@1 slop=1)"));
}

void TestQueryParser::spanNearQuery()
{
    const auto collector = std::make_shared<RecordingCollector>();
    // The analyzer is kept in a variable because the index below must be built with the same one
    // as the parser. Otherwise stop words and positions could differ between the query and the
    // documents.
    const Lucene::AnalyzerPtr analyzer = QueryFixture::analyzer(false);
    const auto parser = Lucene::newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, L"A", analyzer);
    parser->setQueryCollector(collector);

    // One word is a term query, with no companion on "E".
    QCOMPARE(describe(parser->getSpanNearQuery(L"A", L"Mind", 3, false)), QStringLiteral("A:mind"));
    QCOMPARE(collector->described(), QStringList({"TermQuery A:mind"}));
    QCOMPARE(describe(parser->getSpanNearQuery(L"A", L"of the", 3, false)), QStringLiteral("null"));

    // The stop word is dropped from the clauses, so the query does not ask for a gap. The word's
    // place in the indexed text still uses up slop.
    const Lucene::QueryPtr ordered = parser->getSpanNearQuery(L"A", L"mind of body", 1, true);
    const Lucene::QueryPtr unordered = parser->getSpanNearQuery(L"A", L"mind of body", 1, false);
    QCOMPARE(describe(ordered), QStringLiteral("SpanNear(A:mind A:body slop=1 ordered)"));
    QCOMPARE(describe(unordered), QStringLiteral("SpanNear(A:mind A:body slop=1 unordered)"));

    // The index keeps the stop words' gaps: "mind of body" has one position between the words, "mind of
    // the body" two.
    const Lucene::IndexReaderPtr reader = QueryFixture::buildIndex(
        analyzer, {{1, L"mind body"}, {1, L"mind of body"}, {1, L"mind of the body"}, {1, L"body of mind"}});
    // With slop 1, "mind body" has no position between the words and "mind of body" has one, so
    // both match. "mind of the body" has two and fails. "body of mind" is close enough but
    // reversed, so only the unordered query finds document 3.
    QCOMPARE(hitsOf(reader, ordered), QList<int>({0, 1}));
    QCOMPARE(hitsOf(reader, unordered), QList<int>({0, 1, 3}));
    reader->close();
}

void TestQueryParser::analysedPrefixQuery()
{
    const auto collector = std::make_shared<RecordingCollector>();
    const auto parser = makeParser("defaults", "ru", collector);

    // The operator decides whether the words of one split prefix are all required. Set here and
    // changed again below, it takes effect on the next call without a new parser.
    parser->setDefaultOperator(QueryParser::AND_OPERATOR);
    QCOMPARE(describe(parser->getAnalyzedPrefixQuery(L"A", L"ёлка-лес")),
             QStringLiteral("Bool(+Prefix(A:елк) +Prefix(A:лес))"));
    QCOMPARE(collector->described(), QStringList({"PrefixQuery Prefix(A:елк)", "PrefixQuery Prefix(A:лес)"}));

    parser->setDefaultOperator(QueryParser::OR_OPERATOR);
    QCOMPARE(describe(parser->getAnalyzedPrefixQuery(L"A", L"ёлка-лес")),
             QStringLiteral("Bool(Prefix(A:елк) Prefix(A:лес))"));
    QCOMPARE(describe(parser->getAnalyzedPrefixQuery(L"A", L"Ёлки")), QStringLiteral("Prefix(A:елк)"));
    // The same word on "E" is folded and lower-cased but not stemmed, so its prefix keeps the
    // ending that "A" loses.
    QCOMPARE(describe(parser->getAnalyzedPrefixQuery(L"E", L"Ёлки")), QStringLiteral("Prefix(E:елки)"));
    QCOMPARE(describe(parser->getAnalyzedPrefixQuery(L"A", L"ещё и")), QStringLiteral("null"));
}

void TestQueryParser::multiTermRewriteMethod()
{
    const auto parser = makeParser("defaults", "en");
    // Rewrite methods are shared objects, so comparing pointers is enough to tell them apart.
    QVERIFY(parser->getMultiTermRewriteMethod() == Lucene::MultiTermQuery::CONSTANT_SCORE_AUTO_REWRITE_DEFAULT());

    const Lucene::RewriteMethodPtr method = Lucene::MultiTermQuery::CONSTANT_SCORE_FILTER_REWRITE();
    parser->setMultiTermRewriteMethod(method);
    // Returns null for a query that is not a multi-term one, so the comparisons below fail instead
    // of dereferencing null.
    const auto rewriteOf = [&parser](const wchar_t *query) {
        const auto multiTerm = boost::dynamic_pointer_cast<Lucene::MultiTermQuery>(parser->parse(query));
        return multiTerm ? multiTerm->getRewriteMethod() : Lucene::RewriteMethodPtr();
    };
    QVERIFY(rewriteOf(L"mind*") == method);
    QVERIFY(rewriteOf(L"m?nd") == method);
    QVERIFY(rewriteOf(L"[mind TO body]") == method);
    // A fuzzy query keeps its own.
    const Lucene::RewriteMethodPtr fuzzy = rewriteOf(L"mind~");
    // Tested on its own because a null would also differ from method and let the next check pass
    // without a fuzzy query.
    QVERIFY(fuzzy);
    QVERIFY(fuzzy != method);
}

void TestQueryParser::discardEscapeChar_data()
{
    // A null error means the input is valid and expected is compared. A row with an error leaves
    // expected null, and it is not looked at.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << "" << "" << QString();
    QTest::newRow("escaped colon") << "a\\:b" << "a:b" << QString();
    QTest::newRow("escaped backslash") << "a\\\\b" << "a\\b" << QString();
    // A backslash before any letter other than u is simply dropped, so \q gives q.
    QTest::newRow("escaped letter") << "\\q\\*" << "q*" << QString();
    QTest::newRow("unicode, upper case hex") << "\\u0041b\\u00E9" << "Abé" << QString();
    QTest::newRow("unicode, lower case hex") << "\\u0101tm\\u0101" << "ātmā" << QString();
    QTest::newRow("unicode beside escapes") << "\\u005c\\\\" << "\\\\" << QString();
    QTest::newRow("truncated unicode") << "tail\\u00" << QString() << "Truncated unicode escape sequence.";
    QTest::newRow("lone backslash at the end") << "tail\\" << QString() << "Term can not end with escape character.";
    // Fails at the third of the four digits, and the message names the offending character.
    QTest::newRow("not hex") << "\\u00x1" << QString() << "None-hex character in unicode escape sequence: x";
}

void TestQueryParser::discardEscapeChar()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    QString output;
    // The lambda fills output by reference. If the call throws, output stays null and only the
    // error text is compared.
    const QString thrown =
        queryParserErrorOf([&] { output = wide(QueryParser::discardEscapeChar(input.toStdWString())); });
    // isNull() rather than isEmpty(): the success rows pass a default-constructed QString, which
    // is what marks them.
    if (error.isNull()) {
        QCOMPARE(thrown, QStringLiteral("no error"));
        QCOMPARE(output, expected);
    } else {
        QCOMPARE(thrown, error);
    }
}

void TestQueryParser::hexToInt()
{
    // The ends of each digit range in both cases, where a wrong bound or offset would show first.
    const std::vector<std::pair<wchar_t, int32_t>> digits = {{L'0', 0},  {L'9', 9},  {L'a', 10},
                                                             {L'f', 15}, {L'A', 10}, {L'F', 15}};
    for (const auto &[digit, value] : digits)
        QCOMPARE(QueryParser::hexToInt(digit), value);
    QCOMPARE(queryParserErrorOf([] { QueryParser::hexToInt(L'g'); }),
             QStringLiteral("None-hex character in unicode escape sequence: g"));
    QCOMPARE(queryParserErrorOf([] { QueryParser::hexToInt(L'ё'); }),
             QStringLiteral("None-hex character in unicode escape sequence: ё"));
}

void TestQueryParser::escape()
{
    // Each of these characters gets one backslash before it. The expected text is a raw string, so
    // the backslashes in it are literal.
    QCOMPARE(wide(QueryParser::escape(L"\\+-!():^[]\"{}~*?|&")),
             QStringLiteral(R"(\\\+\-\!\(\)\:\^\[\]\"\{\}\~\*\?\|\&)"));
    // The signs @ and / are left alone although the parser reads them as slop operators after a
    // quoted phrase. Letters with diacritics and spaces pass through as well.
    QCOMPARE(wide(QueryParser::escape(L"mind@body/ātmā 108")), QStringLiteral("mind@body/ātmā 108"));

    // What it escapes comes back through the parser as one term.
    const auto parser = makeParser("defaults", "en");
    // The field prefix is added after escaping, since its colon has to stay a separator. The
    // parser undoes the escapes and sn keeps Bg.(2:13) whole, while "E" splits it into bg, 2 and
    // 13 at positions 0, 1 and 2.
    QCOMPARE(parsed(parser, "sn:" + wide(QueryParser::escape(L"Bg.(2:13)"))),
             QStringLiteral("Bool(Phrase(E:bg@0 E:2@1 E:13@2 slop=0) sn:Bg.(2:13))"));
}

void TestQueryParser::dateResolution()
{
    const auto parser = makeParser("defaults", "en");
    // Works like queryParserErrorOf() but for IllegalArgumentException, again catching the derived
    // class first and checking its type code.
    const auto illegalArgumentOf = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const Lucene::IllegalArgumentException &error) {
            if (error.getType() != Lucene::LuceneException::IllegalArgument)
                return QStringLiteral("wrong exception type");
            return wide(error.getError());
        } catch (const Lucene::LuceneException &error) {
            return QStringLiteral("other exception: ") + wide(error.getError());
        }
        return QStringLiteral("no error");
    };
    QCOMPARE(illegalArgumentOf([&] { parser->getDateResolution(L""); }), QStringLiteral("Field cannot be empty."));
    QCOMPARE(illegalArgumentOf([&] { parser->setDateResolution(L"", Lucene::DateTools::RESOLUTION_DAY); }),
             QStringLiteral("Field cannot be empty."));

    // With nothing set, a field has the null resolution. The enum values are compared as int so
    // that a failure prints their numbers.
    QCOMPARE(int(parser->getDateResolution(L"date")), int(Lucene::DateTools::RESOLUTION_NULL));
    parser->setDateResolution(Lucene::DateTools::RESOLUTION_DAY);
    QCOMPARE(int(parser->getDateResolution(L"date")), int(Lucene::DateTools::RESOLUTION_DAY));
    parser->setDateResolution(L"date", Lucene::DateTools::RESOLUTION_YEAR);
    QCOMPARE(int(parser->getDateResolution(L"date")), int(Lucene::DateTools::RESOLUTION_YEAR));
    // A field without an entry of its own falls back to the general value, so setting one for
    // "date" leaves "other" on day.
    QCOMPARE(int(parser->getDateResolution(L"other")), int(Lucene::DateTools::RESOLUTION_DAY));
    // The field's own entry outlives a change of the default.
    parser->setDateResolution(Lucene::DateTools::RESOLUTION_MONTH);
    QCOMPARE(int(parser->getDateResolution(L"date")), int(Lucene::DateTools::RESOLUTION_YEAR));
    QCOMPARE(int(parser->getDateResolution(L"other")), int(Lucene::DateTools::RESOLUTION_MONTH));
}

// The class with Q_OBJECT is defined in a .cpp, so the generated .moc has to be included after it.
// Without it the class's meta-object code, through which Qt Test finds the slots, would be missing
// at link time.
KESTROVA_TEST_MAIN(TestQueryParser)
#include "tst_queryparser.moc"
