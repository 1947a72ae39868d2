#include "indexing/DiacriticsFilter.h"

#include "core/KestrovaText.h"
#include "core/RemoveDiacritics.h"

#include "TermAttribute.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace {

constexpr size_t g_maxResults = 65536;

// Whether the rules of the language leave the term as it is: plain ASCII under the Latin rules, and plain
// Cyrillic letters without a diacritic (neither й nor ё) under the Russian ones. Most terms of every book
// are such, and the transliteration is the dearest step of indexing.
bool unchangedByRules(KestrovaConstants::Language language, const wchar_t *term, int length)
{
    if (language == KestrovaConstants::Russian) {
        for (int i = 0; i < length; ++i) {
            const wchar_t c = term[i];
            const bool plainCyrillic = c >= 0x0410 && c <= 0x044F && c != 0x0419 && c != 0x0439;
            if (!plainCyrillic && !(c >= L'0' && c <= L'9'))
                return false;
        }
        return true;
    }
    for (int i = 0; i < length; ++i) {
        if (term[i] >= 0x80)
            return false;
    }
    return true;
}

} // namespace

DiacriticsFilter::DiacriticsFilter(const boost::shared_ptr<Lucene::TokenStream> &input)
    : TokenFilter(input)
{
    m_termAtt = addAttribute<Lucene::TermAttribute>();
}

DiacriticsFilter::~DiacriticsFilter() = default;

bool DiacriticsFilter::incrementToken()
{
    if (!input->incrementToken())
        return false;

    const wchar_t *term = m_termAtt->termBufferArray();
    const int length = m_termAtt->termLength();
    const KestrovaConstants::Language language = getLanguage(term, length);
    if (unchangedByRules(language, term, length))
        return true;
    std::wstring key(term, size_t(length));
    // The language is a function of the term, so the term alone keys the result.
    auto found = m_results.find(key);
    if (found == m_results.end()) {
        if (m_results.size() >= g_maxResults)
            m_results.clear();
        const icu::UnicodeString stripped = RemoveDiacritics::removeDiacritics(language, term, length);
        m_buffer.clear();
        const char16_t *units = stripped.getBuffer();
        const int32_t unitCount = stripped.length();
        for (int32_t i = 0; i < unitCount;) {
            UChar32 c;
            U16_NEXT(units, i, unitCount, c);
            m_buffer.push_back(static_cast<wchar_t>(c));
        }
        found = m_results.emplace(std::move(key), m_buffer).first;
    }
    m_termAtt->setTermBuffer(found->second.data(), 0, static_cast<int32_t>(found->second.size()));
    return true;
}

KestrovaConstants::Language DiacriticsFilter::getLanguage(const wchar_t *text, int length) const
{
    for (int i = 0; i < length; ++i) {
        const KestrovaConstants::Language language = KestrovaText::getLanguage(text[i]);
        if (language != KestrovaConstants::InvalidLanguage)
            return language;
    }
    return KestrovaConstants::English;
}
