/*
 * Gathers what a query names besides its text hits and answers whether a book is among those
 * matches. Lists are filled one match at a time by the add methods, or replaced whole by the set
 * methods when earlier results are sorted anew.
 */
#include "search/FTSearchResults.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "search/NameMatches.h"

std::shared_ptr<FTSearchResults> FTSearchResults::create(const std::shared_ptr<SearchStatus> &status)
{
    // The constructor is private, which rules out std::make_shared here.
    std::shared_ptr<FTSearchResults> results(new FTSearchResults);
    init(results, status);
    return results;
}

void FTSearchResults::addAuthorMatch(const std::shared_ptr<const AuthorMatch> &match)
{
    authorMatches.push_back(match);
}

void FTSearchResults::addBookNameMatch(const std::shared_ptr<const BookNameMatch> &match)
{
    bookNameMatches.push_back(match);
}

void FTSearchResults::addShortNameMatch(const std::shared_ptr<const ShortNameMatch> &match)
{
    shortNameMatches.push_back(match);
}

void FTSearchResults::addShortNameMatch(ShortNamePlace place, ShortNameMatchList::Make make)
{
    shortNameMatches.push_back(std::move(place), std::move(make));
}

void FTSearchResults::setAuthorMatchArray(const AuthorMatches &matches)
{
    authorMatches = matches;
}

void FTSearchResults::setBookNameMatchArray(const BookNameMatches &matches)
{
    bookNameMatches = matches;
}

void FTSearchResults::setShortNameMatchArray(const ShortNameMatches &matches)
{
    shortNameMatches = matches;
}

bool FTSearchResults::isAuthorOrBookNameOrShortNameMatch(int bookId) const
{
    for (const std::shared_ptr<const AuthorMatch> &match : authorMatches) {
        // Null entries are skipped, so one in the list does no harm to the lookup.
        if (match && match->hasBook(bookId))
            return true;
    }
    for (const std::shared_ptr<const BookNameMatch> &match : bookNameMatches) {
        // Either pointer of a match may be null, and the id of either one is enough to name the
        // book.
        if (match && ((match->bookInfo && match->bookInfo->id == bookId)
                      || (match->bookBase && match->bookBase->id == bookId)))
            return true;
    }
    // From the places: asking whether a book belongs to the results makes no block.
    for (std::size_t i = 0; i < shortNameMatches.size(); ++i) {
        if (shortNameMatches.place(i).namesBook(bookId))
            return true;
    }
    return false;
}
