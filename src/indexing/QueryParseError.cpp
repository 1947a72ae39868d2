/*
 * Builds the readable messages for a query text that cannot be split into tokens or does not fit
 * the grammar. lexicalError works from a single character and the text before it, while parseError
 * walks the token chain that follows the last consumed token. Both pass the typed text through
 * addEscapes before quoting it, so a quote or line break in the query cannot be mistaken for part
 * of the message. No state is kept between calls.
 */
#include "indexing/QueryParseError.h"

#include "QueryParserToken.h"
#include "StringUtils.h"

#include <algorithm>

namespace kestrova {

std::wstring QueryParseError::addEscapes(const std::wstring &text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t ch : text) {
        switch (ch) {
        // A NUL is dropped, so in lexicalError it shows as empty quotes and the number after them
        // tells what it was.
        case L'\0':
            break;
        case L'\b':
            escaped += L"\\b";
            break;
        case L'\t':
            escaped += L"\\t";
            break;
        case L'\n':
            escaped += L"\\n";
            break;
        case L'\f':
            escaped += L"\\f";
            break;
        case L'\r':
            escaped += L"\\r";
            break;
        case L'"':
            escaped += L"\\\"";
            break;
        case L'\'':
            escaped += L"\\'";
            break;
        case L'\\':
            escaped += L"\\\\";
            break;
        default:
            if (ch >= 0x20 && ch <= 0x7e) {
                escaped += ch;
            } else {
                // Four digits always: a code above U+FFFF keeps only its last four.
                const std::wstring hex = L"0000" + Lucene::StringUtils::toString(int64_t(ch), 16);
                escaped += L"\\u";
                escaped += hex.substr(hex.size() - 4);
            }
            break;
        }
    }
    return escaped;
}

std::wstring QueryParseError::lexicalError(bool eofSeen, int /*lexState*/, int errorLine, int errorColumn,
                                           const std::wstring &errorAfter, wchar_t curChar)
{
    std::wstring text = L"Lexical error at line " + std::to_wstring(errorLine) + L", column "
        + std::to_wstring(errorColumn) + L".  Encountered:";
    // The end of input has no character to quote; the number of curChar follows in brackets in
    // both cases.
    if (eofSeen)
        text += L"<EOF>";
    else
        text += L"\"" + addEscapes(std::wstring(1, curChar)) + L"\"";
    text += L" (" + std::to_wstring(int32_t(curChar)) + L"), after : \"" + addEscapes(errorAfter) + L"\"";
    return text;
}

std::wstring QueryParseError::parseError(const boost::shared_ptr<Lucene::QueryParserToken> &currentToken,
                                         Lucene::Collection<Lucene::Collection<int>> expectedTokenSequences,
                                         Lucene::Collection<std::wstring> tokenImage)
{
    std::wstring expected;
    int32_t longest = 0;
    // Lists each expected sequence on its own line and finds the longest, which limits how many
    // encountered tokens are shown.
    for (int32_t i = 0; i < expectedTokenSequences.size(); ++i) {
        const Lucene::Collection<int> &sequence = expectedTokenSequences[i];
        longest = std::max(longest, sequence.size());
        for (int32_t j = 0; j < sequence.size(); ++j)
            expected += tokenImage[sequence[j]] + L" ";
        // A sequence that does not end the query may go on.
        if (sequence.size() > 0 && sequence[sequence.size() - 1] != 0)
            expected += L"...";
        expected += L"\n    ";
    }

    std::wstring text = L"Encountered \"";
    Lucene::QueryParserTokenPtr token = currentToken->next;
    for (int32_t i = 0; i < longest && token; ++i) {
        if (i != 0)
            text += L" ";
        // Kind 0 is the end of the query, so it is named without an image and the walk stops.
        if (token->kind == 0) {
            text += tokenImage[0];
            break;
        }
        text += L" " + tokenImage[token->kind] + L" \"" + addEscapes(token->image) + L" \"";
        token = token->next;
    }
    // Taken from currentToken again because token has moved on. This next token must exist, since
    // the position is read from it.
    const Lucene::QueryParserTokenPtr &first = currentToken->next;
    text += L"\" at line " + std::to_wstring(first->beginLine) + L", column " + std::to_wstring(first->beginColumn)
        + L".\n";
    text += expectedTokenSequences.size() == 1 ? L"Was expecting:\n    " : L"Was expecting one of:\n    ";
    text += expected;
    return text;
}

} // namespace kestrova
