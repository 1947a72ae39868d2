#pragma once

#include "SampleCatalogue.h"

#include <QByteArray>
#include <QMap>
#include <QString>

struct SampleBookResult
{
    int bookId = 0;
    QByteArray archive;
    QMap<QString, int> sections;      // language code -> sections
    QMap<QString, qint64> characters; // language code -> characters of entity texts
};

// Writes the archive of one book: "base.xml" and one "book_<code>.xml" per language. A book depends
// only on its plan, so books can be written in any order and on any thread.
class SampleBookWriter
{
public:
    SampleBookWriter(const SampleCatalogue &catalogue, const SampleLibraryOptions &options);

    SampleBookResult write(const SampleBookPlan &plan) const;

    // One section of the book's tree, the same in every language.
    struct Section
    {
        enum class Kind { Preface, Canto, Chapter, Verse, ArticlePart, ArticleLeaf };
        Kind kind = Kind::Verse;
        QString code;
        QString parentCode;
        QString slug;
        int left = 0;
        int right = 0;
        int depth = 0;
        int canto = 0;
        int chapter = 0;
        int verse = 0;
        int verseEnd = 0; // last verse of a range such as 2.4-6, else 0
    };
    static QList<Section> sections(const SampleBookPlan &plan);

private:
    QByteArray baseXml(const SampleBookPlan &plan) const;
    QByteArray bookXml(const SampleBookPlan &plan, const QString &language, const QList<Section> &sections,
                       qint64 &characters) const;

    SampleLibraryOptions m_options;
    QMap<QString, QStringList> m_names;
};
