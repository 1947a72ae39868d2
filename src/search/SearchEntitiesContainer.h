#pragma once

#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchResults2.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

// The book, section and item of each hit document, by document number, so that the occurrences read
// from the index afterwards find their hit without a search.
struct SearchEntitiesContainer
{
    using Entry = std::tuple<std::shared_ptr<SRBook>, std::shared_ptr<SRSection>, std::shared_ptr<SRItem>>;

    explicit SearchEntitiesContainer(int32_t documents)
        : byDocument(std::size_t(std::max(documents, 0)))
    {
    }

    // Occurrences read afterwards count for the hit, its section and book, and the whole result.
    static void addFreq(const Entry &entry, int freq, SearchResults2 &results)
    {
        std::get<0>(entry)->freq += freq;
        std::get<1>(entry)->freq += freq;
        std::get<2>(entry)->freq += freq;
        results.totalFreq += freq;
    }

    std::vector<std::shared_ptr<Entry>> byDocument;
    std::vector<std::shared_ptr<Entry>> entries;
};
