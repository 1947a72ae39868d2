#include "platform/DrawingItemVisibility.h"

#include <QQuickItem>

DrawingItemVisibility::DrawingItemVisibility(QQuickItem *view)
    : QObject(view)
    , m_view(view)
{
    connect(view, &QQuickItem::visibleChanged, this, &DrawingItemVisibility::follow);
    // The engine takes the old item out before it puts the new one in.
    connect(view, &QQuickItem::childrenChanged, this, &DrawingItemVisibility::follow);
    follow();
}

void DrawingItemVisibility::follow()
{
    const bool shown = m_view->isVisible();
    const QList<QQuickItem *> parts = m_view->childItems();
    for (QQuickItem *part : parts) {
        if (part->inherits("QtWebEngineCore::RenderWidgetHostViewQtDelegateItem"))
            part->setVisible(shown);
    }
}
