/*
 * Builds the token chain for English text: every content type is lower-cased, and stop words are
 * dropped only where the match need not be exact, so an exact field keeps them.
 */
#include "indexing/EnglishAnalyzer.h"

#include "LowerCaseFilter.h"
#include "StopFilter.h"

EnglishAnalyzer::EnglishAnalyzer(Lucene::LuceneVersion::Version matchVersion)
    : ContentTypeAnalyzer(matchVersion)
{
}

EnglishAnalyzer::EnglishAnalyzer(Lucene::LuceneVersion::Version matchVersion,
                                 const Lucene::HashSet<String> &stopWords)
    : ContentTypeAnalyzer(matchVersion, stopWords)
{
}

EnglishAnalyzer::~EnglishAnalyzer() = default;

Lucene::LuceneObjectPtr EnglishAnalyzer::clone(const Lucene::LuceneObjectPtr &other)
{
    if (other)
        return other;
    return Lucene::newLucene<EnglishAnalyzer>(matchVersion);
}

Lucene::TokenStreamPtr EnglishAnalyzer::create(Lucene::TokenizerPtr &tokenizer, const ContentType &type,
                                               const Lucene::ReaderPtr &reader)
{
    // A content type without a chain yields a null stream.
    if (!hasChain(type, "EnglishAnalyzer::create: Unknown content type"))
        return {};
    Lucene::TokenStreamPtr stream = startChain(tokenizer, type, reader, !type.exactMatch);
    stream = Lucene::newLucene<Lucene::LowerCaseFilter>(stream);
    // Stop words go after lower-casing, since the set is matched against tokens as they arrive:
    // "The" equals "the" only by now.
    if (!type.exactMatch) {
        stream = Lucene::newLucene<Lucene::StopFilter>(
            Lucene::StopFilter::getEnablePositionIncrementsVersionDefault(matchVersion), stream, stopSet);
    }
    return stream;
}
