/*
 * Builds QML objects, windows and dialogs for a test and reads answers out of the web pages they
 * show. A scene makes its engine first and follows the engine's warnings from then on, so mistakes
 * in what is created later are kept. showWindow has to come before createItem, which places its
 * item in that window, and before createDialog if the dialog is to have an owner. The page
 * functions call functions of a QML object by name and handle events until the page has replied.
 */
#include "common/QmlScene.h"

#include "app/ProgramEntry.h"
#include "app/TintedImageProvider.h"
#include "core/KestrovaConstants.h"

#include <QDebug>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kestrova::test {

// The engines use the caller's own object and not a copy, so constants has to outlive the engines
// that use it.
void registerQmlStandIns(KestrovaConstants &constants)
{
    ProgramEntry::registerQmlTypes();
    qmlRegisterSingletonInstance("Kestrova", 1, 0, "Constants", &constants);
}

QObject *createFromQml(QQmlEngine &engine, const QUrl &url, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    // Null and empty differ here: the default argument is null and loads the file, while an empty
    // text that is not null is handed to setData.
    if (qml.isNull())
        component.loadUrl(url);
    else
        component.setData(qml, url);
    QObject *object = component.create();
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

QPoint centreInWindow(const QQuickItem *item)
{
    // An item 101 by 40 at (10, 20) of the scene has its middle at (60.5, 40), which toPoint
    // rounds to (61, 40).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool centredOver(const QWindow *dialog, const QWindow *owner)
{
    const QPoint offset = dialog->geometry().center() - owner->geometry().center();
    return dialog->transientParent() == owner && qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1;
}

QVariant evaluateInPage(QObject *scene, const QString &script, int timeoutMs)
{
    QVariant id;
    QMetaObject::invokeMethod(scene, "ask", Q_RETURN_ARG(QVariant, id), Q_ARG(QVariant, script));
    return pageAnswer(scene, id, timeoutMs);
}

QVariant pageAnswer(QObject *scene, const QVariant &id, int timeoutMs)
{
    // qWaitFor handles events between its calls of the check; a plain loop would keep the page's
    // reply from being delivered.
    const bool answered = QTest::qWaitFor(
        [&] {
            QVariant done;
            QMetaObject::invokeMethod(scene, "answered", Q_RETURN_ARG(QVariant, done), Q_ARG(QVariant, id));
            return done.toBool();
        },
        timeoutMs);
    if (!answered)
        return QStringLiteral("<no answer>");
    QVariant value;
    QMetaObject::invokeMethod(scene, "answer", Q_RETURN_ARG(QVariant, value), Q_ARG(QVariant, id));
    // QML can return an array or object wrapped in a QJSValue; unwrapped, it is a plain list or
    // map that a test can compare.
    if (value.userType() == qMetaTypeId<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return value;
}

qint64 pageProcessOf(QQuickItem *pageView)
{
    QQuickItem *engineView = engineViewOf(pageView);
    return engineView ? engineView->property("renderProcessPid").toLongLong() : 0;
}

// The items under a page view include the web engine's own, whose library has no run-time type information: the
// undefined-behaviour sanitizer's dynamic type check would stop at the first call on one.
#define KESTROVA_WALKS_ENGINE_ITEMS __attribute__((no_sanitize("vptr")))

KESTROVA_WALKS_ENGINE_ITEMS QQuickItem *engineViewOf(QQuickItem *pageView)
{
    const QList<QQuickItem *> parts = pageView ? pageView->childItems() : QList<QQuickItem *>();
    for (QQuickItem *part : parts) {
        if (part->inherits("QQuickWebEngineView"))
            return part;
    }
    return nullptr;
}

KESTROVA_WALKS_ENGINE_ITEMS QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QmlWarnings::~QmlWarnings()
{
    // The connected lambda holds this, and the engine may live longer than this object: left
    // connected, a later warning would write into a destroyed list.
    QObject::disconnect(m_connection);
}

void QmlWarnings::watch(QQmlEngine &engine)
{
    QObject::disconnect(m_connection);
    m_connection = QObject::connect(&engine, &QQmlEngine::warnings, &engine, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            m_warnings.append(warning.toString());
    });
}

QmlScene::QmlScene(Icons icons)
    : m_engine(std::make_unique<QQmlEngine>())
{
    // The engine takes ownership of the provider, so nothing here deletes it.
    if (icons == TintedIcons)
        m_engine->addImageProvider(QStringLiteral("tinted-svg"), new TintedImageProvider);
    m_warnings.watch(*m_engine);
}

// Members go in reverse order of declaration: window, engine, then the warnings, so the list is
// still there for what the engine reports while it ends.
QmlScene::~QmlScene() = default;

bool QmlScene::showWindow(const QSize &size, Wait wait)
{
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(size);
    return show(wait);
}

bool QmlScene::showWindow(const QRect &geometry, Wait wait)
{
    m_window = std::make_unique<QQuickWindow>();
    m_window->setGeometry(geometry);
    return show(wait);
}

bool QmlScene::show(Wait wait)
{
    // The window belongs to the scene; handed to QML (a dialog asks the application for the window to centre
    // over), a window without a parent would otherwise become the garbage collector's.
    QQmlEngine::setObjectOwnership(m_window.get(), QQmlEngine::CppOwnership);
    m_window->show();
    switch (wait) {
    case Wait::Shown:
        return true;
    case Wait::Exposed:
        return QTest::qWaitForWindowExposed(m_window.get());
    case Wait::Active:
        m_window->requestActivate();
        return QTest::qWaitForWindowActive(m_window.get());
    }
    return false;
}

QObject *QmlScene::create(const QUrl &url, const QByteArray &qml)
{
    return createFromQml(*m_engine, url, qml);
}

QQuickItem *QmlScene::createItem(const QUrl &url, const QByteArray &qml)
{
    QObject *object = create(url, qml);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        if (object)
            qWarning().noquote() << url.toString() << "is not an item";
        delete object;
        return nullptr;
    }
    // Needs the window of an earlier showWindow. Its content item becomes the visual parent only
    // and does not take ownership.
    item->setParentItem(m_window->contentItem());
    return item;
}

QQuickWindow *QmlScene::createDialog(const QUrl &url)
{
    QQmlComponent component(m_engine.get(), url);
    QObject *object = component.beginCreate(m_engine->rootContext());
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    auto *dialog = qobject_cast<QQuickWindow *>(object);
    if (dialog)
        dialog->setTransientParent(m_window.get());
    // Component.onCompleted handlers run in this call, so they already find the owner set above;
    // with a plain create they would run before it.
    component.completeCreate();
    return dialog;
}

} // namespace kestrova::test
