#include "app/OverrideCursor.h"

#include "core/HandOver.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

bool onGuiThread()
{
    const QGuiApplication *app = guiApplication();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Whether the GUI thread did install the cursor for a guard of another thread: decided there, when the
// queued call runs, and read there again by the queued restore, which runs after it.
struct OverrideCursor::Remote
{
    bool installed = false;
};

OverrideCursor::OverrideCursor(Qt::CursorShape shape)
{
    overrideCursor(shape);
}

OverrideCursor::OverrideCursor(bool enabled, Qt::CursorShape shape)
{
    if (enabled)
        overrideCursor(shape);
}

OverrideCursor::~OverrideCursor()
{
    finish();
}

bool OverrideCursor::overrideCursor(Qt::CursorShape shape)
{
    if (m_installed || m_remote)
        return false;
    if (onGuiThread()) {
        if (QGuiApplication::overrideCursor())
            return false;
        QGuiApplication::setOverrideCursor(QCursor(shape));
        m_installed = true;
        return true;
    }
    // Qt allows the application cursor only on the GUI thread: a worker's guard asks that thread.
    QGuiApplication *app = guiApplication();
    if (!app)
        return false;
    m_remote = std::make_shared<Remote>();
    QMetaObject::invokeMethod(
        app,
        HandOver::carried([remote = m_remote, shape] {
            if (QGuiApplication::overrideCursor())
                return;
            QGuiApplication::setOverrideCursor(QCursor(shape));
            remote->installed = true;
        }),
        Qt::QueuedConnection);
    return true;
}

void OverrideCursor::finish()
{
    if (m_remote) {
        if (QGuiApplication *app = guiApplication()) {
            QMetaObject::invokeMethod(
                app,
                HandOver::carried([remote = m_remote] {
                    if (!remote->installed)
                        return;
                    QGuiApplication::restoreOverrideCursor();
                    remote->installed = false;
                }),
                Qt::QueuedConnection);
        }
        m_remote.reset();
        return;
    }
    if (!m_installed)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_installed = false;
}
