#include "search/WBWSearchResults.h"

std::shared_ptr<WBWSearchResults> WBWSearchResults::create(const std::shared_ptr<SearchStatus> &status)
{
    std::shared_ptr<WBWSearchResults> results(new WBWSearchResults);
    init(results, status);
    return results;
}
