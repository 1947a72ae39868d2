/*
 * Splits each copy into plain text, one mark per character and an offset table, unites the marks,
 * and writes the text again with tags around every marked run. The first copy sets the plain text;
 * a later one that differs ends the merge, and the first copy is returned with its tags.
 */
#include "search/HighlightMerger.h"

namespace HighlightMerger {

namespace {

struct Copy
{
    std::wstring plain;
    std::vector<bool> marks;
    std::vector<std::size_t> variantToPlain;
};

// With [ and ] as tags, "a[b]c" gives the plain text "abc", a mark on b only, and the table 0, 1,
// 1, 2, 2, 3.
Copy strip(const std::wstring &text, const std::wstring &openTag, const std::wstring &closeTag)
{
    Copy copy;
    copy.plain.reserve(text.size());
    copy.marks.reserve(text.size());
    copy.variantToPlain.resize(text.size() + 1);
    bool inMark = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::wstring *tag = nullptr;
        // An empty tag would match everywhere without moving i forward, so the loop would never
        // end.
        if (text.compare(i, openTag.size(), openTag) == 0)
            tag = &openTag;
        else if (text.compare(i, closeTag.size(), closeTag) == 0)
            tag = &closeTag;
        if (tag) {
            // A position inside a tag stands for the character after it.
            std::fill_n(copy.variantToPlain.begin() + std::ptrdiff_t(i), tag->size(), copy.plain.size());
            inMark = tag == &openTag;
            i += tag->size();
            continue;
        }
        copy.variantToPlain[i] = copy.plain.size();
        copy.plain.push_back(text[i]);
        copy.marks.push_back(inMark);
        ++i;
    }
    copy.variantToPlain[text.size()] = copy.plain.size();
    return copy;
}

} // namespace

MergeResult merge(const std::vector<std::wstring> &copies, const std::wstring &openTag, const std::wstring &closeTag)
{
    MergeResult result;
    if (copies.empty())
        return result;

    std::wstring plain;
    std::vector<bool> united;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        Copy copy = strip(copies[i], openTag, closeTag);
        if (i == 0) {
            plain = copy.plain;
            united.assign(plain.size(), false);
        } else if (copy.plain != plain) {
            result.merged = false;
            result.text = copies.front();
            return result;
        }
        for (std::size_t k = 0; k < copy.marks.size(); ++k) {
            if (copy.marks[k])
                united[k] = true;
        }
        result.variantToPlain.push_back(std::move(copy.variantToPlain));
    }

    result.text.reserve(plain.size() + 1024);
    result.plainToText.resize(plain.size() + 1);
    bool inMark = false;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        // The closing tag goes in before the offset is noted and the opening tag after it, so a
        // run's start offset includes its tag. For "abc" with b marked, the text is "a[b]c" and
        // the offsets are 0, 1, 4, 5.
        if (inMark && !united[k]) {
            result.text += closeTag;
            inMark = false;
        }
        result.plainToText[k] = std::int32_t(result.text.size());
        if (!inMark && united[k]) {
            result.text += openTag;
            inMark = true;
        }
        result.text.push_back(plain[k]);
    }
    // A run that reaches the end is closed first, so the end offset lies behind its tag.
    if (inMark)
        result.text += closeTag;
    result.plainToText[plain.size()] = std::int32_t(result.text.size());
    return result;
}

} // namespace HighlightMerger
