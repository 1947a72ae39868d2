/*
 * Turns the shared enumerations into their fixed texts and back. Language texts come from one
 * table, g_languages, with a key name, a short code and a display name per row; the other
 * enumerations go through EnumToString, which builds its texts from the key names on first use in
 * a thread. Either way an unknown value gives an empty string, and an unknown text gives the
 * invalid value, or ByRelevance for the sort; of these, only the language functions log a warning.
 * Texts are compared exactly, so renaming a key or a code makes texts written earlier unreadable.
 */
#include "core/KestrovaConstants.h"

#include <QCoreApplication>
#include <QtDebug>

namespace {

// One row per language; a language without a row counts as invalid in the language text functions.
struct LanguageInfo
{
    KestrovaConstants::Language language;
    const char *keyName;
    const char *shortCode;
    // Source text for translation, marked under the context that languageToStringTr passes. The
    // two contexts must stay the same, or the lookup finds nothing and the source text is shown.
    const char *displayName;
};

// The short code of Sanskrit is "st", not the ISO "sa": archive file names and stored URLs use it.
const LanguageInfo g_languages[] = {
    {KestrovaConstants::English, "English", "en", QT_TRANSLATE_NOOP("QCoreApplication", "Английский")},
    {KestrovaConstants::Russian, "Russian", "ru", QT_TRANSLATE_NOOP("QCoreApplication", "Русский")},
    {KestrovaConstants::Sanskrit, "Sanskrit", "st", QT_TRANSLATE_NOOP("QCoreApplication", "Санскрит")},
};

// Returns a row of the static table, valid for the whole run, or nullptr for InvalidLanguage and
// for numbers that have no row, so callers must test the result.
const LanguageInfo *findLanguage(KestrovaConstants::Language language)
{
    for (const LanguageInfo &info : g_languages) {
        if (info.language == language)
            return &info;
    }
    return nullptr;
}

const std::vector<KestrovaConstants::Language> g_allLanguages = {
    KestrovaConstants::Russian, KestrovaConstants::English, KestrovaConstants::Sanskrit};

using CatalogTabText = EnumToString<KestrovaConstants::CatalogTab, KestrovaConstants::InvalidCatalogTab, 0,
                                    EnumToStringMode::AsIs>;
using CatalogItemTypeText = EnumToString<KestrovaConstants::CatalogItemType,
                                         KestrovaConstants::InvalidCatalogItemType, 1, EnumToStringMode::AsIs>;
using ColorModeText = EnumToString<KestrovaConstants::ColorMode, KestrovaConstants::InvalidColorMode, 1,
                                   EnumToStringMode::LowerCase>;
// SearchSort has no invalid value: an unknown text reads as ByRelevance.
using SearchSortText = EnumToString<KestrovaConstants::SearchSort, KestrovaConstants::ByRelevance, 0,
                                    EnumToStringMode::AsIs>;
using SearchTypeText = EnumToString<KestrovaConstants::SearchType, KestrovaConstants::InvalidSearchType, 1,
                                    EnumToStringMode::LowerCase>;
using OriginalChoiseText = EnumToString<KestrovaConstants::OriginalChoise,
                                        KestrovaConstants::InvalidOriginalChoise, 1, EnumToStringMode::LowerCase>;

} // namespace

KestrovaConstants::KestrovaConstants(QObject *parent)
    : QObject(parent)
{
}

// Gives QML access to languageToString, which it cannot call as a plain static member.
QString KestrovaConstants::convertLanguageToString(Language language) const
{
    return languageToString(language);
}

QString KestrovaConstants::convertColorModeToString(ColorMode colorMode) const
{
    return colorModeToString(colorMode);
}

QString KestrovaConstants::languageToString(Language language)
{
    if (const LanguageInfo *info = findLanguage(language))
        return QString::fromLatin1(info->keyName);
    qWarning("languageToString: Invalid language");
    return {};
}

