#pragma once

#include "core/KestrovaConstants.h"

#include <QDataStream>
#include <QString>

#include <vector>

// The description of a book in one language.
struct BookInfo
{
    // A downloadable file of this edition.
    struct File
    {
        QString file; // the file's address
        QString name; // the name shown
        QString extension;
        int size = 0;
        int order = 0; // position in the list
    };

    int id = 0;
    KestrovaConstants::Language language = KestrovaConstants::InvalidLanguage;
    QString name; // the full title
    QString shortName; // the title of catalogue lists
    QString searchMacrosSection; // carried unchanged from the book file
    QString cover;
    QString annotation;
    int parentTranslatorId = 0; // person ids, 0 when none
    int translatorId = 0;
    int editorId = 0;
    int publisherId = 0; // 0 when none
    int publishingYear = 0;
    QString ISBN;
    int pagesCount = 0;
    int bookCopies = 0;
    std::vector<File> downloadFiles; // in reading order
};

QDataStream &operator<<(QDataStream &stream, const BookInfo::File &file);
QDataStream &operator>>(QDataStream &stream, BookInfo::File &file);

// The stored form of a book description's download files.
QDataStream &operator<<(QDataStream &stream, const std::vector<BookInfo::File> &files);
QDataStream &operator>>(QDataStream &stream, std::vector<BookInfo::File> &files);
