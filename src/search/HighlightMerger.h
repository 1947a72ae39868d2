#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Unites several highlighted copies of one text, each marked by another highlighting pass, into one text in
// which a character is marked when any copy marks it, touching or overlapping runs joined. The offset tables
// move a position of any copy (a fragment's start or end) into the merged text: copy position to plain
// position through variantToPlain, plain position to merged position through plainToText.
namespace HighlightMerger {

struct MergeResult
{
    // All copies have the same text once the tags are taken out.
    bool merged = true;
    // The first copy unchanged when the copies disagree.
    std::wstring text;
    // One table per copy (only those before the first copy that disagrees), each one entry longer than its copy.
    std::vector<std::vector<std::size_t>> variantToPlain;
    // One entry per plain character and one past the end; empty when the copies disagree.
    std::vector<std::int32_t> plainToText;
};

// Only the two tags are markup; they do not nest. Both must be non-empty.
MergeResult merge(const std::vector<std::wstring> &copies, const std::wstring &openTag, const std::wstring &closeTag);

} // namespace HighlightMerger
