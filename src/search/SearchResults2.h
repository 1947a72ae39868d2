#pragma once

#include "core/KestrovaConstants.h"

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class SearchStatus;
class SRBook;
class SRItemsContainer;

// The outcome of one search, registered under a process-wide search id that its status record carries
// too; filled on the search's thread and then shared read-only.
class SearchResults2
{
public:
    virtual ~SearchResults2();

    SearchResults2(const SearchResults2 &) = delete;
    SearchResults2 &operator=(const SearchResults2 &) = delete;

    virtual KestrovaConstants::SearchType searchType() const = 0;

    // Registers self and gives the new id to the set and to its status. Called once, right after construction.
    static void init(const std::shared_ptr<SearchResults2> &self, const std::shared_ptr<SearchStatus> &status);

    int searchId = 0;
    std::shared_ptr<SearchStatus> status;
    // Added to while the search processes its hits and read meanwhile by the window's count timer.
    std::atomic<int> totalFreq{0};
    // The search ran out of time before it had looked everywhere: these are the results found until then.
    bool stoppedEarly = false;

protected:
    SearchResults2() = default;
};

// Results grouped by book: the found books in result order, the same by id, and every found item in the
// order the result page, the result tree and the hit navigation follow.
class BooksSearchResults : public SearchResults2
{
public:
    using Books = std::vector<std::shared_ptr<const SRBook>>;
    using BooksById = std::unordered_map<int, std::shared_ptr<const SRBook>>;

    ~BooksSearchResults() override;

    void setResults(Books &&books, BooksById &&booksById, const std::shared_ptr<const SRItemsContainer> &items);
    void setResults(const Books &books, const BooksById &booksById,
                    const std::shared_ptr<const SRItemsContainer> &items);
    // Empty when no book has the id.
    std::shared_ptr<const SRBook> getBook(int bookId) const;

    Books books;
    BooksById booksById;
    std::shared_ptr<const SRItemsContainer> items;
};
