#pragma once

#include "search/SearchStatus.h"

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include <boost/shared_ptr.hpp>

#include <memory>

class FTSearchSettings;
class SpanQueries;

// The state of one full-text search: its typed request, the index reader it runs on, the parsed query with
// the analyzer that parsed it, and the collector of its sub-queries, which later yields the hit terms and
// spans.
class FTSearchStatus : public SearchStatus
{
public:
    FTSearchStatus(const std::shared_ptr<const FTSearchSettings> &settings,
                   const boost::shared_ptr<Lucene::IndexReader> &reader);
    ~FTSearchStatus() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }

    std::shared_ptr<const FTSearchSettings> ftSettings;
    boost::shared_ptr<Lucene::IndexReader> reader;
    // Empty until the query is built.
    boost::shared_ptr<Lucene::Query> query;
    boost::shared_ptr<Lucene::Analyzer> analyzer;
    std::shared_ptr<SpanQueries> spanQueries;
};
