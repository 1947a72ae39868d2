#include "indexing/QueryParserTokenManager.h"

#include "indexing/QueryParseError.h"

#include "InfoStream.h"
#include "LuceneException.h"
#include "QueryParserCharStream.h"
#include "QueryParserToken.h"

#include <boost/throw_exception.hpp>

namespace kestrova {

namespace {

using Kinds = QueryParserConstants;

constexpr int32_t skippedWhitespace = 7;

// Where the matcher can be after the characters read so far. Several can hold at once (a word that may
// still become "AND", a term that may still become a wildcard), so they are bits of one set; each pattern
// is a small automaton of its own, and a step only moves bits, which keeps reading free of allocation.
enum MatchState : uint32_t {
    Start = 1u << 0,
    // DEFAULT: terms, prefix and wildcard terms, with backslash escapes.
    Word = 1u << 1,
    WordEscape = 1u << 2,
    Wild = 1u << 3,
    WildEscape = 1u << 4,
    // DEFAULT: the spelled operators next to the terms that begin like them.
    KeywordA = 1u << 5,
    KeywordAN = 1u << 6,
    KeywordAmp = 1u << 7,
    KeywordO = 1u << 8,
    KeywordBar = 1u << 9,
    KeywordN = 1u << 10,
    KeywordNO = 1u << 11,
    // DEFAULT: phrases.
    QuoteBody = 1u << 12,
    QuoteEscape = 1u << 13,
    // DEFAULT: "~", "@" and "/" with their digits, and the decimal tail the three share.
    Tilde = 1u << 14,
    TildeDigits = 1u << 15,
    At = 1u << 16,
    AtDigits = 1u << 17,
    Slash = 1u << 18,
    SlashDigits = 1u << 19,
    SlopPoint = 1u << 20,
    SlopFraction = 1u << 21,
    // Boost.
    NumberDigits = 1u << 22,
    NumberPoint = 1u << 23,
    NumberFraction = 1u << 24,
    // RangeIn and RangeEx.
    RangeT = 1u << 25,
    RangeQuoteOpen = 1u << 26,
    RangeQuoteBody = 1u << 27,
    RangeQuoteEscape = 1u << 28,
    RangeGoop = 1u << 29,
};

// The two range states differ only in their closing bracket and their kinds.
struct RangeKinds
{
    wchar_t end;
    int32_t to;
    int32_t endKind;
    int32_t quoted;
    int32_t goop;
};

constexpr RangeKinds rangeInKinds{L']', Kinds::RANGEIN_TO, Kinds::RANGEIN_END, Kinds::RANGEIN_QUOTED,
                                  Kinds::RANGEIN_GOOP};
constexpr RangeKinds rangeExKinds{L'}', Kinds::RANGEEX_TO, Kinds::RANGEEX_END, Kinds::RANGEEX_QUOTED,
                                  Kinds::RANGEEX_GOOP};

constexpr bool isWhitespace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == 0x3000;
}

constexpr bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// A character that may start a term by itself (a backslash starts one with the character after it).
constexpr bool isTermStart(wchar_t c)
{
    switch (c) {
    case 0:
    case L'+':
    case L'-':
    case L'!':
    case L'(':
    case L')':
    case L':':
    case L'^':
    case L'[':
    case L']':
    case L'"':
    case L'{':
    case L'}':
    case L'~':
    case L'*':
    case L'?':
    case L'\\':
    case L'/':
    case L'@':
        return false;
    default:
        return !isWhitespace(c);
    }
}

// A character that may continue a term by itself: "/" and "@" only start the slop operators.
constexpr bool isTermPart(wchar_t c)
{
    return isTermStart(c) || c == L'+' || c == L'-' || c == L'/' || c == L'@' || c == 0;
}

class Step
{
public:
    uint32_t next = 0;
    int32_t kind = 0x7fffffff;

