#pragma once

#include "indexing/ContentTypeAnalyzer.h"

// Angle brackets: the quoted name would find this very file.
#include <RussianAnalyzer.h>

namespace kestrova {

// Russian books: Lucene's Russian analysis, with the program's chains for the content-type fields; only
// the chains without exact match are stemmed.
class RussianAnalyzer : public ContentTypeAnalyzer<Lucene::RussianAnalyzer>
{
public:
    explicit RussianAnalyzer(Lucene::LuceneVersion::Version matchVersion);
    RussianAnalyzer(Lucene::LuceneVersion::Version matchVersion, const Lucene::HashSet<String> &stopWords);
    ~RussianAnalyzer() override;

    LUCENE_CLASS(RussianAnalyzer);

    // Only the match version is carried over: the copy has the default stop words and no tag filter.
    Lucene::LuceneObjectPtr clone(const Lucene::LuceneObjectPtr &other = Lucene::LuceneObjectPtr()) override;

    Lucene::TokenStreamPtr create(Lucene::TokenizerPtr &tokenizer, const ContentType &type,
                                  const Lucene::ReaderPtr &reader) override;
};

} // namespace kestrova
