#include "app/OverrideCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

bool onGuiThread()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

} // namespace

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
    if (m_installed || !onGuiThread() || QGuiApplication::overrideCursor())
        return false;
    QGuiApplication::setOverrideCursor(QCursor(shape));
    m_installed = true;
    return true;
}

void OverrideCursor::finish()
{
    if (!m_installed)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_installed = false;
}
