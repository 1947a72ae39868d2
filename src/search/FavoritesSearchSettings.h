#pragma once

#include "core/ParentHierarchyItem.h"
#include "search/SearchSettings.h"

#include <QString>

#include <optional>
#include <vector>

// What a favourites page shows: a folder or the favourites of a book (a catalogue tab and a path), or the
// favourites and folders matching a text. At most one of the two is set.
class FavoritesSearchSettings : public SearchSettings
{
public:
    struct ShowFavoritesPageSettings
    {
        KestrovaConstants::CatalogTab catalogTab = KestrovaConstants::InvalidCatalogTab;
        std::vector<ParentHierarchyItem> path;
    };

    FavoritesSearchSettings() = default;
    FavoritesSearchSettings(KestrovaConstants::Language language, KestrovaConstants::CatalogTab catalogTab,
                            const std::vector<ParentHierarchyItem> &path);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FavoritesSearch; }
    std::shared_ptr<SearchSettings> clone(const std::shared_ptr<SearchSettings> &target) const override;
    int compare(const std::shared_ptr<const SearchSettings> &other) const override;

    // Makes this a text search for the text.
    void setQuery(const QString &text);
    const std::optional<ShowFavoritesPageSettings> &showFavoritesPageSettings() const { return m_showFavoritesPage; }
    const std::optional<QString> &searchByText() const { return m_text; }

private:
    std::optional<ShowFavoritesPageSettings> m_showFavoritesPage;
    std::optional<QString> m_text;
};
