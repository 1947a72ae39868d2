/*
 * Runs a search from start to end and reports on it. runOneAtATime takes the search lock, and
 * runWhole sets the status, calls the given run function and cleans up after a failure. While the
 * status is Searching a timer polls the counts. A stop request travels apart from this, through a
 * SearchStop object guarded by its own mutex, so it need not wait for the search lock.
 */
#include "search/Searcher.h"

#include "app/OverrideCursor.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "app/ApplicationServices.h"
#include "indexing/SearchIndex.h"
#include "indexing/SearchStop.h"

#include "LuceneException.h"

#include <QTimerEvent>

#include <chrono>

namespace {

constexpr int g_foundCountIntervalMs = 100;

} // namespace

Searcher::Searcher(QObject *parent)
    : QObject(parent)
{
}

Searcher::~Searcher() = default;

void Searcher::stopSearch()
{
    const std::lock_guard lock(m_stopMutex);
    m_stopRequested = true;
    if (m_stop)
        m_stop->request();
}

std::shared_ptr<SearchStop> Searcher::beginStop()
{
    auto stop = std::make_shared<SearchStop>(std::chrono::milliseconds(ApplicationServices::searchTimeBudget()));
    const std::lock_guard lock(m_stopMutex);
    // A stop that came before this object existed was kept in the flag and is passed on here, so
    // it is not lost.
    if (m_stopRequested)
        stop->request();
    m_stop = stop;
    return stop;
}

void Searcher::endStop()
{
    const std::lock_guard lock(m_stopMutex);
    // Drops only the searcher's own reference; the search may still hold the pointer it got from
    // beginStop.
    m_stop.reset();
}

void Searcher::setStatus(KestrovaConstants::SearchStatus status)
{
    // The exchange lets only the call that really changes the status go on. Qt timers must be
    // started and killed in their object's thread, so status changes belong there.
    if (m_status.exchange(status) == status)
        return;
    if (status != KestrovaConstants::Searching) {
        // The final counts reach the page before the end of the search does.
        updateNumberFound();
        stopTimer();
    } else {
        startTimer();
    }
    emit statusChanged(status);
}

void Searcher::runWhole(const char *tag, SearchIndex *index, const std::function<void()> &run,
                        const std::function<void()> &release)
{
    const OverrideCursor cursor(Qt::BusyCursor);
    QString message;
    bool fromIndex = true;
    try {
        setStatus(KestrovaConstants::Searching);
        run();
        // Success leaves the status alone: moving on from Searching is up to run.
        return;
    } catch (const Exception &e) {
        qWarning("%s error: %s", tag, e.what());
        message = QString::fromUtf8(e.what());
        // An Exception is not blamed on the index, which therefore stays open; the other two kinds
        // may lead to its closing.
        fromIndex = false;
    } catch (const Lucene::LuceneException &e) {
        qWarning("%s error: %s", tag, e.what());
        message = QString::fromStdWString(e.getError());
    } catch (const std::exception &e) {
        qWarning("%s error: %s", tag, e.what());
        message = QString::fromUtf8(e.what());
    }
    release();
    // After the release: an index the searcher still reads from is not closed.
    if (fromIndex && index)
        index->closeIfNotUsed();
    // Sent before the status changes, so listeners have the message when the search ends.
    emit error(message);
    setStatus(KestrovaConstants::InvalidSearchStatus);
}

void Searcher::runOneAtATime(const char *busy, const char *tag, SearchIndex *index, const std::function<void()> &run,
                             const std::function<void()> &release)
{
    // Refuses at once instead of waiting for the lock. The throw happens outside runWhole, so it
    // calls no release and emits no error.
    if (status() == KestrovaConstants::Searching)
        throw Exception(busy);
    const std::lock_guard lock(m_searchMutex);
    runWhole(tag, index, run, release);
}

bool Searcher::event(QEvent *event)
{
    // A page job hands the searcher back to the GUI thread, where its page state may have asked for its deletion
    // while the job ran it: what the job's thread did with it comes first.
    if (event->type() == QEvent::DeferredDelete)
        HandOver::receive(this);
    return QObject::event(event);
}

void Searcher::timerEvent(QTimerEvent *)
{
    updateNumberFound();
}

void Searcher::startTimer()
{
    if (m_timerId == 0)
        m_timerId = QObject::startTimer(g_foundCountIntervalMs, Qt::CoarseTimer);
}

void Searcher::stopTimer()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void Searcher::updateNumberFound()
{
    int books = m_numberBooksFound;
    int items = m_numberItemsFound;
    int totalFreq = m_totalFreq;
    // The locals start at the last known counts, so a value left untouched sends no signal. With
    // books still 3 and items going from 40 to 55, only numberItemsFoundChanged is emitted.
    getNumberOfResults(books, items, totalFreq);
    if (books != m_numberBooksFound) {
        m_numberBooksFound = books;
        emit numberBooksFoundChanged(books);
    }
    if (items != m_numberItemsFound) {
        m_numberItemsFound = items;
        emit numberItemsFoundChanged(items);
    }
    if (totalFreq != m_totalFreq) {
        m_totalFreq = totalFreq;
        emit totalFreqChanged(totalFreq);
    }
}
