#include "app/WindowGeometry.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// Clamps into [low, high]; when the range is empty the low end wins.
int clampLowWins(int value, int low, int high)
{
    return std::max(low, std::min(value, high));
}

} // namespace

WindowGeometry::WindowGeometry(QObject *parent)
    : QObject(parent)
{
}

void WindowGeometry::keepOnScreen(QWindow *window)
{
    if (!window || !window->isVisible() || !window->screen() || window->windowStates() != Qt::WindowNoState)
        return;

    const QRect area = window->screen()->availableGeometry();
    const QMargins frame = window->frameMargins();
    const QRect geometry = window->geometry();

    const int width = std::min(area.width() - frame.left() - frame.right(), geometry.width());
    const int height = std::min(area.height() - frame.top() - frame.bottom(), geometry.height());
    window->resize(width, height);

    const QRect resized = window->geometry();
    const int x = clampLowWins(resized.x(), area.left() + frame.left(),
                               area.left() + area.width() - frame.right() - resized.width());
    const int y = clampLowWins(resized.y(), area.top() + frame.top(),
                               area.top() + area.height() - frame.bottom() - resized.height());
    window->setPosition(x, y);
}

bool WindowsEventFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    Q_UNUSED(result);
    return false;
}
