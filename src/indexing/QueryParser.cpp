/*
 * Runs a query text through the grammar and builds the Lucene queries for the pieces found in it.
 * parse restarts the parser on the text, clears the per-text counters and calls TopLevelQuery. The
 * get factories analyse or normalise a piece of text and choose the kind of query, and the new
 * helpers create the objects, with most of them reporting to the collector. A null query means
 * there is nothing to search and is passed up until parse replaces it. Failures are thrown from
 * any depth and gain the query text in parse.
 */
#include "indexing/QueryParser.h"

#include "indexing/QueryCollector.h"
#include "search/ContentType.h"

#include "Analyzer.h"
#include "BooleanQuery.h"
#include "DateField.h"
#include "FastCharStream.h"
#include "FuzzyQuery.h"
#include "IndexReader.h"
#include "MatchAllDocsQuery.h"
#include "MultiPhraseQuery.h"
#include "PhraseQuery.h"
#include "PositionIncrementAttribute.h"
#include "PrefixQuery.h"
#include "QueryParserToken.h"
#include "SimpleAnalyzer.h"
#include "SpanNearQuery.h"
#include "SpanTermQuery.h"
// Angle brackets: the quoted name would find the program's own reader beside this file.
#include <StringReader.h>
#include "StringUtils.h"
#include "Term.h"
#include "TermAttribute.h"
#include "TermQuery.h"
#include "TermRangeQuery.h"
#include "TokenStream.h"
#include "WildcardQuery.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/throw_exception.hpp>

#include <iostream>
#include <set>
#include <vector>

namespace kestrova {

using Lucene::BooleanClause;
using Lucene::newLucene;
using Lucene::QueryParserError;

// addClause takes one value of each set: CONJ for the word that joins a clause to the one before
// it, MOD for the mark on the clause itself.
const int32_t QueryParser::CONJ_NONE = 0;
const int32_t QueryParser::CONJ_AND = 1;
const int32_t QueryParser::CONJ_OR = 2;
const int32_t QueryParser::MOD_NONE = 0;
const int32_t QueryParser::MOD_NOT = 10;
const int32_t QueryParser::MOD_REQ = 11;

// The words of one analysed text, read once.
struct QueryParser::AnalysedText
{
    // words and increments run in parallel: index i in both belongs to the same word.
    std::vector<std::wstring> words;
    // One per word; 1 each when the stream tells no positions.
    std::vector<int32_t> increments;
    // Counts words with a non-zero increment, so variants stacked on a word add nothing. Two words
    // with increments 1 and 0 give a count of 1 and set severalAtOnePosition.
    int32_t positionCount = 0;
    bool severalAtOnePosition = false;
    // The analyzer failed to read on; the words before stay.
    bool readFailed = false;
};

namespace {

// Being noreturn, it can end a function that must return a value, as in hexToInt. An error thrown
// during the grammar's run is caught in parse and thrown again with the query text in front.
[[noreturn]] void fail(const std::wstring &text)
{
    boost::throw_exception(QueryParserError(text));
}

std::wstring tooManyWords(int32_t bound)
{
    return L"too many words in one phrase (more than " + std::to_wstring(bound) + L")";
}

} // namespace

// ConstructParser has to run first: it sets enablePositionIncrements to true, which the version
// check then overrides. The stream given here only gets the token manager built, since parse
// supplies its own for each text.
QueryParser::QueryParser(Lucene::LuceneVersion::Version matchVersion, const std::wstring &field,
                         const boost::shared_ptr<Lucene::Analyzer> &analyzer)
{
    ConstructParser(newLucene<Lucene::FastCharStream>(newLucene<Lucene::StringReader>(L"")), {});
    this->analyzer = analyzer;
    this->field = field;
    enablePositionIncrements = Lucene::LuceneVersion::onOrAfter(matchVersion, Lucene::LuceneVersion::LUCENE_29);
}

boost::shared_ptr<QueryParser> QueryParser::forFullTextSearch(const std::wstring &field,
                                                             const boost::shared_ptr<Lucene::Analyzer> &analyzer,
                                                             bool analysedPrefix,
                                                             const std::shared_ptr<QueryCollector> &collector,
                                                             const boost::shared_ptr<Lucene::IndexReader> &frequencyReader)
{
    const auto parser = newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, field, analyzer);
    parser->useAnalyzedPrefixQuery = analysedPrefix;
    // These calls must follow construction, because ConstructParser sets the operator to OR and
    // forbids leading wildcards.
    parser->setDefaultOperator(AND_OPERATOR);
    parser->setAllowLeadingWildcard(true);
    parser->setLessDistancePriority(true);
    parser->setQueryCollector(collector);
    parser->setFrequencyReader(frequencyReader);
    return parser;
}

