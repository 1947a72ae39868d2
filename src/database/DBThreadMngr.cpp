/*
 * Keeps one connection for the main thread and a map of worker connections under per-thread keys.
 * A worker's first request creates its thread-local watch, which supplies the key; when the thread
 * ends, the watch tells each registered manager to drop the connection held under it. The registry
 * lock is taken before a manager's own lock, and code that holds m_mutex must not ask for the
 * registry lock.
 */
#include "database/DBThreadMngr.h"

#include "core/Exception.h"
#include "database/KestrovaDB.h"

#include <atomic>
#include <set>

namespace {

// Held during the whole round of threadFinished() calls, so a manager cannot be destroyed in the
// middle of one.
std::mutex g_managersMutex;
std::set<DBThreadMngr *> g_managers;
// Keys count upwards, so a new thread does not inherit an ended thread's key as it can its id.
std::atomic<quint64> g_nextThreadKey{1};

} // namespace

// One per thread that asked for a connection; its destructor runs on that thread as it ends.
struct DBThreadExitWatch
{
    const quint64 key = g_nextThreadKey++;

    ~DBThreadExitWatch()
    {
        const std::lock_guard<std::mutex> lock(g_managersMutex);
        for (DBThreadMngr *manager : g_managers)
            manager->threadFinished(key);
    }
};

namespace {

quint64 currentThreadKey()
{
    thread_local DBThreadExitWatch watch;
    return watch.key;
}

} // namespace

DBThreadMngr::DBThreadMngr(const std::thread::id &mainThreadId)
    : m_mainThreadId(mainThreadId)
    , m_mainDatabase(std::make_shared<KestrovaDB>())
{
    const std::lock_guard<std::mutex> lock(g_managersMutex);
    g_managers.insert(this);
}

DBThreadMngr::~DBThreadMngr()
{
    {
        // Unregistering comes first: after it, no ending thread can reach the map that is cleared
        // below.
        const std::lock_guard<std::mutex> lock(g_managersMutex);
        g_managers.erase(this);
    }
    m_mainDatabase.reset();
    m_databases.clear();
}

std::shared_ptr<KestrovaDB> DBThreadMngr::getDatabase(const std::thread::id &threadId, bool open, int busyTimeoutMs)
{
    // Qt allows a database connection to be used only from the thread that created it.
    if (threadId != std::this_thread::get_id())
        throw Exception("DBThreadMngr::getDatabase: a connection is handed only to its own thread ERROR 0x3D1B7A20");

    // No lock is needed, as the check above lets only the main thread get here.
    if (threadId == m_mainThreadId) {
        if (open && !m_mainDatabase->isOpen())
            m_mainDatabase->open(busyTimeoutMs);
        return m_mainDatabase;
    }

    const quint64 key = currentThreadKey();
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_databases.find(key);
    if (it != m_databases.end()) {
        if (open && !it->second->isOpen())
            it->second->open(busyTimeoutMs);
        return it->second;
    }
    auto db = std::make_shared<KestrovaDB>();
    // The wait cursor belongs to the GUI thread, so workers must not set it.
    db->setAutoOverrideCursor(false);
    // Stored only after opening, so if open() throws, the map gets no entry and the next call
    // starts afresh.
    if (open)
        db->open(busyTimeoutMs);
    m_databases.emplace(key, db);
    return db;
}

size_t DBThreadMngr::workerConnectionCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_databases.size();
}

void DBThreadMngr::threadFinished(quint64 threadKey)
{
    std::shared_ptr<KestrovaDB> finished;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_databases.find(threadKey);
        if (it == m_databases.end())
            return;
        // Moved out so that the connection is destroyed after m_mutex is released.
        finished = std::move(it->second);
        m_databases.erase(it);
    }
    // Closed here, on the finishing thread that used it, unless a caller still holds a copy.
}
