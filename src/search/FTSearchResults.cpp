#include "search/FTSearchResults.h"

std::shared_ptr<FTSearchResults> FTSearchResults::create(const std::shared_ptr<SearchStatus> &status)
{
    std::shared_ptr<FTSearchResults> results(new FTSearchResults);
    init(results, status);
    return results;
}
