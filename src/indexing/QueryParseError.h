#pragma once

#include "Lucene.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace kestrova {

// The English texts of the query language's two failures: the lexer finding no token, and the grammar
// meeting a token it cannot use. Both are thrown as Lucene::QueryParserError.
class QueryParseError
{
public:
    QueryParseError() = delete;

    // The text with control characters, quotes, backslashes and everything outside printable ASCII written
    // as escapes, so that a message stays on its lines and shows what was typed.
    static std::wstring addEscapes(const std::wstring &text);

    // lexState is accepted for the lexer's convenience; the message does not name the state.
    static std::wstring lexicalError(bool eofSeen, int lexState, int errorLine, int errorColumn,
                                     const std::wstring &errorAfter, wchar_t curChar);

    // currentToken is the last token consumed; the tokens after it in its chain are the ones reported as
    // encountered. Each expected sequence is a list of kinds, named through tokenImage.
    static std::wstring parseError(const boost::shared_ptr<Lucene::QueryParserToken> &currentToken,
                                   Lucene::Collection<Lucene::Collection<int>> expectedTokenSequences,
                                   Lucene::Collection<std::wstring> tokenImage);
};

} // namespace kestrova
