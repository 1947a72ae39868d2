/*
 * Drives one background run from the GUI side: a request is noted, held back while a library
 * update is active, then handed to a worker on the second thread. The worker answers through
 * queued signals, and either answer passes through release() before finished() is emitted. The
 * request flag marks a run still waiting, the worker pointer one in progress.
 */
#include "platform/UpdateCompleter.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/OverrideCursor.h"
#include "app/SecondThread.h"
#include "platform/UpdateCompleterImpl.h"
#include "update/DatabaseUpdater.h"

#include <QThread>

UpdateCompleter::UpdateCompleter(QObject *parent)
    : QObject(parent)
{
    // A run put off by a library update starts when that update stops being active.
    if (KestrovaEvents *events = ApplicationServices::events())
        connect(events, &KestrovaEvents::databaseUpdaterActiveChanged, this, &UpdateCompleter::tryStart);
}

UpdateCompleter::~UpdateCompleter()
{
    release();
}

bool UpdateCompleter::isNeed(const std::shared_ptr<KestrovaDB> &db)
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    if (locations && locations->isPreparedLibrary())
        return false;
    return UpdateCompleterImpl::isNeed(db);
}

void UpdateCompleter::start()
{
    if (m_impl) {
        qCritical("ERROR 0x54256987");
        return;
    }
    m_startRequested = true;
    tryStart();
}

void UpdateCompleter::release()
{
    m_cursor.reset();
    if (!m_impl)
        return;
    // A run still under way finishes first: the deletion waits in the worker thread's queue behind it.
    m_impl->disconnect(this);
    m_impl->deleteLater();
    m_impl = nullptr;
}

void UpdateCompleter::tryStart()
{
    if (!m_startRequested)
        return;
    if (DatabaseUpdater::isUpdateInProcess()) {
        qCritical("UpdateCompleter: DatabaseUpdater is active");
        return;
    }
    SecondThread *second = ApplicationServices::secondThread();
    if (!second || !second->thread() || !second->thread()->isRunning()) {
        // Dropped before the failure is reported, so a later change of the updater's state does
        // not try again. No worker exists at this point, which release() allows for.
        m_startRequested = false;
        implFailed(QStringLiteral("UpdateCompleter: the second thread is not running"));
        return;
    }
    // Without a parent, since Qt refuses to move an object that has one to another thread.
    m_impl = new UpdateCompleterImpl;
    m_impl->moveToThread(second->thread());
    connect(m_impl, &UpdateCompleterImpl::finished, this, &UpdateCompleter::implFinished, Qt::QueuedConnection);
    connect(m_impl, &UpdateCompleterImpl::failed, this, &UpdateCompleter::implFailed, Qt::QueuedConnection);
    // Only when no other override cursor is up, and taken down only if it was this one.
    m_cursor = std::make_unique<OverrideCursor>(Qt::BusyCursor);
    // Queued only after both connections are in place, so that neither outcome can be emitted
    // before it is listened for. complete() then runs from the worker thread's event loop.
    QMetaObject::invokeMethod(m_impl, "complete", Qt::QueuedConnection);
    m_startRequested = false;
}

void UpdateCompleter::implFinished()
{
    release();
    emit finished();
}

void UpdateCompleter::implFailed(QString error)
{
    qWarning("UpdateCompleter: Error: %s", qUtf8Printable(error));
    // The busy cursor is given up before the message is shown, not after the user has dismissed
    // it.
    release();
    showError(tr("Произошла ошибка при завершении обновлении базы.\n"
                 "При следующем запуске программы будет предпринята повторная попытка.\n"
                 "Текст ошибки: ")
              + error);
    emit finished();
}

void UpdateCompleter::showError(const QString &message)
{
    if (Kestrova *app = Kestrova::instance())
        app->showError(message);
    else
        ApplicationServices::qShowError(QString(), message);
}
