#pragma once

#include "search/SearchStatus.h"

// The record of one favourites search. Favourites are the user's own and not part of the downloaded
// library, so the record takes no fingerprint and never goes stale.
class FavoritesSearchStatus : public SearchStatus
{
public:
    explicit FavoritesSearchStatus(const std::shared_ptr<const SearchSettings> &settings);
    ~FavoritesSearchStatus() override;

    KestrovaConstants::SearchType searchType() const override;
};
