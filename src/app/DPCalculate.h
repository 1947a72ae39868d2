#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class DPCalculateAttached;
class QQuickItem;
class QScreen;
class Settings;

// The interface unit of one window: the pixel density of the screen the window is on, times the interface
// scale the user chose. QML sets the window's screen name and sizes everything in multiples of dp.
class DPCalculate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenName READ screenName WRITE setScreenName NOTIFY screenNameChanged)
    Q_PROPERTY(double defaultDp READ defaultDp NOTIFY defaultDpChanged)
    Q_PROPERTY(double dp READ dp NOTIFY dpChanged)
    // `DPCalculate.dp` in any item or window: the dp of the window the object is shown in.
    QML_ATTACHED(DPCalculateAttached)

public:
    // Without settings the object reads a private handle on the same store.
    explicit DPCalculate(Settings *settings, QObject *parent = nullptr);
    // For the QML type system: the settings object registered with the application services.
    explicit DPCalculate(QObject *parent = nullptr);

    QString screenName() const { return m_screenName; }
    double defaultDp() const { return m_defaultDp; }
    double dp() const { return m_dp; }

    static DPCalculateAttached *qmlAttachedProperties(QObject *object);

    void setScreenName(const QString &name);
    void setDefaultDp(double value);
    void setDp(double value);

signals:
    void screenNameChanged();
    void defaultDpChanged();
    void dpChanged();

private slots:
    void screenDestroyed();
    void enableHighDpiScalingChanged();
    void defaultScaleChanged();
    void updateDp();

private:
    void findScreen();
    void trackScreen(QScreen *screen);

    Settings *m_settings;
    QString m_screenName;
    QScreen *m_screen = nullptr;
    bool m_enableHighDpiScaling;
    double m_defaultScale;
    double m_defaultDp = 1.0;
    double m_dp = 1.0;
};

// The scale unit as an item or window reads it: the `dp` of the window it is shown in (the window's own
// DPCalculate, published by the program's window type), 1 while it is in no window or its window has no dp.
// It follows the object into another window and follows the window's dp as it changes. An object that is
// not an item reads the window of the nearest item among its parents.
class DPCalculateAttached : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double dp READ dp NOTIFY dpChanged)

public:
    explicit DPCalculateAttached(QObject *object);

    double dp() const { return m_dp; }

signals:
    void dpChanged();

private slots:
    void findWindow();
    void readDp();

private:
    QObject *m_object;
    QPointer<QQuickItem> m_item;
    QPointer<QObject> m_window;
    QMetaObject::Connection m_windowDp;
    double m_dp = 1.0;
};
