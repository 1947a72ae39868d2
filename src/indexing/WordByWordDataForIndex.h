#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

struct BookBase;
struct BookPart;

// The word-by-word pairs of one book text, by book part in text order, as the archive import collects them
// for the word-by-word index.
struct WordByWordDataForIndex
{
    struct Item
    {
        QString origin;
        QString translate;
    };
    using Items = std::unordered_map<std::shared_ptr<const BookPart>, std::vector<Item>>;

    explicit WordByWordDataForIndex(KestrovaConstants::Language language)
        : language(language)
    {
    }

    // A part already in the record keeps its list.
    void append(const Items &more) { items.insert(more.begin(), more.end()); }
    void setBookBase(const std::shared_ptr<const BookBase> &book) { bookBase = book; }

    KestrovaConstants::Language language;
    std::shared_ptr<const BookBase> bookBase;
    Items items;
};
