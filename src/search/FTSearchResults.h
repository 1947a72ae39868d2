#pragma once

#include "search/SearchResults2.h"
#include "search/ShortNameMatchList.h"

#include <memory>
#include <vector>

struct AuthorMatch;
struct BookNameMatch;

// The results of a full-text search: the text hits by book, and what the query names besides them (authors,
// book titles, passages by short name), each list in the order the search made it. The passages' blocks are
// made when first asked for.
class FTSearchResults : public BooksSearchResults
{
public:
    using AuthorMatches = std::vector<std::shared_ptr<const AuthorMatch>>;
    using BookNameMatches = std::vector<std::shared_ptr<const BookNameMatch>>;
    using ShortNameMatches = ShortNameMatchList;

    static std::shared_ptr<FTSearchResults> create(const std::shared_ptr<SearchStatus> &status);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }

    void addAuthorMatch(const std::shared_ptr<const AuthorMatch> &match);
    void addBookNameMatch(const std::shared_ptr<const BookNameMatch> &match);
    void addShortNameMatch(const std::shared_ptr<const ShortNameMatch> &match);
    void addShortNameMatch(ShortNamePlace place, ShortNameMatchList::Make make);
    // A re-sorted search takes over the matches of the one it re-sorts.
    void setAuthorMatchArray(const AuthorMatches &matches);
    void setBookNameMatchArray(const BookNameMatches &matches);
    void setShortNameMatchArray(const ShortNameMatches &matches);

    // Whether a match names the book, so that the book belongs to the results without any text hit.
    bool isAuthorOrBookNameOrShortNameMatch(int bookId) const;

    AuthorMatches authorMatches;
    BookNameMatches bookNameMatches;
    ShortNameMatches shortNameMatches;

private:
    FTSearchResults() = default;
};
