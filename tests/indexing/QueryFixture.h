#pragma once

// A small full-text index built in memory, as the indexer writes one: one document per paragraph, its text
// in every allowed content-type field, analysed by the language's analyzer, and the paragraph's book id in
// "bid". Document numbers are the paragraphs' places in the list.

#include <indexing/EnglishAnalyzer.h>
#include <indexing/IndexFieldNames.h>
#include <indexing/RussianAnalyzer.h>
#include <search/ContentType.h>

#include "Document.h"
#include "Field.h"
#include "IndexReader.h"
#include "IndexWriter.h"
#include "RAMDirectory.h"

#include <string>
#include <vector>

namespace QueryFixture {

struct Paragraph
{
    int bookId = 1;
    std::wstring text;
};

inline Lucene::AnalyzerPtr analyzer(bool russian)
{
    if (russian)
        return Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
    return Lucene::newLucene<EnglishAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT);
}

inline Lucene::IndexReaderPtr buildIndex(const Lucene::AnalyzerPtr &analyzer, const std::vector<Paragraph> &paragraphs)
{
    const auto directory = Lucene::newLucene<Lucene::RAMDirectory>();
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(directory, analyzer, true,
                                                               Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    for (const Paragraph &paragraph : paragraphs) {
        const auto document = Lucene::newLucene<Lucene::Document>();
        document->add(Lucene::newLucene<Lucene::Field>(BookFieldName::bookId, std::to_wstring(paragraph.bookId),
                                                       Lucene::Field::STORE_YES, Lucene::Field::INDEX_NOT_ANALYZED));
        for (const ContentType &type : ContentType::getAllowedContentTypes()) {
            document->add(Lucene::newLucene<Lucene::Field>(type.toString(), paragraph.text, Lucene::Field::STORE_NO,
                                                           Lucene::Field::INDEX_ANALYZED));
        }
        writer->addDocument(document);
    }
    writer->close();
    return Lucene::IndexReader::open(directory, true);
}

} // namespace QueryFixture
