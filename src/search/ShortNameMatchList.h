#pragma once

#include <QString>

#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

struct BookBase;
struct ShortNameMatch;

// Where a short-name match lies, known as soon as the section is found: what the search counts and what tells
// which books the match names, without the block's records.
struct ShortNamePlace
{
    int bookId = 0;
    QString sectionCode;
    std::shared_ptr<const BookBase> bookBase;
    // The books of the book's work that hold the section, ascending: those with an edition in the search
    // language, and those in any language (the found book among them). Empty when the book belongs to no work.
    std::vector<int> editionsInLanguage;
    std::vector<int> editions;

    // As ShortNameMatch::namesBook of the match's block.
    bool namesBook(int bookId) const;
    // The place of a block already made.
    static ShortNamePlace of(const ShortNameMatch &match);
};

// The short-name matches of a search, in the order found. A book's short name alone names each of its
// sections, hundreds of them, and each block reads several records; a page shows a few. So each block is
// made the first time it is asked for and then kept; its place is known from the start. Copies share the
// blocks made. Filled by the search before it publishes the results; then safe to read from several threads.
class ShortNameMatchList
{
public:
    using Make = std::function<std::shared_ptr<const ShortNameMatch>()>;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::shared_ptr<const ShortNameMatch>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        const_iterator(const ShortNameMatchList *list, std::size_t index) : m_list(list), m_index(index) {}
        value_type operator*() const { return m_list->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator &other) const { return m_index != other.m_index; }

    private:
        const ShortNameMatchList *m_list;
        std::size_t m_index;
    };

    // A block made already.
    void push_back(const std::shared_ptr<const ShortNameMatch> &match);
    // A block to make when first asked for; `make` runs once on the asking thread (while it throws, the next
    // ask tries again).
    void push_back(ShortNamePlace place, Make make);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const ShortNamePlace &place(std::size_t i) const { return m_entries.at(i)->place; }
    // The block, made now when it was not yet; library failures of the making pass to the caller.
    std::shared_ptr<const ShortNameMatch> at(std::size_t i) const;
    std::shared_ptr<const ShortNameMatch> operator[](std::size_t i) const { return at(i); }
    std::shared_ptr<const ShortNameMatch> front() const { return at(0); }
    // How many blocks have been made.
    std::size_t madeCount() const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_entries.size()}; }

private:
    struct Entry
    {
        ShortNamePlace place;
        Make make;
        std::mutex mutex;
        std::shared_ptr<const ShortNameMatch> made;
    };
    std::vector<std::shared_ptr<Entry>> m_entries;
};
