#pragma once

#include "search/SearchResults2.h"

#include <QString>

class WBWSRItem;

// The hits of one translation of an origin word.
struct WBWSRTranslate
{
    explicit WBWSRTranslate(const QString &text)
        : text(text)
    {
    }

    QString text;
    std::vector<std::shared_ptr<WBWSRItem>> items;
};

// One found origin word with its translations.
struct WBWSROrigin
{
    explicit WBWSROrigin(const QString &text)
        : text(text)
    {
    }

    QString text;
    std::vector<std::shared_ptr<WBWSRTranslate>> translates;
};

// The results of a word-by-word search; besides the books, the hits grouped by origin word and translation.
class WBWSearchResults : public BooksSearchResults
{
public:
    static std::shared_ptr<WBWSearchResults> create(const std::shared_ptr<SearchStatus> &status);

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }

    // A page a reader can use: a one-letter search finds hundreds of thousands of pairs, of which the page
    // shows this many, the best first.
    static constexpr int maxShownHits = 10000;

    std::vector<std::shared_ptr<WBWSROrigin>> origins;
    // Every pair the search found, also those past maxShownHits.
    int totalHits = 0;

private:
    WBWSearchResults() = default;
};
