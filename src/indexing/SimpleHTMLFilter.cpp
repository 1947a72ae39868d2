#include "indexing/SimpleHTMLFilter.h"

#include "core/KestrovaText.h"

#include "OffsetAttribute.h"
#include "TermAttribute.h"

#include <algorithm>
#include <stdexcept>

namespace {

bool startsAt(const std::wstring &text, std::size_t pos, const std::wstring &tag)
{
    return text.compare(pos, tag.size(), tag) == 0;
}

// An opening tag runs to the '>' that closes it; a '<' inside its attributes opens a level that a later
// '>' closes first. Without that '>' the tag takes the rest of the text.
std::size_t openingTagEnd(const std::wstring &text, std::size_t afterPrefix)
{
    int depth = 1;
    for (std::size_t i = afterPrefix; i < text.size(); ++i) {
        if (text[i] == L'<') {
            ++depth;
        } else if (text[i] == L'>' && --depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

} // namespace

HTMLTagsPositions::HTMLTagsPositions(const std::wstring &text)
{
    reset(text);
}

void HTMLTagsPositions::reset(const std::wstring &text)
{
    tagFlags.assign(text.size(), 0);
    std::size_t pos = text.find(L'<');
    while (pos != std::wstring::npos) {
        std::size_t end = 0;
        const auto opening = std::find_if(KestrovaText::m_openTags.begin(), KestrovaText::m_openTags.end(),
                                          [&](const std::wstring &prefix) { return startsAt(text, pos, prefix); });
        if (opening != KestrovaText::m_openTags.end()) {
            end = openingTagEnd(text, pos + opening->size());
        } else {
            const auto complete = std::find_if(KestrovaText::m_allTags.begin(), KestrovaText::m_allTags.end(),
                                               [&](const std::wstring &tag) { return startsAt(text, pos, tag); });
            if (complete != KestrovaText::m_allTags.end())
                end = pos + complete->size();
        }
        if (end == 0) {
            pos = text.find(L'<', pos + 1);
            continue;
        }
        if (end > tagFlags.size())
            throw std::runtime_error("ERROR 0x85462168");
        std::fill(tagFlags.begin() + pos, tagFlags.begin() + end, 1);
        pos = text.find(L'<', end);
    }
}

bool HTMLTagsPositions::isTag(int start, int end) const
{
    const int size = static_cast<int>(tagFlags.size());
    if (end <= start || start < 0 || start >= size)
        return false;
    const auto last = tagFlags.begin() + std::min(end, size);
    return std::find(tagFlags.begin() + start, last, 1) != last;
}

SimpleHTMLFilter::SimpleHTMLFilter(const std::shared_ptr<HTMLTagsPositions> &positions,
                                   const boost::shared_ptr<Lucene::TokenStream> &input)
    : TokenFilter(input)
    , m_positions(positions)
{
    m_termAtt = addAttribute<Lucene::TermAttribute>();
    m_offsetAtt = addAttribute<Lucene::OffsetAttribute>();
}

SimpleHTMLFilter::~SimpleHTMLFilter() = default;

bool SimpleHTMLFilter::incrementToken()
{
    do {
        if (!input->incrementToken())
            return false;
    } while (m_positions->isTag(m_offsetAtt->startOffset(), m_offsetAtt->endOffset()));
    return true;
}
