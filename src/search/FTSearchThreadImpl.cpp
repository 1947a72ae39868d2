#include "search/FTSearchThreadImpl.h"

#include "app/ApplicationServices.h"
#include "app/OverrideCursor.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "database/KestrovaDB.h"
#include "indexing/ActiveBookFilter.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/QueryCollector.h"
#include "indexing/QueryParser.h"
#include "indexing/StoppableIndexReader.h"
#include "search/BaseQueryCreator.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/HitKeys.h"
#include "search/NameMatching.h"
#include "search/OffThePath.h"
#include "search/ResultCollector.h"
#include "search/ResultOrders.h"
#include "search/SearchAnalysis.h"

#include "IndexReader.h"
#include "IndexSearcher.h"
#include "BooleanQuery.h"
#include "LuceneException.h"
#include "MiscUtils.h"
#include "Query.h"

#include <QLocale>
#include <QScopeGuard>
#include <QUnhandledException>
#include <QtConcurrent>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <utility>

using KC = KestrovaConstants;

namespace {

// The name matching of one search, run on the global pool beside the index search. The search waits for it
// only while it is not stopped: a stopped search leaves it to end at the same stop on its own.
struct NameMatchingJob
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::shared_ptr<FTSearchResults> results;
    std::exception_ptr failure;
};

// Starts the name matching of a search on the global pool; the job it returns gets what that finds or throws.
std::shared_ptr<NameMatchingJob> startNameMatching(const std::shared_ptr<FTSearchStatus> &status,
                                                   const Lucene::IndexSearcherPtr &searcher,
                                                   const std::shared_ptr<SearchStop> &stop)
{
    auto names = std::make_shared<NameMatchingJob>();
    QThreadPool::globalInstance()->start(HandOver::carried([names, status, searcher, stop] {
        std::shared_ptr<FTSearchResults> found;
        std::exception_ptr failure;
        try {
            found = NameMatching::searchByNameAuthorsEtc(status, searcher, stop);
        } catch (...) {
            failure = std::current_exception();
            if (stop->reason() == SearchStop::Requested)
                qInfo("Name matching stopped");
        }
        const std::lock_guard lock(names->mutex);
        names->results = std::move(found);
        names->failure = failure;
        names->finished = true;
        names->done.notify_all();
    }));
    return names;
}

[[noreturn]] void throwRejected()
{
    boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
}

} // namespace

FTSearchThreadImpl::FTSearchThreadImpl() = default;

FTSearchThreadImpl::~FTSearchThreadImpl()
{
    HandOver::receive(this);
}

void FTSearchThreadImpl::init()
{
    // Scope lists and analysed prefixes make large Boolean queries; every searcher thread allows them.
    if (Lucene::BooleanQuery::getMaxClauseCount() < 4096)
        Lucene::BooleanQuery::setMaxClauseCount(4096);
}

void FTSearchThreadImpl::search(const std::shared_ptr<const SearchSettings> &settings)
{
    // Under the lock a search is taken up with: the last request has either begun, and this one is refused,
    // or not, and this one supersedes it.
    const std::lock_guard lock(m_stopMutex);
    if (m_status == KC::Searching)
        throw Exception("Search in process...");
    // The newest request is the one the page waits for: any still queued before it will not run, and a stop
    // asked of an earlier one is not this one's.
    ++m_queuedRequests;
    m_requestStopped = false;
    QMetaObject::invokeMethod(this, "doSearch", Qt::QueuedConnection, Q_ARG(SearchSettingsConstPtr, settings));
}

void FTSearchThreadImpl::reject()
{
    {
        const std::lock_guard lock(m_stopMutex);
        // The stop belongs to the newest request from the moment it is queued: one still waiting for the
        // worker does not begin.
        m_requestStopped = true;
        m_rejected = true;
        if (m_stop)
            m_stop->request();
    }
    const std::lock_guard lock(m_collectorMutex);
    if (m_collector)
        m_collector->rejectSearch();
}

void FTSearchThreadImpl::release()
{
    // Whoever gives the searcher back wants nothing of its searches, begun or still queued: the searcher
    // looks free as soon as it is back, and must not answer the next page with one of them.
    reject();
    QMetaObject::invokeMethod(this, "doRelease", Qt::QueuedConnection);
}

