#pragma once

#include "core/KestrovaConstants.h"

#include <QByteArray>

#include <memory>

class SearchResults2;
class SearchSettings;

// The record of one executed search: its request, the id its results are registered under, and the
// fingerprint of the library it ran against.
class SearchStatus
{
public:
    // Full-text and word-by-word searches fingerprint the calling thread's library; a fingerprint that
    // cannot be taken (no library, a damaged one) is left empty, and the search counts as stale.
    explicit SearchStatus(const std::shared_ptr<const SearchSettings> &settings);
    virtual ~SearchStatus();

    SearchStatus(const SearchStatus &) = delete;
    SearchStatus &operator=(const SearchStatus &) = delete;

    virtual KestrovaConstants::SearchType searchType() const = 0;
    KestrovaConstants::Language language() const;
    // Whether the library is still the one searched; searches of glossaries and favourites never go stale.
    bool isLibraryCurrent() const;

    int searchId = 0;
    std::shared_ptr<const SearchSettings> settings;
    std::weak_ptr<SearchResults2> results;
    QByteArray librarySnapshot;
};
