/*
 * Supplies the display name of each token kind for error messages, as a constant table copied once
 * at start-up into a shared collection.
 */
#include "indexing/QueryParserConstants.h"

namespace kestrova {

namespace {

// The position is the kind: entry 23 is "[" because RANGEIN_START is 23, so the empty strings must
// stay to keep FUZZY_SLOP2 at 41. A missing entry would still compile, leaving a null pointer at
// the end that std::wstring cannot be built from.
const wchar_t *const tokenImageTable[QueryParserConstants::kindCount] = {
    L"<EOF>",
    L"<_NUM_CHAR>",
    L"<_ESCAPED_CHAR>",
    L"<_TERM_START_CHAR>",
    L"<_TERM_CHAR>",
    L"<_WHITESPACE>",
    L"<_QUOTED_CHAR>",
    L"<token of kind 7>",
    L"<AND>",
    L"<OR>",
    L"<NOT>",
    L"\"+\"",
    L"\"-\"",
    L"\"(\"",
    L"\")\"",
    L"\":\"",
    L"\"*\"",
    L"\"^\"",
    L"<QUOTED>",
    L"<TERM>",
    L"<FUZZY_SLOP>",
    L"<PREFIXTERM>",
    L"<WILDTERM>",
    L"\"[\"",
    L"\"{\"",
    L"<NUMBER>",
    L"\"TO\"",
    L"\"]\"",
    L"<RANGEIN_QUOTED>",
    L"<RANGEIN_GOOP>",
    L"\"TO\"",
    L"\"}\"",
    L"<RANGEEX_QUOTED>",
    L"<RANGEEX_GOOP>",
    L"",
    L"",
    L"",
    L"",
    L"",
    L"",
    L"",
    L"<FUZZY_SLOP2>",
    L"<CLEAR_SLOP>",
};

} // namespace

// Filled during dynamic initialization, so static initializers in other source files must not rely
// on it.
Lucene::Collection<std::wstring> QueryParserConstants::tokenImage =
    Lucene::Collection<std::wstring>::newInstance(std::begin(tokenImageTable), std::end(tokenImageTable));

QueryParserConstants::~QueryParserConstants() = default;

} // namespace kestrova
