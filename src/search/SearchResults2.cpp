/*
 * Ties a result set to its entry in the registry: init() registers it and shares the new id with
 * the status, and the destructor takes the entry out again. An id of 0 marks a set that was never
 * registered. Sets grouped by book also take over their books and items here and look books up by
 * id.
 */
#include "search/SearchResults2.h"

#include "search/SRBook.h"
#include "search/SRItemsContainer.h"
#include "search/SearchResultsManager.h"
#include "search/SearchStatus.h"

SearchResults2::~SearchResults2()
{
    // A set that was never registered has no entry to remove.
    if (searchId == 0)
        return;
    // An exception leaving a destructor would end the program, so a failure to erase is dropped.
    try {
        SearchResultsManager::get().erase(searchId);
    } catch (...) {
    }
}

void SearchResults2::init(const std::shared_ptr<SearchResults2> &self, const std::shared_ptr<SearchStatus> &status)
{
    self->searchId = SearchResultsManager::get().add(self);
    self->status = status;
    if (status)
        status->searchId = self->searchId;
}

BooksSearchResults::~BooksSearchResults() = default;

void BooksSearchResults::setResults(Books &&books, BooksById &&booksById,
                                    const std::shared_ptr<const SRItemsContainer> &items)
{
    this->books = std::move(books);
    this->booksById = std::move(booksById);
    this->items = items;
}

// Copies both containers, for a caller that goes on using its own.
void BooksSearchResults::setResults(const Books &books, const BooksById &booksById,
                                    const std::shared_ptr<const SRItemsContainer> &items)
{
    this->books = books;
    this->booksById = booksById;
    this->items = items;
}

std::shared_ptr<const SRBook> BooksSearchResults::getBook(int bookId) const
{
    const auto found = booksById.find(bookId);
    return found == booksById.end() ? nullptr : found->second;
}
