#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class SRItem;

// Every found item of a result set in result order, with the position of each by document number; the
// first item entered under a document number keeps it. The positions by document number are indexed when
// first asked for (a search of many thousand hits whose page never looks one up pays nothing for them),
// and kept up to date from then on.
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

private:
    // The position of the first item with the document number; indexes the items not yet indexed first.
    std::size_t find(int docNumber) const;

    mutable std::mutex m_indexMutex;
    mutable std::unordered_map<int, std::size_t> m_byDocNumber;
    mutable std::size_t m_indexed = 0;
};
