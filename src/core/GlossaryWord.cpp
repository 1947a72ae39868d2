/*
 * Decides whether a text is one of a term's written forms, and stores terms with the categories
 * and glossaries that explain them. A word's map contains a list of WordCategory maps, so the word
 * operators rely on the category operators further down.
 */
#include "core/GlossaryWord.h"

#include "core/CborReader.h"
#include "core/CborWriter.h"
#include "core/KestrovaText.h"

#include <algorithm>

namespace {

// The two enums number separate maps: key 1 is the word's id in the outer map and the category's
// id in the nested one. The values are part of the stored form and have to stay as they are.
enum WordKey : qint8 { WordIdKey = 1, WordsKey = 2, WordCategoriesKey = 3 };
enum WordCategoryKey : qint8 { CategoryIdKey = 1, GlossaryIdsKey = 5 };

} // namespace

// The whole form has to match, not a part of it. For the form "Ark", the text "ARK" succeeds in
// the first pass, and nothing is normalized. A word without forms contains no text.
bool GlossaryWord::containsWord(const QString &text) const
{
    const auto equalIgnoringCase = [&text](const QString &form) {
        return QString::compare(form, text, Qt::CaseInsensitive) == 0;
    };
    if (std::any_of(words.begin(), words.end(), equalIgnoringCase))
        return true;
    // Reached only when the plain comparison fails, as this pass normalizes every form it tests.
    // The text is normalized once, outside the loop, and with the same language as the forms,
    // without which the results could not be compared.
    const QString normalized = KestrovaText::normalizeText(KestrovaConstants::English, text);
    return std::any_of(words.begin(), words.end(), [&normalized](const QString &form) {
        return KestrovaText::normalizeText(KestrovaConstants::English, form) == normalized;
    });
}

CborWriter &operator<<(CborWriter &writer, const GlossaryWord &word)
{
    writer.startMap(3);
    writer << WordIdKey << word.id;
    writer << WordsKey << word.words;
    writer << WordCategoriesKey << word.categories;
    writer.endMap();
    return writer;
}

CborReader &operator>>(CborReader &reader, GlossaryWord &word)
{
    // A field whose key does not occur keeps the value it had, so a default-constructed word is
    // the clean starting point. Returning false reports a key whose value was not read here.
    readKeyedMap<qint8>(reader, [&](qint8 key) {
        switch (key) {
        case WordIdKey:
            reader >> word.id;
            return true;
        case WordsKey:
            reader >> word.words;
            return true;
        case WordCategoriesKey:
            reader >> word.categories;
            return true;
        default:
            return false;
        }
    });
    return reader;
}

CborWriter &operator<<(CborWriter &writer, const GlossaryWord::WordCategory &category)
{
    writer.startMap(2);
    writer << CategoryIdKey << category.categoryId;
    writer << GlossaryIdsKey << category.glossaryIds;
    writer.endMap();
    return writer;
}

CborReader &operator>>(CborReader &reader, GlossaryWord::WordCategory &category)
{
    readKeyedMap<qint8>(reader, [&](qint8 key) {
        switch (key) {
        case CategoryIdKey:
            reader >> category.categoryId;
            return true;
        case GlossaryIdsKey:
            reader >> category.glossaryIds;
            return true;
        default:
            return false;
        }
    });
    return reader;
}
