#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QQmlEngine>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QUrl>

#include <memory>

class KestrovaConstants;
class QPoint;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace kestrova::test {

// The program's QML types with a stand-in for the constants singleton. Once per process, before the first
// engine.
void registerQmlStandIns(KestrovaConstants &constants);

// As above, with a stand-in for the application singleton as well, registered as its own type so that the QML
// sees its properties.
template<typename Application>
void registerQmlStandIns(KestrovaConstants &constants, Application &application)
{
    registerQmlStandIns(constants);
    qmlRegisterSingletonInstance("Kestrova", 1, 0, "Kestrova", &application);
}

// The object of the QML file at the address, or of the QML text as if it stood there; null, with the errors
// warned about, when it cannot be made. The caller owns it.
QObject *createFromQml(QQmlEngine &engine, const QUrl &url, const QByteArray &qml = {});

// The middle of the item in its window's coordinates, where a click meets it.
QPoint centreInWindow(const QQuickItem *item);

// Whether the dialog belongs to the owner window and stands in its middle, give or take the pixel that halving an odd
// size loses.
bool centredOver(const QWindow *dialog, const QWindow *owner);

// The item of the name at or below root in the item tree: pop-ups live in the window's overlay, outside the
// object tree of the item that declared them, so findChild misses them.
QQuickItem *findItem(QQuickItem *root, const QString &name);

// How long a test on the real engine waits for a page to load and be shown. The first page of a fresh engine, or
// of a page process the engine starts again, on a virtual display with the software renderer and beside other work,
// takes many times what a later page does. Only a limit: the tests wait for the page's state, and go on as soon as
// it is there.
inline constexpr int g_enginePageTimeoutMs = 120000;
// How long a test waits for its own scene to get somewhere: a QML timer to end, an animation, a frame drawn, a window
// shown. They follow the window's animation clock and render loop, which a machine busy with other builds and page
// processes can hold up for many seconds. Only a limit, as above.
inline constexpr int g_sceneWaitMs = 60000;

// Runs a script in the page of a scene whose QML offers ask(script) → id, answered(id) and answer(id), and
// waits for its result: "<no answer>" when none came within the time.
QVariant evaluateInPage(QObject *scene, const QString &script, int timeoutMs = g_enginePageTimeoutMs);
// Waits for the answer the scene keeps under the id its ask… function gave, as evaluateInPage does.
QVariant pageAnswer(QObject *scene, const QVariant &id, int timeoutMs = g_enginePageTimeoutMs);

// The id of the page process that shows the page of a page view (the program's web view); 0 when it has none.
// The engine must not be asked while the page's process has ended and no new one has started.
qint64 pageProcessOf(QQuickItem *pageView);
// The engine's own view inside a page view (the program's web view); null when there is none.
QQuickItem *engineViewOf(QQuickItem *pageView);

// What a QML engine warns about, kept for the test to fail on: QML reports its mistakes (unknown names,
// failed bindings) as warnings and carries on.
class QmlWarnings
{
public:
    QmlWarnings() = default;
    ~QmlWarnings();
    QmlWarnings(const QmlWarnings &) = delete;
    QmlWarnings &operator=(const QmlWarnings &) = delete;

    void watch(QQmlEngine &engine);
    void clear() { m_warnings.clear(); }
    bool isEmpty() const { return m_warnings.isEmpty(); }
    QString text() const { return m_warnings.join(QLatin1Char('\n')); }

private:
    QMetaObject::Connection m_connection;
    QStringList m_warnings;
};

// An engine for the program's QML, whose warnings are kept, and the off-screen window its items are shown in.
class QmlScene
{
public:
    enum Icons { PlainIcons, TintedIcons };
    // How far the window must have come before showWindow returns.
    enum class Wait { Shown, Exposed, Active };

    // TintedIcons: with the provider of the tinted icons the program's controls draw.
    explicit QmlScene(Icons icons);
    ~QmlScene();
    QmlScene(const QmlScene &) = delete;
    QmlScene &operator=(const QmlScene &) = delete;

    QQmlEngine &engine() const { return *m_engine; }
    QmlWarnings &warnings() { return m_warnings; }
    // Null until showWindow.
    QQuickWindow *window() const { return m_window.get(); }

    // A new empty window of the size, or at the place, shown; whether it got as far as asked.
    bool showWindow(const QSize &size, Wait wait);
    bool showWindow(const QRect &geometry, Wait wait);

    // As createFromQml, on this engine.
    QObject *create(const QUrl &url, const QByteArray &qml = {});
    // As create, for an item, placed in the window.
    QQuickItem *createItem(const QUrl &url, const QByteArray &qml = {});
    // A window of the file at the address, made as a loader of the program's main window makes it: under the
    // scene's window, not yet shown.
    QQuickWindow *createDialog(const QUrl &url);

private:
    bool show(Wait wait);

    QmlWarnings m_warnings;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace kestrova::test
