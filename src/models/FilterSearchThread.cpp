#include "models/FilterSearchThread.h"

#include "app/ApplicationServices.h"
#include "app/SecondThread.h"
#include "core/HandOver.h"
#include "models/FilterSearchThreadImpl.h"

#include <QMetaType>
#include <QThread>

namespace {

// The worker's requests are queued by method name, which needs the argument type known by name.
void registerModeTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<FilterSearchThread::Mode>();
        qRegisterMetaType<FilterSearchThreadImpl::Mode>();
        return true;
    }();
    Q_UNUSED(registered)
}

static_assert(int(FilterSearchThread::BooksOnly) == int(FilterSearchThreadImpl::BooksOnly)
              && int(FilterSearchThread::Categories) == int(FilterSearchThreadImpl::Categories)
              && int(FilterSearchThread::Authors) == int(FilterSearchThreadImpl::Authors)
              && int(FilterSearchThread::Glossaries) == int(FilterSearchThreadImpl::Glossaries)
              && int(FilterSearchThread::GlossariesNames) == int(FilterSearchThreadImpl::GlossariesNames)
              && int(FilterSearchThread::AllFavorites) == int(FilterSearchThreadImpl::AllFavorites));

} // namespace

FilterSearchThread::FilterSearchThread(QObject *parent)
    : QObject(parent)
    , m_impl(new FilterSearchThreadImpl(nullptr))
{
    registerModeTypes();
    SecondThread *second = ApplicationServices::secondThread();
    if (second && second->thread()) {
        m_impl->moveToThread(second->thread());
        // Runs on the ending thread itself, after the thread's own objects let go of the connection.
        connect(second->thread(), &QThread::finished, m_impl, [impl = m_impl] { impl->releaseDatabase(); },
                Qt::DirectConnection);
    } else {
        qWarning("FilterSearchThread: no second thread; the searches run on this one");
    }
    QMetaObject::invokeMethod(m_impl, HandOver::carried([impl = m_impl] { impl->init(); }), Qt::QueuedConnection);
    connect(m_impl, &FilterSearchThreadImpl::languageChanged, this, &FilterSearchThread::languageChanged);
    connect(m_impl, &FilterSearchThreadImpl::searchFinished, this, &FilterSearchThread::searchFinished);
    connect(m_impl, &FilterSearchThreadImpl::searchError, this, &FilterSearchThread::searchError);
}

FilterSearchThread::~FilterSearchThread()
{
    // Cut the worker's signals to this object first: once its deletion is posted it may be destroyed on its own
    // thread at any moment, and this object's own end would otherwise walk those connections into it.
    disconnect(m_impl, nullptr, this, nullptr);
    // A worker on a thread that no longer runs would never get its deferred deletion.
    QThread *home = m_impl->thread();
    if (home && home != QThread::currentThread() && home->isRunning()) {
        // Deleted on its thread, after what this thread did with it.
        HandOver::send(m_impl);
        m_impl->deleteLater();
    } else {
        delete m_impl;
    }
}

KestrovaConstants::Language FilterSearchThread::language() const
{
    return m_impl->language();
}

void FilterSearchThread::setLanguage(KestrovaConstants::Language language)
{
    m_impl->setLanguage(language);
}

void FilterSearchThread::search(const QString &text, FilterSearchThread::Mode mode)
{
    m_impl->search(text, FilterSearchThreadImpl::Mode(int(mode)));
}

void FilterSearchThread::reset()
{
    m_impl->reset();
}