// Case counts: "Russian" is found, "russian" gives InvalidLanguage.
KestrovaConstants::Language KestrovaConstants::languageFromString(const QString &text)
{
    for (const LanguageInfo &info : g_languages) {
        if (text == QLatin1String(info.keyName))
            return info.language;
    }
    qWarning("languageFromString: Not found");
    return InvalidLanguage;
}

QString KestrovaConstants::languageToShortString(Language language)
{
    if (const LanguageInfo *info = findLanguage(language))
        return QString::fromLatin1(info->shortCode);
    qWarning("languageToShortString: Invalid language");
    return {};
}

KestrovaConstants::Language KestrovaConstants::languageFromShortString(const QString &text)
{
    for (const LanguageInfo &info : g_languages) {
        if (text == QLatin1String(info.shortCode))
            return info.language;
    }
    qWarning("languageFromShortString: Not found");
    return InvalidLanguage;
}

// Translates on each call, so the name follows the translator installed at that moment.
QString KestrovaConstants::languageToStringTr(Language language)
{
    if (const LanguageInfo *info = findLanguage(language))
        return QCoreApplication::translate("QCoreApplication", info->displayName);
    qWarning("languageToStringTr: Invalid language");
    return {};
}

QLocale KestrovaConstants::languageToLocale(Language language)
{
    switch (language) {
    case English:
        return QLocale(QLocale::English);
    case Russian:
        return QLocale(QLocale::Russian);
    default:
        qWarning("languageToLocale: Invalid language");
        return QLocale(QLocale::AnyLanguage);
    }
}

const std::vector<KestrovaConstants::Language> &KestrovaConstants::getAllLanguages()
{
    return g_allLanguages;
}

// The tab texts start at 0 because Categories is a valid tab; InvalidCatalogTab is -1, has no
// entry and gives an empty string.
QString KestrovaConstants::catalogTabToString(CatalogTab value)
{
    return CatalogTabText::toString(value);
}

KestrovaConstants::CatalogTab KestrovaConstants::catalogTabFromString(const QString &text)
{
    return CatalogTabText::fromString(text);
}

// Starting at 1 leaves out InvalidCatalogItemType, so it gives an empty string rather than its key
// name. The texts are collected by counting up until a number has no key, so a gap in the
// numbering would cut off the values after it.
QString KestrovaConstants::catalogItemTypeToString(CatalogItemType value)
{
    return CatalogItemTypeText::toString(value);
}

KestrovaConstants::CatalogItemType KestrovaConstants::catalogItemTypeFromString(const QString &text)
{
    return CatalogItemTypeText::fromString(text);
}

QString KestrovaConstants::colorModeToString(ColorMode value)
{
    return ColorModeText::toString(value);
}

QString KestrovaConstants::searchSortToString(SearchSort value)
{
    return SearchSortText::toString(value);
}

KestrovaConstants::SearchSort KestrovaConstants::searchSortFromString(const QString &text)
{
    return SearchSortText::fromString(text);
}

QString KestrovaConstants::searchTypeToString(SearchType value)
{
    return SearchTypeText::toString(value);
}

// The table holds lower-case texts and the input is not converted: "fulltext" gives FullText, but
// "FullText" gives InvalidSearchType.
KestrovaConstants::SearchType KestrovaConstants::searchTypeFromString(const QString &text)
{
    return SearchTypeText::fromString(text);
}

QString KestrovaConstants::originalChoiseToString(OriginalChoise value)
{
    return OriginalChoiseText::toString(value);
}

KestrovaConstants::OriginalChoise KestrovaConstants::originalChoiseFromString(const QString &text)
{
    return OriginalChoiseText::fromString(text);
}

bool KestrovaConstants::isDebug() const
{
    // An unset variable reads as an empty array and so counts as off.
    static const bool debug = qgetenv("KESTROVA_DEBUG") == "1";
    return debug;
}
