#pragma once

#include "indexing/QueryParserConstants.h"

#include "Lucene.h"
#include "LuceneObject.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace kestrova {

// Cuts a query into the tokens of the query language, one lexical state at a time: the longest prefix of
// the rest of the input that a pattern of the current state matches, the smallest kind among equally long
// matches. Belongs to one parser and serves one thread at a time.
class QueryParserTokenManager : public QueryParserConstants, public Lucene::LuceneObject
{
public:
    explicit QueryParserTokenManager(const Lucene::QueryParserCharStreamPtr &stream);
    QueryParserTokenManager(const Lucene::QueryParserCharStreamPtr &stream, int lexState);
    ~QueryParserTokenManager() override;

    static const wchar_t *const lexStateNames[4];
    // The fixed text of the kinds that have one; empty for the others, whose image is the input matched.
    static const wchar_t *const jjstrLiteralImages[kindCount];
    // The lexical state each kind leads to, -1 for none.
    static const int32_t jjnewLexState[kindCount];
    // Bit sets over the kinds: those returned as tokens and those skipped.
    static const uint64_t jjtoToken;
    static const uint64_t jjtoSkip;

    void setDebugStream(const Lucene::InfoStreamPtr &stream);

    void ReInit(const Lucene::QueryParserCharStreamPtr &stream);
    void ReInit(const Lucene::QueryParserCharStreamPtr &stream, int lexState);
    // Throws Lucene::QueryParserError for a state outside 0 to 3 and keeps the current one.
    void SwitchTo(int lexState);

    // Throws Lucene::QueryParserError with the lexical-error text when no pattern matches.
    Lucene::QueryParserTokenPtr getNextToken();

protected:
    Lucene::QueryParserTokenPtr jjFillToken();

    Lucene::InfoStreamPtr debugOutput;
    int32_t currentState = DEFAULT;
    int32_t defaultState = DEFAULT;
    // Within the current token attempt: where the longest match so far ends, and its kind.
    int32_t matchedPos = 0;
    int32_t matchedKind = noMatch;
    Lucene::QueryParserCharStreamPtr charStream;
    wchar_t currentChar = 0;

private:
    static constexpr int32_t noMatch = 0x7fffffff;

    // Reads from currentChar on while any pattern of the current state can still go on, recording the
    // longest match; returns how many characters it read.
    int32_t runMatcher();
    [[noreturn]] void throwLexicalError(int32_t charsRead);
};

} // namespace kestrova
