#pragma once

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
