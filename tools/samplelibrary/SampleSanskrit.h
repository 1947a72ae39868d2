#pragma once

#include <QString>

// Sanskrit in IAST written out in the other forms the library carries: Devanagari for verses,
// a Russian spelling for names and glosses, and plain ASCII for slugs.
class SampleSanskrit
{
public:
    static QString toDevanagari(const QString &iast);
    static QString toCyrillic(const QString &iast);
    // Lower-case ASCII letters and digits joined by "-" (diacritics dropped).
    static QString toSlug(const QString &text);
};
