#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include "Analyzer.h"
#include "StandardFilter.h"
#include "Tokenizer.h"

#include "indexing/DiacriticsFilter.h"
#include "indexing/KestrovaTokenizer.h"
#include "indexing/ShortNameTokenizer.h"
#include "indexing/SimpleHTMLFilter.h"
#include "search/ContentType.h"

#include <QtGlobal>

#include <boost/shared_ptr.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>

// The chains one thread has built for an analyzer, kept so that indexing does not build them for every
// document.
class AnalyzerSavedStreams : public Lucene::LuceneObject
{
public:
    using String = Lucene::String;

    ~AnalyzerSavedStreams() override = default;

    LUCENE_CLASS(AnalyzerSavedStreams);

    // The tokenizer that takes the next reader and the end of its chain.
    std::map<ContentType, std::pair<Lucene::TokenizerPtr, Lucene::TokenStreamPtr>> streams;
    Lucene::TokenizerPtr shortNameTokenizer;
    // What the Lucene++ base analyzer keeps for itself in the same per-thread slot.
    Lucene::LuceneObjectPtr baseStreams;
};

// What the analyzers of every language add to their Lucene++ base: each content-type field gets the chain
// its matching options ask for (create, per language), the short name is kept as typed, every other field
// is analysed by the base; and an HTML-tag filter that drops the tokens inside the tags of one text.
template<class Base>
class ContentTypeAnalyzer : public Base
{
public:
    using String = Lucene::String;
    using Base::Base;

    // A new chain for the content type, its tokenizer put into tokenizer. Null for a type without a chain
    // of its own.
    virtual Lucene::TokenStreamPtr create(Lucene::TokenizerPtr &tokenizer, const ContentType &type,
                                          const Lucene::ReaderPtr &reader) = 0;

    Lucene::TokenStreamPtr tokenStream(const String &fieldName, const Lucene::ReaderPtr &reader) override
    {
        const ContentType type(fieldName);
        if (isContentTypeField(type)) {
            Lucene::TokenizerPtr tokenizer;
            if (Lucene::TokenStreamPtr stream = create(tokenizer, type, reader))
                return stream;
        } else if (fieldName == shortNameField()) {
            return Lucene::newLucene<ShortNameTokenizer>(reader);
        }
        return Base::tokenStream(fieldName, reader);
    }

    // Keeps this thread's chains between calls, one per content type.
    Lucene::TokenStreamPtr reusableTokenStream(const String &fieldName, const Lucene::ReaderPtr &reader) override
    {
        auto saved = boost::dynamic_pointer_cast<AnalyzerSavedStreams>(this->getPreviousTokenStream());
        if (!saved) {
            saved = Lucene::newLucene<AnalyzerSavedStreams>();
            this->setPreviousTokenStream(saved);
        }

        const ContentType type(fieldName);
        if (!isContentTypeField(type)) {
            if (fieldName != shortNameField())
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

    // The base analyzer's reusable stream; its saved state travels inside savedStreams.
    Lucene::TokenStreamPtr fallbackTokenStream(const String &fieldName, const Lucene::ReaderPtr &reader,
                                               const boost::shared_ptr<AnalyzerSavedStreams> &savedStreams)
    {
        // The base looks for its own saved state in the slot ours occupies, so it gets it back for the
        // length of the call.
        this->setPreviousTokenStream(savedStreams->baseStreams);
        Lucene::TokenStreamPtr stream;
        try {
            stream = Base::reusableTokenStream(fieldName, reader);
        } catch (...) {
            this->setPreviousTokenStream(savedStreams);
            throw;
        }
        savedStreams->baseStreams = this->getPreviousTokenStream();
        this->setPreviousTokenStream(savedStreams);
        return stream;
    }

    // The texts analysed next are this HTML: tokens from inside its tags are dropped.
    void enableHTMLTagsFilter(const std::wstring &text)
    {
        if (htmlTagsPositions) {
            htmlTagsPositions->reset(text);
            return;
        }
        htmlTagsPositions = std::make_shared<HTMLTagsPositions>(text);
        // This thread's saved chains have no tag filter; without them the next calls build chains that have.
        this->setPreviousTokenStream(Lucene::LuceneObjectPtr());
    }

    void disableHTMLTagsFilter()
    {
        if (htmlTagsPositions)
            this->setPreviousTokenStream(Lucene::LuceneObjectPtr());
        htmlTagsPositions.reset();
    }

    // Null while the tag filter is off.
    std::shared_ptr<HTMLTagsPositions> htmlTagsPositions;

protected:
    // Whether the type has a chain of its own; equalised spelling has none (the base serves it), and an
    // unknown code is warned of.
    static bool hasChain(const ContentType &type, const char *unknownWarning)
    {
        switch (type.type) {
        case ContentType::A:
        case ContentType::C:
        case ContentType::E:
        case ContentType::G:
            return true;
        case ContentType::B:
        case ContentType::D:
        case ContentType::F:
        case ContentType::H:
            return false;
        default:
            qWarning("%s", unknownWarning);
            return false;
        }
    }

    // The common start of every chain: the tokenizer, the tag filter while it is on, and the removal of
    // diacritics unless they count.
    Lucene::TokenStreamPtr startChain(Lucene::TokenizerPtr &tokenizer, const ContentType &type,
                                      const Lucene::ReaderPtr &reader, bool standardFilter)
    {
        tokenizer = Lucene::newLucene<KestrovaTokenizer>(reader);
        Lucene::TokenStreamPtr stream = tokenizer;
        if (htmlTagsPositions)
            stream = Lucene::newLucene<SimpleHTMLFilter>(htmlTagsPositions, stream);
        if (standardFilter)
            stream = Lucene::newLucene<Lucene::StandardFilter>(stream);
        if (!type.accountOfDiacritics)
            stream = Lucene::newLucene<DiacriticsFilter>(stream);
        return stream;
    }

private:
    static bool isContentTypeField(const ContentType &type)
    {
        return type.type >= ContentType::A && type.type <= ContentType::H;
    }
    static const String &shortNameField()
    {
        static const String name = L"sn";
        return name;
    }
};
