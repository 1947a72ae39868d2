#pragma once

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <memory>

class FTSearchResults;
class FTSearchStatus;
class KestrovaDB;
class SearchStop;

// Besides its text hits, a full-text search looks for what the query may name: an author by spiritual name,
// a book by its short title, or a passage by a book's short name and a number. This runs on a pool thread
// next to the index search, with that thread's own library connection and a result set of its own whose
// matches the search then takes over.
namespace NameMatching {

// The matchings worth running for a query.
struct Searches
{
    bool authors = false;
    bool bookNames = false;
    bool shortNames = false;

    bool any() const { return authors || bookNames || shortNames; }
};

// Decided from the shape of the query alone, before any library or index access: names need four letters
// or more and few words, a passage a letter, a digit and two or three words; a query written with the
// query language's operators is meant as a text search and names nothing. Words are counted by blanks of
// the text as typed, so a trailing blank counts as one more word.
Searches chooseSearches(const QString &query);

// A new result set for the status (registering it gives the status its search id) holding the matches of
// the request's query. A search limited to a book or to catalogue items looks inside them only and names
// nothing. Throws Exception "cast search settings error" when the status carries no full-text request;
// library failures pass to the caller. A stop asked for (a newer query, the page gone, sign-out) ends the
// matching at its next record with Lucene's "Search rejected"; the time budget does not cut the names short.
std::shared_ptr<FTSearchResults> searchByNameAuthorsEtc(std::shared_ptr<FTSearchStatus> status,
                                                        boost::shared_ptr<Lucene::IndexSearcher> searcher,
                                                        const std::shared_ptr<SearchStop> &stop = nullptr);

// Adds a match for every author whose spiritual name equals the query and who has books.
void searchAuthors(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                   const std::shared_ptr<FTSearchResults> &results, const std::shared_ptr<SearchStop> &stop = nullptr);
// Adds a match for every book of the search language whose short title equals the query.
void searchByName(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                  const std::shared_ptr<FTSearchResults> &results, const std::shared_ptr<SearchStop> &stop = nullptr);
// Adds a match for every section whose short name the query matches, in score order, one per section. The
// status must carry the analyzer the query was parsed with; a text the short-name parser refuses matches
// nothing.
void searchByShortName(const std::shared_ptr<KestrovaDB> &db, const boost::shared_ptr<Lucene::IndexSearcher> &searcher,
                       const std::shared_ptr<FTSearchStatus> &status, const std::shared_ptr<FTSearchResults> &results,
                       const std::shared_ptr<SearchStop> &stop = nullptr);

} // namespace NameMatching
