/*
 * Sets up the state of a full-text search with an empty sub-query collector, which the parser is
 * later given along with the query text.
 */
#include "search/FTSearchStatus.h"

#include "indexing/QueryCollector.h"
#include "search/FTSearchSettings.h"

#include "Analyzer.h"
#include "IndexReader.h"
#include "Query.h"

FTSearchStatus::FTSearchStatus(const std::shared_ptr<const FTSearchSettings> &settings,
                               const boost::shared_ptr<Lucene::IndexReader> &reader)
    : SearchStatus(settings), ftSettings(settings), reader(reader), spanQueries(std::make_shared<SpanQueries>())
{
}

FTSearchStatus::~FTSearchStatus() = default;
