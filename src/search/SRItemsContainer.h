#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class SRItem;

// Every found item of a result set in result order, with the position of each by document number; the
// first item entered under a document number keeps it.
class SRItemsContainer
{
public:
    SRItemsContainer() = default;
    explicit SRItemsContainer(unsigned long reserved);
    explicit SRItemsContainer(std::vector<std::shared_ptr<const SRItem>> &&items);

    void push(std::shared_ptr<SRItem> &&item);
    // Empty when no item has the document number.
    std::shared_ptr<const SRItem> get(int docNumber) const;
    // All ones when no item has the document number.
    std::size_t getIndex(int docNumber) const;

    std::vector<std::shared_ptr<const SRItem>> items;
    std::unordered_map<int, std::pair<std::shared_ptr<const SRItem>, std::size_t>> byDocNumber;
};