// Sets neither analyzer nor field. The factories that analyse words need an analyzer, so this form
// and the next suit only uses that do without one.
QueryParser::QueryParser(const boost::shared_ptr<Lucene::QueryParserCharStream> &stream)
{
    ConstructParser(stream, {});
}

QueryParser::QueryParser(const boost::shared_ptr<QueryParserTokenManager> &tokenMgr)
{
    ConstructParser({}, tokenMgr);
}

QueryParser::~QueryParser() = default;

// Puts all settings and parser state at their starting values. A given token manager is used as it
// is and stream is then ignored; otherwise a new manager is made over stream.
void QueryParser::ConstructParser(const boost::shared_ptr<Lucene::QueryParserCharStream> &stream,
                                  const boost::shared_ptr<QueryParserTokenManager> &tokenMgr)
{
    _operator = OR_OPERATOR;
    lowercaseExpandedTerms = true;
    multiTermRewriteMethod = Lucene::MultiTermQuery::CONSTANT_SCORE_AUTO_REWRITE_DEFAULT();
    allowLeadingWildcard = false;
    enablePositionIncrements = true;
    phraseSlop = 0;
    fuzzyMinSim = Lucene::FuzzyQuery::defaultMinSimilarity();
    fuzzyPrefixLength = Lucene::FuzzyQuery::defaultPrefixLength;
    locale = std::locale();
    // With no resolution set, getRangeQuery writes dates in the DateField form instead of the
    // DateTools one.
    dateResolution = Lucene::DateTools::RESOLUTION_NULL;
    token_source = tokenMgr ? tokenMgr : newLucene<QueryParserTokenManager>(stream);
    // An empty token heads the chain, so that the first real token can hang from its next pointer
    // like any later one.
    token = newLucene<Lucene::QueryParserToken>();
    // -1 means the kind of the next token has not been looked up yet; nextKind tests for it.
    _jj_ntk = -1;
    jj_gen = 0;
    // -1 differs from the starting generation 0 in jj_gen, so no choice point looks as if it had
    // been reached already.
    std::fill(std::begin(jj_la1), std::end(jj_la1), -1);
    jj_2_rtns = std::make_shared<JJCalls>();
    jj_expentries = Lucene::Collection<Lucene::Collection<int32_t>>::newInstance();
}

boost::shared_ptr<Lucene::Query> QueryParser::parse(const std::wstring &query)
{
    ReInit(newLucene<Lucene::FastCharStream>(newLucene<Lucene::StringReader>(query)));
    // countClauses only ever adds, so without this reset the clauses of an earlier text, even one
    // that failed, would count against this one.
    m_groupDepth = 0;
    m_clauseCount = 0;
    m_pendingSlop.reset();
    try {
        if (boost::shared_ptr<Lucene::Query> result = TopLevelQuery(field))
            return result;
        // A text of nothing but stop words can end here. The empty Boolean query matches no
        // document and is reported like any other, so callers need no null check.
        boost::shared_ptr<Lucene::BooleanQuery> empty = newBooleanQuery(false);
        report(empty);
        return empty;
    } catch (const QueryParserError &e) {
        // Thrown from inside a handler, this is not caught by the handler below, so the prefix is
        // added once.
        fail(L"Cannot parse '" + query + L"': " + e.getError());
    } catch (const Lucene::TooManyClausesException &) {
        fail(L"Cannot parse '" + query + L"': too many boolean clauses");
    }
}

// Q is deduced from the caller's pointer, so addQuery is called with the concrete type, such as
// TermQuery. That is why the helpers report before they return the query as a plain Query.
template<class Q>
void QueryParser::report(const boost::shared_ptr<Q> &query)
{
    if (queryCollector)
        queryCollector->addQuery(query);
}

void QueryParser::setQueryCollector(const std::shared_ptr<QueryCollector> &collector)
{
    queryCollector = collector;
}

void QueryParser::setLessDistancePriority(bool value)
{
    lessDistancePriority = value;
}

void QueryParser::setFrequencyReader(const boost::shared_ptr<Lucene::IndexReader> &reader)
{
    m_frequencyReader = reader;
}