void FTSearchThreadImpl::doRelease()
{
    std::shared_ptr<FTSearchStatus> status;
    boost::shared_ptr<ResultCollector> collector;
    std::shared_ptr<FTSearchResults> results;
    {
        std::unique_lock statusLock(m_statusMutex, std::defer_lock);
        std::unique_lock settingsLock(m_settingsMutex, std::defer_lock);
        std::unique_lock collectorLock(m_collectorMutex, std::defer_lock);
        std::unique_lock resultsLock(m_resultsMutex, std::defer_lock);
        std::lock(statusLock, settingsLock, collectorLock, resultsLock);
        m_reader.reset();
        m_keys.reset();
        m_settings.reset();
        status = std::move(m_searchStatus);
        collector = std::move(m_collector);
        results = std::move(m_results);
    }
    // An idle searcher in the pool holds nothing of its last search.
    clearWorkingTables();
    OffThePath::letGo(std::move(results), std::move(collector), std::move(status));
    setStatus(KC::InvalidSearchStatus);
}

void FTSearchThreadImpl::setStatus(KC::SearchStatus status)
{
    if (m_status.exchange(status) != status)
        emit statusChanged(status);
}

void FTSearchThreadImpl::getNumberOfResults(int &books, int &items, int &totalFreq)
{
    std::unique_lock collectorLock(m_collectorMutex, std::defer_lock);
    std::unique_lock resultsLock(m_resultsMutex, std::defer_lock);
    std::lock(collectorLock, resultsLock);
    if (m_collector) {
        books = m_collector->getNumberOfBooks();
        items = m_collector->getTotalHits();
        if (m_collectorCountsFreq)
            totalFreq = int(m_collector->totalFreq());
    }
    if (!m_collectorCountsFreq && m_results)
        totalFreq = m_results->totalFreq;
}

