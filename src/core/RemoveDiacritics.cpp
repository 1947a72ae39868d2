/*
 * Turns text into a form without combining marks. Each call first settles whether the language is
 * Russian, then copies the text into an ICU string, passing Russian code units through the
 * pre-mapping table, and lastly runs the calling thread's transliterator over that string in
 * place. The table is shared by all threads and filled by init(), while the transliterators are
 * thread-local and made on first use.
 */
#include "core/RemoveDiacritics.h"

#include "core/Exception.h"

#include <unicode/translit.h>
#include <unicode/utf16.h>

#include <memory>

// Read without a lock, so init() has to finish before other threads convert Russian text.
std::vector<char16_t> RemoveDiacritics::m_russianMap;

namespace {

// Creation parses the rules, so each thread keeps the ones it has made for the rest of its life.
thread_local std::unique_ptr<icu::Transliterator> t_russianTransliterator;
thread_local std::unique_ptr<icu::Transliterator> t_latinTransliterator;

const char *const russianRules = "ru_RU; NFD; [:Nonspacing Mark:] Remove; NFC";
// NFD must come first, since it splits a letter from its marks: U+00E9 becomes U+0065 U+0301, the
// removal drops U+0301, and NFC joins whatever can still be composed.
const char *const latinRules = "NFD; [:Nonspacing Mark:] Remove; NFC";

struct RussianPreMapping
{
    char16_t from;
    char16_t to;
};

// Letters with a macron as Russian-language books write them, including the private-use glyphs of their
// fonts, reduced to the plain Cyrillic letters.
const RussianPreMapping russianPreMapping[] = {
    {0x0101, 0x0430}, {0x04E3, 0x0438}, {0x04EF, 0x0443}, {0xF101, 0x0430}, {0xF103, 0x0434}, {0xF105, 0x043B},
    {0xF107, 0x043B}, {0xF109, 0x043C}, {0xF10D, 0x043C}, {0xF10F, 0x043D}, {0xF111, 0x043D}, {0xF113, 0x043D},
    {0xF115, 0x0440}, {0xF119, 0x0442}, {0xF11B, 0x0445}, {0xF11D, 0x0448},
};

// A language not listed here throws before any text is converted.
bool isRussian(KestrovaConstants::Language language)
{
    switch (language) {
    case KestrovaConstants::Russian:
        return true;
    case KestrovaConstants::English:
    case KestrovaConstants::Sanskrit:
        return false;
    default:
        throw Exception("Unknown language");
    }
}

icu::Transliterator &transliteratorOf(bool russian)
{
    // A reference, so that the creation below fills this thread's own slot.
    std::unique_ptr<icu::Transliterator> &holder = russian ? t_russianTransliterator : t_latinTransliterator;
    if (!holder) {
        UErrorCode status = U_ZERO_ERROR;
        holder.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8(russian ? russianRules : latinRules), UTRANS_FORWARD, status));
        // The slot is emptied on failure, so the next call tries again instead of using a
        // half-made object.
        if (U_FAILURE(status))
            holder.reset();
        if (!holder)
            throw Exception("Create icu::Transliterator failed");
    }
    return *holder;
}

} // namespace

void RemoveDiacritics::init()
{
    // One entry for each value of a code unit. The table starts as the identity, then the listed
    // letters are overwritten: 0x0101 yields 0x0430, while 0x0041 still yields itself.
    std::vector<char16_t> map(0x10000);
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<char16_t>(i);
    for (const RussianPreMapping &m : russianPreMapping)
        map[m.from] = m.to;
    m_russianMap = std::move(map);
}

QString RemoveDiacritics::removeDiacritics(Language language, const QString &text)
{
    icu::UnicodeString result;
    removeDiacritics(result, language, text);
    // This constructor copies the characters, which is needed because result dies on return.
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

void RemoveDiacritics::removeDiacritics(icu::UnicodeString &result, Language language, const QString &text)
{
    const bool russian = isRussian(language);
    const int32_t length = static_cast<int32_t>(text.size());
    // constData, not utf16: utf16() detaches a null string into an empty one, and callers pass shared
    // null strings that mark a missing language.
    const char16_t *source = reinterpret_cast<const char16_t *>(text.constData());
    if (russian && length > 0) {
        const char16_t *map = m_russianMap.data();
        const std::size_t mapSize = m_russianMap.size();
        char16_t *buffer = result.getBuffer(length);
        // One unit in gives one unit out, so a buffer of the source length is enough. Surrogates
        // map to themselves and pairs survive.
        for (int32_t i = 0; i < length; ++i) {
            const char16_t c = source[i];
            buffer[i] = c < mapSize ? map[c] : c;
        }
        // ICU allows no other use of the string between getBuffer() and releaseBuffer().
        result.releaseBuffer(length);
    } else {
        // Also replaces whatever the caller's string held before when the text is empty.
        result.setTo(source, length);
    }
    transliteratorOf(russian).transliterate(result);
}

icu::UnicodeString RemoveDiacritics::removeDiacritics(Language language, const wchar_t *text, int length)
{
    const bool russian = isRussian(language);
    icu::UnicodeString result;
    if (text && length > 0) {
        const char16_t *map = m_russianMap.data();
        // A size of 0 switches the table off for the other languages, as every character then
        // fails the comparison below.
        const std::size_t mapSize = russian ? m_russianMap.size() : 0;
        // Room for the worst case, in which each character needs a surrogate pair.
        char16_t *buffer = result.getBuffer(length * 2);
        int32_t n = 0;
        for (int i = 0; i < length; ++i) {
            const auto c = static_cast<uint32_t>(text[i]);
            if (c <= 0xFFFF) {
                buffer[n++] = c < mapSize ? map[c] : static_cast<char16_t>(c);
            } else if (c <= 0x10FFFF) {
                // For example, 0x1F600 is stored as 0xD83D, 0xDE00.
                buffer[n++] = U16_LEAD(c);
                buffer[n++] = U16_TRAIL(c);
            } else {
                // Values above 0x10FFFF are not Unicode characters and become the replacement
                // character.
                buffer[n++] = 0xFFFD;
            }
        }
        result.releaseBuffer(n);
    }
    transliteratorOf(russian).transliterate(result);
    return result;
}
