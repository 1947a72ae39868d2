#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWindow;

// Keeps windows and popups inside the available area of their screen.
class WindowGeometry : public QObject
{
    Q_OBJECT

public:
    explicit WindowGeometry(QObject *parent = nullptr);

    Q_INVOKABLE void keepOnScreen(QWindow *window);
};

// A native event filter that lets every event through; this build never installs it.
class WindowsEventFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
};
