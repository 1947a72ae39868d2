#pragma once

#include "search/SearchStatus.h"

// The record of one glossary search. Glossaries belong to no book, so the record never goes stale.
class GlossarySearchStatus : public SearchStatus
{
public:
    explicit GlossarySearchStatus(const std::shared_ptr<const SearchSettings> &settings)
        : SearchStatus(settings)
    {
    }

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::GlossarySearch; }
};