    void go(uint32_t state) { next |= state; }
    void accept(int32_t k)
    {
        if (k < kind)
            kind = k;
    }
    void goAccepting(uint32_t state, int32_t k)
    {
        go(state);
        accept(k);
    }
};

Step stepDefault(uint32_t active, wchar_t c)
{
    Step step;
    if (active & Start) {
        if (isWhitespace(c))
            step.accept(skippedWhitespace);
        switch (c) {
        case L'+':
            step.accept(Kinds::PLUS);
            break;
        case L'-':
            step.accept(Kinds::MINUS);
            break;
        case L'(':
            step.accept(Kinds::LPAREN);
            break;
        case L')':
            step.accept(Kinds::RPAREN);
            break;
        case L':':
            step.accept(Kinds::COLON);
            break;
        case L'^':
            step.accept(Kinds::CARAT);
            break;
        case L'[':
            step.accept(Kinds::RANGEIN_START);
            break;
        case L'{':
            step.accept(Kinds::RANGEEX_START);
            break;
        case L'!':
            step.accept(Kinds::NOT);
            break;
        case L'*':
            step.accept(Kinds::STAR);
            step.goAccepting(Wild, Kinds::WILDTERM);
            break;
        case L'?':
            step.goAccepting(Wild, Kinds::WILDTERM);
            break;
        case L'"':
            step.go(QuoteBody);
            break;
        case L'\\':
            step.go(WordEscape);
            break;
        case L'~':
            step.goAccepting(Tilde, Kinds::FUZZY_SLOP);
            break;
        case L'@':
            step.goAccepting(At, Kinds::FUZZY_SLOP2);
            break;
        case L'/':
            step.goAccepting(Slash, Kinds::CLEAR_SLOP);
            break;
        case L'A':
            step.go(KeywordA);
            break;
        case L'&':
            step.go(KeywordAmp);
            break;
        case L'O':
            step.go(KeywordO);
            break;
        case L'|':
            step.go(KeywordBar);
            break;
        case L'N':
            step.go(KeywordN);
            break;
        default:
            break;
        }
        if (isTermStart(c))
            step.goAccepting(Word, Kinds::TERM);
    }
    // Every term is also a wildcard term, of a larger kind; only "*" or "?" leave the plain term.
    if (active & Word) {
        if (isTermPart(c)) {
            step.goAccepting(Word, Kinds::TERM);
        } else if (c == L'\\') {
            step.go(WordEscape);
        } else if (c == L'*') {
            step.accept(Kinds::PREFIXTERM);
            step.goAccepting(Wild, Kinds::WILDTERM);
        } else if (c == L'?') {
            step.goAccepting(Wild, Kinds::WILDTERM);
        }
    }
    if (active & WordEscape)
        step.goAccepting(Word, Kinds::TERM);
    if (active & Wild) {
        if (isTermPart(c) || c == L'*' || c == L'?')
            step.goAccepting(Wild, Kinds::WILDTERM);
        else if (c == L'\\')
            step.go(WildEscape);
    }
    if (active & WildEscape)
        step.goAccepting(Wild, Kinds::WILDTERM);

    if ((active & KeywordA) && c == L'N')
        step.go(KeywordAN);
    if ((active & KeywordAN) && c == L'D')
        step.accept(Kinds::AND);
    if ((active & KeywordAmp) && c == L'&')
        step.accept(Kinds::AND);
    if ((active & KeywordO) && c == L'R')
        step.accept(Kinds::OR);
    if ((active & KeywordBar) && c == L'|')
        step.accept(Kinds::OR);
    if ((active & KeywordN) && c == L'O')
        step.go(KeywordNO);
    if ((active & KeywordNO) && c == L'T')
        step.accept(Kinds::NOT);

    if (active & QuoteBody) {
        if (c == L'"')
            step.accept(Kinds::QUOTED);
        else if (c == L'\\')
            step.go(QuoteEscape);
        else
            step.go(QuoteBody);
    }
    if (active & QuoteEscape)
        step.go(QuoteBody);

    if ((active & (Tilde | TildeDigits)) && isDigit(c))
        step.goAccepting(TildeDigits, Kinds::FUZZY_SLOP);
    if ((active & (At | AtDigits)) && isDigit(c))
        step.goAccepting(AtDigits, Kinds::FUZZY_SLOP2);
    if ((active & (Slash | SlashDigits)) && isDigit(c))
        step.goAccepting(SlashDigits, Kinds::CLEAR_SLOP);
    // A decimal point needs a digit before it, whichever of the three operators began.
    if ((active & (TildeDigits | AtDigits | SlashDigits)) && c == L'.')
        step.go(SlopPoint);
    if ((active & (SlopPoint | SlopFraction)) && isDigit(c))
        step.goAccepting(SlopFraction, Kinds::FUZZY_SLOP);
    return step;
}

Step stepBoost(uint32_t active, wchar_t c)
{
    Step step;
    if ((active & (Start | NumberDigits)) && isDigit(c))
        step.goAccepting(NumberDigits, Kinds::NUMBER);
    if ((active & NumberDigits) && c == L'.')
        step.go(NumberPoint);
    if ((active & (NumberPoint | NumberFraction)) && isDigit(c))
        step.goAccepting(NumberFraction, Kinds::NUMBER);
    return step;
}

Step stepRange(uint32_t active, wchar_t c, const RangeKinds &kinds)
{
    Step step;
    // Whitespace other than the space is goop as well; alone it is skipped, as the smaller kind.
    const bool goop = c != L' ' && c != kinds.end;
    if (active & Start) {
        if (isWhitespace(c))
            step.accept(skippedWhitespace);
        if (c == L'T')
            step.go(RangeT);
        else if (c == kinds.end)
            step.accept(kinds.endKind);
        else if (c == L'"')
            step.go(RangeQuoteOpen);
    }
    if ((active & (Start | RangeGoop)) && goop)
        step.goAccepting(RangeGoop, kinds.goop);
    if ((active & RangeT) && c == L'O')
        step.accept(kinds.to);
    // A quoted bound holds at least one character; a backslash may keep a double quote inside it.
    if ((active & RangeQuoteBody) && c == L'"')
        step.accept(kinds.quoted);
    if ((active & (RangeQuoteOpen | RangeQuoteBody)) && c != L'"') {
        step.go(RangeQuoteBody);
        if (c == L'\\')
            step.go(RangeQuoteEscape);
    }
    if ((active & RangeQuoteEscape) && c == L'"')
        step.go(RangeQuoteBody);
    return step;
}

constexpr uint64_t kindBit(int32_t kind)
{
    return uint64_t(1) << kind;
}

} // namespace

