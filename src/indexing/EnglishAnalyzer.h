#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include "StandardAnalyzer.h"

#include "search/ContentType.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>

class HTMLTagsPositions;

// The chains one thread has built for an EnglishAnalyzer, kept so that indexing does not build them for
// every document.
class EnglishAnalyzerSavedStreams : public Lucene::LuceneObject
{
public:
    using String = Lucene::String;

    ~EnglishAnalyzerSavedStreams() override;

    LUCENE_CLASS(EnglishAnalyzerSavedStreams);

    // The tokenizer that takes the next reader and the end of its chain.
    std::map<ContentType, std::pair<Lucene::TokenizerPtr, Lucene::TokenStreamPtr>> streams;
    Lucene::TokenizerPtr shortNameTokenizer;
    // What the standard analyzer keeps for itself in the same per-thread slot.
    Lucene::LuceneObjectPtr baseStreams;
};

// English books: each content-type field gets the chain its matching options ask for, the short name is
// kept as typed, and every other field is analysed the standard way.
class EnglishAnalyzer : public Lucene::StandardAnalyzer
{
public:
    using String = Lucene::String;

    explicit EnglishAnalyzer(Lucene::LuceneVersion::Version matchVersion);
    EnglishAnalyzer(Lucene::LuceneVersion::Version matchVersion, const Lucene::HashSet<String> &stopWords);
    ~EnglishAnalyzer() override;

    LUCENE_CLASS(EnglishAnalyzer);

    // Only the match version is carried over: the copy has the default stop words and no tag filter.
    Lucene::LuceneObjectPtr clone(const Lucene::LuceneObjectPtr &other = Lucene::LuceneObjectPtr()) override;

    Lucene::TokenStreamPtr tokenStream(const String &fieldName, const Lucene::ReaderPtr &reader) override;
    // Keeps this thread's chains between calls, one per content type.
    Lucene::TokenStreamPtr reusableTokenStream(const String &fieldName, const Lucene::ReaderPtr &reader) override;

    // A new chain for the content type, its tokenizer put into tokenizer. Null for a type without a chain
    // of its own.
    Lucene::TokenStreamPtr create(boost::shared_ptr<Lucene::Tokenizer> &tokenizer, const ContentType &type,
                                  const boost::shared_ptr<Lucene::Reader> &reader);
    // The standard analyzer's reusable stream; its saved state travels inside savedStreams.
    Lucene::TokenStreamPtr fallbackTokenStream(const String &fieldName, const Lucene::ReaderPtr &reader,
                                               const boost::shared_ptr<EnglishAnalyzerSavedStreams> &savedStreams);

    // The texts analysed next are this HTML: tokens from inside its tags are dropped.
    void enableHTMLTagsFilter(const std::wstring &text);
    void disableHTMLTagsFilter();

    // Null while the tag filter is off.
    std::shared_ptr<HTMLTagsPositions> htmlTagsPositions;
};
