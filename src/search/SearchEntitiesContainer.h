#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

class SRBook;
class SRItem;
class SRSection;

// The book, section and item of each hit document, by document number, so that the occurrences read
// from the index afterwards find their hit without a search.
struct SearchEntitiesContainer
{
    using Entry = std::tuple<std::shared_ptr<SRBook>, std::shared_ptr<SRSection>, std::shared_ptr<SRItem>>;

    explicit SearchEntitiesContainer(int32_t documents)
        : byDocument(std::size_t(std::max(documents, 0)))
    {
    }

    std::vector<std::shared_ptr<Entry>> byDocument;
    std::vector<std::shared_ptr<Entry>> entries;
};
