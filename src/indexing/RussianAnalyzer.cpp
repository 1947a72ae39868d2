#include "indexing/RussianAnalyzer.h"

#include "LowerCaseFilter.h"
#include "RussianStemFilter.h"
#include "StopFilter.h"

namespace kestrova {

RussianAnalyzer::RussianAnalyzer(Lucene::LuceneVersion::Version matchVersion)
    : ContentTypeAnalyzer(matchVersion)
{
}

RussianAnalyzer::RussianAnalyzer(Lucene::LuceneVersion::Version matchVersion,
                                 const Lucene::HashSet<String> &stopWords)
    : ContentTypeAnalyzer(matchVersion, stopWords)
{
}

RussianAnalyzer::~RussianAnalyzer() = default;

Lucene::LuceneObjectPtr RussianAnalyzer::clone(const Lucene::LuceneObjectPtr &other)
{
    if (other)
        return other;
    return Lucene::newLucene<RussianAnalyzer>(matchVersion);
}

Lucene::TokenStreamPtr RussianAnalyzer::create(Lucene::TokenizerPtr &tokenizer, const ContentType &type,
                                               const Lucene::ReaderPtr &reader)
{
    if (!hasChain(type, "RussianAnalyzer::create: Unknown content type"))
        return {};
    Lucene::TokenStreamPtr stream = startChain(tokenizer, type, reader, false);
    stream = Lucene::newLucene<Lucene::LowerCaseFilter>(stream);
    if (!type.exactMatch) {
        stream = Lucene::newLucene<Lucene::StopFilter>(
            Lucene::StopFilter::getEnablePositionIncrementsVersionDefault(matchVersion), stream, stopSet);
        stream = Lucene::newLucene<Lucene::RussianStemFilter>(stream);
    }
    return stream;
}

} // namespace kestrova