boost::shared_ptr<Lucene::Analyzer> QueryParser::getAnalyzer() { return analyzer; }
std::wstring QueryParser::getField() { return field; }
double QueryParser::getFuzzyMinSim() { return fuzzyMinSim; }
void QueryParser::setFuzzyMinSim(double value) { fuzzyMinSim = value; }
int32_t QueryParser::getFuzzyPrefixLength() { return fuzzyPrefixLength; }
void QueryParser::setFuzzyPrefixLength(int32_t value) { fuzzyPrefixLength = value; }
// Applies to phrases without a slop of their own. A value other than 0 also lowers the word bound
// in getFieldQuery from 1000 to 64.
void QueryParser::setPhraseSlop(int32_t value) { phraseSlop = value; }
int32_t QueryParser::getPhraseSlop() { return phraseSlop; }
void QueryParser::setAllowLeadingWildcard(bool value) { allowLeadingWildcard = value; }
bool QueryParser::getAllowLeadingWildcard() { return allowLeadingWildcard; }
// When on, phrases keep the gaps left by words the analyzer removed; when off, the remaining words
// are treated as adjacent.
void QueryParser::setEnablePositionIncrements(bool value) { enablePositionIncrements = value; }
bool QueryParser::getEnablePositionIncrements() { return enablePositionIncrements; }
void QueryParser::setDefaultOperator(Operator op) { _operator = op; }
QueryParser::Operator QueryParser::getDefaultOperator() { return _operator; }
void QueryParser::setLowercaseExpandedTerms(bool value) { lowercaseExpandedTerms = value; }
bool QueryParser::getLowercaseExpandedTerms() { return lowercaseExpandedTerms; }
void QueryParser::setMultiTermRewriteMethod(const boost::shared_ptr<Lucene::RewriteMethod> &method)
{
    multiTermRewriteMethod = method;
}
boost::shared_ptr<Lucene::RewriteMethod> QueryParser::getMultiTermRewriteMethod() { return multiTermRewriteMethod; }
void QueryParser::setLocale(std::locale value) { locale = value; }
std::locale QueryParser::getLocale() { return locale; }
void QueryParser::setDateResolution(Lucene::DateTools::Resolution value) { dateResolution = value; }
// Passed on to each range query; with none set, the bounds are compared in plain term order.
void QueryParser::setRangeCollator(const boost::shared_ptr<Lucene::Collator> &rc) { rangeCollator = rc; }
boost::shared_ptr<Lucene::Collator> QueryParser::getRangeCollator() { return rangeCollator; }

// The map is created on first use, and a second call for the same field replaces its value.
void QueryParser::setDateResolution(const std::wstring &fieldName, Lucene::DateTools::Resolution value)
{
    if (fieldName.empty())
        boost::throw_exception(Lucene::IllegalArgumentException(L"Field cannot be empty."));
    if (!fieldToDateResolution)
        fieldToDateResolution = std::make_unique<std::map<std::wstring, Lucene::DateTools::Resolution>>();
    (*fieldToDateResolution)[fieldName] = value;
}

// A field without an entry of its own falls back to the general resolution.
Lucene::DateTools::Resolution QueryParser::getDateResolution(const std::wstring &fieldName)
{
    if (fieldName.empty())
        boost::throw_exception(Lucene::IllegalArgumentException(L"Field cannot be empty."));
    if (fieldToDateResolution) {
        const auto found = fieldToDateResolution->find(fieldName);
        if (found != fieldToDateResolution->end())
            return found->second;
    }
    return dateResolution;
}

// Joins a clause to the list and may change the one before it, since that was added before the
// joining word was known. Only that neighbour changes, so there is no real precedence: with OR as
// default, a OR b AND c makes a optional and both b and c required. Clauses is a shared handle, so
// adding to it here reaches the caller's list.
void QueryParser::addClause(Clauses clauses, int32_t conj, int32_t mods, const boost::shared_ptr<Lucene::Query> &q)
{
    if (!clauses.empty()) {
        const boost::shared_ptr<BooleanClause> &last = clauses[clauses.size() - 1];
        // A prohibited clause stays prohibited, whatever joins it to the next one.
        if (conj == CONJ_AND && !last->isProhibited())
            last->setOccur(BooleanClause::MUST);
        // Under AND the earlier clause was added as MUST, so in a OR b it has to be loosened to
        // SHOULD here.
        if (_operator == AND_OPERATOR && conj == CONJ_OR && !last->isProhibited())
            last->setOccur(BooleanClause::SHOULD);
    }
    // This check comes after the adjustment, so a AND followed by a word that analyses to nothing
    // still makes a required.
    if (!q)
        return;

    BooleanClause::Occur occur;
    if (_operator == OR_OPERATOR) {
        if (mods == MOD_NOT)
            occur = BooleanClause::MUST_NOT;
        else if (mods == MOD_REQ || conj == CONJ_AND)
            occur = BooleanClause::MUST;
        else
            occur = BooleanClause::SHOULD;
    } else {
        // MOD_REQ is not consulted under AND: a clause is required already, and one that follows
        // OR stays optional even with the mark.
        if (mods == MOD_NOT)
            occur = BooleanClause::MUST_NOT;
        else if (conj == CONJ_OR)
            occur = BooleanClause::SHOULD;
        else
            occur = BooleanClause::MUST;
    }
    clauses.add(newBooleanClause(q, occur));
}

