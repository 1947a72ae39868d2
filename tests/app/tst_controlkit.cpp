/*
 * Creates the program's QML controls from short snippets, drives them with simulated mouse,
 * keyboard, focus and window activation, and compares their properties, geometry and signals with
 * expected values. The constants and the scene with its window are made once in initTestCase() and
 * shared by the tests. For each row init() clears the collected warnings and parks the mouse, the
 * test builds its item with create() or its own window with createWindow(), and cleanup() deletes
 * these and fails the row if QML warned. The helpers child() and childObject() look inside the
 * item made last.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "core/KestrovaConstants.h"

#include <QAccessible>
#include <QClipboard>
#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QWindow>

#include <memory>

using kestrova::test::centreInWindow;
using kestrova::test::g_sceneWaitMs;
using kestrova::test::QmlScene;

namespace {

// Gives the colour as #aarrggbb, so a difference in opacity alone also fails a comparison: #123456
// set in QML reads back as #ff123456. Expected values must be written with the alpha part too.
QString colorName(const QVariant &value)
{
    return value.value<QColor>().name(QColor::HexArgb);
}

// A JavaScript array pasted as it stands after "model:" in a snippet. Its items carry their label
// in the "text" key, which the combo box tests expect to see again as currentText.
const char *g_threeItems = R"([{ "text": "One" }, { "text": "Two" }, { "text": "Three" }])";

} // namespace

// The constants and the scene last for the whole run, the item and the own window for one row.
// Data methods may read m_constants, because Qt Test calls them after initTestCase().
class TestControlKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void comboIndicesFollowTheModel_data();
    void comboIndicesFollowTheModel();
    void comboConsumesEscapeOnlyWhileOpen_data();
    void comboConsumesEscapeOnlyWhileOpen();
    void searchRunsOnceAfterTheTypingStops();
    void clearButtonEmptiesWithoutSearching_data();
    void clearButtonEmptiesWithoutSearching();
    void zoomButtonsStopAtTheLimits_data();
    void zoomButtonsStopAtTheLimits();
    void disabledControlDarkensItsStaticColour_data();
    void disabledControlDarkensItsStaticColour();
    void controlsTakeTheirScaledMetrics_data();
    void controlsTakeTheirScaledMetrics();
    void switcherClickChoosesTheSecondValue_data();
    void switcherClickChoosesTheSecondValue();
    void simpleButtonTrigger_data();
    void simpleButtonTrigger();
    void dropDownButtonShowsHoverBeforeChecked_data();
    void dropDownButtonShowsHoverBeforeChecked();
    void converterMarksItsCheckedStateWithADot();
    void tabButtonAsksInsteadOfChecking_data();
    void tabButtonAsksInsteadOfChecking();
    void tabCloseButtonShowsWhenCheckedOrHovered_data();
    void tabCloseButtonShowsWhenCheckedOrHovered();
    void tabTitleMakesRoomWhenNarrow_data();
    void tabTitleMakesRoomWhenNarrow();
    void inputErrorShowsBelowTheField_data();
    void inputErrorShowsBelowTheField();
    void textMenuEntriesFollowTheInput_data();
    void textMenuEntriesFollowTheInput();
    void textMenuActsOnTheInput_data();
    void textMenuActsOnTheInput();
    void menuIsAsWideAsItsWidestVisibleRow_data();
    void menuIsAsWideAsItsWidestVisibleRow();
    void menuClosesWhenTheWindowIsDeactivated();
    void newTabMenuCallsBack();
    void toolTipWaitsForTheMouseToRest();
    void toolTipStaysAwayWhilePressed_data();
    void toolTipStaysAwayWhilePressed();
    void toolTipHidesWhenTheWindowIsDeactivated();
    void debugOutlineFillsItsParent();

private:
    // The QML body is one item using the kit, placed in the window; its id must be "root".
    QQuickItem *create(const QString &body);
    // Both lookups go by objectName and give null when nothing matches, so callers check the
    // result before using it.
    QQuickItem *child(const char *name) const;
    // For objects that are not items, such as a popup or a timer, which the item lookup would not
    // find.
    QObject *childObject(const char *name) const;
    // A window of the kind the program shows, holding the QML body; it gets the activation.
    QQuickWindow *createWindow(const QString &body);
    // Another window takes the activation from the test window; it keeps it as long as it lives.
    std::unique_ptr<QWindow> activateOtherWindow();
    // Called from cleanup() when a test has left the activation with another window, so that the
    // next test can type again.
    void reactivateTestWindow();
    QQuickWindow *testWindow() const { return m_scene->window(); }

    // Declared before the scene and therefore destroyed after it, so QML objects never outlive the
    // constants registered for them.
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<QmlScene> m_scene;
    // A guarded pointer: it turns null if the item is destroyed elsewhere, and cleanup() then
    // deletes nothing.
    QPointer<QQuickItem> m_root;
    QPointer<QQuickWindow> m_ownWindow;
};

void TestControlKit::initTestCase()
{
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    // The constants must exist before they are registered, and the registration must come before
    // QML that uses them is loaded.
    m_constants = std::make_unique<KestrovaConstants>();
    kestrova::test::registerQmlStandIns(*m_constants);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // Waits for an active window, not just a visible one, because key events reach the focused
    // item only in the active window.
    QVERIFY(m_scene->showWindow(QSize(600, 400), QmlScene::Wait::Active));
}

void TestControlKit::init()
{
    // Warnings left by an earlier row must not be charged to this one, as cleanup() fails on
    // whatever the list holds.
    m_scene->warnings().clear();
    // No control starts under the mouse.
    QTest::mouseMove(testWindow(), QPoint(590, 390));
}

void TestControlKit::cleanup()
{
    // Deleting a null pointer does nothing, so rows that made only one of the two, or failed
    // before making either, need no case of their own.
    delete m_root;
    delete m_ownWindow;
    // The activation may have gone to a window of the test's own or to the one from
    // activateOtherWindow(); it is fetched back after the own window is gone.
    if (!testWindow()->isActive())
        reactivateTestWindow();
    // Comes last so that warnings raised while the objects are destroyed count as well, and so
    // that a failure cannot skip the deletions.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestControlKit::cleanupTestCase()
{
    // Takes the scene down while the constants are still there, rather than leaving it to the
    // destructor of the test object.
    m_scene.reset();
}

// Puts the imports before the snippet and compiles both as one document. A row may call it once: a
// second call would overwrite m_root, and cleanup() would delete only the later item.
QQuickItem *TestControlKit::create(const QString &body)
{
    const QByteArray imports("import QtQuick\nimport QtQuick.Controls\nimport \"qrc:/controls\"\n");
    // The address serves as the document's own location, against which relative names in the
    // snippet are resolved. A result of null means the snippet did not load, so callers verify it
    // first.
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/controlkit/Root.qml")), imports + body.toUtf8());
    return m_root;
}

// Searches the descendants of m_root but not m_root itself, and needs a created item. That is why
// snippets wrap a control that is to be found by name in an outer Item.
QQuickItem *TestControlKit::child(const char *name) const
{
    return m_root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

QObject *TestControlKit::childObject(const char *name) const
{
    return m_root->findChild<QObject *>(QString::fromLatin1(name));
}

// For tests that need an ApplicationWindow around the control. Gives null when the snippet does
// not load, when its root is no window or when the activation does not arrive in time, so one
// check in the caller covers the three.
QQuickWindow *TestControlKit::createWindow(const QString &body)
{
    // The snippet goes in place of %1, inside the window's braces, so it becomes a child of the
    // window and finds the window by its objectName search.
    m_ownWindow = qobject_cast<QQuickWindow *>(
        m_scene->create(QUrl(QStringLiteral("qrc:/controlkit/Window.qml")),
                        QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport \"qrc:/controls\"\n"
                                       "ApplicationWindow {\n    width: 600\n    height: 400\n%1\n}\n")
                            .arg(body)
                            .toUtf8()));
    if (!m_ownWindow)
        return nullptr;
    m_ownWindow->show();
    m_ownWindow->requestActivate();
    // On a timeout m_ownWindow stays set, so cleanup() still deletes the window although the
    // caller gets null.
    if (!QTest::qWaitForWindowActive(m_ownWindow))
        return nullptr;
    return m_ownWindow;
}

// The caller owns the window and has to keep the result in a variable: a discarded result would be
// destroyed at once and give the activation away again before the test could look.
std::unique_ptr<QWindow> TestControlKit::activateOtherWindow()
{
    auto other = std::make_unique<QWindow>();
    other->setGeometry(700, 0, 50, 50);
    other->show();
    other->requestActivate();
    // On failure the local pointer destroys the window on return, and the caller sees null.
    if (!QTest::qWaitForWindowActive(other.get()))
        return nullptr;
    return other;
}

void TestControlKit::reactivateTestWindow()
{
    testWindow()->requestActivate();
    // A failed check marks the test as failed but returns only from this method, so cleanup()
    // carries on with its warning check.
    QVERIFY(QTest::qWaitForWindowActive(testWindow()));
}

void TestControlKit::comboIndicesFollowTheModel_data()
{
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<bool>("openBeforeEmptying");

    QTest::newRow("first item") << 0 << QStringLiteral("One") << false;
    QTest::newRow("last item") << 2 << QStringLiteral("Three") << false;
    // An index of 5 with three items is out of range, and the combo box is expected to fall back
    // to the first item rather than show an empty text.
    QTest::newRow("index past the end") << 5 << QStringLiteral("One") << false;
    // Emptying the model under an open list must also close the list, which the other rows cannot
    // show.
    QTest::newRow("list open when emptied") << 1 << QStringLiteral("Two") << true;
}

// Runs one combo box through three models: three items, none, then three others. After each change
// the count, the current and highlighted indices and the text must agree, so none of them may lag
// behind the model.
void TestControlKit::comboIndicesFollowTheModel()
{
    QFETCH(int, startIndex);
    QFETCH(QString, startText);
    QFETCH(bool, openBeforeEmptying);

    QQuickItem *combo = create(QStringLiteral("KsComboBox { x: 10; y: 10; model: %1; currentIndex: %2 }")
                                   .arg(QString::fromLatin1(g_threeItems))
                                   .arg(startIndex));
    QVERIFY(combo);
    // Read as a plain QObject, since the test needs only its properties and so can do without Qt's
    // private popup classes.
    QObject *popup = combo->property("popup").value<QObject *>();
    QVERIFY(popup);
    QCOMPARE(combo->property("count").toInt(), 3);
    QCOMPARE(combo->property("currentText").toString(), startText);
    // With the list closed no row is being pointed at, so the highlight must equal the current
    // index. It is compared with the property and not with startIndex, which is 5 in the
    // out-of-range row.
    QCOMPARE(combo->property("highlightedIndex").toInt(), combo->property("currentIndex").toInt());
    if (openBeforeEmptying) {
        QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(combo));
        QVERIFY(popup->property("visible").toBool());
    }

    // An empty model leaves no valid row, so both indices become -1 and the text empty. For the
    // open-list row the popup must be gone at once, as the check does not wait.
    combo->setProperty("model", QVariantList());
    QCOMPARE(combo->property("count").toInt(), 0);
    QCOMPARE(combo->property("currentIndex").toInt(), -1);
    QCOMPARE(combo->property("highlightedIndex").toInt(), -1);
    QCOMPARE(combo->property("currentText").toString(), QString());
    QVERIFY(!popup->property("visible").toBool());

    QVariantList three;
    for (const char *text : {"Alpha", "Beta", "Gamma"})
        three.append(QVariantMap{{QStringLiteral("text"), QString::fromLatin1(text)}});
    // The refill starts from index -1, which must not stay: the first item becomes current and its
    // text, Alpha, is shown. The list is made of variant maps here, a second form of model beside
    // the literal in the snippet.
    combo->setProperty("model", three);
    QCOMPARE(combo->property("count").toInt(), 3);
    QCOMPARE(combo->property("currentIndex").toInt(), 0);
    QCOMPARE(combo->property("highlightedIndex").toInt(), 0);
    QCOMPARE(combo->property("currentText").toString(), QStringLiteral("Alpha"));
}

// The expected number counts the Escape presses that travel past the combo box to its parent: 1
// when the list is closed and the key is of no use to it, 0 when the key closes the list.
void TestControlKit::comboConsumesEscapeOnlyWhileOpen_data()
{
    QTest::addColumn<QString>("opening");
    QTest::addColumn<int>("escapesPassedOn");

    QTest::newRow("closed") << QString() << 1;
    QTest::newRow("opened by the Down key") << QStringLiteral("key") << 0;
    QTest::newRow("opened by a click") << QStringLiteral("click") << 0;
}

// The outer item counts Escape in its own key handler. Keys go first to the focused combo box and
// climb to the parent only if it does not accept them, so the counter tells whether it consumed
// the key.
void TestControlKit::comboConsumesEscapeOnlyWhileOpen()
{
    QFETCH(QString, opening);
    QFETCH(int, escapesPassedOn);

    QQuickItem *root = create(QStringLiteral(R"(
Item {
    id: root
    width: 600
    height: 400
    property int escapes: 0
    Keys.onEscapePressed: ++escapes
    KsComboBox { objectName: "combo"; x: 10; y: 10; model: %1 }
}
)")
                                  .arg(QString::fromLatin1(g_threeItems)));
    QVERIFY(root);
    QQuickItem *combo = child("combo");
    QVERIFY(combo);
    QObject *popup = combo->property("popup").value<QObject *>();
    // Without the focus the key would not pass through the combo box, and the counter would say
    // nothing about it.
    combo->forceActiveFocus();
    QVERIFY(combo->hasActiveFocus());

    if (opening == QLatin1String("key"))
        QTest::keyClick(testWindow(), Qt::Key_Down);
    else if (opening == QLatin1String("click"))
        QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(combo));
    const bool open = !opening.isEmpty();
    QCOMPARE(popup->property("visible").toBool(), open);
    if (open) {
        // Moving the highlight is not choosing: Escape leaves the current item as it was.
        QTest::keyClick(testWindow(), Qt::Key_Down);
        // The index goes from 0 to 1 by this one press. In the row opened by the keyboard the
        // first Down only opened the list, so both ways of opening start here from the same
        // highlight.
        QCOMPARE(combo->property("highlightedIndex").toInt(), 1);
    }

    QTest::keyClick(testWindow(), Qt::Key_Escape);
    // In the closed row one press gives 1. In the open rows the count stays 0, the popup is closed
    // and the current index is still 0 although row 1 was highlighted.
    QCOMPARE(root->property("escapes").toInt(), escapesPassedOn);
    QVERIFY(!popup->property("visible").toBool());
    QCOMPARE(combo->property("currentIndex").toInt(), 0);
    QVERIFY(combo->hasActiveFocus());
}

// Typing must start one search, and only after a pause. The keys go in one by one, the restart of
// the timer is watched at the third key, and the accepted signal is counted before and after the
// wait.
void TestControlKit::searchRunsOnceAfterTheTypingStops()
{
    QQuickItem *field = create(QStringLiteral("SearchField { x: 10; y: 10; width: 300 }"));
    QVERIFY(field);
    QObject *timer = field->findChild<QObject *>(QStringLiteral("acceptedTimer"));
    QVERIFY(timer);
    // The signal is connected by its text form because it is looked up on a QML object at run
    // time, for which no C++ member pointer is at hand here.
    QSignalSpy accepted(field, SIGNAL(accepted()));
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());

    QTest::keyClick(testWindow(), Qt::Key_A);
    QTest::keyClick(testWindow(), Qt::Key_B);
    QVERIFY(timer->property("running").toBool());
    // The wait starts again with the last key: the running timer is stopped and started. Seen through the
    // timer's state rather than a clock: a QML timer starts from the animation clock's last tick, so it may
    // end a frame or more early by the wall clock, the more so on a busy machine.
    QSignalSpy restarted(timer, SIGNAL(runningChanged()));
    QTest::keyClick(testWindow(), Qt::Key_C);
    QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));
    // One change for the stop and one for the start. A count of 0 would mean that the third key
    // left the old wait running.
    QCOMPARE(restarted.count(), 2);
    QVERIFY(timer->property("running").toBool());
    // No search may have run during the typing. Counting here first is what makes the later count
    // of 1 mean a single search for "abc".
    QCOMPARE(accepted.count(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, g_sceneWaitMs);
    // A timer still running after the search would lead to a second one, so it must have stopped
    // by itself.
    QVERIFY(!timer->property("running").toBool());
}

// Clearing has to work both while a search is waiting, which it must cancel, and after one has
// run, which it must not repeat.
void TestControlKit::clearButtonEmptiesWithoutSearching_data()
{
    QTest::addColumn<bool>("searchRanFirst");

    QTest::newRow("search still pending") << false;
    QTest::newRow("search already ran") << true;
}

// Types two letters, clicks the clear button and compares the number of searches before and after
// the click. The button must empty the field, report the cancel once and leave the keyboard in the
// field.
void TestControlKit::clearButtonEmptiesWithoutSearching()
{
    QFETCH(bool, searchRanFirst);

    QQuickItem *field = create(QStringLiteral("SearchField { x: 10; y: 10; width: 300 }"));
    QVERIFY(field);
    QObject *timer = field->findChild<QObject *>(QStringLiteral("acceptedTimer"));
    QQuickItem *clear = field->findChild<QQuickItem *>(QStringLiteral("clearButton"));
    QVERIFY(timer);
    QVERIFY(clear);
    QSignalSpy accepted(field, SIGNAL(accepted()));
    QSignalSpy cancelled(field, SIGNAL(cancelClicked()));
    // An empty field has nothing to clear, so the button is hidden until the first letter.
    QVERIFY(!clear->isVisible());

    field->forceActiveFocus();
    QTest::keyClick(testWindow(), Qt::Key_X);
    QTest::keyClick(testWindow(), Qt::Key_Y);
    // The key clicks run the event loop, in which the timer may already have ended.
    if (searchRanFirst)
        QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, g_sceneWaitMs);
    // The count is taken here rather than assumed: in the pending row it is normally 0, but may
    // already be 1 on a slow machine. Only a rise after the click would be an error.
    const int searches = accepted.count();
    QVERIFY(clear->isVisible());

    QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(clear));
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(cancelled.count(), 1);
    // A timer left running would start a search for the emptied field later on, after this test
    // has stopped counting.
    QVERIFY(!timer->property("running").toBool());
    QCOMPARE(accepted.count(), searches);
    QVERIFY(field->hasActiveFocus());
}

// Pairs on both sides of each limit. At 0.5 the minus button is off, at 0.51 on; at 2.99 the plus
// button is still on, while 2.9999 already counts as the largest scale, so the upper limit allows
// for rounding in a computed scale.
void TestControlKit::zoomButtonsStopAtTheLimits_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("minusEnabled");
    QTest::addColumn<bool>("plusEnabled");

    QTest::newRow("smallest") << 0.5 << false << true;
    QTest::newRow("just above the smallest") << 0.51 << true << true;
    QTest::newRow("actual size") << 1.0 << true << true;
    QTest::newRow("just below three") << 2.99 << true << true;
    QTest::newRow("largest") << 2.9999 << true << false;
    QTest::newRow("three") << 3.0 << true << false;
}

// Sets the scale from outside and reads the state of the two buttons and the percentage, so the
// control is tested as a view of a number that its owner may set.
void TestControlKit::zoomButtonsStopAtTheLimits()
{
    QFETCH(double, scale);
    QFETCH(bool, minusEnabled);
    QFETCH(bool, plusEnabled);

    QQuickItem *zoom = create(QStringLiteral("ScaleControl { x: 10; y: 10 }"));
    QVERIFY(zoom);
    QQuickItem *minus = child("minusButton");
    QQuickItem *plus = child("plusButton");
    QQuickItem *percentage = child("percentage");
    QVERIFY(minus);
    QVERIFY(plus);
    QVERIFY(percentage);

    // Writes the QML property named scale, which hides the item's built-in property of that name
    // when reached through the property system.
    zoom->setProperty("scale", scale);
    QCOMPARE(minus->isEnabled(), minusEnabled);
    QCOMPARE(plus->isEnabled(), plusEnabled);
    // Rounded to whole percent and written in the locale of the machine: 0.51 gives 51, and 2.9999
    // gives 299.99 and thus 300, followed by the percent sign.
    QCOMPARE(percentage->property("text").toString(), QLocale().toString(scale * 100, 'f', 0) + QLatin1Char('%'));
    // The zoom is a number the control shows, never a transform of the control itself.
    QCOMPARE(zoom->QQuickItem::scale(), 1.0);
}

// Each row names the colour the control has at rest, from which the disabled colour is worked out.
// The rows cover the shared standard colour, a colour set by the owner and the light gold of the
// delete button.
void TestControlKit::disabledControlDarkensItsStaticColour_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("colorStatic");

    const QString standard = m_constants->colorStatic().name();
    QTest::newRow("icon button") << QStringLiteral("SVGButton { source: \"Search.svg\"; sourceSize: Qt.size(20, 20) }")
                                 << standard;
    QTest::newRow("text button") << QStringLiteral("TextButton { text: \"Go\" }") << standard;
    QTest::newRow("text button of its own colour")
        << QStringLiteral("TextButton { text: \"Go\"; colorStatic: \"#336699\" }") << QStringLiteral("#336699");
    QTest::newRow("check box") << QStringLiteral("KsCheckBox { text: \"Remember\" }") << standard;
    QTest::newRow("simple icon button")
        << QStringLiteral("SVGSimpleButton { width: 32; height: 32; source: \"Search.svg\" }") << standard;
    QTest::newRow("drop-down icon button")
        << QStringLiteral("DropDownIconButton { svgSource: \"Search.svg\"; text: \"More\" }") << standard;
    QTest::newRow("left-menu button") << QStringLiteral("AiButton {}") << standard;
    QTest::newRow("delete button") << QStringLiteral("DeleteButton {}") << m_constants->lightGold().name();
}

// Hovers over the control first and then disables it with the mouse still on it. The disabled
// colour must win over the hover colour, and it must derive from the static colour and not from
// the one just shown.
void TestControlKit::disabledControlDarkensItsStaticColour()
{
    QFETCH(QString, control);
    QFETCH(QString, colorStatic);

    QQuickItem *button = create(control);
    QVERIFY(button);
    // The snippets give no position, so it is set here for the whole table. It is well away from
    // the parked mouse.
    button->setPosition(QPointF(20, 20));
    QVERIFY(button->width() > 0 && button->height() > 0);

    QTest::mouseMove(testWindow(), centreInWindow(button));
    QTRY_VERIFY(button->property("hovered").toBool());
    const QString hover = m_constants->colorHover().name(QColor::HexArgb);
    // The shown colour is waited for, since it may reach the colour of the state gradually. Only
    // after it has arrived is it proved that disabling starts from the hover colour.
    QTRY_COMPARE(colorName(button->property("currentColor")), hover);

    button->setEnabled(false);
    // A factor of 150 divides the brightness by 1.5: the row with #336699 expects about #224466,
    // fully opaque.
    const QString disabled = QColor(colorStatic).darker(150).name(QColor::HexArgb);
    // The target colour must change together with the enabled state, so it is compared at once;
    // the shown colour below may take its time.
    QCOMPARE(colorName(button->property("stateColor")), disabled);
    QTRY_COMPARE(colorName(button->property("currentColor")), disabled);
}

// Sizes at a scale of 1.5, with the expected results written out instead of computed, so a change
// in how a control rounds shows up. For instance 5 times 1.5 is 7.5 and is floored to 7, while 16
// times 1.5 is exactly 24.
void TestControlKit::controlsTakeTheirScaledMetrics_data()
{
    // A scale that is not whole shows which sizes are floored, rounded or taken as they are; -1 marks what is
    // left free.
    QTest::addColumn<QString>("control");
    QTest::addColumn<double>("horizontalPadding");
    QTest::addColumn<double>("verticalPadding");
    QTest::addColumn<double>("fontPixelSize");
    QTest::addColumn<QSizeF>("implicitSize");

    // Used where the size depends on the width of a text and so on the fonts of the machine. The
    // test then checks only that the size is above zero.
    const QSizeF free(-1, -1);
    QTest::newRow("icon button") << QStringLiteral(
        "IconButton { dp: 1.5; svgSource: \"Search.svg\"; svgWidth: 24; svgHeight: 24; text: \"Find\" }")
                                 << 7.0 << 7.0 << 24.0 << free;
    // Without a text the size is fully known: an icon of 24 and a padding of 7 on both sides give
    // 24 + 14 = 38.
    QTest::newRow("icon button without text")
        << QStringLiteral("IconButton { dp: 1.5; svgSource: \"Search.svg\"; svgWidth: 24; svgHeight: 24 }") << 7.0
        << 7.0 << 24.0 << QSizeF(38, 38);
    // 63, 9 and 21 are 42, 6 and 14 times the scale. The four outlined and dark gold buttons share
    // these numbers, so a change to one of them alone fails its row.
    QTest::newRow("outlined button") << QStringLiteral("BlankButton { dp: 1.5; text: \"Go\" }") << 63.0 << 9.0
                                     << 21.0 << free;
    QTest::newRow("dark gold button") << QStringLiteral("DarkGoldButton { dp: 1.5; text: \"Go\" }") << 63.0 << 9.0
                                      << 21.0 << free;
    QTest::newRow("dark gold outlined button")
        << QStringLiteral("DarkGoldBlankButton { dp: 1.5; text: \"Go\" }") << 63.0 << 9.0 << 21.0 << free;
    QTest::newRow("gray outlined button") << QStringLiteral("GrayBlankButton { dp: 1.5; text: \"Go\" }") << 63.0
                                          << 9.0 << 21.0 << free;
    QTest::newRow("light gold text button") << QStringLiteral("LightGoldTextButton { dp: 1.5; text: \"Go\" }")
                                            << -1.0 << -1.0 << 21.0 << free;
    QTest::newRow("gray stroke text button") << QStringLiteral("GrayStrokeTextButton { dp: 1.5; text: \"Go\" }")
                                             << -1.0 << -1.0 << 21.0 << free;
    QTest::newRow("simple text button") << QStringLiteral("KsSimpleTextButton { dp: 1.5; text: \"Go\" }") << -1.0
                                        << -1.0 << 21.0 << free;
    // The font size of 22.5 is not whole, while a QFont holds whole pixels. The test rounds the
    // expected value, so 23 is what it compares.
    QTest::newRow("switch") << QStringLiteral(
        "KsSwitcher { dp: 1.5; text: \"Mode\"; text1: \"A\"; text2: \"B\"; value1: 1; value2: 2; currentValue: 1 }")
                            << -1.0 << -1.0 << 22.5 << free;
    // 15 times 1.5, taken as it is: neither floored to 22 nor rounded to 23.
    QTest::newRow("tree check box") << QStringLiteral("CheckBoxIndicator { dp: 1.5; checkState: Qt.PartiallyChecked }")
                                    << -1.0 << -1.0 << -1.0 << QSizeF(22.5, 22.5);
    QTest::newRow("dark spinner") << QStringLiteral("LoaderBlack { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                                  << QSizeF(54, 54);
    QTest::newRow("gray spinner") << QStringLiteral("LoaderGray { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                                  << QSizeF(54, 54);
    QTest::newRow("separator") << QStringLiteral("KestrovaSeparator { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                               << QSizeF(150, 2);
    // Named icon buttons: floor(3 dp) round an icon of their own size.
    QTest::newRow("plus button") << QStringLiteral("PlusButton { dp: 1.5 }") << 4.0 << 4.0 << -1.0 << QSizeF(35, 35);
    QTest::newRow("dark close button") << QStringLiteral("CloseDarkButton { dp: 1.5 }") << 4.0 << 4.0 << -1.0
                                       << QSizeF(35, 35);
    QTest::newRow("gray close button") << QStringLiteral("CloseGrayButton { dp: 1.5 }") << 4.0 << 4.0 << -1.0
                                       << QSizeF(35, 35);
    // Here 38 is made of an icon of 30 and a padding of 4 on both sides, unlike the 38 of the icon
    // button above, which has 24 and 7.
    QTest::newRow("search button") << QStringLiteral("SearchButton { dp: 1.5 }") << 4.0 << 4.0 << -1.0
                                   << QSizeF(38, 38);
    QTest::newRow("settings button") << QStringLiteral("SettingsButton { dp: 1.5 }") << 4.0 << 4.0 << -1.0
                                     << QSizeF(38, 38);
    // The icon is not square: without the padding of 4 on each side, 18 by 29 remain.
    QTest::newRow("about button") << QStringLiteral("AboutButton { dp: 1.5 }") << 4.0 << 4.0 << -1.0
                                  << QSizeF(26, 37);
    // The paddings differ by direction, 6 at the sides and 9 above and below, which leaves 21 by
    // 14 for the arrow. The right arrow must match the left one exactly.
    QTest::newRow("left arrow") << QStringLiteral("ArrowLeft { dp: 1.5 }") << 6.0 << 9.0 << -1.0 << QSizeF(33, 32);
    QTest::newRow("right arrow") << QStringLiteral("ArrowRight { dp: 1.5 }") << 6.0 << 9.0 << -1.0 << QSizeF(33, 32);
    // Icon-and-text buttons: floor(5 dp) all round and a 16 dp font.
    QTest::newRow("drop-down icon button")
        << QStringLiteral("DropDownIconButton { dp: 1.5; svgSource: \"Search.svg\"; text: \"More\" }") << 7.0 << 7.0
        << 24.0 << free;
    // No padding at the sides, so the width is the bare 24, while the height is 24 + 14 = 38.
    QTest::newRow("return button") << QStringLiteral("ReturnButton { dp: 1.5 }") << 0.0 << 7.0 << 24.0
                                   << QSizeF(24, 38);
    QTest::newRow("history button") << QStringLiteral("HistoryButton { dp: 1.5 }") << 7.0 << 7.0 << 24.0 << free;
    QTest::newRow("book info button") << QStringLiteral("InfoButton { dp: 1.5 }") << 7.0 << 7.0 << 24.0 << free;
    QTest::newRow("other languages button") << QStringLiteral("AnyLangBookButton { dp: 1.5 }") << 7.0 << 7.0 << 24.0
                                            << QSizeF(38, 38);
    // The icon is larger than that of its neighbours: 41 less twice 7 leaves 27, which is 18 times
    // the scale.
    QTest::newRow("linked books button") << QStringLiteral("LinkedBooksButton { dp: 1.5 }") << 7.0 << 7.0 << 24.0
                                         << QSizeF(41, 41);
    QTest::newRow("delete button") << QStringLiteral("DeleteButton { dp: 1.5 }") << 7.0 << 7.0 << 24.0 << free;
    QTest::newRow("enter reading mode") << QStringLiteral("ReadingModeButton { dp: 1.5 }") << 7.0 << 7.0 << 24.0
                                        << free;
    QTest::newRow("leave reading mode") << QStringLiteral("ReadingModeButton { dp: 1.5; active: true }") << 7.0
                                        << 7.0 << 24.0 << free;
    QTest::newRow("text settings button") << QStringLiteral("ContentSettingsButton { dp: 1.5 }") << 7.0 << 7.0
                                          << 24.0 << free;
    // Left-menu buttons: floor(32 dp) square.
    const QSizeF menuSquare(48, 48);
    QTest::newRow("Russian catalogue") << QStringLiteral("RusCatalogButton { dp: 1.5 }") << 0.0 << 0.0 << -1.0
                                       << menuSquare;
    QTest::newRow("English catalogue selected") << QStringLiteral("EngCatalogButton { dp: 1.5; checked: true }")
                                                << 0.0 << 0.0 << -1.0 << menuSquare;
    // The vertical padding stays at 7.5, so this button does not floor it as the buttons above do.
    // The outer size is still the common square of 48.
    QTest::newRow("Sanskrit catalogue") << QStringLiteral("SanCatalogButton { dp: 1.5 }") << 6.0 << 7.5 << -1.0
                                        << menuSquare;
    QTest::newRow("AI chat") << QStringLiteral("AiButton { dp: 1.5 }") << 0.0 << 0.0 << -1.0 << menuSquare;
    QTest::newRow("word-by-word search selected")
        << QStringLiteral("WordByWordButton { dp: 1.5; checked: true }") << 0.0 << 0.0 << -1.0 << menuSquare;
    QTest::newRow("dictionaries selected") << QStringLiteral("DictionaryButton { dp: 1.5; checked: true }") << 0.0
                                           << 0.0 << -1.0 << menuSquare;
    // The vertical padding is left free because top and bottom differ, and this table has one
    // number for both. converterMarksItsCheckedStateWithADot() checks the two separately.
    QTest::newRow("converter") << QStringLiteral("ConverterButton { dp: 1.5; checked: true }") << 9.0 << -1.0
                               << -1.0 << menuSquare;
    QTest::newRow("favourites selected") << QStringLiteral("FavoritesButton { dp: 1.5; checked: true }") << 0.0
                                         << 0.0 << -1.0 << menuSquare;
    // Tabs, inputs and loose pieces.
    QTest::newRow("main tab") << QStringLiteral(
        "BKTabButton { dp: 1.5; tabTitle: \"Gita\"; isSearchPage: true; checked: true }")
                              << 12.0 << 6.0 << 21.0 << free;
    // 19.5 is again compared as a rounded whole number, 20.
    QTest::newRow("small tab") << QStringLiteral("KsTabButton { dp: 1.5; text: \"Notes\"; checked: true }") << 3.0
                               << 3.0 << 19.5 << free;
    QTest::newRow("input with error") << QStringLiteral(
        "InputFieldError { dp: 1.5; error: true; errorText: \"Wrong\"; text: \"abc\" }")
                                      << -1.0 << -1.0 << -1.0 << free;
    QTest::newRow("search icon") << QStringLiteral("SearchIcon { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                                 << QSizeF(30, 30);
}

// Builds the control of the row, compares what the row does not leave free and then has it drawn
// once. A mismatch ends the row at the first differing value.
void TestControlKit::controlsTakeTheirScaledMetrics()
{
    QFETCH(QString, control);
    QFETCH(double, horizontalPadding);
    QFETCH(double, verticalPadding);
    QFETCH(double, fontPixelSize);
    QFETCH(QSizeF, implicitSize);

    // The catalogue tree draws the book icon some buttons share; without it the button has nothing to show.
    if (control.contains(QLatin1String("LinkedBooksButton"))
        && !QFile::exists(QStringLiteral(":/TabItem/TreeView/IconBook.svg")))
        QSKIP("The catalogue tree's book icon is not in the resources");
    QQuickItem *item = create(control);
    QVERIFY(item);
    item->setPosition(QPointF(20, 20));
    // Holds for the rows with a free size too: a control without an implicit size would collapse
    // to nothing in a layout.
    QVERIFY(item->implicitWidth() > 0 && item->implicitHeight() > 0);
    // Zero is a real expectation, as for the return button, so only negative numbers mean "not
    // checked".
    if (horizontalPadding >= 0) {
        QCOMPARE(item->property("leftPadding").toDouble(), horizontalPadding);
        QCOMPARE(item->property("rightPadding").toDouble(), horizontalPadding);
    }
    if (verticalPadding >= 0) {
        QCOMPARE(item->property("topPadding").toDouble(), verticalPadding);
        QCOMPARE(item->property("bottomPadding").toDouble(), verticalPadding);
    }
    // Controls without a font of their own carry -1 here and are not asked for one.
    if (fontPixelSize >= 0)
        QCOMPARE(item->property("font").value<QFont>().pixelSize(), qRound(fontPixelSize));
    if (implicitSize.width() >= 0)
        QCOMPARE(QSizeF(item->implicitWidth(), item->implicitHeight()), implicitSize);
    // Drawing a frame brings out warnings that only rendering produces.
    QSignalSpy framesDrawn(testWindow(), &QQuickWindow::frameSwapped);
    // The redraw is requested explicitly, because a still scene draws no new frame by itself and
    // the wait would run out. Warnings from the drawing end up in the list that cleanup() checks.
    testWindow()->update();
    QTRY_VERIFY_WITH_TIMEOUT(!framesDrawn.isEmpty(), g_sceneWaitMs);
}

// When the switch chooses, a click changes its value itself. When the owner chooses, the click is
// only reported and the owner decides whether to set the value.
void TestControlKit::switcherClickChoosesTheSecondValue_data()
{
    QTest::addColumn<bool>("autoChecked");

    QTest::newRow("the switch chooses") << true;
    QTest::newRow("the owner chooses") << false;
}

// Clicks the second half of a switch that stands on the first. The report is the same in both
// rows; only the effect on the switch differs.
void TestControlKit::switcherClickChoosesTheSecondValue()
{
    QFETCH(bool, autoChecked);

    QQuickItem *switcher = create(QStringLiteral(
        "KsSwitcher { x: 10; y: 10; text: \"Mode\"; text1: \"Light\"; text2: \"Dark\"; value1: \"light\"; "
        "value2: \"dark\"; currentValue: \"light\"; autoChecked: %1 }")
                                      .arg(autoChecked ? QStringLiteral("true") : QStringLiteral("false")));
    QVERIFY(switcher);
    QQuickItem *first = child("button1");
    QQuickItem *second = child("button2");
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(first->property("checked").toBool());
    QVERIFY(!second->property("checked").toBool());
    // The signal carries the chosen value, so the owner can act on it without asking the switch,
    // whose currentValue may still be the old one.
    QSignalSpy clicked(switcher, SIGNAL(clicked(QVariant)));

    QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(second));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toString(), QStringLiteral("dark"));
    const QString expected = autoChecked ? QStringLiteral("dark") : QStringLiteral("light");
    QCOMPARE(switcher->property("currentValue").toString(), expected);
    // The two halves must follow currentValue and not the click: in the owner's row the first
    // stays checked although the second was pressed.
    QCOMPARE(first->property("checked").toBool(), !autoChecked);
    QCOMPARE(second->property("checked").toBool(), autoChecked);
}

// The columns separate what happened from what it may change. A disabled button gives 0 clicks and
// keeps its check, however it is reached; an enabled one gives 1 and flips its check only if it is
// autoCheckable.
void TestControlKit::simpleButtonTrigger_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("autoCheckable");
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("checkedAfter");

    QTest::newRow("click") << QStringLiteral("click") << true << false << false << 1 << false;
    // Here the check belongs to the owner, so a click on a checked button reports itself and
    // leaves the check alone.
    QTest::newRow("click keeps the owner's check") << QStringLiteral("click") << true << false << true << 1 << true;
    QTest::newRow("click checks") << QStringLiteral("click") << true << true << false << 1 << true;
    // Automatic checking works in both directions: a second activation takes the check away again.
    QTest::newRow("trigger unchecks") << QStringLiteral("trigger") << true << true << true << 1 << false;
    QTest::newRow("disabled trigger") << QStringLiteral("trigger") << false << true << false << 0 << false;
    QTest::newRow("disabled click") << QStringLiteral("click") << false << true << true << 0 << true;
    QTest::newRow("assistive press checks") << QStringLiteral("press action") << true << true << false << 1 << true;
    QTest::newRow("disabled assistive press") << QStringLiteral("press action") << false << false << false << 0
                                              << false;
}

// Reaches the same button by mouse, by its trigger function and through the accessibility
// interface. The three ways must obey the same rules for enabled, autoCheckable and checked.
void TestControlKit::simpleButtonTrigger()
{
    QFETCH(QString, how);
    QFETCH(bool, enabled);
    QFETCH(bool, autoCheckable);
    QFETCH(bool, checkedBefore);
    QFETCH(int, clicks);
    QFETCH(bool, checkedAfter);

    // QML needs the words true and false; passing a bool to arg() would write 1 or 0.
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    QQuickItem *button = create(QStringLiteral("SVGSimpleButton { x: 20; y: 20; width: 32; height: 32; "
                                               "source: \"Search.svg\"; accessibleName: \"Find\"; enabled: %1; "
                                               "autoCheckable: %2; checked: %3 }")
                                    .arg(flag(enabled), flag(autoCheckable), flag(checkedBefore)));
    QVERIFY(button);
    QSignalSpy clicked(button, SIGNAL(clicked()));

    if (how == QLatin1String("click")) {
        QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(button));
    } else if (how == QLatin1String("trigger")) {
        // The call itself must succeed in the disabled row as well: the function exists and may be
        // called, but has no effect.
        QVERIFY(QMetaObject::invokeMethod(button, "trigger"));
    } else {
        // The way a screen reader takes. Qt keeps the interface and destroys it with the button,
        // so it is not deleted here.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        // Role and name are what assistive software announces. An icon button shows no text, so
        // its name has to come from accessibleName.
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Find"));
        QVERIFY(accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(button->property("checked").toBool(), checkedAfter);
}

// The order of precedence is hover, then checked, then resting. The last two rows give no active
// colour of their own, so a checked button looks like a resting one until the mouse is on it.
void TestControlKit::dropDownButtonShowsHoverBeforeChecked_data()
{
    QTest::addColumn<bool>("ownActiveColour");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("expected");

    const QString own = QStringLiteral("#ff123456");
    const QString standing = m_constants->colorStatic().name(QColor::HexArgb);
    const QString hover = m_constants->colorHover().name(QColor::HexArgb);
    QTest::newRow("resting") << true << false << false << standing;
    // The only row in which the button's own active colour is seen, as a hover would cover it.
    QTest::newRow("checked") << true << true << false << own;
    QTest::newRow("hovered") << true << false << true << hover;
    QTest::newRow("checked and hovered") << true << true << true << hover;
    QTest::newRow("checked in the resting colour") << false << true << false << standing;
    QTest::newRow("checked and hovered in the resting colour") << false << true << true << hover;
}

// Puts the button into the state of the row, compares its colour and the arrow, and then clicks to
// see both check and arrow turn over.
void TestControlKit::dropDownButtonShowsHoverBeforeChecked()
{
    QFETCH(bool, ownActiveColour);
    QFETCH(bool, checked);
    QFETCH(bool, hovered);
    QFETCH(QString, expected);

    QQuickItem *button = create(QStringLiteral("DropDownIconButton { x: 20; y: 20; svgSource: \"Search.svg\"; "
                                               "text: \"More\" %1 }")
                                    .arg(ownActiveColour ? QStringLiteral("; colorActive: \"#123456\"")
                                                         : QString()));
    QVERIFY(button);
    QQuickItem *indicator = child("indicator");
    QVERIFY(indicator);
    // Checked before the mouse arrives, so in the combined row the hover has to replace the active
    // colour.
    button->setProperty("checked", checked);
    if (hovered) {
        QTest::mouseMove(testWindow(), centreInWindow(button));
        QTRY_VERIFY(button->property("hovered").toBool());
    }
    // The state colour is exact at once, while the shown colour and the rotation are waited for
    // because they may be animated.
    QCOMPARE(colorName(button->property("stateColor")), expected);
    QTRY_COMPARE(colorName(button->property("currentColor")), expected);
    QTRY_COMPARE(indicator->rotation(), checked ? 180.0 : 0.0);

    // A click opens or closes what the button stands for, and the arrow turns with it.
    QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(button));
    // The click starts from either state, so it tests opening in the unchecked rows and closing in
    // the checked ones.
    QCOMPARE(button->property("checked").toBool(), !checked);
    QTRY_COMPARE(indicator->rotation(), checked ? 0.0 : 180.0);
}

// Covers what the table of metrics cannot express for this button: unequal paddings above and
// below, the texts, and the dot in place of a checked icon.
void TestControlKit::converterMarksItsCheckedStateWithADot()
{
    QQuickItem *button = create(QStringLiteral("ConverterButton { x: 20; y: 20; dp: 1.5 }"));
    QVERIFY(button);
    QQuickItem *dot = child("checkedDot");
    QObject *tip = childObject("leftMenuToolTip");
    QVERIFY(dot);
    QVERIFY(tip);
    QCOMPARE(button->property("leftPadding").toDouble(), 9.0);
    QCOMPARE(button->property("rightPadding").toDouble(), 9.0);
    // 9 above and 7 below, so the content area is not centred in the button; the dot must not
    // inherit this offset.
    QCOMPARE(button->property("topPadding").toDouble(), 9.0);
    QCOMPARE(button->property("bottomPadding").toDouble(), 7.0);
    // The tip and the accessible name must be the same words, since the button itself shows only
    // an icon.
    QCOMPARE(tip->property("text").toString(), QStringLiteral("Конвертер кодировок"));
    QCOMPARE(button->property("accessibleName").toString(), QStringLiteral("Конвертер кодировок"));
    QVERIFY(!dot->isVisible());

    button->setProperty("checked", true);
    QVERIFY(dot->isVisible());
    QCOMPARE(QSizeF(dot->width(), dot->height()), QSizeF(6, 6));
    // The centre of the dot is mapped into the button's coordinates, because its parent is offset
    // by the paddings. In a button of 48 by 48 it must land on 24, 24.
    QCOMPARE(dot->mapToItem(button, QPointF(dot->width() / 2, dot->height() / 2)),
             QPointF(button->width() / 2, button->height() / 2));
    QCOMPARE(colorName(dot->property("color")), m_constants->colorActive().name(QColor::HexArgb));
}

// A mouse click and the space bar are the two usual ways to check a tab button, and both have to
// be turned into a request.
void TestControlKit::tabButtonAsksInsteadOfChecking_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("click") << QStringLiteral("click");
    QTest::newRow("space") << QStringLiteral("space");
}

// A TabBar normally selects a pressed button itself. These buttons only emit selectRequested, so
// the owner can show the page first and the bar never points at a page that is not there yet.
void TestControlKit::tabButtonAsksInsteadOfChecking()
{
    QFETCH(QString, how);

    QQuickItem *bar = create(QStringLiteral(R"(
TabBar {
    x: 10
    y: 10
    width: 400
    BKTabButton { objectName: "first"; tabIndex: 0; tabTitle: "One" }
    BKTabButton { objectName: "second"; tabIndex: 1; tabTitle: "Two" }
}
)"));
    QVERIFY(bar);
    QQuickItem *first = child("first");
    QQuickItem *second = child("second");
    QVERIFY(first);
    QVERIFY(second);
    // The bar checks its first button on its own. This starting point is needed to see that the
    // press on the second changes nothing.
    QVERIFY(first->property("checked").toBool());
    QSignalSpy asked(second, SIGNAL(selectRequested()));

    if (how == QLatin1String("click")) {
        QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(second));
    } else {
        // Focus is given with the reason of the Tab key, as when a user gets there by keyboard.
        second->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(second->hasActiveFocus());
        QTest::keyClick(testWindow(), Qt::Key_Space);
    }
    QCOMPARE(asked.count(), 1);
    QVERIFY(!second->property("checked").toBool());
    QVERIFY(first->property("checked").toBool());
    // The index of the bar is checked as well as the buttons, since it is what the owner's pages
    // would follow.
    QCOMPARE(bar->property("currentIndex").toInt(), 0);

    // Only the tab control checks a tab, once it is shown.
    second->setProperty("checked", true);
    // Checking the second button moves the index from 0 to 1 and, as the bar allows one checked
    // button, unchecks the first.
    QCOMPARE(bar->property("currentIndex").toInt(), 1);
    QVERIFY(!first->property("checked").toBool());
}

// Four combinations of two reasons to show the close button; either one is enough.
void TestControlKit::tabCloseButtonShowsWhenCheckedOrHovered_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("hovered");

    QTest::newRow("neither") << false << false;
    QTest::newRow("checked") << true << false;
    QTest::newRow("hovered") << false << true;
    QTest::newRow("checked and hovered") << true << true;
}

// Checks when the close button is shown, then that it stays while the mouse moves onto it, closes
// without selecting, and goes when the mouse leaves a tab that is not current.
void TestControlKit::tabCloseButtonShowsWhenCheckedOrHovered()
{
    QFETCH(bool, checked);
    QFETCH(bool, hovered);

    QQuickItem *tab = create(QStringLiteral("BKTabButton { x: 20; y: 20; width: 200; tabTitle: \"Gita\" }"));
    QVERIFY(tab);
    QQuickItem *close = child("closeButton");
    QVERIFY(close);
    QSignalSpy closing(tab, SIGNAL(closeRequested()));
    QSignalSpy asked(tab, SIGNAL(selectRequested()));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(close);
    QVERIFY(accessible);
    // The name includes the title of the tab, so that the close buttons of several tabs can be
    // told apart by ear.
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Закрыть: Gita"));

    tab->setProperty("checked", checked);
    if (hovered) {
        QTest::mouseMove(testWindow(), centreInWindow(tab));
        QTRY_VERIFY(tab->property("hovered").toBool());
    }
    const bool shown = checked || hovered;
    // The opacity is waited for because it may fade. Visibility is compared afterwards, as a faded
    // button must also stop being visible and so stop taking clicks.
    QTRY_COMPARE(close->opacity(), shown ? 1.0 : 0.0);
    QCOMPARE(close->isVisible(), shown);
    // The rest needs a close button that can be reached, which the row with neither reason does
    // not have.
    if (!shown)
        return;

    // On the close button the mouse is still over the tab, so the button stays.
    QTest::mouseMove(testWindow(), centreInWindow(close));
    QTRY_VERIFY(close->property("hovered").toBool());
    // The button lies on the tab, and the tab must go on counting as hovered. Otherwise the button
    // would vanish as soon as the mouse reached it.
    QVERIFY(tab->property("hovered").toBool());
    QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(close));
    QCOMPARE(closing.count(), 1);
    // The click is used up by the close button. If it also reached the tab, the tab would ask to
    // be selected while it is being closed.
    QCOMPARE(asked.count(), 0);
    QCOMPARE(close->opacity(), 1.0);

    // Leaving the tab takes the close button away from a tab that is not the current one.
    QTest::mouseMove(testWindow(), QPoint(590, 390));
    QTRY_COMPARE(close->isVisible(), checked);
}

// The same title in a width that holds it with room to spare and in one that forces it to be cut.
void TestControlKit::tabTitleMakesRoomWhenNarrow_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("narrow");

    QTest::newRow("wide") << 400.0 << false;
    QTest::newRow("narrow") << 110.0 << true;
}

// Measures where icon, title and close button lie in the tab. They must not overlap in either
// width; a wide tab centres icon and title, a narrow one starts them at the left padding.
void TestControlKit::tabTitleMakesRoomWhenNarrow()
{
    QFETCH(double, width);
    QFETCH(bool, narrow);

    QQuickItem *tab = create(QStringLiteral("BKTabButton { x: 20; y: 20; width: %1; checked: true; "
                                            "isSearchPage: true; tabTitle: \"Bhagavad-gita As It Is\" }")
                                 .arg(width));
    QVERIFY(tab);
    QQuickItem *icon = child("searchIcon");
    QQuickItem *title = child("title");
    QQuickItem *close = child("closeButton");
    QVERIFY(icon);
    QVERIFY(title);
    QVERIFY(close);
    QVERIFY(icon->isVisible());
    QCOMPARE(icon->width(), 20.0);
    // Being cut or not is checked first, because the measuring below differs between the two
    // cases.
    QCOMPARE(title->property("truncated").toBool(), narrow);

    // Icon and title may sit in nested items, so their left edges are mapped into the tab's
    // coordinates before they are compared.
    const double iconLeft = icon->mapToItem(tab, QPointF(0, 0)).x();
    const double titleLeft = title->mapToItem(tab, QPointF(0, 0)).x();
    // A title that fits may have an item wider than its letters, so the width of the text counts.
    // A cut title fills its item, and there the width of the item is its right edge.
    const double titleRight = titleLeft + (narrow ? title->width() : title->property("contentWidth").toDouble());
    QVERIFY2(iconLeft + icon->width() <= titleLeft, qPrintable(QString::number(titleLeft)));
    // The title never runs under the close button.
    QVERIFY2(titleRight <= close->x(), qPrintable(QStringLiteral("%1 > %2").arg(titleRight).arg(close->x())));
    if (narrow) {
        QCOMPARE(iconLeft, tab->property("leftPadding").toDouble());
    } else {
        // Icon and title together stand in the middle.
        QVERIFY2(qAbs((iconLeft + titleRight) / 2 - tab->width() / 2) <= 1,
                 qPrintable(QStringLiteral("%1 .. %2").arg(iconLeft).arg(titleRight)));
    }
}

// The last column is true where the reserved room is larger than the message needs. It is false
// for the long message, which wraps in a width of 150 and outgrows the room.
void TestControlKit::inputErrorShowsBelowTheField_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("reserve");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("textShown");
    QTest::addColumn<bool>("reservedBeyondTheText");

    const QString longText = QStringLiteral("The name may hold only letters, digits and spaces, and must not be "
                                            "longer than forty characters");
    QTest::newRow("no error") << false << false << QStringLiteral("Wrong") << false << false;
    QTest::newRow("error") << true << false << QStringLiteral("Wrong") << true << false;
    // Without a message there is nothing to show and no height is added, yet the border must still
    // turn orange.
    QTest::newRow("error without a message") << true << false << QString() << false << false;
    QTest::newRow("room kept, no error") << false << true << QStringLiteral("Wrong") << false << true;
    QTest::newRow("room kept, error") << true << true << QStringLiteral("Wrong") << true << true;
    QTest::newRow("room kept, long error") << true << true << longText << true << false;
}

// Checks the border, the message and the height below the field, and then types into the control
// to see that it passes focus and signals through.
void TestControlKit::inputErrorShowsBelowTheField()
{
    QFETCH(bool, error);
    QFETCH(bool, reserve);
    QFETCH(QString, errorText);
    QFETCH(bool, textShown);
    QFETCH(bool, reservedBeyondTheText);

    QQuickItem *input = create(QStringLiteral("InputFieldError { x: 20; y: 20; width: 150; dp: 1.5; text: \"abc\"; "
                                              "error: %1; reserveErrorSpace: %2; errorText: \"%3\" }")
                                   .arg(error ? QStringLiteral("true") : QStringLiteral("false"),
                                        reserve ? QStringLiteral("true") : QStringLiteral("false"), errorText));
    QVERIFY(input);
    QQuickItem *field = child("field");
    QQuickItem *label = child("errorLabel");
    QVERIFY(field);
    QVERIFY(label);
    auto *background = field->property("background").value<QQuickItem *>();
    QVERIFY(background);
    QObject *border = background->property("border").value<QObject *>();
    QVERIFY(border);

    const QString orange = m_constants->orange().name(QColor::HexArgb);
    // The border also gets thicker, 3 instead of 2, so that the error does not show by colour
    // alone.
    QCOMPARE(border->property("width").toDouble(), error ? 3.0 : 2.0);
    QCOMPARE(colorName(border->property("color")),
             error ? orange : m_constants->grayStroke().name(QColor::HexArgb));
    QCOMPARE(label->isVisible(), textShown);
    QCOMPARE(label->y(), field->height());
    QCOMPARE(colorName(label->property("color")), orange);
    QCOMPARE(label->property("font").value<QFont>().pixelSize(), 20);

    // What the control adds to the height of its field: the room for the message or nothing.
    const double below = input->implicitHeight() - field->implicitHeight();
    if (reservedBeyondTheText)
        QCOMPARE(below, 51.0);
    else if (textShown)
        QCOMPARE(below, label->implicitHeight());
    else
        QCOMPARE(below, 0.0);
    // Repeats the rule for reserved room as a maximum. For the long message the chain above has
    // already matched the label's height, so this line adds that it is at least 51, that is, that
    // the message really outgrew the room.
    if (textShown && reserve)
        QCOMPARE(below, qMax(51.0, label->implicitHeight()));

    // The scope hands the keyboard to its field and passes on what the field reports.
    QSignalSpy edited(input, SIGNAL(textEdited()));
    QSignalSpy accepted(input, SIGNAL(accepted()));
    input->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());
    // Puts the cursor behind "abc", so the typed letter is appended and the text becomes "abcd"
    // whatever the focus did to the cursor.
    field->setProperty("cursorPosition", 3);
    QTest::keyClick(testWindow(), Qt::Key_D);
    QTest::keyClick(testWindow(), Qt::Key_Return);
    QCOMPARE(input->property("text").toString(), QStringLiteral("abcd"));
    QCOMPARE(input->property("length").toInt(), 4);
    // Only the letter counts as an edit; Return reports accepted and leaves the text alone.
    QCOMPARE(edited.count(), 1);
    QCOMPARE(accepted.count(), 1);
}

// Present and enabled are separate columns: an entry that cannot work now is greyed out, while one
// the owner has forbidden is left out altogether.
void TestControlKit::textMenuEntriesFollowTheInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("clipboardHoldsText");
    QTest::addColumn<bool>("cutPresent");
    QTest::addColumn<bool>("cutEnabled");
    QTest::addColumn<bool>("copyEnabled");
    QTest::addColumn<bool>("pastePresent");
    QTest::addColumn<bool>("pasteEnabled");

    const QString plain = QStringLiteral("InputField { text: \"hello world\" }");
    QTest::newRow("selection") << plain << true << true << true << true << true << true << true;
    // Cut and Copy need a selection. Paste needs only a text in the clipboard and stays available.
    QTest::newRow("nothing selected") << plain << false << true << true << false << false << true << true;
    QTest::newRow("empty clipboard") << plain << true << false << true << true << true << true << false;
    // A selected password can be neither cut nor copied, as this would put it readable into the
    // clipboard; pasting into the field is allowed.
    QTest::newRow("password") << QStringLiteral("InputField { text: \"secret\"; echoMode: TextInput.Password }")
                              << true << true << true << false << false << true << true;
    QTest::newRow("read-only") << QStringLiteral("InputField { text: \"hello world\"; readOnly: true }") << true
                               << true << true << false << true << true << false;
    // The owner switches the entries off once the field is complete. Paste is expected absent but
    // enabled, because its enabled state follows the clipboard and the field and not the
    // permission.
    QTest::newRow("no cutting or pasting") << QStringLiteral(
        "InputField { text: \"hello world\"; Component.onCompleted: { textContextMenu.allowCut = false; "
        "textContextMenu.allowPaste = false } }") << true << true << false << true << true << false << true;
    QTest::newRow("search field") << QStringLiteral("SearchField { text: \"hello world\" }") << true << true << true
                                  << true << true << true << true;
}

// Opens the menu by a right click on a field prepared as the row says, compares the entries,
// closes it with Escape and checks that selection and focus are as before.
void TestControlKit::textMenuEntriesFollowTheInput()
{
    QFETCH(QString, input);
    QFETCH(bool, select);
    QFETCH(bool, clipboardHoldsText);
    QFETCH(bool, cutPresent);
    QFETCH(bool, cutEnabled);
    QFETCH(bool, copyEnabled);
    QFETCH(bool, pastePresent);
    QFETCH(bool, pasteEnabled);

    if (clipboardHoldsText)
        QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    else
        QGuiApplication::clipboard()->clear();
    // The place just behind the first brace: for "InputField { text" the brace is at 11 and the
    // insertion at 12. The name, position and width thus become the field's first properties,
    // whatever follows.
    const qsizetype body = input.indexOf(QLatin1Char('{')) + 1;
    QQuickWindow *window = createWindow(
        input.insert(body, QStringLiteral(" objectName: \"field\"; x: 10; y: 10; width: 300;")));
    QVERIFY(window);
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
    QVERIFY(field);
    auto *contextMenu = field->property("textContextMenu").value<QQuickItem *>();
    QVERIFY(contextMenu);
    QObject *menu = contextMenu->property("menu").value<QObject *>();
    // The entries are found from the field, as the menu belongs to it. They exist before the menu
    // is first opened.
    auto *cut = field->findChild<QQuickItem *>(QStringLiteral("cutItem"));
    auto *copy = field->findChild<QQuickItem *>(QStringLiteral("copyItem"));
    auto *paste = field->findChild<QQuickItem *>(QStringLiteral("pasteItem"));
    QVERIFY(menu);
    QVERIFY(cut);
    QVERIFY(copy);
    QVERIFY(paste);
    field->forceActiveFocus();
    // The selection is set after the focus, because a search field selects its whole text on
    // receiving the focus and would overwrite it.
    if (select)
        QVERIFY(QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 5)));
    else
        QVERIFY(QMetaObject::invokeMethod(field, "deselect"));
    // Kept for comparison, so that the same checks serve rows with and without a selection.
    const QString selected = field->property("selectedText").toString();

    QTest::mouseClick(window, Qt::RightButton, {}, centreInWindow(field));
    QTRY_VERIFY(menu->property("opened").toBool());
    QVERIFY(contextMenu->property("menuVisible").toBool());
    QVERIFY(field->property("contextMenuVisible").toBool());
    // The open menu takes the focus, and a text input normally drops its selection then. The
    // selection is therefore made persistent for as long as the menu is open.
    QVERIFY(field->property("persistentSelection").toBool());
    QCOMPARE(field->property("selectedText").toString(), selected);
    QCOMPARE(cut->isVisible(), cutPresent);
    QCOMPARE(cut->isEnabled(), cutEnabled);
    QCOMPARE(copy->isEnabled(), copyEnabled);
    QCOMPARE(paste->isVisible(), pastePresent);
    // Read also for an absent entry, where it shows the state the entry would have.
    QCOMPARE(paste->isEnabled(), pasteEnabled);
    // A left-out entry leaves no gap.
    QCOMPARE(cut->height() > 0, cutPresent);
    QCOMPARE(paste->height() > 0, pastePresent);

    // Escape leaves the menu without choosing, so neither text nor selection may change.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!menu->property("visible").toBool());
    QVERIFY(!field->property("persistentSelection").toBool());
    // The menu is invisible before the closing is finished. The focus is checked only after that,
    // since it is given back to the field on the way.
    QTRY_VERIFY(!contextMenu->property("closing").toBool());
    QVERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("selectedText").toString(), selected);
}

// Each row works on "hello world" with "hello" selected and "clip" in the clipboard. Cut leaves "
// world", Copy changes only the clipboard, and Paste puts "clip" in place of the selection.
void TestControlKit::textMenuActsOnTheInput_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("selection");

    const QString input = QStringLiteral("InputField");
    const QString search = QStringLiteral("SearchField");
    QTest::newRow("cut") << input << QStringLiteral("cutItem") << QStringLiteral(" world") << QStringLiteral("hello")
                         << QString();
    QTest::newRow("copy") << input << QStringLiteral("copyItem") << QStringLiteral("hello world")
                          << QStringLiteral("hello") << QStringLiteral("hello");
    QTest::newRow("paste") << input << QStringLiteral("pasteItem") << QStringLiteral("clip world")
                           << QStringLiteral("clip") << QString();
    // The search field selects all when it gets the focus, but not when the focus comes back from its menu.
    QTest::newRow("copy in a search field") << search << QStringLiteral("copyItem") << QStringLiteral("hello world")
                                            << QStringLiteral("hello") << QStringLiteral("hello");
    QTest::newRow("paste in a search field") << search << QStringLiteral("pasteItem")
                                             << QStringLiteral("clip world") << QStringLiteral("clip") << QString();
}

// Chooses one entry with the mouse and compares text, clipboard and selection afterwards. This
// proves that the entry acts on the selection made before the menu took the focus.
void TestControlKit::textMenuActsOnTheInput()
{
    QFETCH(QString, control);
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(QString, selection);

    // A known text is set for the cut and copy rows too, so that a clipboard left over from
    // another row cannot make them pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    QQuickWindow *window = createWindow(
        QStringLiteral("%1 { objectName: \"field\"; x: 10; y: 10; width: 300; text: \"hello world\" }").arg(control));
    QVERIFY(window);
    auto *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
    QVERIFY(field);
    auto *contextMenu = field->property("textContextMenu").value<QQuickItem *>();
    QVERIFY(contextMenu);
    QObject *menu = contextMenu->property("menu").value<QObject *>();
    auto *item = field->findChild<QQuickItem *>(entry);
    QVERIFY(menu);
    QVERIFY(item);
    field->forceActiveFocus();
    // Positions 0 to 5 cover "hello" without the blank, which is why the cut text begins with one.
    QVERIFY(QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, 5)));

    QTest::mouseClick(window, Qt::RightButton, {}, centreInWindow(field) - QPoint(100, 0));
    QTRY_VERIFY(menu->property("opened").toBool());
    // Confirms that the focus is really in the menu. Otherwise the checks after the closing would
    // not show that it came back.
    QVERIFY(!field->hasActiveFocus());
    QVERIFY(item->isEnabled());
    QTest::mouseClick(window, Qt::LeftButton, {}, centreInWindow(item));
    QTRY_VERIFY(!menu->property("visible").toBool());
    QTRY_VERIFY(!contextMenu->property("closing").toBool());

    QVERIFY(field->hasActiveFocus());
    QCOMPARE(field->property("text").toString(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    // After Copy the selection must still be "hello". A search field that selected its whole text
    // on getting the focus back would give "hello world" here.
    QCOMPARE(field->property("selectedText").toString(), selection);
    QVERIFY(!field->property("persistentSelection").toBool());
}

// The menu measures only its visible rows, and has a width of 300 when none of them needs more.
// The row without a name in the last column expects that width.
void TestControlKit::menuIsAsWideAsItsWidestVisibleRow_data()
{
    QTest::addColumn<bool>("longShown");
    QTest::addColumn<bool>("longestShown");
    QTest::addColumn<QString>("widest");

    QTest::newRow("all rows shown") << true << true << QStringLiteral("longest");
    QTest::newRow("longest row hidden") << true << false << QStringLiteral("long");
    QTest::newRow("only the short row") << false << false << QString();
}

// Opens a menu with a short, a long and a still longer row, hides some of them and compares its
// width. The expected width is computed from the rows, because it depends on the fonts.
void TestControlKit::menuIsAsWideAsItsWidestVisibleRow()
{
    QFETCH(bool, longShown);
    QFETCH(bool, longestShown);
    QFETCH(QString, widest);

    QQuickItem *root = create(QStringLiteral(R"(
Item {
    id: root
    width: 600
    height: 400
    KsMenu {
        objectName: "menu"
        dp: 1.5
        KsMenuItem { objectName: "short"; text: "Go" }
        KsMenuSeparator { objectName: "separator" }
        KsMenuItem { objectName: "long"; text: "Open the book in a new tab beside this one"; visible: %1 }
        KsMenuItem {
            objectName: "longest"
            text: "Open the book in a new tab beside this one and show its contents"
            visible: %2
        }
    }
}
)")
                                  .arg(longShown ? QStringLiteral("true") : QStringLiteral("false"),
                                       longestShown ? QStringLiteral("true") : QStringLiteral("false")));
    QVERIFY(root);
    QObject *menu = childObject("menu");
    QVERIFY(menu);
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_VERIFY(menu->property("opened").toBool());

    const double paddings = menu->property("leftPadding").toDouble() + menu->property("rightPadding").toDouble();
    // Gives 300 for no name, otherwise the row's own width and the paddings of the menu. A row
    // that is not found gives -1, which no menu width can equal.
    const auto widthFor = [&](const QString &name) {
        if (name.isEmpty())
            return 300.0;
        auto *item = menu->findChild<QQuickItem *>(name);
        return item ? item->implicitWidth() + paddings : -1.0;
    };
    // These two checks guard the test itself: with a font so narrow that the long rows fit into
    // 300, the three table rows would expect the same width and prove nothing.
    QVERIFY(widthFor(QStringLiteral("longest")) > widthFor(QStringLiteral("long")));
    QVERIFY(widthFor(QStringLiteral("long")) > 300);
    QCOMPARE(menu->property("width").toDouble(), widthFor(widest));
    // 4 times 1.5, as for the rows below; the font of 21 is 14 times 1.5.
    QCOMPARE(menu->property("topPadding").toDouble(), 6.0);
    QCOMPARE(menu->property("font").value<QFont>().pixelSize(), 21);
    for (const char *name : {"short", "long", "longest"}) {
        auto *item = menu->findChild<QQuickItem *>(QString::fromLatin1(name));
        QVERIFY(item);
        // Hidden rows take no room; shown ones fill the menu's width.
        if (item->isVisible())
            QCOMPARE(item->width(), menu->property("availableWidth").toDouble());
        else
            QCOMPARE(item->height(), 0.0);
        QCOMPARE(item->property("leftPadding").toDouble(), 12.0);
        QCOMPARE(item->property("topPadding").toDouble(), 6.0);
    }

    // Rows shown later widen the open menu.
    menu->findChild<QQuickItem *>(QStringLiteral("longest"))->setVisible(true);
    // Compared without waiting, so the width must follow the row at once. In the row where it was
    // shown already, the width simply stays.
    QCOMPARE(menu->property("width").toDouble(), widthFor(QStringLiteral("longest")));
    // Drawing a frame brings out warnings that only rendering produces.
    QSignalSpy framesDrawn(testWindow(), &QQuickWindow::frameSwapped);
    testWindow()->update();
    QTRY_VERIFY_WITH_TIMEOUT(!framesDrawn.isEmpty(), g_sceneWaitMs);
}

// An open menu over a window the user has left would hang above other windows, so losing the
// activation has to close it.
void TestControlKit::menuClosesWhenTheWindowIsDeactivated()
{
    QQuickItem *root = create(QStringLiteral(R"(
Item {
    width: 600
    height: 400
    KsMenu { objectName: "menu"; KsMenuItem { text: "Go" } }
}
)"));
    QVERIFY(root);
    QObject *menu = childObject("menu");
    QVERIFY(menu);
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_VERIFY(menu->property("opened").toBool());

    // Held until the end of the test: if the other window went earlier, the activation could
    // return and blur what is checked. cleanup() brings the test window back.
    const std::unique_ptr<QWindow> other = activateOtherWindow();
    QVERIFY(other);
    QTRY_VERIFY(!menu->property("visible").toBool());
}

// The menu knows nothing of tabs: its entry calls the function its owner has set. Here the
// function counts its calls on the outer item.
void TestControlKit::newTabMenuCallsBack()
{
    QQuickItem *root = create(QStringLiteral(R"(
Item {
    id: root
    width: 600
    height: 400
    property int calls: 0
    OpenNewTabMenu { objectName: "menu"; dp: 1.5; callback: function() { ++root.calls } }
}
)"));
    QVERIFY(root);
    QObject *menu = childObject("menu");
    QQuickItem *entry = child("openInNewTab");
    QVERIFY(menu);
    QVERIFY(entry);
    QVERIFY(QMetaObject::invokeMethod(menu, "open"));
    QTRY_VERIFY(menu->property("opened").toBool());
    QCOMPARE(entry->property("text").toString(), QStringLiteral("Открыть в новой вкладке"));
    auto *icon = entry->findChild<QQuickItem *>(QStringLiteral("icon"));
    QVERIFY(icon);
    QVERIFY(icon->isVisible());
    QCOMPARE(colorName(icon->property("color")), m_constants->lightGold().name(QColor::HexArgb));
    // The icon of the tab item's folder is found from the kit's folder.
    QQuickItem *image = icon->childItems().value(0);
    QVERIFY(image);
    // 1 is the status Ready of a QML image. A wrong path would end in the status Error, and the
    // wait would run out.
    QTRY_COMPARE(image->property("status").toInt(), 1);

    QTest::mouseClick(testWindow(), Qt::LeftButton, {}, centreInWindow(entry));
    // Exactly one call for one click; the menu then closes by itself.
    QCOMPARE(root->property("calls").toInt(), 1);
    QTRY_VERIFY(!menu->property("visible").toBool());
}

// Follows a tip from the hover to its disappearance: it appears only after its delay, stands
// beside the button, and disturbs neither the keyboard nor the mouse.
void TestControlKit::toolTipWaitsForTheMouseToRest()
{
    QQuickItem *root = create(QStringLiteral(R"(
Item {
    width: 600
    height: 400
    TextInput { objectName: "input"; x: 300; y: 300; width: 100; text: "focus" }
    RusCatalogButton { objectName: "button"; x: 20; y: 20; dp: 1.5 }
}
)"));
    QVERIFY(root);
    QQuickItem *input = child("input");
    QQuickItem *button = child("button");
    QQuickItem *tip = child("leftMenuToolTip");
    QQuickItem *body = child("toolTipBody");
    QQuickItem *text = child("toolTipText");
    QVERIFY(input);
    QVERIFY(button);
    QVERIFY(tip);
    QVERIFY(body);
    QVERIFY(text);
    // Focus is put on another item first, so that a tip taking the keyboard would be noticed.
    input->forceActiveFocus();
    QCOMPARE(tip->property("delay").toInt(), 500);

    // Started before the hover, so that the time it shows holds the whole of the tip's wait however late this
    // thread comes back to it.
    QElapsedTimer sinceHover;
    sinceHover.start();
    QTest::mouseMove(testWindow(), centreInWindow(button));
    // Right after the hover begins the tip must still be hidden, or the wait would be no wait at
    // all.
    QVERIFY(!tip->property("shown").toBool());
    QTRY_VERIFY(tip->property("shown").toBool());
    // Coarse timers may end a few milliseconds early.
    QVERIFY2(sinceHover.elapsed() >= 490, qPrintable(QString::number(sinceHover.elapsed())));

    QCOMPARE(text->property("text").toString(), QStringLiteral("Каталог русских книг"));
    QCOMPARE(text->property("text").toString(), button->property("accessibleName").toString());
    QCOMPARE(colorName(text->property("color")), m_constants->white().name(QColor::HexArgb));
    QCOMPARE(text->property("font").value<QFont>().pixelSize(), 21);
    // Positions are compared in scene coordinates, as tip and button have different parents. With
    // the button of 48 by 48 at 20, 20 its right edge is 68, so the tip starts at 71, and its
    // middle is at 44, give or take half a pixel.
    const QPointF buttonTopRight = button->mapToScene(QPointF(button->width(), 0));
    const QPointF bodyTopLeft = body->mapToScene(QPointF(0, 0));
    QCOMPARE(bodyTopLeft.x(), buttonTopRight.x() + 3);
    QVERIFY(qAbs(bodyTopLeft.y() + body->height() / 2 - (buttonTopRight.y() + button->height() / 2)) <= 0.5);
    // The frame adds 24 to the width and 18 to the height of the text, that is 12 on each side and
    // 9 above and below.
    QCOMPARE(body->width(), text->implicitWidth() + 24);
    QCOMPARE(body->height(), text->implicitHeight() + 18);
    // The tip is no obstacle: the keyboard stays where it was and the button keeps the mouse.
    QVERIFY(input->hasActiveFocus());
    QTest::mouseMove(testWindow(), centreInWindow(button) + QPoint(5, 5));
    QVERIFY(button->property("hovered").toBool());
    // A small movement within the button must not hide the tip or start the delay again.
    QVERIFY(tip->property("shown").toBool());

    QTest::mouseMove(testWindow(), QPoint(590, 390));
    QTRY_VERIFY(!tip->property("shown").toBool());
}

// The press may come while the delay is still running or after the tip is up. In the first case it
// must prevent the tip, in the second remove it.
void TestControlKit::toolTipStaysAwayWhilePressed_data()
{
    QTest::addColumn<bool>("shownFirst");

    QTest::newRow("pressed before the delay ends") << false;
    QTest::newRow("pressed while shown") << true;
}

// Presses and holds the button, watches that the tip stays hidden for twice its delay, and
// releases the button to see the tip return.
void TestControlKit::toolTipStaysAwayWhilePressed()
{
    QFETCH(bool, shownFirst);

    QQuickItem *button = create(QStringLiteral("FavoritesButton { x: 20; y: 20 }"));
    QVERIFY(button);
    QQuickItem *tip = child("leftMenuToolTip");
    QObject *timer = childObject("delayTimer");
    QVERIFY(tip);
    QVERIFY(timer);
    // Shorter than the default of 500, so that waiting for twice the delay takes only 200 ms.
    const int delay = 100;
    tip->setProperty("delay", delay);
    QSignalSpy shownChanged(tip, SIGNAL(shownChanged()));

    QTest::mouseMove(testWindow(), centreInWindow(button));
    QTRY_VERIFY(button->property("hovered").toBool());
    if (shownFirst)
        QTRY_VERIFY(tip->property("shown").toBool());
    QTest::mousePress(testWindow(), Qt::LeftButton, {}, centreInWindow(button));
    QVERIFY(button->property("pressed").toBool());
    QVERIFY(!tip->property("shown").toBool());
    // Hidden is not enough: a timer still running would bring the tip up later, while the button
    // is held.
    QVERIFY(!timer->property("running").toBool());
    // Hiding the tip has itself been a change in the second row. The count is emptied so that the
    // wait below sees only new changes.
    shownChanged.clear();
    // The wait gives false when no signal arrives in 200 ms, which is the wanted outcome.
    QVERIFY(!shownChanged.wait(2 * delay));

    // Let go over the button, the mouse rests there again.
    QTest::mouseRelease(testWindow(), Qt::LeftButton, {}, centreInWindow(button));
    QTRY_VERIFY(tip->property("shown").toBool());
}

// Shows a tip, gives the activation to another window and expects the tip to go, although the
// mouse has not moved off the button.
void TestControlKit::toolTipHidesWhenTheWindowIsDeactivated()
{
    QQuickItem *button = create(QStringLiteral("DictionaryButton { x: 20; y: 20 }"));
    QVERIFY(button);
    QQuickItem *tip = child("leftMenuToolTip");
    QVERIFY(tip);
    // Shortened, because this test is about the hiding and not about the wait before it.
    tip->setProperty("delay", 50);
    QTest::mouseMove(testWindow(), centreInWindow(button));
    QTRY_VERIFY(tip->property("shown").toBool());

    // The window lives to the end of the method, so the tip is judged while the test window is
    // inactive.
    const std::unique_ptr<QWindow> other = activateOtherWindow();
    QVERIFY(other);
    QTRY_VERIFY(!tip->property("shown").toBool());
}

// The box is given no size in the snippet, so 120 by 80 shows that it takes the size of its
// parent. Its fill is fully transparent, so it does not cover what it outlines.
void TestControlKit::debugOutlineFillsItsParent()
{
    QQuickItem *root = create(QStringLiteral("Item { width: 120; height: 80; SizeBox { objectName: \"box\" } }"));
    QVERIFY(root);
    QQuickItem *box = child("box");
    QVERIFY(box);
    QCOMPARE(QSizeF(box->width(), box->height()), QSizeF(120, 80));
    QCOMPARE(box->opacity(), 0.3);
    QCOMPARE(colorName(box->property("color")), QStringLiteral("#00000000"));
}

// The class has to be complete at this point, since the macro runs its test slots on a GUI
// application.
KESTROVA_GUI_TEST_MAIN(TestControlKit)

#include "tst_controlkit.moc"
