#pragma once

#include "search/SearchStatus.h"

// The record of one word-by-word search. It fingerprints the library, so its results go stale when the
// library changes.
class WBWSearchStatus : public SearchStatus
{
public:
    explicit WBWSearchStatus(const std::shared_ptr<const SearchSettings> &settings)
        : SearchStatus(settings)
    {
    }

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }
};