// Copies the words out and closes the stream before returning, because the analyzer may hand out
// the same stream on the next call, as when getFieldQuery calls itself for the exact field.
QueryParser::AnalysedText QueryParser::analyse(const std::wstring &field, const std::wstring &text,
                                               bool withPositions, int32_t maxWords)
{
    boost::shared_ptr<Lucene::TokenStream> source;
    try {
        source = analyzer->reusableTokenStream(field, newLucene<Lucene::StringReader>(text));
        source->reset();
    } catch (const Lucene::IOException &) {
        source = analyzer->tokenStream(field, newLucene<Lucene::StringReader>(text));
    }

    AnalysedText result;
    // Without a term attribute there are no words to read, and the callers treat the empty result
    // as nothing to search.
    if (!source->hasAttribute<Lucene::TermAttribute>())
        return result;
    const auto termAtt = source->getAttribute<Lucene::TermAttribute>();
    boost::shared_ptr<Lucene::PositionIncrementAttribute> positionAtt;
    // Without positions every word gets increment 1, so variants at one position look like words
    // in a row.
    if (withPositions && source->hasAttribute<Lucene::PositionIncrementAttribute>())
        positionAtt = source->getAttribute<Lucene::PositionIncrementAttribute>();

    // Words beyond the bound are not even read: one pasted book must not become one phrase.
    try {
        while (source->incrementToken()) {
            // Tested before storing, so exactly maxWords words pass and the next one throws. With
            // a bound of 64, the 65th word ends the parse. The error is no IOException, so the
            // handler below does not swallow it.
            if (int32_t(result.words.size()) == maxWords)
                fail(tooManyWords(maxWords));
            const int32_t increment = positionAtt ? positionAtt->getPositionIncrement() : 1;
            result.words.push_back(termAtt->term());
            result.increments.push_back(increment);
            if (increment != 0)
                ++result.positionCount;
            else
                result.severalAtOnePosition = true;
        }
    } catch (const Lucene::IOException &) {
        // Only recorded here, as the callers differ: getSpanNearQuery refuses the text,
        // getFieldQuery goes on with the words read so far.
        result.readFailed = true;
    }
    try {
        source->close();
    } catch (const Lucene::IOException &) {
    }
    return result;
}

// A pasted sentence is an ordinary query however long it takes: only what Lucene itself refuses is refused.
void QueryParser::countClauses(int32_t count)
{
    m_clauseCount += count;
    // The lower limit wins. If Lucene's is raised to 5000, clause 1025 is still refused; if it is
    // lowered to 500, clause 501 is.
    if (m_clauseCount > maxQueryClauses || m_clauseCount > Lucene::BooleanQuery::getMaxClauseCount())
        boost::throw_exception(Lucene::TooManyClausesException());
}

// True when each distinct word occurs in more than one per cent of the documents. An empty word
// list also gives true once a reader is set.
bool QueryParser::allCommon(const std::wstring &field, const std::vector<std::wstring> &words)
{
    if (!m_frequencyReader)
        return false;
    const int64_t documents = m_frequencyReader->numDocs();
    std::set<std::wstring> seen;
    for (const std::wstring &word : words) {
        // A repeated word has passed the test already, so a second index lookup is spared.
        if (!seen.insert(word).second)
            continue;
        // With 5000 documents, a word in 50 of them gives 5000 and is not common, while one in 51
        // gives 5100 and is. The product is 64-bit because a frequency above about 21 million
        // times 100 would overflow 32 bits.
        if (int64_t(m_frequencyReader->docFreq(newLucene<Lucene::Term>(field, word))) * 100 <= documents)
            return false;
    }
    return true;
}

