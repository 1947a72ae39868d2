#pragma once

#include "search/SearchRecord.h"
#include "search/Searcher.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <mutex>
#include <unordered_set>

namespace Lucene {
class IndexReader;
class Query;
class TopScoreDocCollector;
} // namespace Lucene

class GlossaryContainer;
class GlossaryIndex;
class GlossarySearchResults;
class GlossarySearchSettings;
class GlossarySearchStatus;
struct Glossary;
struct GlossaryTree;

// Looks one glossary word up by its spelling: the best-scoring word of the glossary index whose stored
// spelling matches and that has a definition in an allowed glossary, with all its allowed definitions. One
// search runs at a time, whole, on the calling thread; the request, status record, collector and results of
// the last one stay until the next search or a failure.
//
// settings(), results() and getNumberOfResults() may be called from other threads while a search runs.
class GlossarySearcher : public Searcher
{
    Q_OBJECT

public:
    GlossarySearcher(GlossaryIndex *index, QObject *parent = nullptr);
    ~GlossarySearcher() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::GlossarySearch; }
    std::shared_ptr<const SearchSettings> settings() const override;
    std::shared_ptr<const SearchResults2> results() const override;
    // Throws Exception "ERROR 0x61194766" while a search of this searcher runs. Every failure of the search
    // itself is reported through error() and leaves the searcher empty.
    void search(const std::shared_ptr<const SearchSettings> &settings) override;
    // Never writes books: glossary words belong to no book.
    void getNumberOfResults(int &books, int &items, int &totalFreq) override;
    // Drops the last search and sets the status back to InvalidSearchStatus.
    void release();

    // Takes the current glossary tree and the request's ticks, for building the results.
    void initGlossaryTree();
    void releaseGlossaryTree();
    // Both allowed sets empty allow everything.
    bool isAllow(int categoryId, int glossaryId) const;
    // Throws Exception "ERROR 0x76819416" for a glossary the current tree does not hold under that category.
    std::shared_ptr<const Glossary> getGlossary(int categoryId, int glossaryId) const;

private:
    void runSearch(const std::shared_ptr<const SearchSettings> &settings);
    // Empty when the query has no word to look up.
    boost::shared_ptr<Lucene::Query> createQuery();
    // Empty when nothing is ticked.
    boost::shared_ptr<Lucene::Query> createFilterQuery();
    void processTopDocs();

    GlossaryIndex *m_index = nullptr;
    boost::shared_ptr<Lucene::IndexReader> m_reader;
    SearchRecord<GlossarySearchSettings, GlossarySearchStatus, GlossarySearchResults> m_last;
    mutable std::mutex m_collectorMutex;
    boost::shared_ptr<Lucene::TopScoreDocCollector> m_collector;
    // Held only while the results are built.
    std::unordered_set<int> m_allowedCategories;
    std::unordered_set<int> m_allowedGlossaries;
    std::shared_ptr<const GlossaryTree> m_glossaryTree;
    std::shared_ptr<const GlossaryContainer> m_glossaryContainer;
};
