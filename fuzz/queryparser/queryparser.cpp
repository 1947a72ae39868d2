#include "common/FuzzSupport.h"

#include <indexing/EnglishAnalyzer.h>
#include <indexing/QueryCollector.h>
#include <indexing/QueryParser.h>
#include <indexing/RussianAnalyzer.h>
#include <search/ContentType.h>
#include <search/FTSearchSettings.h>

#include "Document.h"
#include "Field.h"
#include "IndexReader.h"
#include "IndexWriter.h"
#include "Query.h"
#include "RAMDirectory.h"

#include <QString>

namespace {

// A few paragraphs in both analyzers' languages, so that prefixes, wildcards and proximity phrases find
// something to walk.
Lucene::IndexReaderPtr smallIndex(const Lucene::AnalyzerPtr &analyzer)
{
    const auto directory = Lucene::newLucene<Lucene::RAMDirectory>();
    const auto writer = Lucene::newLucene<Lucene::IndexWriter>(directory, analyzer, true,
                                                               Lucene::IndexWriter::MaxFieldLengthUNLIMITED);
    const wchar_t *const texts[] = {L"ёлка зелёная стоит в лесу", L"Ёлки и ели у дома, ёлка",
                                    L"kṛṣṇa arjuna yoga gītā dharma धर्म", L"the krishna of the yoga sutra"};
    for (const wchar_t *text : texts) {
        const auto document = Lucene::newLucene<Lucene::Document>();
        for (const ContentType &type : ContentType::getAllowedContentTypes()) {
            document->add(Lucene::newLucene<Lucene::Field>(type.toString(), text, Lucene::Field::STORE_NO,
                                                           Lucene::Field::INDEX_ANALYZED));
        }
        writer->addDocument(document);
    }
    writer->close();
    return Lucene::IndexReader::open(directory, true);
}

} // namespace

// A query as the search field hands it over. The first byte picks the language and which search sets the
// parser up (the full-text search or the occurrence counter); the rest is the UTF-8 text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const Lucene::AnalyzerPtr analyzers[] = {
        Lucene::newLucene<kestrova::RussianAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT),
        Lucene::newLucene<EnglishAnalyzer>(Lucene::LuceneVersion::LUCENE_CURRENT)};
    static const Lucene::IndexReaderPtr indexes[] = {smallIndex(analyzers[0]), smallIndex(analyzers[1])};

    const int language = data[0] & 1;
    const bool fullText = data[0] & 2;
    const std::wstring text = QString::fromUtf8(Fuzz::bytes(data + 1, size - 1)).toStdWString();
    const std::wstring field = fullText ? L"A" : L"E";

    return Fuzz::run([&] {
        auto parser = Lucene::newLucene<kestrova::QueryParser>(Lucene::LuceneVersion::LUCENE_CURRENT, field,
                                                               analyzers[language]);
        parser->setAllowLeadingWildcard(true);
        if (fullText) {
            parser->setDefaultOperator(kestrova::QueryParser::AND_OPERATOR);
            parser->setLessDistancePriority(true);
            parser->useAnalyzedPrefixQuery = true;
        }
        parser->setFrequencyReader(indexes[language]);
        const auto collector = std::make_shared<SpanQueries>();
        parser->setQueryCollector(collector);
        try {
            const Lucene::QueryPtr query = parser->parse(text);
            if (!query)
                std::abort();
            collector->init(std::make_shared<FTSearchSettings>(), indexes[language]);
            query->toString(field);
        } catch (const Lucene::LuceneException &) {
            // What a query the language does not accept gets.
        }
    });
}
