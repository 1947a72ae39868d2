#pragma once

#include "indexing/QueryParserConstants.h"
#include "indexing/QueryParserTokenManager.h"

#include "BooleanClause.h"
#include "DateTools.h"
#include "LuceneObject.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QueryCollector;

namespace kestrova {

// Turns what the user types into the search field into a Lucene++ query over one index field: the classic
// query syntax, plus "@N" (words within N positions in any order) and "/N" (in the given order) after a
// phrase. Words are analysed by the search language's analyzer; every query built is reported to the
// collector, from which the search later takes hit terms, spans and the fields to highlight.
//
// Made for one text on one thread: construct, set, setQueryCollector, parse.
class QueryParser : public QueryParserConstants, public Lucene::LuceneObject
{
public:
    enum Operator : int32_t { OR_OPERATOR = 0, AND_OPERATOR = 1 };

    static const int32_t CONJ_NONE;
    static const int32_t CONJ_AND;
    static const int32_t CONJ_OR;
    static const int32_t MOD_NONE;
    static const int32_t MOD_NOT;
    static const int32_t MOD_REQ;

    // Bounds on what one query may ask, so that no text can exhaust the memory or the stack. How long a
    // query takes is no reason to refuse it: the search stops on request or when its time is up.
    static constexpr int32_t maxGroupNesting = 32;
    static constexpr int32_t maxExactPhraseWords = 1000;
    static constexpr int32_t maxProximityWords = 64;
    // Terms, phrases and ranges of the whole text, each part of a hyphenated word counting as one: Lucene's
    // own default clause limit, whatever a searcher thread raised it to.
    static constexpr int32_t maxQueryClauses = 1024;

    QueryParser(Lucene::LuceneVersion::Version matchVersion, const std::wstring &field,
                const boost::shared_ptr<Lucene::Analyzer> &analyzer);
    explicit QueryParser(const boost::shared_ptr<Lucene::QueryParserCharStream> &stream);
    explicit QueryParser(const boost::shared_ptr<QueryParserTokenManager> &tokenMgr);
    ~QueryParser() override;

    // The parser as the full-text search sets it up: words joined by AND, leading wildcards allowed, nearer
    // words ranked first, and with analysedPrefix a prefix analysed as its field's words are. The collector
    // and the frequency reader may be empty.
    static boost::shared_ptr<QueryParser>
    forFullTextSearch(const std::wstring &field, const boost::shared_ptr<Lucene::Analyzer> &analyzer,
                      bool analysedPrefix, const std::shared_ptr<QueryCollector> &collector = {},
                      const boost::shared_ptr<Lucene::IndexReader> &frequencyReader = {});

    // Never null: a text that leaves nothing to search gives an empty Boolean query. Failures are
    // Lucene::QueryParserError with the text in front of the cause.
    boost::shared_ptr<Lucene::Query> parse(const std::wstring &query);

    // An empty pointer switches reporting off.
    void setQueryCollector(const std::shared_ptr<QueryCollector> &collector);
    void setLessDistancePriority(bool value);
    // The index whose document frequencies tell which words are common; without it no phrase counts as
    // made of common words.
    void setFrequencyReader(const boost::shared_ptr<Lucene::IndexReader> &reader);

    boost::shared_ptr<Lucene::Analyzer> getAnalyzer();
    std::wstring getField();
    double getFuzzyMinSim();
    void setFuzzyMinSim(double fuzzyMinSim);
    int32_t getFuzzyPrefixLength();
    void setFuzzyPrefixLength(int32_t fuzzyPrefixLength);
    void setPhraseSlop(int32_t phraseSlop);
    int32_t getPhraseSlop();
    void setAllowLeadingWildcard(bool allowLeadingWildcard);
    bool getAllowLeadingWildcard();
    void setEnablePositionIncrements(bool enable);
    bool getEnablePositionIncrements();
    void setDefaultOperator(Operator op);
    Operator getDefaultOperator();
    void setLowercaseExpandedTerms(bool lowercaseExpandedTerms);
    bool getLowercaseExpandedTerms();
    void setMultiTermRewriteMethod(const boost::shared_ptr<Lucene::RewriteMethod> &method);
    boost::shared_ptr<Lucene::RewriteMethod> getMultiTermRewriteMethod();
    void setLocale(std::locale locale);
    std::locale getLocale();
    void setDateResolution(Lucene::DateTools::Resolution dateResolution);
    // Both throw Lucene::IllegalArgumentException for an empty field name.
    void setDateResolution(const std::wstring &fieldName, Lucene::DateTools::Resolution dateResolution);
    Lucene::DateTools::Resolution getDateResolution(const std::wstring &fieldName);
    void setRangeCollator(const boost::shared_ptr<Lucene::Collator> &rc);
    boost::shared_ptr<Lucene::Collator> getRangeCollator();

