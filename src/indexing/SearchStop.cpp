#include "indexing/SearchStop.h"
#include "indexing/StoppableIndexReader.h"

#include "LuceneException.h"
#include "Term.h"

#include <boost/throw_exception.hpp>

#include <mutex>
#include <set>

namespace {

// How many polls go by between two readings of the clock: a step of the postings takes well under a
// microsecond, the clock a few dozen nanoseconds.
constexpr uint32_t g_clockEvery = 64;

// Every stop that exists, for stopAll().
std::mutex g_registryMutex;
std::set<SearchStop *> g_registry;
// Set and cleared under the lock; work that polls it reads it without.
std::atomic<bool> g_allStopped{false};

std::atomic<SearchStop::Clock> g_clock{nullptr};

std::chrono::steady_clock::time_point now()
{
    const SearchStop::Clock clock = g_clock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

class StoppableTermDocs : public Lucene::FilterTermDocs
{
public:
    StoppableTermDocs(const Lucene::TermDocsPtr &in, std::shared_ptr<SearchStop> stop)
        : FilterTermDocs(in), m_stop(std::move(stop))
    {
    }
    bool next() override
    {
        m_stop->check();
        return FilterTermDocs::next();
    }
    int32_t read(Lucene::Collection<int32_t> docs, Lucene::Collection<int32_t> freqs) override
    {
        m_stop->check();
        return FilterTermDocs::read(docs, freqs);
    }
    bool skipTo(int32_t target) override
    {
        m_stop->check();
        return FilterTermDocs::skipTo(target);
    }

private:
    std::shared_ptr<SearchStop> m_stop;
};

class StoppableTermPositions : public Lucene::FilterTermPositions
{
public:
    StoppableTermPositions(const Lucene::TermPositionsPtr &in, std::shared_ptr<SearchStop> stop)
        : FilterTermPositions(in), m_stop(std::move(stop))
    {
    }
    bool next() override
    {
        m_stop->check();
        return FilterTermPositions::next();
    }
    int32_t read(Lucene::Collection<int32_t> docs, Lucene::Collection<int32_t> freqs) override
    {
        m_stop->check();
        return FilterTermPositions::read(docs, freqs);
    }
    bool skipTo(int32_t target) override
    {
        m_stop->check();
        return FilterTermPositions::skipTo(target);
    }
    // A paragraph of many occurrences is walked position by position: the stop is looked at there too.
    int32_t nextPosition() override
    {
        m_stop->check();
        return FilterTermPositions::nextPosition();
    }

private:
    std::shared_ptr<SearchStop> m_stop;
};

class StoppableTermEnum : public Lucene::FilterTermEnum
{
public:
    StoppableTermEnum(const Lucene::TermEnumPtr &in, std::shared_ptr<SearchStop> stop)
        : FilterTermEnum(in), m_stop(std::move(stop))
    {
    }
    bool next() override
    {
        m_stop->check();
        return FilterTermEnum::next();
    }

private:
    std::shared_ptr<SearchStop> m_stop;
};

} // namespace

SearchStop::SearchStop(std::chrono::milliseconds budget)
    : m_timed(budget > std::chrono::milliseconds::zero())
    , m_deadline(now() + (m_timed ? budget : std::chrono::milliseconds::zero()))
{
    const std::lock_guard lock(g_registryMutex);
    g_registry.insert(this);
    if (g_allStopped)
        m_reason.store(Requested);
}

SearchStop::~SearchStop()
{
    const std::lock_guard lock(g_registryMutex);
    g_registry.erase(this);
}

void SearchStop::stopAll()
{
    const std::lock_guard lock(g_registryMutex);
    g_allStopped = true;
    for (SearchStop *stop : g_registry)
        stop->request();
}

void SearchStop::allowAll()
{
    const std::lock_guard lock(g_registryMutex);
    g_allStopped = false;
}

bool SearchStop::allStopped()
{
    return g_allStopped.load(std::memory_order_relaxed);
}

void SearchStop::setClock(Clock clock)
{
    g_clock.store(clock);
}

void SearchStop::request()
{
    int expected = NotStopped;
    if (!m_reason.compare_exchange_strong(expected, Requested) && expected == TimeUp)
        m_reason.store(Requested);
}

bool SearchStop::stopped()
{
    const int reason = m_reason.load(std::memory_order_relaxed);
    if (reason == Requested)
        return true;
    if (reason == TimeUp)
        return !m_partialWork.load(std::memory_order_relaxed);
    if (!m_timed || m_calls.fetch_add(1, std::memory_order_relaxed) % g_clockEvery != 0)
        return false;
    if (now() < m_deadline)
        return false;
    int expected = NotStopped;
    m_reason.compare_exchange_strong(expected, TimeUp);
    return stopped();
}

void SearchStop::check()
{
    if (!stopped())
        return;
    if (reason() == Requested)
        boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
    boost::throw_exception(Lucene::RuntimeException(L"Search time is up"));
}

bool SearchStop::timeIsUp()
{
    if (reason() == Requested)
        boost::throw_exception(Lucene::RuntimeException(L"Search rejected"));
    if (reason() != TimeUp)
        return false;
    allowPartialWork();
    return true;
}

StoppableIndexReader::StoppableIndexReader(const Lucene::IndexReaderPtr &reader, std::shared_ptr<SearchStop> stop)
    : FilterIndexReader(reader), m_stop(std::move(stop))
{
}

StoppableIndexReader::~StoppableIndexReader() = default;

Lucene::IndexReaderPtr StoppableIndexReader::wrap(const Lucene::IndexReaderPtr &reader,
                                                  const std::shared_ptr<SearchStop> &stop)
{
    if (!reader || !stop)
        return reader;
    return Lucene::newLucene<StoppableIndexReader>(reader, stop);
}

Lucene::TermDocsPtr StoppableIndexReader::termDocs()
{
    return Lucene::newLucene<StoppableTermDocs>(in->termDocs(), m_stop);
}

Lucene::TermDocsPtr StoppableIndexReader::termDocs(const Lucene::TermPtr &term)
{
    return Lucene::newLucene<StoppableTermDocs>(in->termDocs(term), m_stop);
}

Lucene::TermPositionsPtr StoppableIndexReader::termPositions()
{
    return Lucene::newLucene<StoppableTermPositions>(in->termPositions(), m_stop);
}

Lucene::TermEnumPtr StoppableIndexReader::terms()
{
    return Lucene::newLucene<StoppableTermEnum>(in->terms(), m_stop);
}

Lucene::TermEnumPtr StoppableIndexReader::terms(const Lucene::TermPtr &term)
{
    return Lucene::newLucene<StoppableTermEnum>(in->terms(term), m_stop);
}

Lucene::Collection<Lucene::IndexReaderPtr> StoppableIndexReader::getSequentialSubReaders()
{
    if (m_subReaders)
        return m_subReaders;
    const Lucene::Collection<Lucene::IndexReaderPtr> inner = in->getSequentialSubReaders();
    if (!inner)
        return inner;
    m_subReaders = Lucene::Collection<Lucene::IndexReaderPtr>::newInstance();
    for (const Lucene::IndexReaderPtr &reader : inner)
        m_subReaders.add(Lucene::newLucene<StoppableIndexReader>(reader, m_stop));
    return m_subReaders;
}

void StoppableIndexReader::doClose()
{
    // The wrapped reader belongs to its index writer, which closes it.
}
