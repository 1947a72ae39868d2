#include "platform/ReaderActivation.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTouchEvent>

namespace {

// As long as the engine lets a click or key count for what the page does next.
constexpr qint64 g_activationSpanMs = 5000;

bool activatingKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;
    default:
        return true;
    }
}

} // namespace

ReaderActivation::ReaderActivation(QObject *parent)
    : QObject(parent)
{
}

void ReaderActivation::watch(QQuickItem *item)
{
    if (item == m_item)
        return;
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    m_unused = false;
    followWindow(item ? item->window() : nullptr);
    if (item)
        connect(item, &QQuickItem::windowChanged, this, &ReaderActivation::followWindow);
}

void ReaderActivation::followWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

bool ReaderActivation::consume()
{
    const bool active = m_unused && m_lastInput.isValid() && m_lastInput.elapsed() < g_activationSpanMs;
    m_unused = false;
    return active;
}

bool ReaderActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || !m_item || !m_item->isVisible())
        return false;
    bool input = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        input = m_item->contains(m_item->mapFromScene(mouse->scenePosition()));
        break;
    }
    case QEvent::TouchEnd: {
        const auto *touch = static_cast<QTouchEvent *>(event);
        input = !touch->points().isEmpty()
            && m_item->contains(m_item->mapFromScene(touch->points().constFirst().scenePosition()));
        break;
    }
    case QEvent::KeyPress:
        input = m_item->hasActiveFocus() && activatingKey(static_cast<QKeyEvent *>(event));
        break;
    default:
        break;
    }
    if (input) {
        m_lastInput.start();
        m_unused = true;
    }
    return false;
}