const wchar_t *const QueryParserTokenManager::lexStateNames[4] = {L"Boost", L"RangeEx", L"RangeIn", L"DEFAULT"};

const wchar_t *const QueryParserTokenManager::jjstrLiteralImages[kindCount] = {
    L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"+", L"-", L"(", L")",
    L":", L"*", L"^", L"", L"", L"", L"", L"", L"[", L"{", L"", L"TO", L"]", L"", L"",
    L"TO", L"}", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"", L"",
};

const int32_t QueryParserTokenManager::jjnewLexState[kindCount] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, Boost, -1, -1, -1, -1,
    -1, RangeIn, RangeEx, DEFAULT, -1, DEFAULT, -1, -1, -1, DEFAULT, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

const uint64_t QueryParserTokenManager::jjtoToken = [] {
    uint64_t bits = kindBit(_EOF) | kindBit(FUZZY_SLOP2) | kindBit(CLEAR_SLOP);
    for (int32_t kind = AND; kind <= RANGEEX_GOOP; ++kind)
        bits |= kindBit(kind);
    return bits;
}();

const uint64_t QueryParserTokenManager::jjtoSkip = kindBit(skippedWhitespace);

QueryParserTokenManager::QueryParserTokenManager(const Lucene::QueryParserCharStreamPtr &stream)
    : debugOutput(Lucene::newLucene<Lucene::InfoStreamOut>())
    , charStream(stream)
{
}

QueryParserTokenManager::QueryParserTokenManager(const Lucene::QueryParserCharStreamPtr &stream, int lexState)
    : QueryParserTokenManager(stream)
{
    SwitchTo(lexState);
}

QueryParserTokenManager::~QueryParserTokenManager() = default;

void QueryParserTokenManager::setDebugStream(const Lucene::InfoStreamPtr &stream)
{
    debugOutput = stream;
}

void QueryParserTokenManager::ReInit(const Lucene::QueryParserCharStreamPtr &stream)
{
    charStream = stream;
    matchedPos = 0;
    matchedKind = noMatch;
    currentState = defaultState;
}

