#pragma once

#include "core/KestrovaConstants.h"
#include "search/SearchSettings.h"

// Lucene++ headers need its base declarations before them.
#include "Lucene.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class FTSearchResults;
class FTSearchSettings;
class FTSearchStatus;
class FoundHits;
class FTSRBook;
class FTSRSection;
class HitKeys;
class IndexWriterThread;
class KestrovaDB;
class ResultCollector;
class SearchStatus;
class SearchStop;
class SRBook;

// The worker of a full-text searcher, living on the searcher's own thread: it runs one search at a time
// (query, index search over the books present, name matching beside it, result records, order) and keeps
// the request, status record, collector and results of the last one until the next search or a release.
//
// search(), reject(), release(), getNumberOfResults(), settings() and results() are called from the GUI
// thread; the slots run on the worker's thread.
class FTSearchThreadImpl : public QObject
{
    Q_OBJECT

public:
    FTSearchThreadImpl();
    ~FTSearchThreadImpl() override;

    // Throws Exception "Search in process..." while a search runs; otherwise queues it and returns. A request
    // still queued is superseded: only the newest one runs and reports.
    void search(const std::shared_ptr<const SearchSettings> &settings);
    // The running search stops within a few milliseconds, wherever it is; a queued one never begins.
    void reject();
    // Cancels a running or queued search, then drops everything of the last one on the worker's thread.
    void release();
    // Writes each count it has a source for.
    void getNumberOfResults(int &books, int &items, int &totalFreq);
    std::shared_ptr<const FTSearchSettings> settings() const;
    std::shared_ptr<const FTSearchResults> results() const;
    KestrovaConstants::SearchStatus status() const { return m_status; }

    // Matches of the query with authors' names, book names and short names, on a thread of the global
    // pool while the index is searched. Returns results holding only these matches.
    static std::shared_ptr<FTSearchResults> searchByNameAuthorsEtc(std::shared_ptr<FTSearchStatus> status,
                                                                   boost::shared_ptr<Lucene::IndexSearcher> searcher);
    static void searchAuthors(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                              const std::shared_ptr<FTSearchResults> &results);
    static void searchByName(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                             const std::shared_ptr<FTSearchResults> &results);
    static void searchByShortName(const std::shared_ptr<KestrovaDB> &db,
                                  const boost::shared_ptr<Lucene::IndexSearcher> &searcher,
                                  const std::shared_ptr<FTSearchStatus> &status,
                                  const std::shared_ptr<FTSearchResults> &results);

signals:
    void statusChanged(KestrovaConstants::SearchStatus status);
    void error(const QString &message);
    // Something the user should know of the search that just finished, such as that its time ran out.
    void notice(const QString &message);

public slots:
    void init();
    // The request is read only under the lock that search() posted it under: that lock orders what the caller
    // wrote into it before this read for a race checker too, which cannot see the order Qt's event queue gives.
    void doSearch(const SearchSettingsConstPtr &settings);
    void doRelease();

private:
    void setStatus(KestrovaConstants::SearchStatus status);
    std::shared_ptr<FTSearchResults> createSearchResults(const std::shared_ptr<SearchStatus> &status);
    void runSearch(const std::shared_ptr<const FTSearchSettings> &request, IndexWriterThread *writer,
                   const std::shared_ptr<SearchStop> &stop);
    // Drops the failed search and tells the searcher why.
    void fail(const QString &message);
    void reusePreviousResults(const std::shared_ptr<const FTSearchSettings> &request);
    // Parses the request and walks its proximity matches over reader; a walk ended by the time budget
    // leaves stoppedEarly set.
    boost::shared_ptr<Lucene::Query> createQuery(const boost::shared_ptr<Lucene::IndexReader> &reader,
                                                 const std::shared_ptr<SearchStop> &stop, bool &stoppedEarly) const;

    void sortBooks();
    void sortSections();
    void sortBooksByMatch();
    void sortBooksByCatalog();
    void sortByRelevance();
    void sortByCatalog();
    void sortByMatch();

    void processResults();
    void getBook(int bookId);
    void getSection(const QString &code);
    // Adds the occurrences of the query's words to the hits, their sections and books, by hit index per document.
    void getFreq(const std::vector<std::int32_t> &hitByDocument) const;
    void clearWorkingTables();

    std::shared_ptr<FTSearchStatus> currentStatus() const;
    std::shared_ptr<FTSearchResults> currentResults() const;

    std::atomic<KestrovaConstants::SearchStatus> m_status{KestrovaConstants::InvalidSearchStatus};
    std::atomic<bool> m_rejected{false};
    bool m_wholeLibrary = false;
    // Read by the count timer on the GUI thread.
    std::atomic<bool> m_collectorCountsFreq{false};
    boost::shared_ptr<Lucene::IndexReader> m_reader;
    // What the hits need of every document of m_reader, while a search runs.
    std::shared_ptr<const HitKeys> m_keys;

    mutable std::mutex m_settingsMutex;
    std::shared_ptr<const FTSearchSettings> m_settings;
    mutable std::mutex m_statusMutex;
    std::shared_ptr<FTSearchStatus> m_searchStatus;
    mutable std::mutex m_resultsMutex;
    std::shared_ptr<FTSearchResults> m_results;
    mutable std::mutex m_collectorMutex;
    boost::shared_ptr<ResultCollector> m_collector;
    // The stop of the running search, asked for from the GUI thread; with it, under the same lock, the
    // requests queued for the worker and whether the newest of them was stopped before it began.
    mutable std::mutex m_stopMutex;
    std::shared_ptr<SearchStop> m_stop;
    int m_queuedRequests = 0;
    bool m_requestStopped = false;

    // Working state of result processing.
    std::vector<std::shared_ptr<FTSRBook>> m_bookList;
    // Index into m_bookList by book id.
    std::unordered_map<int, std::uint32_t> m_bookTable;
    // Index into m_found->sections by section code, and by the section of the reader's keys (-1: not yet).
    QHash<QString, std::uint32_t> m_sectionTable;
    std::vector<std::int32_t> m_sectionByKey;
    std::shared_ptr<FoundHits> m_found;
    std::uint32_t m_currentBookIndex = 0;
    std::shared_ptr<FTSRBook> m_currentBook;
    std::uint32_t m_currentSectionIndex = 0;
    FTSRSection *m_currentSection = nullptr;
};
