#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

// Names of the tables that exist once per content language: the base name and the language number.
inline QString languageTableName(const char *base, KestrovaConstants::Language language)
{
    return QLatin1String(base) + QString::number(static_cast<int>(language));
}

inline QString bfiTable(KestrovaConstants::Language language)
{
    return languageTableName("BFI", language);
}

inline QString bookInfoTable(KestrovaConstants::Language language)
{
    return languageTableName("BookInfo", language);
}

inline QString sectionsTable(KestrovaConstants::Language language)
{
    return languageTableName("BookSections", language);
}

inline QString partsTable(KestrovaConstants::Language language)
{
    return languageTableName("BookParts", language);
}

inline QString coversTable(KestrovaConstants::Language language)
{
    return languageTableName("BooksCovers", language);
}
