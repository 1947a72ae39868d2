#pragma once

#include "indexing/ContentTypeAnalyzer.h"

#include "StandardAnalyzer.h"

// English and Sanskrit books: the standard analysis, with the program's chains for the content-type fields.
class EnglishAnalyzer : public ContentTypeAnalyzer<Lucene::StandardAnalyzer>
{
public:
    explicit EnglishAnalyzer(Lucene::LuceneVersion::Version matchVersion);
    EnglishAnalyzer(Lucene::LuceneVersion::Version matchVersion, const Lucene::HashSet<String> &stopWords);
    ~EnglishAnalyzer() override;

    LUCENE_CLASS(EnglishAnalyzer);

    // Only the match version is carried over: the copy has the default stop words and no tag filter.
    Lucene::LuceneObjectPtr clone(const Lucene::LuceneObjectPtr &other = Lucene::LuceneObjectPtr()) override;

    Lucene::TokenStreamPtr create(Lucene::TokenizerPtr &tokenizer, const ContentType &type,
                                  const Lucene::ReaderPtr &reader) override;
};