    // Not used by the program: parses args[0] into field "field" with a simple analyzer and prints it.
    static int main(Lucene::Collection<std::wstring> args);

    static std::wstring discardEscapeChar(const std::wstring &input);
    static int32_t hexToInt(wchar_t c);
    // Every character of the query syntax escaped, '@' and '/' excepted.
    static std::wstring escape(const std::wstring &s);

    // Set by the caller: plain and prefix terms become prefix queries of their analysed words.
    bool useAnalyzedPrefixQuery = false;

    // The grammar.
    int32_t Conjunction();
    int32_t Modifiers();
    virtual boost::shared_ptr<Lucene::Query> TopLevelQuery(const std::wstring &field);
    virtual boost::shared_ptr<Lucene::Query> ParseQuery(const std::wstring &field);
    virtual boost::shared_ptr<Lucene::Query> ParseClause(const std::wstring &field);
    virtual boost::shared_ptr<Lucene::Query> ParseTerm(const std::wstring &field);
    virtual void ReInit(const boost::shared_ptr<Lucene::QueryParserCharStream> &stream);
    virtual void ReInit(const boost::shared_ptr<QueryParserTokenManager> &tokenMgr);
    virtual boost::shared_ptr<Lucene::QueryParserToken> getNextToken();
    virtual boost::shared_ptr<Lucene::QueryParserToken> getToken(int32_t index);
    // Throws the parse error naming the kinds that would have been accepted where the parse stopped.
    virtual void generateParseException();
    virtual void enable_tracing();
    virtual void disable_tracing();

    // The factories. Each may return null: nothing to search.
    using Clauses = Lucene::Collection<boost::shared_ptr<Lucene::BooleanClause>>;
    virtual void addClause(Clauses clauses, int32_t conj, int32_t mods, const boost::shared_ptr<Lucene::Query> &q);
    virtual boost::shared_ptr<Lucene::Query> getFieldQuery(const std::wstring &field, const std::wstring &queryText);
    virtual boost::shared_ptr<Lucene::Query> getFieldQuery(const std::wstring &field, const std::wstring &queryText,
                                                           int32_t slop);
    virtual boost::shared_ptr<Lucene::Query> getRangeQuery(const std::wstring &field, const std::wstring &part1,
                                                           const std::wstring &part2, bool inclusive);
    virtual boost::shared_ptr<Lucene::Query> getSpanNearQuery(const std::wstring &field, const std::wstring &queryText,
                                                              int32_t slop, bool inOrder);
    virtual boost::shared_ptr<Lucene::Query> getBooleanQuery(Clauses clauses);
    virtual boost::shared_ptr<Lucene::Query> getBooleanQuery(Clauses clauses, bool disableCoord);
    virtual boost::shared_ptr<Lucene::Query> getWildcardQuery(const std::wstring &field, const std::wstring &termStr);
    virtual boost::shared_ptr<Lucene::Query> getPrefixQuery(const std::wstring &field, const std::wstring &termStr);
    virtual boost::shared_ptr<Lucene::Query> getFuzzyQuery(const std::wstring &field, const std::wstring &termStr,
                                                           double minSimilarity);

    boost::shared_ptr<Lucene::BooleanQuery> newBooleanQuery(bool disableCoord);
    boost::shared_ptr<Lucene::BooleanClause> newBooleanClause(const boost::shared_ptr<Lucene::Query> &q,
                                                              Lucene::BooleanClause::Occur occur);
    boost::shared_ptr<Lucene::Query> newTermQuery(const boost::shared_ptr<Lucene::Term> &term);
    boost::shared_ptr<Lucene::PhraseQuery> newPhraseQuery();
    boost::shared_ptr<Lucene::MultiPhraseQuery> newMultiPhraseQuery();
    boost::shared_ptr<Lucene::Query> newPrefixQuery(const boost::shared_ptr<Lucene::Term> &prefix);
    boost::shared_ptr<Lucene::Query> newFuzzyQuery(const boost::shared_ptr<Lucene::Term> &term, double minimumSimilarity,
                                                   int32_t prefixLength);
    boost::shared_ptr<Lucene::Query> newRangeQuery(const std::wstring &field, const std::wstring &part1,
                                                   const std::wstring &part2, bool inclusive);
    boost::shared_ptr<Lucene::Query> newMatchAllDocsQuery();
    boost::shared_ptr<Lucene::Query> newWildcardQuery(const boost::shared_ptr<Lucene::Term> &term);
    boost::shared_ptr<Lucene::Query> getAnalyzedPrefixQuery(const std::wstring &field, const std::wstring &termStr);

