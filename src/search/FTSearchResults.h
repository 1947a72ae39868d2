#pragma once

#include "search/SearchResults2.h"

// The results of a full-text search.
class FTSearchResults : public BooksSearchResults
{
public:
    static std::shared_ptr<FTSearchResults> create(const std::shared_ptr<SearchStatus> &status);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }

private:
    FTSearchResults() = default;
};
