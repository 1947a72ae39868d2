#pragma once

#include <QSemaphore>
#include <QThreadPool>

namespace kestrova::test {

// Keeps the global pool's one worker busy until released, so that page jobs wait in its queue.
class PoolHold
{
public:
    PoolHold()
        : m_maxThreads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] {
            m_started.release();
            m_go.acquire();
        });
        m_holding = m_started.tryAcquire(1, 30000);
    }
    ~PoolHold()
    {
        release();
        QThreadPool::globalInstance()->setMaxThreadCount(m_maxThreads);
    }
    PoolHold(const PoolHold &) = delete;
    PoolHold &operator=(const PoolHold &) = delete;

    bool holding() const { return m_holding; }
    void release()
    {
        if (m_holding) {
            m_holding = false;
            m_go.release();
        }
    }

private:
    int m_maxThreads;
    bool m_holding = false;
    QSemaphore m_started;
    QSemaphore m_go;
};

} // namespace kestrova::test
