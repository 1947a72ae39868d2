#pragma once

#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

class KestrovaDB;

// Hands out one library connection per thread. A connection belongs to its thread, not to the thread's
// id: it is dropped when the thread finishes, so a pool thread that expires leaves nothing behind and a
// new thread that receives a recycled id never gets a dead thread's connection.
class DBThreadMngr
{
public:
    explicit DBThreadMngr(const std::thread::id &mainThreadId);
    ~DBThreadMngr();

    DBThreadMngr(const DBThreadMngr &) = delete;
    DBThreadMngr &operator=(const DBThreadMngr &) = delete;

    // The connection of the calling thread, whose id must be threadId. The busy time-out takes effect
    // when the connection is opened, that is on the thread's first call with open set.
    std::shared_ptr<KestrovaDB> getDatabase(const std::thread::id &threadId, bool open, int busyTimeoutMs);

    // Connections held for threads other than the start-up thread.
    size_t workerConnectionCount() const;

private:
    friend struct DBThreadExitWatch;
    void threadFinished(quint64 threadKey);

    mutable std::mutex m_mutex;
    std::map<quint64, std::shared_ptr<KestrovaDB>> m_databases;
    std::thread::id m_mainThreadId;
    std::shared_ptr<KestrovaDB> m_mainDatabase;
};
