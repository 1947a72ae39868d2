#pragma once

#include <QString>

// One section of a book in one language.
struct BookSection
{
    QString code; // unique within the book; the key of its part
    QString parentCode;
    int left = 0; // nested-set bounds within the book's tree
    int right = 0;
    int depth = 0;
    int index = 0; // position in reading order
    QString slug;
    QString name;
    int numberCodeSection = 0; // the three numbering codes, 0 when absent
    int numberCodeChapter = 0;
    int numberCodePoem = 0;
    int numberOtherPoems = 0;
    QString title;

    // The non-zero numbering codes joined by "." (1, 0, 3 give "1.3").
    QString numberCodesToString() const;
};
