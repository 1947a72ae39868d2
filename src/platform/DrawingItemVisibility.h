#pragma once

#include <QObject>

class QQuickItem;

// When a page process ends, the engine of Qt 6.4 deletes the item that drew each of its pages while the item is
// still in its view. Taken out of a hidden view on the way, the item becomes visible by itself and tells the part
// of the engine that is already gone: the program ends (at once, with a tab hidden behind another on the shared
// process). An item hidden itself while its view is hidden stays hidden out of the view. Owned by the view.
class DrawingItemVisibility : public QObject
{
    Q_OBJECT

public:
    explicit DrawingItemVisibility(QQuickItem *view);

private:
    void follow();

    QQuickItem *m_view;
};
