#include "search/SRItemsContainer.h"

#include "search/SRItem.h"

SRItemsContainer::SRItemsContainer(unsigned long reserved)
{
    items.reserve(reserved);
    byDocNumber.reserve(reserved);
}

SRItemsContainer::SRItemsContainer(std::vector<std::shared_ptr<const SRItem>> &&items)
    : items(std::move(items))
{
    byDocNumber.reserve(this->items.size());
    for (std::size_t i = 0; i < this->items.size(); ++i)
        byDocNumber.try_emplace(this->items[i]->docNumber, this->items[i], i);
}

void SRItemsContainer::push(std::shared_ptr<SRItem> &&item)
{
    byDocNumber.try_emplace(item->docNumber, item, items.size());
    items.push_back(std::move(item));
}

std::shared_ptr<const SRItem> SRItemsContainer::get(int docNumber) const
{
    const auto found = byDocNumber.find(docNumber);
    return found == byDocNumber.end() ? nullptr : found->second.first;
}

std::size_t SRItemsContainer::getIndex(int docNumber) const
{
    const auto found = byDocNumber.find(docNumber);
    return found == byDocNumber.end() ? static_cast<std::size_t>(-1) : found->second.second;
}
