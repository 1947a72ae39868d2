#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which analysed variant of an index text field is meant: a letter 'A'..'H' that encodes the three
// matching options, plus the tail of the field name that tells word fields apart.
class ContentType
{
public:
    enum Type : std::int32_t { None = 0, A = 65, B = 66, C = 67, D = 68, E = 69, F = 70, G = 71, H = 72 };

    ContentType() = default;
    explicit ContentType(Type type);
    ContentType(bool exactMatch, bool accountOfDiacritics, bool equalizeSpelling);
    ContentType(bool exactMatch, bool accountOfDiacritics, bool equalizeSpelling, const std::wstring &suffix);
    explicit ContentType(const std::wstring &fieldName);

    void setType(Type type);
    void setExactMatch(bool value);
    void setAccountOfDiacritics(bool value);
    void setEqualizeSpelling(bool value);

    std::wstring toString() const;

    bool operator==(const ContentType &other) const;
    bool operator!=(const ContentType &other) const;
    bool operator<(const ContentType &other) const;

    static const std::vector<ContentType> &getAllContentTypes();
    static const std::vector<ContentType> &getAllowedContentTypes();

    Type type = None;
    bool exactMatch = false;
    bool accountOfDiacritics = false;
    bool equalizeSpelling = false;
    std::wstring suffix;

private:
    void deriveFlags();
    void deriveType();
};
