/*
 * Stores items in one of two forms, chosen by whether m_hits is set: ready-made records in m_made,
 * or hit indexes in m_order that FoundHits turns into records. Lookups by document number go
 * through find(), whose result at() then resolves.
 */
#include "search/SRItemsContainer.h"

#include "search/FoundHits.h"
#include "search/SRItem.h"

SRItemsContainer::SRItemsContainer(unsigned long reserved)
{
    m_made.reserve(reserved);
}

SRItemsContainer::SRItemsContainer(std::vector<std::shared_ptr<const SRItem>> &&items)
    : m_made(std::move(items))
{
}

SRItemsContainer::SRItemsContainer(const std::shared_ptr<const FoundHits> &hits, std::vector<std::uint32_t> &&order)
    : m_hits(hits)
    , m_order(std::move(order))
{
}

void SRItemsContainer::push(std::shared_ptr<SRItem> &&item)
{
    // Suits only the form without hits: once m_hits is set, size() and at() read m_order instead.
    m_made.push_back(std::move(item));
}

std::size_t SRItemsContainer::size() const
{
    return m_hits ? m_order.size() : m_made.size();
}

std::shared_ptr<const SRItem> SRItemsContainer::at(std::size_t index) const
{
    return m_hits ? m_hits->item(m_order.at(index)) : m_made.at(index);
}

int SRItemsContainer::docNumber(std::size_t index) const
{
    return m_hits ? m_hits->hits[m_order.at(index)].doc : m_made.at(index)->docNumber;
}

std::size_t SRItemsContainer::find(int docNumber) const
{
    // Const lookups fill the shared index, hence the lock.
    const std::lock_guard lock(m_indexMutex);
    const std::size_t count = size();
    if (m_indexed < count) {
        if (m_indexed == 0)
            m_byDocNumber.reserve(count);
        // Resumes where the last lookup stopped: with 100 items indexed and 3 pushed since, only
        // positions 100 to 102 are added.
        for (; m_indexed < count; ++m_indexed)
            m_byDocNumber.try_emplace(this->docNumber(m_indexed), m_indexed);
    }
    const auto found = m_byDocNumber.find(docNumber);
    return found == m_byDocNumber.end() ? static_cast<std::size_t>(-1) : found->second;
}

std::shared_ptr<const SRItem> SRItemsContainer::get(int docNumber) const
{
    const std::size_t index = find(docNumber);
    return index == static_cast<std::size_t>(-1) ? nullptr : at(index);
}

std::size_t SRItemsContainer::getIndex(int docNumber) const
{
    return find(docNumber);
}
