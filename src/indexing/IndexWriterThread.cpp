#include "indexing/IndexWriterThread.h"

#include "core/HandOver.h"
#include "indexing/IndexWriterThreadImpl.h"

#include "app/ApplicationServices.h"

#include <QThread>

#include <lucene++/LuceneHeaders.h>

namespace {

// The exit code of a writer that cannot start, 0x81354679 taken as a signed 32-bit number.
constexpr int g_criticalExitCode = static_cast<int>(0x81354679u);

} // namespace

IndexWriterThread::IndexWriterThread(KestrovaConstants::Language language, QObject *parent)
    : QObject(parent)
    , m_language(language)
{
}

IndexWriterThread::~IndexWriterThread()
{
    qDebug("Close index writer thread...");
    release(true);
}

void IndexWriterThread::init()
{
    release(true);
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("IndexWriterThread%1").arg(int(m_language)));
    auto *impl = new IndexWriterThreadImpl(m_language, m_timing);
    impl->moveToThread(m_thread);
    connect(m_thread, &QThread::started, impl, &IndexWriterThreadImpl::init);
    // The worker goes on its own thread as the thread ends, rather than among the deferred deletions Qt runs after
    // it: only here can the thread checker be told that it is gone before the waiting thread goes on.
    QThread *thread = m_thread;
    connect(
        m_thread, &QThread::finished, m_thread,
        [impl, thread] {
            delete impl;
            HandOver::send(thread);
        },
        Qt::DirectConnection);
    connect(impl, &IndexWriterThreadImpl::activeChanged, this, &IndexWriterThread::implActiveChanged,
            Qt::QueuedConnection);
    connect(impl, &IndexWriterThreadImpl::progress, this, &IndexWriterThread::implProgress, Qt::QueuedConnection);
    connect(impl, &IndexWriterThreadImpl::criticalError, this, &IndexWriterThread::implCriticalError,
            Qt::QueuedConnection);
    {
        const std::lock_guard lock(m_implMutex);
        m_impl = impl;
    }
    m_thread->start(QThread::InheritPriority);
}

// Without wait the thread is kept, so that a later release (the destructor's) still waits for it.
void IndexWriterThread::release(bool wait)
{
    IndexWriterThreadImpl *impl = nullptr;
    {
        // Waits for a reader being handed out; after it no search reaches the worker.
        const std::lock_guard lock(m_implMutex);
        std::swap(impl, m_impl);
    }
    if (impl) {
        impl->closeThread();
        // Deleted on its thread as it ends, after what this thread did with it.
        HandOver::send(impl);
    }
    if (m_thread) {
        m_thread->quit();
        if (wait) {
            m_thread->wait();
            HandOver::receive(m_thread);
            m_thread->deleteLater();
            m_thread = nullptr;
        }
    }
}

boost::shared_ptr<Lucene::IndexReader> IndexWriterThread::getReader()
{
    const std::lock_guard lock(m_implMutex);
    if (!m_impl)
        throw Exception("Open base index error");
    return m_impl->getReader();
}

bool IndexWriterThread::closeIfNotUsed()
{
    const std::lock_guard lock(m_implMutex);
    return m_impl && QMetaObject::invokeMethod(m_impl, "doCloseIfNotUsed", Qt::QueuedConnection);
}

void IndexWriterThread::implActiveChanged(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void IndexWriterThread::implProgress(int progress, int total)
{
    if (m_progress == progress && m_progressTotal == total)
        return;
    m_progress = progress;
    m_progressTotal = total;
    emit progressChanged();
}

// The worker logged its failure; the reader learns of it before the window closes.
void IndexWriterThread::implCriticalError(const QString &error)
{
    qWarning("INDEX WRITER CRITICAL ERROR(0x81354679)");
    ApplicationServices::quitWithError(tr("Не удалось открыть поисковый индекс библиотеки, и приложение будет "
                                          "закрыто. Данные сохранены. Ошибка: %1")
                                           .arg(error),
                                       g_criticalExitCode);
}
