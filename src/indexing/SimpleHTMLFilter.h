#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include "TokenFilter.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which characters of a book's HTML text belong to the tags the books use, so that their names and
// attributes are not taken for words.
class HTMLTagsPositions
{
public:
    explicit HTMLTagsPositions(const std::wstring &text);

    // Forgets the previous text. Throws std::runtime_error when a tag would end past the text.
    void reset(const std::wstring &text);
    // Whether a character in [start, end) lies inside a tag; an end past the text means the text's end.
    bool isTag(int start, int end) const;

    // One entry per character: 1 inside a tag, 0 in the text.
    std::vector<int8_t> tagFlags;
};

// Drops the tokens that come from inside tags, leaving no position gap: a tag is not a removed word.
class SimpleHTMLFilter : public Lucene::TokenFilter
{
public:
    using String = Lucene::String;

    // The positions are shared with their owner, so a text it sets later applies here at once.
    SimpleHTMLFilter(const std::shared_ptr<HTMLTagsPositions> &positions,
                     const boost::shared_ptr<Lucene::TokenStream> &input);
    ~SimpleHTMLFilter() override;

    LUCENE_CLASS(SimpleHTMLFilter);

    bool incrementToken() override;

private:
    std::shared_ptr<HTMLTagsPositions> m_positions;
    Lucene::TermAttributePtr m_termAtt;
    Lucene::OffsetAttributePtr m_offsetAtt;
};
