#include "search/SRItemsContainer.h"

#include "search/SRItem.h"

SRItemsContainer::SRItemsContainer(unsigned long reserved)
{
    items.reserve(reserved);
}

SRItemsContainer::SRItemsContainer(std::vector<std::shared_ptr<const SRItem>> &&items)
    : items(std::move(items))
{
}

void SRItemsContainer::push(std::shared_ptr<SRItem> &&item)
{
    items.push_back(std::move(item));
}

std::size_t SRItemsContainer::find(int docNumber) const
{
    const std::lock_guard lock(m_indexMutex);
    if (m_indexed < items.size()) {
        if (m_indexed == 0)
            m_byDocNumber.reserve(items.size());
        for (; m_indexed < items.size(); ++m_indexed)
            m_byDocNumber.try_emplace(items[m_indexed]->docNumber, m_indexed);
    }
    const auto found = m_byDocNumber.find(docNumber);
    return found == m_byDocNumber.end() ? static_cast<std::size_t>(-1) : found->second;
}

std::shared_ptr<const SRItem> SRItemsContainer::get(int docNumber) const
{
    const std::size_t index = find(docNumber);
    return index == static_cast<std::size_t>(-1) ? nullptr : items[index];
}

std::size_t SRItemsContainer::getIndex(int docNumber) const
{
    return find(docNumber);
}