// Chooses the query by what the analysis yields: nothing gives null, one word a term query,
// several words at a single position a Boolean of alternatives, stacked words among others a
// multi-phrase, and plain words a phrase.
boost::shared_ptr<Lucene::Query> QueryParser::getFieldQuery(const std::wstring &field, const std::wstring &queryText)
{
    const int32_t slop = m_pendingSlop.value_or(phraseSlop);
    // Cleared as soon as it is read, so that the nested call for the exact field does not inherit
    // it.
    m_pendingSlop.reset();
    const AnalysedText text =
        analyse(field, queryText, true, slop == 0 ? maxExactPhraseWords : maxProximityWords);
    const auto termOf = [&field](const std::wstring &word) { return newLucene<Lucene::Term>(field, word); };

    if (text.words.empty())
        return {};

    if (text.words.size() == 1) {
        boost::shared_ptr<Lucene::Query> term = newTermQuery(termOf(text.words.front()));
        ContentType type(field);
        // This also ends the recursion: the nested call below arrives with an exact field and
        // returns here.
        if (type.exactMatch)
            return term;
        // A word typed in its exact form is also searched as written, in the exact-match twin field.
        type.setExactMatch(true);
        const std::wstring exactField = type.toString();
        // The new name is parsed back to see whether it really denotes an exact field. Without
        // this check, a field whose name cannot carry the flag would make the call below repeat
        // without end.
        if (!ContentType(exactField).exactMatch)
            return term;
        // The text is analysed again for the exact field, so the result may differ from term, and
        // is null if that analysis leaves no words.
        boost::shared_ptr<Lucene::Query> exact = getFieldQuery(exactField, queryText);
        if (!exact)
            return term;
        Clauses clauses = Clauses::newInstance();
        // Either form is enough for a match, and a document with both scores higher.
        clauses.add(newBooleanClause(exact, BooleanClause::SHOULD));
        clauses.add(newBooleanClause(term, BooleanClause::SHOULD));
        return getBooleanQuery(clauses);
    }

    // All words are variants of one word, so any of them may match. Coord is disabled so that a
    // document is not marked down for lacking the other variants.
    if (text.severalAtOnePosition && text.positionCount == 1) {
        boost::shared_ptr<Lucene::BooleanQuery> query = newBooleanQuery(true);
        // The collector gets the query before its terms are added, so the group comes ahead of its
        // term queries and addQuery cannot yet read any terms from it.
        report(query);
        for (const std::wstring &word : text.words)
            query->add(newTermQuery(termOf(word)), BooleanClause::SHOULD);
        return query;
    }

    if (text.severalAtOnePosition) {
        boost::shared_ptr<Lucene::MultiPhraseQuery> query = newMultiPhraseQuery();
        query->setSlop(phraseSlop);
        // Starts one before the first position, so that a first increment of 1 gives position 0.
        int32_t position = -1;
        auto group = Lucene::Collection<boost::shared_ptr<Lucene::Term>>::newInstance();
        const auto addGroup = [&] {
            if (enablePositionIncrements)
                query->add(group, position);
            else
                query->add(group);
        };
        for (std::size_t i = 0; i < text.words.size(); ++i) {
            // A positive increment starts a new position, so the finished group is added first,
            // while position still refers to it. Increments 1, 0, 1 put the first two words
            // together at position 0 and the third alone at 1.
            if (text.increments[i] > 0 && !group.empty()) {
                addGroup();
                // A new collection is needed rather than a cleared one: collections are shared
                // handles, and the query may still refer to the old one.
                group = Lucene::Collection<boost::shared_ptr<Lucene::Term>>::newInstance();
            }
            position += text.increments[i];
            group.add(termOf(text.words[i]));
        }
        // The loop adds a group only when the next one begins, so the last is still waiting here.
        addGroup();
        return query;
    }

    boost::shared_ptr<Lucene::PhraseQuery> query = newPhraseQuery();
    query->setSlop(phraseSlop);
    report(query);
    int32_t position = -1;
    for (std::size_t i = 0; i < text.words.size(); ++i) {
        if (enablePositionIncrements) {
            // If a stop word was removed between two words, their increments are 1 and 2 and their
            // positions 0 and 2, so the gap stays part of the phrase.
            position += text.increments[i];
            query->add(termOf(text.words[i]), position);
        } else {
            query->add(termOf(text.words[i]));
        }
    }
    return query;
}

