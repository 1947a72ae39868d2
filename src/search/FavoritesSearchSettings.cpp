/*
 * Holds what a favourites page was asked for, either a tab with a path or a text, and lets such
 * requests be copied and compared. Both clone() and compare() let the base class do its part first
 * and then handle the two optional members here, so a member added to the class has to be added to
 * both.
 */
#include "search/FavoritesSearchSettings.h"

FavoritesSearchSettings::FavoritesSearchSettings(KestrovaConstants::Language language,
                                                 KestrovaConstants::CatalogTab catalogTab,
                                                 const std::vector<ParentHierarchyItem> &path)
    : SearchSettings(language)
    , m_showFavoritesPage(ShowFavoritesPageSettings{catalogTab, path})
{
}

void FavoritesSearchSettings::setQuery(const QString &text)
{
    // The page request has to go: a searcher that finds both looks at the page first and would
    // ignore the text.
    m_showFavoritesPage.reset();
    m_text = text;
}

std::shared_ptr<SearchSettings> FavoritesSearchSettings::clone(const std::shared_ptr<SearchSettings> &target) const
{
    const std::shared_ptr<SearchSettings> result = target ? target : std::make_shared<FavoritesSearchSettings>();
    // The base refuses a target of another class, so the cast below holds.
    SearchSettings::clone(result);
    auto *copy = static_cast<FavoritesSearchSettings *>(result.get());
    copy->m_showFavoritesPage = m_showFavoritesPage;
    copy->m_text = m_text;
    return result;
}

// Gives 1 as soon as something differs, otherwise the grade of the base class. Path items are
// compared in order by type and id alone; a path of two items against one of three fails on its
// size before any item is read.
int FavoritesSearchSettings::compare(const std::shared_ptr<const SearchSettings> &other) const
{
    const int grade = SearchSettings::compare(other);
    if (grade == 1)
        return 1;
    const auto *favorites = dynamic_cast<const FavoritesSearchSettings *>(other.get());
    if (!favorites || favorites->m_text != m_text
        || favorites->m_showFavoritesPage.has_value() != m_showFavoritesPage.has_value())
        return 1;
    if (m_showFavoritesPage) {
        const ShowFavoritesPageSettings &mine = *m_showFavoritesPage;
        const ShowFavoritesPageSettings &theirs = *favorites->m_showFavoritesPage;
        if (mine.catalogTab != theirs.catalogTab || mine.path.size() != theirs.path.size())
            return 1;
        for (size_t i = 0; i < mine.path.size(); ++i) {
            if (mine.path[i].type != theirs.path[i].type || mine.path[i].id != theirs.path[i].id)
                return 1;
        }
    }
    return grade;
}
