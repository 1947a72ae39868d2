/*
 * Formats a section's numbering codes; a skipped zero leaves no stray dot, so 0, 2, 5 gives "2.5".
 */
#include "core/BookSection.h"

QString BookSection::numberCodesToString() const
{
    QString text;
    for (const int code : {numberCodeSection, numberCodeChapter, numberCodePoem}) {
        if (code == 0)
            continue;
        if (!text.isEmpty())
            text += QLatin1Char('.');
        text += QString::number(code);
    }
    return text;
}
