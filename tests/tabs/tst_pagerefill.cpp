/*
 * Drives a PageRefill by hand over a page of known height and checks when it asks for more
 * content, when it goes on and when it gives up. init() builds a fresh scene for each run; a test
 * then sets the geometry with placeView() and either calls fill() for a single attempt or arms the
 * refill and sends it ticks with tick(). The handlers in the scene append the end they were asked
 * for to nearedEnds, which the tests compare in order. cleanup() fails a run that left warnings
 * behind.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "core/KestrovaConstants.h"

#include <QPointer>
#include <QQuickItem>

#include <memory>

using kestrova::test::QmlScene;

namespace {

// The refill of a page over a page view of 300 pixels, with a logic whose handlers record which end they were
// asked to fill. The refill's own timer never fires within a test: the ticks are the test's.
const char *const g_scene = R"QML(
import QtQuick
import Kestrova 1.0
import "qrc:/TabItem"
import "qrc:/TabItem/PageLogic"

PageHost {
    id: root
    width: 400
    height: 300
    webView: view
    property alias view: view
    property alias refill: refill
    property var nearedEnds: []
    // Whether the logic has more for the end it is asked to fill.
    property bool moreAtEnd: true

    PageView {
        id: view
        anchors.fill: parent
    }

    PageLogic {
        id: logic
        tabItem: root
    }

    PageRefill {
        id: refill
        pageLogic: logic
        reserve: 200
        interval: 3600000
        onStartNeared: {
            root.nearedEnds.push("start")
            added()
        }
        onEndNeared: {
            root.nearedEnds.push("end")
            if (root.moreAtEnd)
                added()
        }
    }
}
)QML";

} // namespace

class TestPageRefill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void fillAddsAtTheEndTheViewIsNear_data();
    void fillAddsAtTheEndTheViewIsNear();
    void runningScriptsPutTheRefillOff();
    void refillGivesUpAfterItsPatience_data();
    void refillGivesUpAfterItsPatience();
    void refillTicksOnlyWhileNeededAndLive();

private:
    // Looked up through the root on each call, so it is the refill of the current run; the root
    // must exist.
    QObject *refill() const { return m_root->property("refill").value<QObject *>(); }
    QStringList nearedEnds() const { return m_root->property("nearedEnds").toStringList(); }
    void placeView(double scrollY, double contentsHeight);
    bool fill();
    // Emits the timer's own triggered signal, whose handler runs before the call returns. A failed
    // QVERIFY in here leaves tick() only, not the test that called it.
    void tick() { QVERIFY(QMetaObject::invokeMethod(refill(), "triggered")); }

    // The QML registration takes this by reference. Declared before the scene, so it is destroyed
    // after it.
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<QmlScene> m_scene;
    QPointer<QQuickItem> m_root;
};

void TestPageRefill::initTestCase()
{
    m_constants = std::make_unique<KestrovaConstants>();
    kestrova::test::registerQmlStandIns(*m_constants);
    m_scene = std::make_unique<QmlScene>(QmlScene::PlainIcons);
    QVERIFY(m_scene->showWindow(QSize(400, 300), QmlScene::Wait::Shown));
}

void TestPageRefill::init()
{
    // QtTest runs init() and cleanup() around every data row, so warnings, nearedEnds and the
    // refill's properties start afresh for each row.
    m_scene->warnings().clear();
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/pagerefill/Root.qml")), g_scene);
    QVERIFY(m_root);
}

void TestPageRefill::cleanup()
{
    // Deleted before the warnings are read, so those raised while the scene comes down count as
    // well. The QPointer turns null with it.
    delete m_root;
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestPageRefill::cleanupTestCase()
{
    m_scene.reset();
}

// The contents are as wide as the view, 400 pixels, so only the vertical distances to the two ends
// differ between cases.
void TestPageRefill::placeView(double scrollY, double contentsHeight)
{
    QObject *view = m_root->property("view").value<QObject *>();
    view->setProperty("contentsSize", QSizeF(400, contentsHeight));
    view->setProperty("scrollPosition", QPointF(0, scrollY));
}

bool TestPageRefill::fill()
{
    // Stays false when the call fails; the warning tells that apart from a fill that had nothing
    // to add.
    bool goOn = false;
    if (!QMetaObject::invokeMethod(refill(), "fill", Q_RETURN_ARG(bool, goOn)))
        qWarning("fill() could not be called");
    return goOn;
}

void TestPageRefill::fillAddsAtTheEndTheViewIsNear_data()
{
    QTest::addColumn<double>("scrollY");
    QTest::addColumn<double>("contentsHeight");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("moreAtEnd");
    QTest::addColumn<QStringList>("neared");
    QTest::addColumn<bool>("goOn");

    // The view is 300 pixels high, the reserve 200.
    QTest::newRow("far from both ends") << 400.0 << 2000.0 << true << true << QStringList() << false;
    // 2000 - 300 - 1600 leaves 100 pixels below the view, less than the reserve of 200.
    QTest::newRow("near the end") << 1600.0 << 2000.0 << false << true << QStringList{"end"} << true;
    // The end is asked all the same, but its handler adds nothing, so fill() returns false.
    QTest::newRow("near the end, nothing more") << 1600.0 << 2000.0 << false << false << QStringList{"end"}
                                                << false;
    // 2000 - 300 - 1500 leaves exactly 200 pixels: a distance equal to the reserve does not count
    // as near.
    QTest::newRow("just outside the reserve") << 1500.0 << 2000.0 << true << true << QStringList() << false;
    // The view is 100 pixels from the start, within the reserve, but with atStart false the start
    // is never asked.
    QTest::newRow("near a start that does not grow") << 100.0 << 2000.0 << false << true << QStringList() << false;
    QTest::newRow("near a start that grows") << 100.0 << 2000.0 << true << true << QStringList{"start"} << true;
    // Below the view remain 250 - 300 = -50 pixels and above it 0, so both ends are near, the
    // start being asked first. The end has nothing more, yet the section from the start is enough
    // to go on.
    QTest::newRow("a page shorter than its view") << 0.0 << 250.0 << true << false << QStringList{"start", "end"}
                                                  << true;
}

void TestPageRefill::fillAddsAtTheEndTheViewIsNear()
{
    QFETCH(double, scrollY);
    QFETCH(double, contentsHeight);
    QFETCH(bool, atStart);
    QFETCH(bool, moreAtEnd);
    QFETCH(QStringList, neared);
    QFETCH(bool, goOn);

    refill()->setProperty("atStart", atStart);
    m_root->setProperty("moreAtEnd", moreAtEnd);
    placeView(scrollY, contentsHeight);
    QCOMPARE(fill(), goOn);
    QCOMPARE(nearedEnds(), neared);
}

// While the logic's scripts run, the refill neither adds nor counts the tick as idle: the page may still be short
// once they have run, and no scroll need come to go on.
void TestPageRefill::runningScriptsPutTheRefillOff()
{
    // Near the end, so that only the running script can keep the refill from asking for more.
    placeView(1600, 2000);
    QVERIFY(QMetaObject::invokeMethod(refill(), "arm"));
    m_root->setProperty("activeScriptCount", 1);
    // Returns true although nothing was added: being put off means going on later.
    QVERIFY(fill());
    for (int i = 0; i < 3; ++i)
        tick();
    QVERIFY(nearedEnds().isEmpty());
    QVERIFY(refill()->property("needed").toBool());
    QCOMPARE(refill()->property("idleTicks").toInt(), 0);

    // The next tick fills at once, without a new arm() or a scroll.
    m_root->setProperty("activeScriptCount", 0);
    tick();
    QCOMPARE(nearedEnds(), QStringList{"end"});
    QVERIFY(refill()->property("needed").toBool());
}

void TestPageRefill::refillGivesUpAfterItsPatience_data()
{
    QTest::addColumn<int>("patience");

    QTest::newRow("at once") << 0;
    QTest::newRow("after three idle ticks") << 3;
    QTest::newRow("after ten idle ticks") << 10;
}

void TestPageRefill::refillGivesUpAfterItsPatience()
{
    QFETCH(int, patience);

    // Patience is the number of idle ticks the refill survives; the one after them ends it. With
    // 3, three idle ticks leave it needed and the fourth stops it; with 0 the first does.
    refill()->setProperty("patience", patience);
    placeView(1600, 2000);
    QVERIFY(QMetaObject::invokeMethod(refill(), "arm"));
    QVERIFY(refill()->property("running").toBool());
    // A tick that added something starts the count again.
    tick();
    QCOMPARE(nearedEnds(), QStringList{"end"});
    // 400 pixels above and 1300 below are both beyond the reserve, so the ticks from here on are
    // idle.
    placeView(400, 2000);
    for (int i = 0; i < patience; ++i) {
        tick();
        QVERIFY2(refill()->property("needed").toBool(), qPrintable(QStringLiteral("gave up after %1").arg(i + 1)));
    }
    // The allowance is used up now, so the next tick must add something or the refill would stop.
    placeView(1600, 2000);
    tick();
    QCOMPARE(refill()->property("idleTicks").toInt(), 0);
    placeView(400, 2000);
    // The full allowance is there again, which shows that the count restarted from zero and did
    // not carry on.
    for (int i = 0; i < patience; ++i)
        tick();
    QVERIFY(refill()->property("needed").toBool());
    tick();
    QVERIFY(!refill()->property("needed").toBool());
    QVERIFY(!refill()->property("running").toBool());
    QCOMPARE(nearedEnds(), (QStringList{"end", "end"}));
}

// A tab in the background keeps its refill armed without ticking.
void TestPageRefill::refillTicksOnlyWhileNeededAndLive()
{
    QObject *timer = refill();
    QVERIFY(!timer->property("running").toBool());
    QVERIFY(QMetaObject::invokeMethod(timer, "arm"));
    QVERIFY(timer->property("running").toBool());
    // Only running follows live; needed stays set, so the refill resumes without being armed
    // again.
    timer->setProperty("live", false);
    QVERIFY(!timer->property("running").toBool());
    QVERIFY(timer->property("needed").toBool());
    timer->setProperty("live", true);
    QVERIFY(timer->property("running").toBool());
}

KESTROVA_GUI_TEST_MAIN(TestPageRefill)

#include "tst_pagerefill.moc"
