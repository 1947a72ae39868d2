#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

// Whether the reader has just clicked or typed in a page view: a page script can make a navigation look like a
// link click, but not make an input event of the window. As the engine's own transient activation, an input
// counts for a few seconds and is used up by what it lets through.
class ReaderActivation : public QObject
{
    Q_OBJECT

public:
    explicit ReaderActivation(QObject *parent = nullptr);

    // The item whose input counts; it may move to another window later. Null: none.
    void watch(QQuickItem *item);
    // True, once, after a click or key of the reader in the item within the last few seconds.
    bool consume();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followWindow(QQuickWindow *window);

    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    QElapsedTimer m_lastInput;
    bool m_unused = false;
};
