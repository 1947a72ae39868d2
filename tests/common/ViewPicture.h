#pragma once

// For tests that define KESTROVA_ARTEFACT_DIR, the folder of the pictures they keep.

#include "common/Pictures.h"

#include <QColor>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace kestrova::test {

// The window once the view's area shows more than a blank (the engine hands its frames to the window on its own
// time, which on a busy machine can be many seconds), saved among the artefacts under the name; with `viewVisible`
// only once the view is visible, too.
inline void keepViewPicture(QQuickWindow *window, QQuickItem *view, const QString &name, bool viewVisible = false)
{
    const QRect pageArea = view->mapRectToScene(QRectF(0, 0, view->width(), view->height())).toAlignedRect();
    QImage picture;
    const bool drawn = QTest::qWaitFor(
        [&] {
            picture = window->grabWindow();
            return (!viewVisible || view->isVisible()) && colourCount(picture, pageArea, 16) >= 16;
        },
        60000);
    QVERIFY(QDir().mkpath(QStringLiteral(KESTROVA_ARTEFACT_DIR)));
    const QString path = QStringLiteral(KESTROVA_ARTEFACT_DIR "/") + name;
    QVERIFY(picture.save(path));
    qInfo("Window picture: %s", qUtf8Printable(path));
    QVERIFY2(drawn, "The page area of the window stays blank");
}

// Every control under the item drawn in the colour of its state: a control turns to the colour of a new state
// (enabled, hovered, pressed) in an animation. The items under a page view include the web engine's own, whose
// library has no run-time type information: the undefined-behaviour sanitizer's dynamic type check would stop at
// the first call on one.
__attribute__((no_sanitize("vptr"))) inline bool coloursSettled(QQuickItem *item)
{
    const QVariant drawn = item->property("currentColor");
    if (drawn.isValid() && drawn.value<QColor>().rgba() != item->property("stateColor").value<QColor>().rgba())
        return false;
    const QList<QQuickItem *> children = item->childItems();
    return std::all_of(children.begin(), children.end(), [](QQuickItem *child) { return coloursSettled(child); });
}

// The window once its controls are drawn in the colours of their states; a null picture when they never are.
inline QImage settledPicture(QQuickWindow *window, int timeout = 30000)
{
    if (!QTest::qWaitFor([window] { return coloursSettled(window->contentItem()); }, timeout))
        return QImage();
    return window->grabWindow();
}

} // namespace kestrova::test