    // The lookahead replay of the error report.
    void jj_add_error_token(int32_t kind, int32_t pos);
    void jj_rescan_token();

protected:
    void ConstructParser(const boost::shared_ptr<Lucene::QueryParserCharStream> &stream,
                         const boost::shared_ptr<QueryParserTokenManager> &tokenMgr);

    // One record per use of the field lookahead that an error report may replay.
    struct JJCalls
    {
        int32_t gen = 0;
        boost::shared_ptr<Lucene::QueryParserToken> first;
        int32_t arg = 0;
        std::shared_ptr<JJCalls> next;
    };

    Operator _operator = OR_OPERATOR;

    // The generated-parser state: lookahead, choice points and error bookkeeping.
    static constexpr int32_t choicePointCount = 23;
    int32_t _jj_ntk = -1;
    boost::shared_ptr<Lucene::QueryParserToken> jj_scanpos;
    boost::shared_ptr<Lucene::QueryParserToken> jj_lastpos;
    int32_t jj_la = 0;
    int32_t jj_gen = 0;
    int32_t jj_la1[choicePointCount] = {};
    std::shared_ptr<JJCalls> jj_2_rtns;
    bool jj_rescan = false;
    int32_t jj_gc = 0;
    Lucene::Collection<Lucene::Collection<int32_t>> jj_expentries;
    int32_t jj_kind = -1;
    int32_t jj_lasttokens[100] = {};
    int32_t jj_endpos = 0;

    bool lowercaseExpandedTerms = true;
    boost::shared_ptr<Lucene::RewriteMethod> multiTermRewriteMethod;
    bool allowLeadingWildcard = false;
    bool enablePositionIncrements = true;
    boost::shared_ptr<Lucene::Analyzer> analyzer;
    std::wstring field;
    int32_t phraseSlop = 0;
    double fuzzyMinSim = 0;
    int32_t fuzzyPrefixLength = 0;
    std::locale locale;
    std::shared_ptr<QueryCollector> queryCollector;
    bool lessDistancePriority = false;
    Lucene::DateTools::Resolution dateResolution = Lucene::DateTools::RESOLUTION_NULL;
    std::unique_ptr<std::map<std::wstring, Lucene::DateTools::Resolution>> fieldToDateResolution;
    boost::shared_ptr<Lucene::Collator> rangeCollator;

    boost::shared_ptr<QueryParserTokenManager> token_source;
    boost::shared_ptr<Lucene::QueryParserToken> token;
    boost::shared_ptr<Lucene::QueryParserToken> jj_nt;

private:
    struct AnalysedText;

    boost::shared_ptr<Lucene::QueryParserToken> jj_consume_token(int32_t kind);
    bool jj_scan_token(int32_t kind);
    int32_t jj_ntk();
    int32_t nextKind() { return _jj_ntk == -1 ? jj_ntk() : _jj_ntk; }
    bool jj_2_1(int32_t xla);
    bool jj_3_1();
    bool jj_3R_2();
    bool jj_3R_3();
    void jj_save(int32_t xla);
    [[noreturn]] void failAt(int32_t choice);

    // Reads the text's tokens once, at most maxWords of them; throws when there are more.
    AnalysedText analyse(const std::wstring &field, const std::wstring &text, bool withPositions, int32_t maxWords);
    bool allCommon(const std::wstring &field, const std::vector<std::wstring> &words);
    // Throws Lucene::TooManyClausesException past the bound of one text or Lucene's own limit.
    void countClauses(int32_t count);
    boost::shared_ptr<Lucene::Query> widen(const boost::shared_ptr<Lucene::BooleanQuery> &result, Clauses clauses);
    template<class Q>
    void report(const boost::shared_ptr<Q> &query);

    boost::shared_ptr<Lucene::IndexReader> m_frequencyReader;
    // The slop the phrase being built will get, which sets how many words it may hold.
    std::optional<int32_t> m_pendingSlop;
    int32_t m_groupDepth = 0;
    int32_t m_clauseCount = 0;
};

} // namespace kestrova
