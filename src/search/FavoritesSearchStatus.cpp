/*
 * Gives the status record of a search the favourites search type and leaves the rest to
 * SearchStatus.
 */
#include "search/FavoritesSearchStatus.h"

FavoritesSearchStatus::FavoritesSearchStatus(const std::shared_ptr<const SearchSettings> &settings)
    : SearchStatus(settings)
{
}

FavoritesSearchStatus::~FavoritesSearchStatus() = default;

KestrovaConstants::SearchType FavoritesSearchStatus::searchType() const
{
    return KestrovaConstants::FavoritesSearch;
}