std::shared_ptr<const FTSearchSettings> FTSearchThreadImpl::settings() const
{
    const std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

std::shared_ptr<const FTSearchResults> FTSearchThreadImpl::results() const
{
    return currentResults();
}

std::shared_ptr<FTSearchStatus> FTSearchThreadImpl::currentStatus() const
{
    const std::lock_guard lock(m_statusMutex);
    return m_searchStatus;
}

std::shared_ptr<FTSearchResults> FTSearchThreadImpl::currentResults() const
{
    const std::lock_guard lock(m_resultsMutex);
    return m_results;
}

std::shared_ptr<FTSearchResults> FTSearchThreadImpl::createSearchResults(const std::shared_ptr<SearchStatus> &status)
{
    return FTSearchResults::create(status);
}

void FTSearchThreadImpl::doSearch(const SearchSettingsConstPtr &settings)
{
    if (m_status == KC::Searching)
        return;
    std::shared_ptr<const FTSearchSettings> request;
    const auto stop = std::make_shared<SearchStop>(std::chrono::milliseconds(ApplicationServices::searchTimeBudget()));
    KC::SearchStatus previousStatus = m_status;
    bool stoppedBeforeBegin = false;
    {
        const std::lock_guard lock(m_stopMutex);
        request = std::dynamic_pointer_cast<const FTSearchSettings>(settings);
        if (m_queuedRequests > 1) {
            // A newer request waits behind this one: only its answer is wanted.
            --m_queuedRequests;
            return;
        }
        m_queuedRequests = 0;
        if (m_requestStopped) {
            // Stopped, or its searcher given back, before the worker came to it.
            qInfo("Search stopped before it began");
            stoppedBeforeBegin = true;
        } else {
            m_rejected = false;
            m_stop = stop;
            // Busy from here on, so that no request slips in between this one's beginning and its first status.
            if (request)
                previousStatus = m_status.exchange(KC::Searching);
        }
    }
    if (stoppedBeforeBegin) {
        // Ends as a stopped search ends, with nothing kept, yet quietly: nobody waits for its answer, and the
        // searcher may already serve another page.
        doRelease();
        return;
    }
    const OverrideCursor cursor(Qt::BusyCursor);
    const auto forgetStop = qScopeGuard([this] {
        const std::lock_guard lock(m_stopMutex);
        m_stop.reset();
    });
    bool writerTaken = false;
    IndexWriterThread *writer = nullptr;
    try {
        if (!request)
            throw Exception("cast search settings error");

        std::shared_ptr<const FTSearchSettings> previousRequest;
        {
            const std::lock_guard lock(m_settingsMutex);
            previousRequest = m_settings;
            m_settings = request;
        }
        // The status itself became Searching when the request was taken up.
        emit statusChanged(KC::Searching);

        // Only a whole answer is sorted anew: one its time cut short is searched again.
        const std::shared_ptr<const FTSearchResults> previousResults = currentResults();
        if (previousStatus == KC::SearchFinished && previousRequest && previousResults &&
            !previousResults->stoppedEarly && previousRequest->compare(request) == 2) {
            reusePreviousResults(request);
        } else {
            writer = ApplicationServices::indexWriter(request->language);
            writerTaken = true;
            runSearch(request, writer, stop);
        }
        m_reader.reset();
        m_keys.reset();
        setStatus(KC::SearchFinished);
    } catch (const Lucene::LuceneException &e) {
        if (e.getType() == Lucene::LuceneException::QueryParser) {
            qWarning("Query parse error: %s", e.what());
            fail(tr("Ошибка в синтаксисе запроса: ") + QString::fromStdWString(e.getError()));
        } else {
            qWarning("Search error: %s", e.what());
            // A stopped search says nothing against the index: it stays open, with what was read of it
            // for the searches, so that the next search is not slowed by opening it again.
            const bool stopped = m_rejected || stop->reason() == SearchStop::Requested;
            if (writerTaken && writer && !stopped)
                writer->closeIfNotUsed();
            fail(QString::fromStdWString(e.getError()));
        }
    } catch (const Exception &e) {
        qWarning("Search error: %s", e.what());
        fail(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        qWarning("Search error: %s", e.what());
        if (writerTaken && writer)
            writer->closeIfNotUsed();
        fail(QString::fromUtf8(e.what()));
    }
}

void FTSearchThreadImpl::fail(const QString &message)
{
    doRelease();
    emit error(message);
}

void FTSearchThreadImpl::runSearch(const std::shared_ptr<const FTSearchSettings> &request, IndexWriterThread *writer,
                                   const std::shared_ptr<SearchStop> &stop)
{
    m_wholeLibrary = request->searchInBook == 0;
    // Until the index search polls it, a stop is looked at after each step, and inside the making of the keys.
    const auto stopAsked = [this, &stop] {
        if (m_rejected || stop->reason() == SearchStop::Requested)
            throwRejected();
    };
    m_reader = writer->getReader();
    if (!m_reader)
        throw Exception("No index reader");
    stopAsked();
    m_keys = HitKeys::of(m_reader, stopAsked);
    // The query's walk of the postings polls the stop; the results keep the plain reader, which later pages
    // read without any stop.
    const Lucene::IndexReaderPtr searchReader = StoppableIndexReader::wrap(m_reader, stop);
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(searchReader);
    const auto nameSearcher = Lucene::newLucene<Lucene::IndexSearcher>(m_reader);

    const auto status = std::make_shared<FTSearchStatus>(request, m_reader);
    {
        const std::lock_guard lock(m_statusMutex);
        m_searchStatus = status;
    }
    bool stoppedEarly = false;
    const boost::shared_ptr<Lucene::Query> query = createQuery(searchReader, stop, stoppedEarly);
    stopAsked();
    m_collectorCountsFreq = status->spanQueries->fastFreq;

    const int64_t t0 = Lucene::MiscUtils::currentTimeMillis();
    qInfo("Query: \"%s\". Search...", QString::fromStdWString(query->toString()).toUtf8().constData());

    const ContentType &type = request->contentType;
    const bool matchNames = request->searchInBook == 0 && !type.exactMatch && !type.accountOfDiacritics &&
                            request->categories.empty() && request->books.empty() && request->sections.isEmpty();
    // Sign-out waits for it as for a page job: it ends at the search's stop.
    const std::shared_ptr<NameMatchingJob> names = matchNames ? startNameMatching(status, nameSearcher, stop) : nullptr;

    // Published before it collects, so that a stop reaches it.
    const auto newCollector = [this] {
        const auto collector =
            boost::make_shared<ResultCollector>(m_wholeLibrary && m_collectorCountsFreq, m_reader->maxDoc());
        collector->setKeys(m_keys);
        boost::shared_ptr<ResultCollector> previousCollector;
        {
            const std::lock_guard lock(m_collectorMutex);
            previousCollector = std::exchange(m_collector, collector);
        }
        OffThePath::letGo(std::move(previousCollector));
        return collector;
    };
    boost::shared_ptr<ResultCollector> collector = newCollector();

    const Lucene::FilterPtr filter =
        ActiveBookFilter::create(KestrovaDB::getThreadDB()->sqlDatabase(), request->language, BookFieldName::bookId);
    // Past the time budget the search ends where it is, and a part of its answer makes the results: only a
    // request stops it from here on. Ended while the proximity matches were walked, it shows the answer up to
    // the last document every walk reached, without walking their matches again; ended before any walk began,
    // while prefixes were expanded, it shows nothing, as it reached no document. Ended in its own pass, it
    // shows the answer up to where that pass came, or, when the query has proximity matches, all of them
    // walked whole, the whole answer they make.
    SpanQueries &spanQueries = *status->spanQueries;
    const auto searchCut = [&] {
        const SpanQueries::Cut cut = spanQueries.cut(query, filter, searchReader, stop);
        if (cut.query)
            searcher->search(cut.query, cut.filter, collector);
    };
    if (stoppedEarly) {
        searchCut();
    } else if (!runWithinTimeBudget(*stop, [&] { searcher->search(query, filter, collector); })) {
        stoppedEarly = true;
        if (!spanQueries.spanNearQueries.empty()) {
            collector = newCollector();
            searchCut();
        }
    }
    const int64_t t1 = Lucene::MiscUtils::currentTimeMillis();

    // Waited for without the results lock: the count timer of the window takes that lock meanwhile. A stop
    // ends the wait at once.
    std::shared_ptr<FTSearchResults> results;
    if (names) {
        std::unique_lock lock(names->mutex);
        while (!names->done.wait_for(lock, std::chrono::milliseconds(5), [&names] { return names->finished; })) {
            if (m_rejected || stop->reason() == SearchStop::Requested)
                throwRejected();
        }
        // What name matching threw, as it threw it, for the failure rows below.
        if (names->failure)
            std::rethrow_exception(names->failure);
        results = names->results;
    } else {
        results = createSearchResults(status);
    }
    // The previous search's records are freed off the search's path, once this search has made its own:
    // freeing a large set takes a while, and beside the making of the new records it would slow them down.
    std::shared_ptr<FTSearchResults> previous = results;
    {
        const std::lock_guard lock(m_resultsMutex);
        std::swap(m_results, previous);
    }
    const auto freePrevious = qScopeGuard([&previous] { OffThePath::letGo(std::move(previous)); });
    results->stoppedEarly = stoppedEarly;
    const int64_t t2 = Lucene::MiscUtils::currentTimeMillis();
    if (t2 - t1 > 500)
        qWarning("waitResultsDuration > 500ms. may not wait for this thread?");

    processResults();
    const int64_t t3 = Lucene::MiscUtils::currentTimeMillis();
    sortBooks();
    const KC::SearchSort sort = request->searchSort;
    if (sort == KC::ByMatch)
        sortByMatch();
    else if (sort == KC::ByCatalog)
        sortByCatalog();
    const int64_t t4 = Lucene::MiscUtils::currentTimeMillis();

    qInfo("Search time: %llu milliseconds(searchDuration=%llu waitResultsDuration=%llu processDocsDuration=%llu "
          "sortDuration=%llu). %d authors found, %d book names found and %d section found",
          static_cast<unsigned long long>(t4 - t0), static_cast<unsigned long long>(t1 - t0),
          static_cast<unsigned long long>(t2 - t1), static_cast<unsigned long long>(t3 - t2),
          static_cast<unsigned long long>(t4 - t3), int(results->authorMatches.size()),
          int(results->bookNameMatches.size()), collector->getTotalHits());
    if (stoppedEarly) {
        qInfo("Search stopped after %d ms: the results are those found until then",
              ApplicationServices::searchTimeBudget());
        // The budget as set, to the millisecond: a quarter of a second is not "1 s".
        const QString seconds = QLocale().toString(ApplicationServices::searchTimeBudget() / 1000.0, 'g',
                                                   QLocale::FloatingPointShortest);
        emit notice(tr("Поиск шёл дольше %1 с и был остановлен. Показано найденное до остановки; "
                       "уточните запрос, чтобы найти всё.")
                        .arg(seconds));
    }
}

void FTSearchThreadImpl::reusePreviousResults(const std::shared_ptr<const FTSearchSettings> &request)
{
    std::unique_lock statusLock(m_statusMutex, std::defer_lock);
    std::unique_lock resultsLock(m_resultsMutex, std::defer_lock);
    std::lock(statusLock, resultsLock);

    const std::shared_ptr<FTSearchStatus> previous = m_searchStatus;
    const auto status = std::make_shared<FTSearchStatus>(request, previous->reader);
    status->query = previous->query;
    status->analyzer = previous->analyzer;
    status->spanQueries = previous->spanQueries;

    const std::shared_ptr<FTSearchResults> old = m_results;
    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(status);
    results->setAuthorMatchArray(old->authorMatches);
    results->setBookNameMatchArray(old->bookNameMatches);
    results->setShortNameMatchArray(old->shortNameMatches);
    results->setResults(old->books, old->booksById, old->items);
    results->totalFreq = int(old->totalFreq);
    results->stoppedEarly = old->stoppedEarly;
    status->results = results;

    m_searchStatus = status;
    m_results = results;
    sortBooks();
    sortSections();
    qInfo("Returned old search results");
}

boost::shared_ptr<Lucene::Query> FTSearchThreadImpl::createQuery(const boost::shared_ptr<Lucene::IndexReader> &reader,
                                                                 const std::shared_ptr<SearchStop> &stop,
                                                                 bool &stoppedEarly) const
{
    const std::shared_ptr<FTSearchStatus> status = currentStatus();
    const std::shared_ptr<const FTSearchSettings> &request = status->ftSettings;
    const std::wstring field = request->contentType.toString();

    const boost::shared_ptr<Lucene::Analyzer> analyzer = SearchAnalysis::analyzerFor(request->language);
    status->analyzer = analyzer;

    const auto parser = kestrova::QueryParser::forFullTextSearch(field, analyzer, !request->contentType.exactMatch,
                                                                 status->spanQueries, m_reader);

    std::wstring text = request->query.trimmed().toStdWString();
    if (request->contentType.exactMatch) {
        text = L"\"" + text + L"\"";
    } else if (!text.empty() && text.front() == L'"' && std::count(text.begin(), text.end(), L'"') == 1) {
        text += L'"';
    }

    status->query = parser->parse(text);
    if (m_rejected || stop->reason() == SearchStop::Requested)
        throwRejected();
    // Past the budget here, the search takes the documents of the matches walked so far. The walks cover the
    // scope only: the search shows nothing else.
    const BaseQueryCreator scoped(request);
    const Lucene::FilterPtr scope = scoped.scopeFilter();
    if (!runWithinTimeBudget(*stop, [&] { status->spanQueries->init(request, reader, stop, scope); }))
        stoppedEarly = true;
    return scoped.create(status->query);
}

void FTSearchThreadImpl::sortBooks()
{
    const std::shared_ptr<FTSearchResults> results = m_results;
    ResultOrders::sortBooks(*results, *results->status->settings);
}

void FTSearchThreadImpl::sortSections()
{
    const std::shared_ptr<FTSearchResults> results = m_results;
    ResultOrders::sortSections(*results, *results->status->settings);
}

void FTSearchThreadImpl::sortBooksByMatch()
{
    ResultOrders::sortBooksByMatch(*m_results);
}

void FTSearchThreadImpl::sortBooksByCatalog()
{
    ResultOrders::sortBooksByCatalog(*m_results, m_results->status->language());
}

void FTSearchThreadImpl::sortByRelevance()
{
    ResultOrders::sortByRelevance(*m_results);
}

void FTSearchThreadImpl::sortByCatalog()
{
    ResultOrders::sortByCatalog(*m_results, m_results->status->language());
}

void FTSearchThreadImpl::sortByMatch()
{
    ResultOrders::sortByMatch(*m_results, m_results->status->language());
}

std::shared_ptr<FTSearchResults>
FTSearchThreadImpl::searchByNameAuthorsEtc(std::shared_ptr<FTSearchStatus> status,
                                           boost::shared_ptr<Lucene::IndexSearcher> searcher)
{
    return NameMatching::searchByNameAuthorsEtc(std::move(status), std::move(searcher));
}

void FTSearchThreadImpl::searchAuthors(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                                       const std::shared_ptr<FTSearchResults> &results)
{
    NameMatching::searchAuthors(db, status, results);
}

void FTSearchThreadImpl::searchByName(const std::shared_ptr<KestrovaDB> &db, const std::shared_ptr<FTSearchStatus> &status,
                                      const std::shared_ptr<FTSearchResults> &results)
{
    NameMatching::searchByName(db, status, results);
}

void FTSearchThreadImpl::searchByShortName(const std::shared_ptr<KestrovaDB> &db,
                                           const boost::shared_ptr<Lucene::IndexSearcher> &searcher,
                                           const std::shared_ptr<FTSearchStatus> &status,
                                           const std::shared_ptr<FTSearchResults> &results)
{
    NameMatching::searchByShortName(db, searcher, status, results);
}