// Hands the slop over through m_pendingSlop because the two-argument method needs it early, to
// pick the word bound, but sets only phraseSlop on the query. The real slop is set afterwards.
// Results that are not phrases, such as a single term, ignore it.
boost::shared_ptr<Lucene::Query> QueryParser::getFieldQuery(const std::wstring &field, const std::wstring &queryText,
                                                            int32_t slop)
{
    m_pendingSlop = slop;
    boost::shared_ptr<Lucene::Query> query = getFieldQuery(field, queryText);
    // Cleared again in case an override of the two-argument method never read it; otherwise it
    // would leak into the next phrase.
    m_pendingSlop.reset();
    if (const auto phrase = boost::dynamic_pointer_cast<Lucene::PhraseQuery>(query))
        phrase->setSlop(slop);
    else if (const auto multiPhrase = boost::dynamic_pointer_cast<Lucene::MultiPhraseQuery>(query))
        multiPhrase->setSlop(slop);
    return query;
}

// Builds a query for words near each other, in order or not. Positions are not read, so variants
// stacked on one word become separate words that must all be present.
boost::shared_ptr<Lucene::Query> QueryParser::getSpanNearQuery(const std::wstring &field, const std::wstring &queryText,
                                                               int32_t slop, bool inOrder)
{
    const AnalysedText text = analyse(field, queryText, false, maxProximityWords);
    if (text.readFailed)
        fail(L"Parse spanNear query error(\"" + queryText + L"\")");
    if (text.words.empty())
        return {};
    // A single word has no distance to keep, so an ordinary term query does.
    if (text.words.size() == 1)
        return newTermQuery(newLucene<Lucene::Term>(field, text.words.front()));

    auto clauses = Lucene::Collection<boost::shared_ptr<Lucene::SpanQuery>>::newInstance();
    for (const std::wstring &word : text.words)
        clauses.add(newLucene<Lucene::SpanTermQuery>(newLucene<Lucene::Term>(field, word)));
    // Only the whole span query is reported, not the term queries inside it.
    auto query = newLucene<Lucene::SpanNearQuery>(clauses, slop, inOrder);
    report(query);
    return query;
}

// Splits the text with the analyzer and makes a prefix query of each word. If wi-fi is split into
// wi and fi, both prefixes are required under AND, while either is enough under OR.
boost::shared_ptr<Lucene::Query> QueryParser::getAnalyzedPrefixQuery(const std::wstring &field,
                                                                     const std::wstring &termStr)
{
    const boost::shared_ptr<Lucene::TokenStream> source =
        analyzer->tokenStream(field, newLucene<Lucene::StringReader>(termStr));
    const auto termAtt = source->addAttribute<Lucene::TermAttribute>();
    source->reset();

    Clauses clauses = Clauses::newInstance();
    const BooleanClause::Occur occur = _operator == AND_OPERATOR ? BooleanClause::MUST : BooleanClause::SHOULD;
    while (source->incrementToken()) {
        // The clause of this text is counted by the grammar; each further word is one more clause.
        if (!clauses.empty())
            countClauses(1);
        clauses.add(newBooleanClause(getPrefixQuery(field, termAtt->term()), occur));
    }
    source->end();
    source->close();

    if (clauses.empty())
        return {};
    // A lone word is returned without a Boolean query around it.
    if (clauses.size() == 1)
        return clauses[0]->getQuery();
    return getBooleanQuery(clauses);
}

// Tries both bounds as dates and falls back to the text as typed, in lower case if so set. Terms
// are compared as text, so date bounds have to be written in the same form as the indexed dates.
boost::shared_ptr<Lucene::Query> QueryParser::getRangeQuery(const std::wstring &field, const std::wstring &part1,
                                                            const std::wstring &part2, bool inclusive)
{
    std::wstring lower = part1;
    std::wstring upper = part2;
    if (lowercaseExpandedTerms) {
        Lucene::StringUtils::toLower(lower);
        Lucene::StringUtils::toLower(upper);
    }
    try {
        const boost::posix_time::ptime from = Lucene::DateTools::parseDate(lower, locale);
        boost::posix_time::ptime to = Lucene::DateTools::parseDate(upper, locale);
        // A typed date stands for the start of its day. Moving the upper bound to 23:59:59.999
        // brings the whole last day into an inclusive range.
        if (inclusive) {
            to = boost::posix_time::ptime(to.date(), boost::posix_time::hours(23) + boost::posix_time::minutes(59) +
                                                         boost::posix_time::seconds(59) +
                                                         boost::posix_time::millisec(999));
        }
        const Lucene::DateTools::Resolution resolution = getDateResolution(field);
        std::wstring fromText;
        std::wstring toText;
        if (resolution == Lucene::DateTools::RESOLUTION_NULL) {
            fromText = Lucene::DateField::dateToString(from);
            toText = Lucene::DateField::dateToString(to);
        } else {
            fromText = Lucene::DateTools::dateToString(from, resolution);
            toText = Lucene::DateTools::dateToString(to, resolution);
        }
        // Assigned only after both conversions have succeeded, so a failure on one side never
        // leaves a date bound paired with a text bound.
        lower = fromText;
        upper = toText;
    } catch (...) {
        // Not dates: the bounds are compared as text.
    }
    return newRangeQuery(field, lower, upper, inclusive);
}

