#pragma once

#include "SampleCatalogue.h"

#include "core/Book.h"
#include "core/BookBase.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

struct SampleBookResult
{
    int bookId = 0;
    QByteArray archive;
    QMap<QString, int> sections;      // language code -> sections
    QMap<QString, qint64> characters; // language code -> characters of entity texts
};

// A book as the library file holds it: the base record and the book in each of its languages, in the
// order of its "languages".
struct SampleBookRecords
{
    std::shared_ptr<BookBase> base;
    std::vector<std::shared_ptr<Book>> books;
};

// Writes the archive of one book: "base.xml" and one "book_<code>.xml" per language. A book depends
// only on its plan, so books can be written in any order and on any thread.
class SampleBookWriter
{
public:
    SampleBookWriter(const SampleCatalogue &catalogue, const SampleLibraryOptions &options);

    SampleBookResult write(const SampleBookPlan &plan) const;
    // The same book as library records, as the program's import stores the archive: character references
    // of the entity texts decoded and word-by-word texts linked by the program's own notation parsers.
    // Paragraphs are the generator's own, so they may be cut elsewhere than the import cuts them; joined,
    // they are the text the import stores.
    SampleBookRecords records(const SampleBookPlan &plan) const;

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

    // The cross-references the texts of the book's leaf sections carry, in the tree's order; a section's
    // link is the same in every language of its book.
    QList<SampleCrossReference> crossReferences(const SampleBookPlan &plan) const;

    // One book file's content before it becomes XML: what the archive and the records are both made from.
    struct Entity
    {
        QString element;        // the element of the book file: "text", "comment", "sanskrit", ...
        QStringList paragraphs; // the entity's text is these joined with nothing between them
        // The element's attributes as written, qualified names included ("xml:lang"), in file order.
        QList<QPair<QString, QString>> attributes;
    };
    struct SectionText
    {
        QString sectionCode;
        QString title;
        QList<Entity> entities;
    };
    struct DownloadFile
    {
        QString file;
        QString name;
        QString extension;
        int size = 0;
        int order = 0;
    };
    struct LanguageText
    {
        QString language;
        QString name;
        std::optional<QString> shortName;
        std::optional<QString> cover;
        QString annotation;
        std::optional<QString> searchMacrosSection;
        std::optional<QString> isbn;
        int parentTranslatorId = 0;
        int translatorId = 0;
        int editorId = 0;
        int publisherId = 0;
        int publishingYear = 0;
        int pagesCount = 0;
        int bookCopies = 0;
        QList<DownloadFile> downloadFiles;
        QStringList sectionNames;  // by position in the tree
        QStringList sectionTitles; // by position in the tree; a verse has none in the file
        QList<SectionText> texts;  // one per section, in the tree's order
    };
    // The texts as the book file carries them: character references still written out, word-by-word
    // texts in their notations.
    LanguageText languageText(const SampleBookPlan &plan, const QString &language, const QList<Section> &sections) const;

private:
    // A book as links name it: its slug, its names and its leaf sections.
    struct LinkTarget
    {
        int bookId = 0;
        QString slug;
        QStringList languages;
        QMap<QString, QString> names;
        QList<Section> leaves;
    };
    std::optional<SampleCrossReference> crossReference(const SampleBookPlan &plan, const QList<Section> &tree,
                                                       int index) const;
    // What a reader sees of a cross-reference in a text of the language: a paragraph of its own.
    QString crossReferenceParagraph(const SampleCrossReference &reference, const QString &language) const;

    QByteArray baseXml(const SampleBookPlan &plan) const;
    static QByteArray bookXml(const LanguageText &text, const QList<Section> &sections, qint64 &characters);

    SampleLibraryOptions m_options;
    QMap<QString, QStringList> m_names;
    QHash<int, QString> m_personSlugs; // person id -> slug
    QList<LinkTarget> m_linkTargets;   // in the order of the plans
    QHash<int, int> m_linkTargetIndex; // book id -> index into m_linkTargets
};
