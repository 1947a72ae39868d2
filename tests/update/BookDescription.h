/*
 * Turns a BookBase or a Book into a QStringList through two overloads of describe, chosen by the
 * argument's type. Both write their fields in a fixed order, so equal data gives equal lists.
 * Vectors of ids or enum values become one comma-separated line through joined. Nothing is sorted
 * on the way, so the order inside the containers counts as part of what is compared.
 */
#pragma once

#include "core/Book.h"
#include "core/BookBase.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A stored book as lines of text, so that two libraries can be compared line by line with a readable
// difference.
namespace kestrova::test {

// The cast to int lets one template serve both plain ids and enum values such as languages. An
// empty vector gives an empty string.
template <typename T>
QString joined(const std::vector<T> &values)
{
    QStringList texts;
    for (const T &value : values)
        texts << QString::number(int(value));
    return texts.join(QLatin1Char(','));
}

inline QStringList describe(const BookBase &base)
{
    // Slug, name and cover carry no label and are known by their place, lines two to four. The
    // labels on the lists keep two empty ones apart.
    return {QStringLiteral("id %1 work %2 article %3").arg(base.id).arg(base.archiBookId).arg(base.isArticle),
            base.slug,
            base.name,
            base.cover,
            QStringLiteral("authors ") + joined(base.authors),
            QStringLiteral("commentators ") + joined(base.commentators),
            QStringLiteral("categories ") + joined(base.categories),
            QStringLiteral("languages ") + joined(base.languages),
            QStringLiteral("related ") + joined(base.relatedBooks),
            QStringLiteral("other ") + joined(base.otherPublications)};
}

// Everything stored of a book in one language, its ISBN aside (the library has no column for it), each
// entity by its joined text: the import cuts paragraphs where it likes.
inline QStringList describe(const Book &book)
{
    // The book must have its info set, as it is dereferenced here without a check.
    const BookInfo &info = *book.info;
    QStringList lines{QStringLiteral("id %1 language %2").arg(info.id).arg(int(info.language)),
                      info.name,
                      info.shortName,
                      info.searchMacrosSection,
                      info.cover,
                      info.annotation,
                      QStringLiteral("people %1 %2 %3 publisher %4 year %5 pages %6 copies %7")
                          .arg(info.parentTranslatorId)
                          .arg(info.translatorId)
                          .arg(info.editorId)
                          .arg(info.publisherId)
                          .arg(info.publishingYear)
                          .arg(info.pagesCount)
                          .arg(info.bookCopies)};
    for (const BookInfo::File &file : info.downloadFiles)
        lines << QStringLiteral("file %1|%2|%3|%4|%5").arg(file.file, file.name, file.extension).arg(file.size).arg(file.order);
    for (const std::shared_ptr<BookSection> &s : book.sections) {
        // The plus binds tighter than the stream operator, so both halves make one entry per
        // section.
        lines << QStringLiteral("section %1|%2|%3-%4|%5|%6|%7|%8|%9")
                     .arg(s->code, s->parentCode)
                     .arg(s->left)
                     .arg(s->right)
                     .arg(s->depth)
                     .arg(s->index)
                     .arg(s->slug, s->name, s->title)
              + QStringLiteral(" numbers %1.%2.%3+%4")
                    .arg(s->numberCodeSection)
                    .arg(s->numberCodeChapter)
                    .arg(s->numberCodePoem)
                    .arg(s->numberOtherPoems);
    }
    for (const std::shared_ptr<BookPart> &part : book.parts) {
        lines << QStringLiteral("part %1|%2").arg(part->sectionCode, part->title);
        for (const std::shared_ptr<const BookEntity> &entity : part->entities) {
            QStringList attributes;
            for (const auto &[name, value] : entity->attributes)
                attributes << name + QLatin1Char('=') + value;
            // The free text goes in with the last arg call, which fills both markers in one pass,
            // so a percent sign and digit inside a paragraph stay as they are.
            lines << QStringLiteral("entity %1 [%2] %3")
                         .arg(int(entity->type))
                         .arg(attributes.join(QLatin1Char(' ')), entity->joinParagraphs());
        }
    }
    return lines;
}

} // namespace kestrova::test
