#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class FoundHits;
class SRItem;

// Every found item of a result set in result order, with the position of each by document number; the
// first item entered under a document number keeps it. The positions by document number are indexed when
// first asked for (a search of many thousand hits whose page never looks one up pays nothing for them),
// and kept up to date from then on.
//
// The items are either records made beforehand, or the hits of a full-text search in an order of their
// own: then an item's record is made only when the item is asked for (see FoundHits), and its document
// number is known without it.
class SRItemsContainer
{
public:
    SRItemsContainer() = default;
    explicit SRItemsContainer(unsigned long reserved);
    explicit SRItemsContainer(std::vector<std::shared_ptr<const SRItem>> &&items);
    // The hits at those indexes of the set, in that order.
    SRItemsContainer(const std::shared_ptr<const FoundHits> &hits, std::vector<std::uint32_t> &&order);

    SRItemsContainer(const SRItemsContainer &) = delete;
    SRItemsContainer &operator=(const SRItemsContainer &) = delete;

    void push(std::shared_ptr<SRItem> &&item);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The item at that position, its record made if need be.
    std::shared_ptr<const SRItem> at(std::size_t index) const;
    int docNumber(std::size_t index) const;

    // Empty when no item has the document number.
    std::shared_ptr<const SRItem> get(int docNumber) const;
    // All ones when no item has the document number.
    std::size_t getIndex(int docNumber) const;

    // Set when the items are a full-text search's hits; the order gives the hit index of each position.
    const std::shared_ptr<const FoundHits> &foundHits() const { return m_hits; }
    const std::vector<std::uint32_t> &hitOrder() const { return m_order; }

    // The items read like a list of records; each record read is made if need be.
    class Items
    {
    public:
        class const_iterator
        {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = std::shared_ptr<const SRItem>;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = value_type;

            const_iterator() = default;
            const_iterator(const SRItemsContainer *owner, std::size_t index)
                : m_owner(owner)
                , m_index(index)
            {
            }
            value_type operator*() const { return m_owner->at(m_index); }
            value_type operator[](difference_type n) const { return m_owner->at(std::size_t(difference_type(m_index) + n)); }
            const_iterator &operator++() { ++m_index; return *this; }
            const_iterator operator++(int) { const_iterator old = *this; ++m_index; return old; }
            const_iterator &operator--() { --m_index; return *this; }
            const_iterator operator--(int) { const_iterator old = *this; --m_index; return old; }
            const_iterator &operator+=(difference_type n) { m_index = std::size_t(difference_type(m_index) + n); return *this; }
            const_iterator &operator-=(difference_type n) { return *this += -n; }
            const_iterator operator+(difference_type n) const { const_iterator moved = *this; return moved += n; }
            const_iterator operator-(difference_type n) const { const_iterator moved = *this; return moved -= n; }
            difference_type operator-(const const_iterator &other) const { return difference_type(m_index) - difference_type(other.m_index); }
            bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
            bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }
            bool operator<(const const_iterator &other) const { return m_index < other.m_index; }

        private:
            const SRItemsContainer *m_owner = nullptr;
            std::size_t m_index = 0;
        };

        explicit Items(const SRItemsContainer &owner)
            : m_owner(owner)
        {
        }
        const_iterator begin() const { return {&m_owner, 0}; }
        const_iterator end() const { return {&m_owner, m_owner.size()}; }
        std::size_t size() const { return m_owner.size(); }
        bool empty() const { return m_owner.empty(); }
        std::shared_ptr<const SRItem> operator[](std::size_t index) const { return m_owner.at(index); }
        std::shared_ptr<const SRItem> front() const { return m_owner.at(0); }
        std::shared_ptr<const SRItem> back() const { return m_owner.at(m_owner.size() - 1); }
        // Every record, made if need be: asked for by name, as it undoes what the lazy records spare.
        explicit operator std::vector<std::shared_ptr<const SRItem>>() const { return {begin(), end()}; }

    private:
        const SRItemsContainer &m_owner;
    };
    const Items items{*this};

private:
    // The position of the first item with the document number; indexes the items not yet indexed first.
    std::size_t find(int docNumber) const;

    std::vector<std::shared_ptr<const SRItem>> m_made;
    std::shared_ptr<const FoundHits> m_hits;
    std::vector<std::uint32_t> m_order;

    mutable std::mutex m_indexMutex;
    mutable std::unordered_map<int, std::size_t> m_byDocNumber;
    mutable std::size_t m_indexed = 0;
};
