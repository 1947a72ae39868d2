#include "favorites/FavoritesValidator.h"

#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "database/KestrovaDB.h"

#include <QCoreApplication>

QString FavoritesValidator::getUniqueSectionCode(const std::shared_ptr<KestrovaDB> &db,
                                                 KestrovaConstants::Language language, int bookId, const QString &slug)
{
    const std::vector<QString> codes = db->getSectionCodesBySlug(language, bookId, slug);
    if (codes.empty()) {
        qWarning("checkUniqueSectionSlug: section not found by slug: %s", qUtf8Printable(slug));
        throw Exception(QCoreApplication::translate("Kestrova", "Раздел книги не найден! (ERROR 0xE7841469)",
                                                    "FavoritesValidator"));
    }
    if (codes.size() > 1) {
        qWarning("checkUniqueSectionSlug: %d sections found by slug: %s", int(codes.size()), qUtf8Printable(slug));
        throw Exception(QCoreApplication::translate(
            "Kestrova", "Невозможно создать избранное для этого раздела книги!", "FavoritesValidator"));
    }
    return codes.front();
}

void FavoritesValidator::getUniqueSectionCodeAndIndex(const std::shared_ptr<KestrovaDB> &db,
                                                      KestrovaConstants::Language language, int bookId,
                                                      const QString &slug, QString &sectionCode,
                                                      unsigned long long &sectionIndex)
{
    sectionCode = getUniqueSectionCode(db, language, bookId, slug);
    const std::shared_ptr<BookSection> section = db->selectBookSection(sectionCode, language).first;
    if (section->index > 0) {
        sectionIndex = static_cast<unsigned long long>(section->index - 1);
        return;
    }
    // Sections stored without their place: their position among the book's sections stands for it.
    const std::vector<std::pair<QString, QString>> codesAndSlugs = db->selectBookSectionCodesAndSlugs(bookId, language);
    for (size_t i = 0; i < codesAndSlugs.size(); ++i) {
        if (codesAndSlugs[i].second == slug) {
            sectionIndex = i;
            return;
        }
    }
}

void FavoritesValidator::restoreFavoriteSection(const std::shared_ptr<KestrovaDB> &db, Favorite &favorite)
{
    QString code;
    unsigned long long index = 0;
    SelectedPosition &start = favorite.startSelectedPosition();
    SelectedPosition &end = favorite.endSelectedPosition();
    getUniqueSectionCodeAndIndex(db, favorite.language(), favorite.bookId(), start.sectionSlug().value_or(QString()),
                                 code, index);
    start.setSectionCode(code);
    start.setSectionIndex(index);
    if (start.sectionSlug() == end.sectionSlug()) {
        end.setSectionCode(code);
        end.setSectionIndex(index);
        return;
    }
    getUniqueSectionCodeAndIndex(db, favorite.language(), favorite.bookId(), end.sectionSlug().value_or(QString()),
                                 code, index);
    end.setSectionCode(code);
    end.setSectionIndex(index);
}
