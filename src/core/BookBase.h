#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <vector>

// The language-independent data of a book.
struct BookBase
{
    int id = 0; // the same in every language
    int archiBookId = 0; // the work this book is an edition of; 0 when none
    bool isArticle = false;
    QString slug;
    QString name;
    QString cover;
    std::vector<int> authors; // person ids
    std::vector<int> commentators; // person ids
    std::vector<int> categories;
    std::vector<KestrovaConstants::Language> languages;
    std::vector<int> relatedBooks;
    std::vector<int> otherPublications;
};
