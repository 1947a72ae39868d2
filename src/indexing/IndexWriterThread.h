#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>

#include <boost/shared_ptr.hpp>

#include <mutex>

class IndexWriterThreadImpl;
class QThread;
namespace Lucene {
class IndexReader;
}

// The background full-text indexer of one book language: a facade on the GUI thread over a worker on a
// thread of its own, which works through the language's queue of books one book per timer tick.
class IndexWriterThread : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)

public:
    // The worker's timer intervals in its phases; tests shorten them.
    struct Timing
    {
        int noDatabaseMs = 100;
        int retryMs = 1000;
        // While a library update runs its new books may still come: the run waits instead of ending.
        int updateWaitMs = 10000;
    };

    explicit IndexWriterThread(KestrovaConstants::Language language, QObject *parent = nullptr);
    ~IndexWriterThread() override;

    KestrovaConstants::Language language() const { return m_language; }
    bool active() const { return m_active; }
    int progress() const { return m_progress; }
    int progressTotal() const { return m_progressTotal; }
    void setTiming(const Timing &timing) { m_timing = timing; }

    // (Re)starts the worker on a new thread.
    void init();
    // Asks the worker to stop and the thread to quit; with wait, also waits for the thread.
    void release(bool wait);
    // On the caller's thread (searches call it from theirs), from the worker's shared reader; throws once the
    // worker is released.
    boost::shared_ptr<Lucene::IndexReader> getReader();
    // Queued to the worker; false when there is none. Any thread.
    bool closeIfNotUsed();

signals:
    void activeChanged();
    void progressChanged();

public slots:
    void implActiveChanged(bool active);
    void implProgress(int progress, int total);
    void implCriticalError(const QString &error);

private:
    KestrovaConstants::Language m_language;
    QThread *m_thread = nullptr;
    // Read by search threads while sign-out releases it on the GUI thread: the lock keeps a worker that is
    // being used from being handed to deletion, and a released one from being used.
    std::mutex m_implMutex;
    IndexWriterThreadImpl *m_impl = nullptr;
    bool m_active = false;
    int m_progress = 0;
    int m_progressTotal = 0;
    Timing m_timing;
};
