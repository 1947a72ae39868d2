#pragma once

#include "core/KestrovaConstants.h"

#include <unicode/unistr.h>

#include <QString>

#include <vector>

// Strips diacritical marks with ICU transliterators, one per thread and language family, so that search
// finds a word whatever its marks. Russian text first goes through a code-unit pre-mapping table.
class RemoveDiacritics
{
public:
    using Language = KestrovaConstants::Language;

    // Fills the Russian pre-mapping table; run once per process before the first Russian text.
    static void init();

    static QString removeDiacritics(Language language, const QString &text);
    static void removeDiacritics(icu::UnicodeString &result, Language language, const QString &text);
    // Lucene tokens: wchar_t is UTF-32 here; characters beyond the BMP become surrogate pairs.
    static icu::UnicodeString removeDiacritics(Language language, const wchar_t *text, int length);

private:
    // Indexed by a UTF-16 code unit; empty until init().
    static std::vector<char16_t> m_russianMap;
};
