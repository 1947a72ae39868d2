#pragma once

#include "core/KestrovaConstants.h"

class BooksSearchResults;
class SearchSettings;

// The orders a finished full-text result set can be shown in: each fixes the order of the found books and
// the order of all found items (the result page, the result tree and the hit navigation follow the latter).
// They run on the search's own thread before the set is published, and read the catalogue positions of
// the language through that thread's library connection, once per call.
//
// Elements with equal keys keep their previous order (every order is a stable sort), so re-sorting the
// same set gives the same page.
namespace ResultOrders {

// Books by descending count.
void sortBooksByMatch(BooksSearchResults &results);
// Books by the catalogue position of the first section found in them. Books that only a name match put in
// the set have no found section and come last, in their previous order.
void sortBooksByCatalog(BooksSearchResults &results, KestrovaConstants::Language language);

// Items by descending score.
void sortByRelevance(BooksSearchResults &results);
// Items in reading order: the catalogue position of their section, then the paragraph entity within the
// section, then the paragraph.
void sortByCatalog(BooksSearchResults &results, KestrovaConstants::Language language);
// Items of the books with most matches first, each book's items by the catalogue position of their section.
void sortByMatch(BooksSearchResults &results, KestrovaConstants::Language language);

// The books order of the request's sort: by catalogue for ByCatalog, by count for ByRelevance and ByMatch.
void sortBooks(BooksSearchResults &results, const SearchSettings &settings);
// The items order of the request's sort.
void sortSections(BooksSearchResults &results, const SearchSettings &settings);

} // namespace ResultOrders
