/*
 * Checks helpers that depend on the GUI thread: announcements that reach listeners only through
 * the event loop, window geometry fitted to the screen's available area, and a scoped wait cursor.
 * The announcement tests first compare the count with zero, then let the event loop run and
 * compare again. The geometry and cursor tests read the window or the application's override
 * cursor directly after each call. That cursor is shared by the whole application, so each cursor
 * test must leave none behind.
 */
#include "common/TestMain.h"

#include "app/KestrovaEvents.h"
#include "app/OverrideCursor.h"
#include "app/WindowGeometry.h"

#include <QCursor>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>

class TestAppEvents : public QObject
{
    Q_OBJECT

private slots:
    void announcementsArriveFromTheEventLoop();
    void announcementsFromAWorkerReachTheGuiThread();
    void windowKeptOnScreen();
    void hiddenOrMaximisedWindowUntouched();
    void nestedWaitCursors();
    void waitCursorOffTheGuiThreadDoesNothing();
};

void TestAppEvents::announcementsArriveFromTheEventLoop()
{
    KestrovaEvents events;
    QSignalSpy base(&events, &KestrovaEvents::booksBaseChanged);
    QSignalSpy content(&events, &KestrovaEvents::bookContentChanged);
    QSignalSpy photos(&events, &KestrovaEvents::rersonForLoadPhotoChanged);
    events.emitBooksBaseChanged(KestrovaConstants::Sanskrit);
    events.emitBookContentChanged(42);
    events.emitBookContentChanged(43);
    events.emitPersonForLoadPhotoChanged();
    QCOMPARE(base.count(), 0);
    QCOMPARE(content.count(), 0);

    // The wait ends at the second content signal, so the photo announcement, made last, must have
    // arrived by then too.
    QTRY_COMPARE(content.count(), 2);
    QCOMPARE(base.count(), 1);
    QCOMPARE(base.first().first().value<KestrovaConstants::Language>(), KestrovaConstants::Sanskrit);
    QCOMPARE(content.at(0).first().toInt(), 42);
    QCOMPARE(content.at(1).first().toInt(), 43);
    QCOMPARE(photos.count(), 1);
}

void TestAppEvents::announcementsFromAWorkerReachTheGuiThread()
{
    KestrovaEvents events;
    QThread *listenerThread = nullptr;
    int calls = 0;
    // With this object as context the lambda runs on the test's own thread, so the plain captured
    // variables need no lock.
    connect(&events, &KestrovaEvents::databaseUpdateFinished, this, [&] {
        listenerThread = QThread::currentThread();
        ++calls;
    });
    kestrova::test::runOnOtherThread([&events] { events.emitDatabaseUpdateFinished(); });
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
    QCOMPARE(listenerThread, QThread::currentThread());
}

void TestAppEvents::windowKeptOnScreen()
{
    QWindow window;
    const QRect area = window.screen()->availableGeometry();
    // 300 pixels wider than the area but only half its height: width and x must change, height and
    // y must not.
    window.setGeometry(area.left() + 100, area.top() + 50, area.width() + 300, area.height() / 2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    WindowGeometry().keepOnScreen(&window);
    const QMargins frame = window.frameMargins();
    QCOMPARE(window.width(), area.width() - frame.left() - frame.right());
    QCOMPARE(window.height(), area.height() / 2);
    QCOMPARE(window.x(), area.left() + frame.left());
    QCOMPARE(window.y(), area.top() + 50);

    window.setPosition(area.left() + 10, area.bottom() - 5);
    WindowGeometry().keepOnScreen(&window);
    // With an area from 0 to 800, a bottom frame of 4 and a height of 400, the window moves from y
    // 794 up to 396.
    QCOMPARE(window.y(), area.top() + area.height() - frame.bottom() - window.height());
}

void TestAppEvents::hiddenOrMaximisedWindowUntouched()
{
    QWindow hidden;
    hidden.setGeometry(-500, -500, 5000, 5000);
    WindowGeometry().keepOnScreen(&hidden);
    QCOMPARE(hidden.geometry(), QRect(-500, -500, 5000, 5000));
    WindowGeometry().keepOnScreen(nullptr);

    QWindow maximised;
    maximised.setGeometry(-50, -50, 200, 100);
    maximised.show();
    maximised.setWindowStates(Qt::WindowMaximized);
    // Read after maximising, so the comparison holds whatever geometry the platform gave the
    // window.
    const QRect before = maximised.geometry();
    WindowGeometry().keepOnScreen(&maximised);
    QCOMPARE(maximised.geometry(), before);
}

void TestAppEvents::nestedWaitCursors()
{
    QVERIFY(!QGuiApplication::overrideCursor());
    {
        OverrideCursor outer;
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            OverrideCursor inner;
            // Neither the end of the inner guard nor that of the disabled one may take away the
            // outer guard's cursor.
            OverrideCursor disabled(false);
        }
        QVERIFY(QGuiApplication::overrideCursor());
    }
    QVERIFY(!QGuiApplication::overrideCursor());

    OverrideCursor guard(false);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(guard.overrideCursor(Qt::BusyCursor));
    // A guard holds at most one cursor: the second request is refused, and a single finish clears
    // it.
    QVERIFY(!guard.overrideCursor(Qt::BusyCursor));
    guard.finish();
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestAppEvents::waitCursorOffTheGuiThreadDoesNothing()
{
    // Starts as true, so the test fails if the worker never runs.
    bool installed = true;
    kestrova::test::runOnOtherThread([&installed] {
        OverrideCursor worker;
        installed = worker.overrideCursor() || QGuiApplication::overrideCursor();
    });
    QVERIFY(!installed);
    QVERIFY(!QGuiApplication::overrideCursor());
}

KESTROVA_GUI_TEST_MAIN(TestAppEvents)
#include "tst_appevents.moc"
