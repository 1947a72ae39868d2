#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <memory>

class Favorite;
class KestrovaDB;

// Finds the sections a favourite's slugs name in a book of the library: a slug must name exactly one
// section, or no favourite can be anchored there.
class FavoritesValidator
{
public:
    // The code of the one section of the book with the slug. Throws "Раздел книги не найден! (ERROR
    // 0xE7841469)" when there is none, "Невозможно создать избранное для этого раздела книги!" when there
    // are several.
    static QString getUniqueSectionCode(const std::shared_ptr<KestrovaDB> &db, KestrovaConstants::Language language,
                                        int bookId, const QString &slug);
    // The same section's code and its place in the book's reading order, counted from 0.
    static void getUniqueSectionCodeAndIndex(const std::shared_ptr<KestrovaDB> &db,
                                             KestrovaConstants::Language language, int bookId, const QString &slug,
                                             QString &sectionCode, unsigned long long &sectionIndex);
    // Sets the section codes and indexes of a favourite that names its sections by slug only.
    static void restoreFavoriteSection(const std::shared_ptr<KestrovaDB> &db, Favorite &favorite);
};
