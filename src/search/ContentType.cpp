/*
 * Keeps one choice of three matching options in two forms, a letter from A to H and three flags,
 * and turns it into an index field name and back. The constructors and setters here change one
 * form and then derive the other through deriveFlags or deriveType, so the two agree. The fields
 * are public, and a direct write to one skips that step. Comparison looks at the letter and the
 * suffix only.
 */
#include "search/ContentType.h"

#include <string_view>

namespace {

// Field names of word fields carry this before the letter; a lone letter is a full-text field.
constexpr std::wstring_view fieldPrefix = L"cts1";

bool isLetterCode(std::int32_t code)
{
    return code >= ContentType::A && code <= ContentType::H;
}

} // namespace

ContentType::ContentType(Type type)
    : type(type)
{
    deriveFlags();
}

ContentType::ContentType(bool exactMatch, bool accountOfDiacritics, bool equalizeSpelling)
    : ContentType(exactMatch, accountOfDiacritics, equalizeSpelling, std::wstring())
{
}

ContentType::ContentType(bool exactMatch, bool accountOfDiacritics, bool equalizeSpelling,
                         const std::wstring &suffix)
    : exactMatch(exactMatch)
    , accountOfDiacritics(accountOfDiacritics)
    , equalizeSpelling(equalizeSpelling)
    , suffix(suffix)
{
    deriveType();
}

// "C" gives type C with no suffix, and "cts1Cab" gives type C with suffix "ab". "cts1C" has an
// empty tail and stays None.
ContentType::ContentType(const std::wstring &fieldName)
{
    // Anything that is not one of the two shapes we write names no content type.
    if (fieldName.size() == 1 && isLetterCode(fieldName[0])) {
        type = Type(fieldName[0]);
    } else if (fieldName.size() > fieldPrefix.size() + 1 && fieldName.compare(0, fieldPrefix.size(), fieldPrefix) == 0
               && isLetterCode(fieldName[fieldPrefix.size()])) {
        type = Type(fieldName[fieldPrefix.size()]);
        suffix = fieldName.substr(fieldPrefix.size() + 1);
    }
    deriveFlags();
}

void ContentType::setType(Type value)
{
    type = value;
    deriveFlags();
}

void ContentType::setExactMatch(bool value)
{
    exactMatch = value;
    deriveType();
}

void ContentType::setAccountOfDiacritics(bool value)
{
    accountOfDiacritics = value;
    deriveType();
}

void ContentType::setEqualizeSpelling(bool value)
{
    equalizeSpelling = value;
    deriveType();
}

std::wstring ContentType::toString() const
{
    // None has no field name; the empty string it yields is read back as None by the field name
    // constructor.
    if (!isLetterCode(type))
        return {};
    const wchar_t letter = wchar_t(type);
    if (suffix.empty())
        return std::wstring(1, letter);
    std::wstring name(fieldPrefix);
    name += letter;
    name += suffix;
    return name;
}

bool ContentType::operator==(const ContentType &other) const
{
    return type == other.type && suffix == other.suffix;
}

bool ContentType::operator!=(const ContentType &other) const
{
    return !(*this == other);
}

bool ContentType::operator<(const ContentType &other) const
{
    if (type != other.type)
        return type < other.type;
    return suffix < other.suffix;
}

// The reference points to the calling thread's own list, which is destroyed when that thread ends,
// so it must not be kept longer.
const std::vector<ContentType> &ContentType::getAllContentTypes()
{
    // One list per thread, so readers on search threads never wait on each other.
    thread_local const std::vector<ContentType> all = [] {
        std::vector<ContentType> types;
        for (std::int32_t code = A; code <= H; ++code)
            types.emplace_back(Type(code));
        return types;
    }();
    return all;
}

const std::vector<ContentType> &ContentType::getAllowedContentTypes()
{
    thread_local const std::vector<ContentType> allowed = [] {
        std::vector<ContentType> types;
        for (const ContentType &type : getAllContentTypes()) {
            // Leaves A and E, which differ only in exactMatch.
            if (!type.accountOfDiacritics && !type.equalizeSpelling)
                types.push_back(type);
        }
        return types;
    }();
    return allowed;
}

void ContentType::deriveFlags()
{
    const bool valid = isLetterCode(type);
    // F is 70, so its bits are 5, or 101 in binary: exactMatch and equalizeSpelling are set,
    // accountOfDiacritics is not. A type outside A to H clears all three flags.
    const std::int32_t bits = valid ? type - A : 0;
    exactMatch = bits & 4;
    accountOfDiacritics = bits & 2;
    equalizeSpelling = bits & 1;
}

void ContentType::deriveType()
{
    // This yields a letter for every combination of flags, so even setExactMatch(false) on a None
    // value turns it into A.
    type = Type(A + (exactMatch ? 4 : 0) + (accountOfDiacritics ? 2 : 0) + (equalizeSpelling ? 1 : 0));
}