void QueryParserTokenManager::ReInit(const Lucene::QueryParserCharStreamPtr &stream, int lexState)
{
    ReInit(stream);
    SwitchTo(lexState);
}

void QueryParserTokenManager::SwitchTo(int lexState)
{
    if (lexState < Boost || lexState > DEFAULT) {
        boost::throw_exception(Lucene::QueryParserError(L"Error: Ignoring invalid lexical state : "
                                                        + std::to_wstring(lexState) + L". State unchanged."));
    }
    currentState = lexState;
}

Lucene::QueryParserTokenPtr QueryParserTokenManager::jjFillToken()
{
    const wchar_t *literal = jjstrLiteralImages[matchedKind];
    auto token = Lucene::newLucene<Lucene::QueryParserToken>(
        matchedKind, *literal ? std::wstring(literal) : charStream->GetImage());
    token->beginLine = charStream->getBeginLine();
    token->beginColumn = charStream->getBeginColumn();
    token->endLine = charStream->getEndLine();
    token->endColumn = charStream->getEndColumn();
    return token;
}

Lucene::QueryParserTokenPtr QueryParserTokenManager::getNextToken()
{
    for (;;) {
        // The stream reports the end of the input by throwing; here that is the end of the query.
        try {
            currentChar = charStream->BeginToken();
        } catch (const Lucene::IOException &) {
            matchedKind = _EOF;
            return jjFillToken();
        }
        matchedKind = noMatch;
        matchedPos = 0;
        const int32_t charsRead = runMatcher();
        if (matchedKind == noMatch)
            throwLexicalError(charsRead);

        // The matcher read on as far as any pattern could go; what lies beyond the match is the next token's.
        if (matchedPos + 1 < charsRead)
            charStream->backup(charsRead - matchedPos - 1);
        const int32_t newState = jjnewLexState[matchedKind];
        if (jjtoToken & kindBit(matchedKind)) {
            Lucene::QueryParserTokenPtr token = jjFillToken();
            if (newState != -1)
                currentState = newState;
            return token;
        }
        if (newState != -1)
            currentState = newState;
    }
}

int32_t QueryParserTokenManager::runMatcher()
{
    uint32_t active = Start;
    int32_t charsRead = 0;
    for (;;) {
        Step step;
        switch (currentState) {
        case Boost:
            step = stepBoost(active, currentChar);
            break;
        case RangeEx:
            step = stepRange(active, currentChar, rangeExKinds);
            break;
        case RangeIn:
            step = stepRange(active, currentChar, rangeInKinds);
            break;
        default:
            step = stepDefault(active, currentChar);
            break;
        }
        if (step.kind != noMatch) {
            matchedKind = step.kind;
            matchedPos = charsRead;
        }
        ++charsRead;
        active = step.next;
        if (!active)
            return charsRead;
        // The end of the input ends the attempt; the longest match before it stands.
        try {
            currentChar = charStream->readChar();
        } catch (const Lucene::IOException &) {
            return charsRead;
        }
    }
}

void QueryParserTokenManager::throwLexicalError(int32_t charsRead)
{
    int32_t errorLine = charStream->getEndLine();
    int32_t errorColumn = charStream->getEndColumn();
    std::wstring errorAfter;
    // One more character tells whether the attempt died at the end of the input or on currentChar.
    bool eofSeen = false;
    try {
        charStream->readChar();
    } catch (const Lucene::IOException &) {
        eofSeen = true;
    }
    if (eofSeen) {
        if (charsRead > 1)
            errorAfter = charStream->GetImage();
        if (currentChar == L'\n' || currentChar == L'\r') {
            ++errorLine;
            errorColumn = 0;
        } else {
            ++errorColumn;
        }
    } else {
        // The next attempt starts again at the character every pattern refused.
        charStream->backup(2);
        if (charsRead > 1)
            errorAfter = charStream->GetImage();
    }
    boost::throw_exception(Lucene::QueryParserError(
        QueryParseError::lexicalError(eofSeen, currentState, errorLine, errorColumn, errorAfter, currentChar)));
}

} // namespace kestrova
