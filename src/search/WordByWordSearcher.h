#pragma once

#include "search/SearchRecord.h"
#include "search/Searcher.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Lucene {
class IndexReader;
class Query;
class Term;
class TermEnum;
template <class TYPE>
class Collection;
} // namespace Lucene

class ResultCollector;
class WBWSearchResults;
class WBWSearchSettings;
class WBWSearchStatus;
class WordByWordIndex;
struct SearchEntitiesContainer;

// Finds word-by-word pairs by their origin word, matched one of four ways, or by words of their translation,
// and groups the hits by book and section and by origin and translation. One search runs at a time, whole,
// on the calling thread; the request, status record, collector and results of the last one stay until the
// next search or a failure.
//
// settings(), results() and getNumberOfResults() may be called from other threads while a search runs.
class WordByWordSearcher : public Searcher
{
    Q_OBJECT

public:
    WordByWordSearcher(WordByWordIndex *index, QObject *parent = nullptr);
    ~WordByWordSearcher() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }
    std::shared_ptr<const SearchSettings> settings() const override;
    std::shared_ptr<const SearchResults2> results() const override;
    // Throws Exception "ERROR 0x18694766" while a search of this searcher runs. Every failure of the search
    // itself is reported through error() and leaves the searcher empty.
    void search(const std::shared_ptr<const SearchSettings> &settings) override;
    void getNumberOfResults(int &books, int &items, int &totalFreq) override;
    // Drops the last search and sets the status back to InvalidSearchStatus.
    void release();

private:
    void runSearch(const std::shared_ptr<const SearchSettings> &settings);
    // Empty when the text leaves nothing to search for.
    boost::shared_ptr<Lucene::Query> createQuery();
    boost::shared_ptr<Lucene::Query>
    createBooleanQueryIsNeed(const std::vector<boost::shared_ptr<Lucene::Query>> &queries) const;
    // Takes every term of the enumeration, from its current one on, and closes it.
    void addTerms(const boost::shared_ptr<Lucene::TermEnum> &termEnum);
    void addTerms(const Lucene::Collection<boost::shared_ptr<Lucene::Term>> &collection);
    void processTopDocs(SearchStop &stop);
    // Counts the occurrences of the hits the collector could not count; the walk of the postings polls stop.
    void getFreq(const std::unique_ptr<SearchEntitiesContainer> &container, SearchStop &stop) const;

    WordByWordIndex *m_index = nullptr;
    boost::shared_ptr<Lucene::IndexReader> m_reader;
    SearchRecord<WBWSearchSettings, WBWSearchStatus, WBWSearchResults> m_last;
    mutable std::mutex m_collectorMutex;
    boost::shared_ptr<ResultCollector> m_collector;
    // Read by the found-count timer while the search thread builds the query.
    std::atomic<bool> m_calculateFreq{false};
    std::vector<boost::shared_ptr<Lucene::Term>> m_terms;
};
