#include "indexing/DiacriticsFilter.h"

#include "core/KestrovaText.h"
#include "core/RemoveDiacritics.h"

#include "TermAttribute.h"

#include <unicode/unistr.h>
#include <unicode/utf16.h>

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
    const icu::UnicodeString stripped = RemoveDiacritics::removeDiacritics(getLanguage(term, length), term, length);

    m_buffer.clear();
    const char16_t *units = stripped.getBuffer();
    const int32_t unitCount = stripped.length();
    for (int32_t i = 0; i < unitCount;) {
        UChar32 c;
        U16_NEXT(units, i, unitCount, c);
        m_buffer.push_back(static_cast<wchar_t>(c));
    }
    m_termAtt->setTermBuffer(m_buffer.data(), 0, static_cast<int32_t>(m_buffer.size()));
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
