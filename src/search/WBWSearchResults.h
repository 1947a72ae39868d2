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

    std::vector<std::shared_ptr<WBWSROrigin>> origins;

private:
    WBWSearchResults() = default;
};
