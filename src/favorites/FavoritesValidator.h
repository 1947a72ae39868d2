#pragma once

#include "core/KestrovaConstants.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>

struct BookInfo;
class BookMngrSectionsIndexes;
class Favorite;
class KestrovaDB;

// Finds the sections a favourite's slugs name in a book of the library: a slug must name exactly one
// section, or no favourite can be anchored there. An instance also checks that the passage a favourite quotes
// still stands in its book between its positions, book after book of one import, on one thread.
class FavoritesValidator
{
public:
    explicit FavoritesValidator(std::shared_ptr<KestrovaDB> db);
    ~FavoritesValidator();

    // Prepares for one book in one language; false when the library has no such book.
    bool init(int bookId, KestrovaConstants::Language language);
    // Whether the favourite's quoted text is the book's text between its positions; a failure after the
    // preconditions is logged and answers false.
    bool check(const std::shared_ptr<const Favorite> &favorite);
    // The section HTML between the two positions, one piece per section.
    QStringList getRawFavoriteText(const std::shared_ptr<const Favorite> &favorite);
    QString rawFavoriteTextProcessByKestrovaText(const QStringList &pieces) const;
    QString rawFavoriteTextProcessByTextDocument(const QStringList &pieces) const;
    // The reader's HTML of a section of the current book, without favourite marks; built once.
    const QString &getBookSectionHtml(const QString &sectionCode);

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

private:
    std::shared_ptr<KestrovaDB> m_db;
    std::shared_ptr<BookInfo> m_bookInfo;
    std::unique_ptr<BookMngrSectionsIndexes> m_sectionsIndexes;
    // Keyed by language and code: a section code names a section within one language's table only.
    std::map<std::pair<KestrovaConstants::Language, QString>, QString> m_sectionHtmlCache;
};
