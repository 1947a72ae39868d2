#pragma once

#include "Lucene.h"

#include <string>

namespace kestrova {

// Token kinds and lexical states shared by the query grammar and its lexer.
class QueryParserConstants
{
public:
    virtual ~QueryParserConstants();

    // Kind 7 (one skipped whitespace character) has no name; 34 to 40 are unused. The end of input is
    // "_EOF" because EOF is a macro of the C library.
    enum RegularExpressionId : int32_t {
        _EOF = 0,
        _NUM_CHAR = 1,
        _ESCAPED_CHAR = 2,
        _TERM_START_CHAR = 3,
        _TERM_CHAR = 4,
        _WHITESPACE = 5,
        _QUOTED_CHAR = 6,
        AND = 8,
        OR = 9,
        NOT = 10,
        PLUS = 11,
        MINUS = 12,
        LPAREN = 13,
        RPAREN = 14,
        COLON = 15,
        STAR = 16,
        CARAT = 17,
        QUOTED = 18,
        TERM = 19,
        FUZZY_SLOP = 20,
        PREFIXTERM = 21,
        WILDTERM = 22,
        RANGEIN_START = 23,
        RANGEEX_START = 24,
        NUMBER = 25,
        RANGEIN_TO = 26,
        RANGEIN_END = 27,
        RANGEIN_QUOTED = 28,
        RANGEIN_GOOP = 29,
        RANGEEX_TO = 30,
        RANGEEX_END = 31,
        RANGEEX_QUOTED = 32,
        RANGEEX_GOOP = 33,
        FUZZY_SLOP2 = 41,
        CLEAR_SLOP = 42
    };

    enum LexicalState : int32_t {
        Boost = 0,
        RangeEx = 1,
        RangeIn = 2,
        DEFAULT = 3
    };

    // One more than the largest kind: every per-kind table has this many entries.
    static constexpr int32_t kindCount = 43;

    // How each kind is named in error messages, by kind.
    static Lucene::Collection<std::wstring> tokenImage;

protected:
    QueryParserConstants() = default;
};

} // namespace kestrova
