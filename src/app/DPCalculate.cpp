#include "app/DPCalculate.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"

#include <QGuiApplication>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtGlobal>

namespace {

// The density at which one logical pixel is one device pixel on Linux (macOS counts from 72).
constexpr double g_referenceDpi = 96.0;

} // namespace

DPCalculate::DPCalculate(Settings *settings, QObject *parent)
    : QObject(parent)
    // A private handle reads the same platform store, so an object made before the application registers
    // its settings still starts from the user's values; it just hears of no later change.
    , m_settings(settings ? settings : new Settings(this))
    , m_enableHighDpiScaling(m_settings->enableHighDpiScaling())
    , m_defaultScale(m_settings->defaultScale())
{
    connect(m_settings, &Settings::enableHighDpiScalingChanged, this, &DPCalculate::enableHighDpiScalingChanged);
    connect(m_settings, &Settings::defaultScaleChanged, this, &DPCalculate::defaultScaleChanged);
    qDebug("High dpi scaling %s", m_enableHighDpiScaling ? "enabled" : "disabled");
    qDebug("defaultScale %f", m_defaultScale);
    // dp waits for the screen name: until QML names the window's screen there is nothing to measure.
}

DPCalculate::DPCalculate(QObject *parent)
    : DPCalculate(ApplicationServices::settings(), parent)
{
}

void DPCalculate::setScreenName(const QString &name)
{
    if (m_screenName == name)
        return;
    m_screenName = name;
    emit screenNameChanged();
    findScreen();
    updateDp();
}

void DPCalculate::setDefaultDp(double value)
{
    if (qFuzzyCompare(m_defaultDp, value))
        return;
    m_defaultDp = value;
    emit defaultDpChanged();
}

void DPCalculate::setDp(double value)
{
    if (qFuzzyCompare(m_dp, value))
        return;
    m_dp = value;
    emit dpChanged();
}

void DPCalculate::screenDestroyed()
{
    // The screen is going away: nothing may be disconnected from it any more, and a screen of the same
    // name that takes its place is the one to follow.
    m_screen = nullptr;
    findScreen();
    updateDp();
}

void DPCalculate::enableHighDpiScalingChanged()
{
    m_enableHighDpiScaling = m_settings->enableHighDpiScaling();
    qDebug("High dpi scaling %s", m_enableHighDpiScaling ? "enabled" : "disabled");
    updateDp();
}

void DPCalculate::defaultScaleChanged()
{
    m_defaultScale = m_settings->defaultScale();
    qDebug("defaultScale %f", m_defaultScale);
    updateDp();
}

void DPCalculate::updateDp()
{
    double density = 1.0;
    if (m_enableHighDpiScaling) {
        if (m_screen) {
            const double dpi = m_screen->logicalDotsPerInch();
            density = dpi / g_referenceDpi;
            qDebug("Screen=%s logicalDotsPerInch=%f dp=%f", qUtf8Printable(m_screenName), dpi, density);
        } else {
            qWarning("Screen=%s SCREEN NOT FOUND dp=%f", qUtf8Printable(m_screenName), density);
        }
    }
    setDefaultDp(density);
    setDp(density * m_defaultScale);
}

void DPCalculate::findScreen()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == m_screenName) {
            trackScreen(screen);
            return;
        }
    }
    trackScreen(nullptr);
}

void DPCalculate::trackScreen(QScreen *screen)
{
    if (m_screen) {
        disconnect(m_screen, &QObject::destroyed, this, &DPCalculate::screenDestroyed);
        disconnect(m_screen, &QScreen::logicalDotsPerInchChanged, this, &DPCalculate::updateDp);
    }
    m_screen = screen;
    if (m_screen) {
        connect(m_screen, &QObject::destroyed, this, &DPCalculate::screenDestroyed);
        connect(m_screen, &QScreen::logicalDotsPerInchChanged, this, &DPCalculate::updateDp);
    }
}

DPCalculateAttached *DPCalculate::qmlAttachedProperties(QObject *object)
{
    return new DPCalculateAttached(object);
}

DPCalculateAttached::DPCalculateAttached(QObject *object)
    : QObject(object)
    , m_object(object)
{
    // The nearest item (the object itself, or the item it belongs to) tells when the object changes window.
    for (QObject *candidate = object; candidate && !m_item; candidate = candidate->parent()) {
        if (qobject_cast<QWindow *>(candidate))
            break;
        m_item = qobject_cast<QQuickItem *>(candidate);
    }
    if (m_item)
        connect(m_item, &QQuickItem::windowChanged, this, &DPCalculateAttached::findWindow);
    findWindow();
}

void DPCalculateAttached::findWindow()
{
    QObject *window = nullptr;
    if (m_item)
        window = m_item->window();
    for (QObject *candidate = m_object; !window && candidate; candidate = candidate->parent()) {
        if (qobject_cast<QWindow *>(candidate))
            window = candidate;
    }
    if (window != m_window) {
        disconnect(m_windowDp);
        m_window = window;
        m_windowDp = {};
        if (window) {
            const QMetaObject *meta = window->metaObject();
            const int index = meta->indexOfProperty("dp");
            if (index >= 0 && meta->property(index).hasNotifySignal()) {
                m_windowDp = connect(window, meta->property(index).notifySignal(), this,
                                     metaObject()->method(metaObject()->indexOfSlot("readDp()")));
            }
        }
    }
    readDp();
}

void DPCalculateAttached::readDp()
{
    double dp = 1.0;
    if (m_window) {
        const QVariant value = m_window->property("dp");
        if (value.isValid())
            dp = value.toDouble();
    }
    if (qFuzzyCompare(m_dp, dp))
        return;
    m_dp = dp;
    emit dpChanged();
}
