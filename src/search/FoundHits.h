#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class FTSRItem;
class FTSRSection;

// Every hit of one full-text search, in the order the search met them, with what the orders, the counts and
// the hidden-results test need of each: its document, score, occurrences, section record and place in the
// section. The item record of a hit (and the entity records of its section) is made only when something asks
// for an item of that section: a results page shows a few dozen of many thousand hits, and the records of
// the others would cost more than the search itself.
//
// Filled by the search's thread before the results are published; read-only afterwards except for the
// records made on demand, which any thread may ask for.
class FoundHits : public std::enable_shared_from_this<FoundHits>
{
public:
    struct Hit
    {
        int doc = 0;
        int freq = 0;
        double score = 0;
        // Index into `sections`.
        std::uint32_t section = 0;
        // Index into the search's book list; only the search's thread uses it, while it counts occurrences.
        std::uint32_t book = 0;
        unsigned long entityIndex = 0;
        unsigned long paragraphIndex = 0;
    };

    FoundHits() = default;
    FoundHits(const FoundHits &) = delete;
    FoundHits &operator=(const FoundHits &) = delete;

    // Enters a section whose records are to be made from its hits here; gives its index. The set must be
    // held by a shared pointer already.
    std::uint32_t addSection(const std::shared_ptr<FTSRSection> &section);
    // Enters a hit of a section entered before.
    void add(const Hit &hit);
    std::size_t size() const { return hits.size(); }

    // The record of the hit at that index, made with every other record of its section when first asked for.
    std::shared_ptr<const FTSRItem> item(std::size_t index) const;
    // How many item records have been made so far.
    std::size_t madeCount() const;
    // Makes the entity and item records of the section (its hits in search order), unless made already.
    void makeSection(const FTSRSection &section) const;

    std::vector<Hit> hits;
    // The section records the hits refer to, each knowing its own index here and its hits.
    std::vector<std::shared_ptr<FTSRSection>> sections;

private:
    void makeSectionLocked(const FTSRSection &section) const;

    mutable std::mutex m_mutex;
    mutable std::vector<std::shared_ptr<const FTSRItem>> m_items;
    mutable std::size_t m_made = 0;
};