boost::shared_ptr<Lucene::Query> QueryParser::getBooleanQuery(Clauses clauses)
{
    return getBooleanQuery(clauses, false);
}

// An empty list gives null rather than an empty query, so that addClause leaves out a group with
// nothing in it.
boost::shared_ptr<Lucene::Query> QueryParser::getBooleanQuery(Clauses clauses, bool disableCoord)
{
    if (clauses.empty())
        return {};
    boost::shared_ptr<Lucene::BooleanQuery> query = newBooleanQuery(disableCoord);
    for (const boost::shared_ptr<BooleanClause> &clause : clauses)
        query->add(clause);
    return query;
}

boost::shared_ptr<Lucene::Query> QueryParser::getWildcardQuery(const std::wstring &field, const std::wstring &termStr)
{
    // Comes before the leading wildcard check, so *:* finds all documents even where leading
    // wildcards are forbidden.
    if (field == L"*" && termStr == L"*")
        return newMatchAllDocsQuery();
    if (!allowLeadingWildcard && !termStr.empty() && (termStr[0] == L'*' || termStr[0] == L'?'))
        fail(L"'*' or '?' not allowed as first character in WildcardQuery");
    std::wstring text = termStr;
    // Wildcard text does not pass through the analyzer, so this is the only step that brings it
    // nearer to lower-cased index terms.
    if (lowercaseExpandedTerms)
        Lucene::StringUtils::toLower(text);
    return newWildcardQuery(newLucene<Lucene::Term>(field, text));
}

// Also called by getAnalyzedPrefixQuery for each analysed word, so the check and the lower-casing
// apply to those words too.
boost::shared_ptr<Lucene::Query> QueryParser::getPrefixQuery(const std::wstring &field, const std::wstring &termStr)
{
    if (!allowLeadingWildcard && !termStr.empty() && termStr[0] == L'*')
        fail(L"'*' not allowed as first character in PrefixQuery");
    std::wstring text = termStr;
    if (lowercaseExpandedTerms)
        Lucene::StringUtils::toLower(text);
    return newPrefixQuery(newLucene<Lucene::Term>(field, text));
}

// The first fuzzyPrefixLength characters must match exactly; minSimilarity applies to the term as
// a whole.
boost::shared_ptr<Lucene::Query> QueryParser::getFuzzyQuery(const std::wstring &field, const std::wstring &termStr,
                                                            double minSimilarity)
{
    std::wstring text = termStr;
    if (lowercaseExpandedTerms)
        Lucene::StringUtils::toLower(text);
    return newFuzzyQuery(newLucene<Lucene::Term>(field, text), minSimilarity, fuzzyPrefixLength);
}

// Does not report, so a caller that wants the collector to know the query must do so itself, as
// parse does for the empty one.
boost::shared_ptr<Lucene::BooleanQuery> QueryParser::newBooleanQuery(bool disableCoord)
{
    return newLucene<Lucene::BooleanQuery>(disableCoord);
}

boost::shared_ptr<BooleanClause> QueryParser::newBooleanClause(const boost::shared_ptr<Lucene::Query> &q,
                                                               BooleanClause::Occur occur)
{
    return newLucene<BooleanClause>(q, occur);
}

boost::shared_ptr<Lucene::Query> QueryParser::newTermQuery(const boost::shared_ptr<Lucene::Term> &term)
{
    auto query = newLucene<Lucene::TermQuery>(term);
    report(query);
    return query;
}

// Unlike newMultiPhraseQuery it does not report: getFieldQuery does that once the slop is set, and
// reporting here too would hand the phrase over twice.
boost::shared_ptr<Lucene::PhraseQuery> QueryParser::newPhraseQuery()
{
    return newLucene<Lucene::PhraseQuery>();
}

