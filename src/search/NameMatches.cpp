#include "search/NameMatches.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "pages/ArchiBookInfo.h"

#include <algorithm>

bool AuthorMatch::hasBook(int bookId) const
{
    return std::any_of(books.cbegin(), books.cend(),
                       [bookId](const BookGroup &group) { return group.bookId == bookId; });
}

bool ShortNameMatch::namesBook(int bookId) const
{
    if (bookBase) {
        const auto lists = [bookId](const std::vector<int> &ids) {
            return std::find(ids.cbegin(), ids.cend(), bookId) != ids.cend();
        };
        if (bookBase->id == bookId || lists(bookBase->relatedBooks) || lists(bookBase->otherPublications))
            return true;
    }
    // The edition links of the block carry the search id, so a book opened from them belongs to the search.
    if (archiBookInfo) {
        for (const ArchiBookInfoItem &item : archiBookInfo->items) {
            if (item.bookInfo && item.bookInfo->id == bookId)
                return true;
        }
    }
    return false;
}
