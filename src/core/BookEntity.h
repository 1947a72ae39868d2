#pragma once

#include <QDataStream>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// One typed block of a book part's text: verse, transliteration, translation, commentary and so on.
struct BookEntity
{
    // The text forms (the element names of the book file) are given by BookPart.
    enum Type : qint8 {
        Invalid = 0,
        Unallocated = 1,
        Sanskrit = 2,
        Diacritic = 3,
        WordByWord = 4,
        Literary = 5,
        Comment = 6,
        CommentPlus = 7,
        Text = 8,
        QuoteSanskrit = 9,
        QuoteSanskritTranslate = 10
    };

    Type type = Invalid;
    std::map<QString, QString> attributes;
    // The whole text is these joined with nothing between them.
    std::vector<QString> paragraphs;

    BookEntity() = default;
    explicit BookEntity(Type type);
    BookEntity(Type type, const std::map<QString, QString> &attributes, std::vector<QString> &&paragraphs);

    // Sum of the paragraphs' lengths in UTF-16 code units.
    int paragraphsDataSize() const;
    QString joinParagraphs() const;
};

QDataStream &operator<<(QDataStream &stream, const std::shared_ptr<const BookEntity> &entity);
// Always leaves the pointer at a new entity, filled as far as the stream allowed.
QDataStream &operator>>(QDataStream &stream, std::shared_ptr<const BookEntity> &entity);

// The entities of one book part, as its stored payload holds them. At most 134217727 entities.
QDataStream &operator<<(QDataStream &stream, const std::vector<std::shared_ptr<const BookEntity>> &entities);
QDataStream &operator>>(QDataStream &stream, std::vector<std::shared_ptr<const BookEntity>> &entities);
