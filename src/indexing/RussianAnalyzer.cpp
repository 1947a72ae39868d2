#include "indexing/RussianAnalyzer.h"

#include "indexing/DiacriticsFilter.h"
#include "indexing/KestrovaTokenizer.h"
#include "indexing/ShortNameTokenizer.h"
#include "indexing/SimpleHTMLFilter.h"

#include "LowerCaseFilter.h"
#include "RussianStemFilter.h"
#include "StopFilter.h"

#include <QtDebug>

namespace kestrova {

namespace {

const Lucene::String shortNameField = L"sn";

bool isContentTypeField(const ContentType &type)
{
    return type.type >= ContentType::A && type.type <= ContentType::H;
}

} // namespace

RussianAnalyzerSavedStreams::~RussianAnalyzerSavedStreams() = default;

RussianAnalyzer::RussianAnalyzer(Lucene::LuceneVersion::Version matchVersion)
    : Lucene::RussianAnalyzer(matchVersion)
{
}

RussianAnalyzer::RussianAnalyzer(Lucene::LuceneVersion::Version matchVersion,
                                 const Lucene::HashSet<String> &stopWords)
    : Lucene::RussianAnalyzer(matchVersion, stopWords)
{
}

RussianAnalyzer::~RussianAnalyzer() = default;

Lucene::LuceneObjectPtr RussianAnalyzer::clone(const Lucene::LuceneObjectPtr &other)
{
    if (other)
        return other;
    return Lucene::newLucene<RussianAnalyzer>(matchVersion);
}

Lucene::TokenStreamPtr RussianAnalyzer::tokenStream(const String &fieldName, const Lucene::ReaderPtr &reader)
{
    const ContentType type(fieldName);
    if (isContentTypeField(type)) {
        Lucene::TokenizerPtr tokenizer;
        if (Lucene::TokenStreamPtr stream = create(tokenizer, type, reader))
            return stream;
    } else if (fieldName == shortNameField) {
        return Lucene::newLucene<ShortNameTokenizer>(reader);
    }
    return Lucene::RussianAnalyzer::tokenStream(fieldName, reader);
}

Lucene::TokenStreamPtr RussianAnalyzer::reusableTokenStream(const String &fieldName,
                                                            const Lucene::ReaderPtr &reader)
{
    auto saved = boost::dynamic_pointer_cast<RussianAnalyzerSavedStreams>(getPreviousTokenStream());
    if (!saved) {
        saved = Lucene::newLucene<RussianAnalyzerSavedStreams>();
        setPreviousTokenStream(saved);
    }

    const ContentType type(fieldName);
    if (!isContentTypeField(type)) {
        if (fieldName != shortNameField)
            return fallbackTokenStream(fieldName, reader, saved);
        if (saved->shortNameTokenizer)
            saved->shortNameTokenizer->reset(reader);
        else
            saved->shortNameTokenizer = Lucene::newLucene<ShortNameTokenizer>(reader);
        return saved->shortNameTokenizer;
    }

    auto &[tokenizer, stream] = saved->streams[type];
    if (tokenizer && stream) {
        tokenizer->reset(reader);
        return stream;
    }
    stream = create(tokenizer, type, reader);
    if (!stream)
        stream = fallbackTokenStream(fieldName, reader, saved);
    return stream;
}

Lucene::TokenStreamPtr RussianAnalyzer::create(boost::shared_ptr<Lucene::Tokenizer> &tokenizer,
                                               const ContentType &type,
                                               const boost::shared_ptr<Lucene::Reader> &reader)
{
    switch (type.type) {
    case ContentType::A:
    case ContentType::C:
    case ContentType::E:
    case ContentType::G:
        break;
    case ContentType::B:
    case ContentType::D:
    case ContentType::F:
    case ContentType::H:
        // Equalised spelling has no chain of its own: Lucene's Russian analysis serves it.
        return {};
    default:
        qWarning("RussianAnalyzer::create: Unknown content type");
        return {};
    }

    tokenizer = Lucene::newLucene<KestrovaTokenizer>(reader);
    Lucene::TokenStreamPtr stream = tokenizer;
    if (htmlTagsPositions)
        stream = Lucene::newLucene<SimpleHTMLFilter>(htmlTagsPositions, stream);
    if (!type.accountOfDiacritics)
        stream = Lucene::newLucene<DiacriticsFilter>(stream);
    stream = Lucene::newLucene<Lucene::LowerCaseFilter>(stream);
    if (!type.exactMatch) {
        stream = Lucene::newLucene<Lucene::StopFilter>(
            Lucene::StopFilter::getEnablePositionIncrementsVersionDefault(matchVersion), stream, stopSet);
        stream = Lucene::newLucene<Lucene::RussianStemFilter>(stream);
    }
    return stream;
}

Lucene::TokenStreamPtr RussianAnalyzer::fallbackTokenStream(
    const String &fieldName, const Lucene::ReaderPtr &reader,
    const boost::shared_ptr<RussianAnalyzerSavedStreams> &savedStreams)
{
    // Lucene's Russian analyzer looks for its own saved state in the slot ours occupies, so it gets it
    // back for the length of the call.
    setPreviousTokenStream(savedStreams->baseStreams);
    Lucene::TokenStreamPtr stream;
    try {
        stream = Lucene::RussianAnalyzer::reusableTokenStream(fieldName, reader);
    } catch (...) {
        setPreviousTokenStream(savedStreams);
        throw;
    }
    savedStreams->baseStreams = getPreviousTokenStream();
    setPreviousTokenStream(savedStreams);
    return stream;
}

void RussianAnalyzer::enableHTMLTagsFilter(const std::wstring &text)
{
    if (htmlTagsPositions) {
        htmlTagsPositions->reset(text);
        return;
    }
    htmlTagsPositions = std::make_shared<HTMLTagsPositions>(text);
    // This thread's saved chains have no tag filter; without them the next calls build chains that have.
    setPreviousTokenStream(Lucene::LuceneObjectPtr());
}

void RussianAnalyzer::disableHTMLTagsFilter()
{
    if (htmlTagsPositions)
        setPreviousTokenStream(Lucene::LuceneObjectPtr());
    htmlTagsPositions.reset();
}

} // namespace kestrova
