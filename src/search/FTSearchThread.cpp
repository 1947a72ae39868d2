/*
 * Owns the search thread and its worker, and passes calls on to that worker. init has to run
 * before search; releaseThread undoes it and may be called again without effect. Calls run on the
 * caller's thread, while the searches themselves are queued to the worker, whose signals bring
 * status, errors and notices back.
 */
#include "search/FTSearchThread.h"

#include "core/HandOver.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThreadImpl.h"

#include <QThread>

FTSearchThread::FTSearchThread(QObject *parent)
    : Searcher(parent)
{
}

FTSearchThread::~FTSearchThread()
{
    releaseThread();
}

void FTSearchThread::init()
{
    releaseThread();
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("SearchThread"));
    m_worker = new FTSearchThreadImpl();
    // Moved before the thread starts, so that init and the queued searches run on the search
    // thread.
    m_worker->moveToThread(m_thread);
    connect(m_worker, &FTSearchThreadImpl::statusChanged, this, &Searcher::setStatus);
    connect(m_worker, &FTSearchThreadImpl::error, this, &Searcher::error);
    connect(m_worker, &FTSearchThreadImpl::notice, this, &Searcher::notice);
    connect(m_thread, &QThread::started, m_worker, &FTSearchThreadImpl::init);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start(QThread::InheritPriority);
}

bool FTSearchThread::isFree() const
{
    // Without a worker there is only the status this thread was told to go by.
    const KestrovaConstants::SearchStatus worker = m_worker ? m_worker->status() : status();
    return worker != KestrovaConstants::Searching;
}

void FTSearchThread::releaseThread()
{
    // A running search keeps the thread from its event loop, so quit takes effect only once it
    // returns. Without the stop, the wait below could last as long as the whole search.
    if (m_worker && m_worker->status() == KestrovaConstants::Searching)
        m_worker->reject();
    // The worker is deleted on its thread as the thread ends, after what this thread did with it.
    if (m_worker)
        HandOver::send(m_worker);
    if (m_thread) {
        m_thread->quit();
        qDebug("Close SearchThread...");
        m_thread->wait();
        m_thread->deleteLater();
        m_thread = nullptr;
    }
    m_worker = nullptr;
}

std::shared_ptr<const SearchSettings> FTSearchThread::settings() const
{
    return m_worker ? m_worker->settings() : nullptr;
}

std::shared_ptr<const SearchResults2> FTSearchThread::results() const
{
    return m_worker ? m_worker->results() : nullptr;
}

void FTSearchThread::search(const std::shared_ptr<const SearchSettings> &settings)
{
    // Only queues the request; the worker throws if it is already searching.
    m_worker->search(settings);
}

void FTSearchThread::getNumberOfResults(int &books, int &items, int &totalFreq)
{
    // Without a worker the three counts keep the values the caller gave them.
    if (m_worker)
        m_worker->getNumberOfResults(books, items, totalFreq);
}

void FTSearchThread::reject()
{
    if (m_worker)
        m_worker->reject();
}

void FTSearchThread::release()
{
    if (m_worker)
        m_worker->release();
}
