/*
 * Keeps the hits of a full-text search as plain records and builds the item and entity objects of
 * a section when one of its items is first asked for. During the search, addSection() must come
 * before add() for that section's hits. Afterwards item() and makeSection() take the mutex and
 * share makeSectionLocked().
 */
#include "search/FoundHits.h"

#include "search/SRItem.h"
#include "search/SRSection.h"

#include <unordered_map>

std::uint32_t FoundHits::addSection(const std::shared_ptr<FTSRSection> &section)
{
    const auto slot = static_cast<std::uint32_t>(sections.size());
    // A weak pointer, since this set already owns the section and a shared one back would keep
    // both alive for ever.
    section->m_found = weak_from_this();
    section->m_slot = slot;
    section->m_made = false;
    sections.push_back(section);
    return slot;
}

void FoundHits::add(const Hit &hit)
{
    // The index is taken before the hit is stored: with 7 hits present, the new one is number 7.
    sections[hit.section]->m_hitIndices.push_back(static_cast<std::uint32_t>(hits.size()));
    hits.push_back(hit);
}

std::shared_ptr<const FTSRItem> FoundHits::item(std::size_t index) const
{
    const std::lock_guard lock(m_mutex);
    // Sized on first use, when all hits are in, so that m_items has a slot for each hit index.
    if (m_items.size() != hits.size())
        m_items.resize(hits.size());
    if (!m_items[index])
        makeSectionLocked(*sections[hits[index].section]);
    return m_items[index];
}

std::size_t FoundHits::madeCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_made;
}

void FoundHits::makeSection(const FTSRSection &section) const
{
    const std::lock_guard lock(m_mutex);
    if (m_items.size() != hits.size())
        m_items.resize(hits.size());
    makeSectionLocked(section);
}

// The caller must hold m_mutex. The m_made flag of the section keeps a second request from adding
// its entities twice.
void FoundHits::makeSectionLocked(const FTSRSection &section) const
{
    if (section.m_made)
        return;
    const std::shared_ptr<FTSRSection> &owner = sections[section.m_slot];
    // The entities in the order their first hit came, each hit's item in its entity in search order: the
    // records the search would have made had it made them all at once.
    std::unordered_map<unsigned long, std::shared_ptr<FTSREntity>> entities;
    for (const std::uint32_t index : section.m_hitIndices) {
        const Hit &hit = hits[index];
        std::shared_ptr<FTSREntity> &entity = entities[hit.entityIndex];
        if (!entity) {
            entity = std::make_shared<FTSREntity>(hit.entityIndex);
            section.m_entities.push_back(entity);
        }
        auto item = std::make_shared<FTSRItem>(owner, entity, hit.paragraphIndex, hit.doc, hit.score);
        item->freq = hit.freq;
        entity->addItem(item);
        m_items[index] = std::move(item);
    }
    m_made += section.m_hitIndices.size();
    section.m_made = true;
}