boost::shared_ptr<Lucene::MultiPhraseQuery> QueryParser::newMultiPhraseQuery()
{
    auto query = newLucene<Lucene::MultiPhraseQuery>();
    report(query);
    return query;
}

boost::shared_ptr<Lucene::Query> QueryParser::newPrefixQuery(const boost::shared_ptr<Lucene::Term> &prefix)
{
    auto query = newLucene<Lucene::PrefixQuery>(prefix);
    query->setRewriteMethod(multiTermRewriteMethod);
    report(query);
    return query;
}

// The rewrite method set on the parser is not applied here, unlike for prefix, range and wildcard
// queries.
boost::shared_ptr<Lucene::Query> QueryParser::newFuzzyQuery(const boost::shared_ptr<Lucene::Term> &term,
                                                            double minimumSimilarity, int32_t prefixLength)
{
    auto query = newLucene<Lucene::FuzzyQuery>(term, minimumSimilarity, prefixLength);
    report(query);
    return query;
}

boost::shared_ptr<Lucene::Query> QueryParser::newRangeQuery(const std::wstring &field, const std::wstring &part1,
                                                            const std::wstring &part2, bool inclusive)
{
    // One flag serves both ends, so a range is either closed or open on both sides.
    auto query = newLucene<Lucene::TermRangeQuery>(field, part1, part2, inclusive, inclusive, rangeCollator);
    query->setRewriteMethod(multiTermRewriteMethod);
    report(query);
    return query;
}

boost::shared_ptr<Lucene::Query> QueryParser::newMatchAllDocsQuery()
{
    auto query = newLucene<Lucene::MatchAllDocsQuery>();
    report(query);
    return query;
}

boost::shared_ptr<Lucene::Query> QueryParser::newWildcardQuery(const boost::shared_ptr<Lucene::Term> &term)
{
    auto query = newLucene<Lucene::WildcardQuery>(term);
    query->setRewriteMethod(multiTermRewriteMethod);
    report(query);
    return query;
}

std::wstring QueryParser::discardEscapeChar(const std::wstring &input)
{
    std::wstring output;
    output.reserve(input.size());
    bool lastCharWasEscapeChar = false;
    int32_t codePointMultiplier = 0;
    int32_t codePoint = 0;
    for (const wchar_t c : input) {
        if (codePointMultiplier > 0) {
            codePoint += hexToInt(c) * codePointMultiplier;
            codePointMultiplier >>= 4;
            if (codePointMultiplier == 0) {
                output += wchar_t(codePoint);
                codePoint = 0;
            }
        } else if (lastCharWasEscapeChar) {
            if (c == L'u') {
                codePointMultiplier = 16 * 16 * 16;
            } else {
                output += c;
            }
            lastCharWasEscapeChar = false;
        } else if (c == L'\\') {
            lastCharWasEscapeChar = true;
        } else {
            output += c;
        }
    }
    if (codePointMultiplier > 0)
        fail(L"Truncated unicode escape sequence.");
    if (lastCharWasEscapeChar)
        fail(L"Term can not end with escape character.");
    return output;
}

// Accepts both cases of the letters, so f and F both give 15. Any other character ends the parse
// with an error.
int32_t QueryParser::hexToInt(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    fail(L"None-hex character in unicode escape sequence: " + std::wstring(1, c));
}

// discardEscapeChar undoes this: a:b becomes a\:b and is read back as a:b. The backslash itself is
// in the list, so a text that already holds escapes survives the round trip unchanged.
std::wstring QueryParser::escape(const std::wstring &s)
{
    static const std::wstring special = L"\\+-!():^[]\"{}~*?|&";
    std::wstring result;
    result.reserve(s.size());
    for (const wchar_t c : s) {
        if (special.find(c) != std::wstring::npos)
            result += L'\\';
        result += c;
    }
    return result;
}

// Reads only the first argument and returns 1 when there is none. A parse error is not caught here
// and reaches the caller.
int QueryParser::main(Lucene::Collection<std::wstring> args)
{
    if (args.empty()) {
        std::wcout << L"Usage: QueryParser <input>" << std::endl;
        return 1;
    }
    auto parser = newLucene<QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, L"field",
                                         newLucene<Lucene::SimpleAnalyzer>());
    std::wcout << parser->parse(args[0])->toString(L"field") << std::endl;
    return 0;
}

} // namespace kestrova
