/*
 * Turns the text of a request into terms in two steps: analyzerFor() picks the analyzer for the
 * language, and analyse() runs the text through that analyzer's token stream.
 */
#include "search/SearchAnalysis.h"

#include "core/Exception.h"
#include "indexing/EnglishAnalyzer.h"
#include "indexing/RussianAnalyzer.h"

#include "Lucene.h"
#include "StringReader.h"
#include "TermAttribute.h"
#include "TokenStream.h"

using KC = KestrovaConstants;

boost::shared_ptr<Lucene::Analyzer> SearchAnalysis::analyzerFor(KC::Language language)
{
    switch (language) {
    case KC::English:
    case KC::Sanskrit:
        return Lucene::newLucene<EnglishAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    case KC::Russian:
        return Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    default:
        throw Exception("Invalid language");
    }
}

std::vector<std::wstring> SearchAnalysis::analyse(const boost::shared_ptr<Lucene::Analyzer> &analyzer,
                                                  const std::wstring &field, const QString &text)
{
    const Lucene::TokenStreamPtr stream =
        analyzer->tokenStream(field, Lucene::newLucene<Lucene::StringReader>(text.toStdWString()));
    const auto termAtt = stream->addAttribute<Lucene::TermAttribute>();
    // Lucene expects this order: the attribute is fetched first, reset() comes before the first
    // token, and end() and close() follow the last.
    stream->reset();
    std::vector<std::wstring> tokens;
    // The stream rewrites the same attribute for each token, so the term is copied out before the
    // next step.
    while (stream->incrementToken())
        tokens.push_back(termAtt->term());
    stream->end();
    stream->close();
    return tokens;
}
