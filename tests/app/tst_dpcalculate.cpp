/*
 * Checks how DPCalculate turns a screen's density and the settings into a dp factor: defaultDp is
 * the logical density divided by 96 with high-dpi scaling on and 1 with it off, and dp is
 * defaultDp times the default scale. main() describes two virtual screens in a file and starts
 * Qt's offscreen platform with it, so the results don't depend on the machine. init() gives each
 * test a cleared store and a fresh Settings, which is passed to the calculator, registered for it,
 * or left for it to read from the store. The last test covers the attached dp in QML, which
 * follows the window an item is shown in.
 */
#include "common/TestMain.h"

#include "app/ApplicationServices.h"
#include "app/DPCalculate.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"

#include <QFile>
#include <QMap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Two screens side by side: one at the reference density and one at twice it. Qt's own scaling is off for
// the test, so a screen reports the density it was given instead of folding it into its pixel ratio.
const QByteArray g_screens = R"({"screens": [
    {"name": "Standard", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "Dense", "x": 640, "y": 0, "width": 640, "height": 480, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1}
]})";

} // namespace

class TestDPCalculate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void constructionReportsSettingsAndWaitsForAScreen();
    void dpOfScreen_data();
    void dpOfScreen();
    void unknownScreen_data();
    void unknownScreen();
    void dpFollowsSettings();
    void dpChangedOncePerRealChange();
    void qmlConstructorUsesRegisteredSettings();
    void qmlConstructorWithoutRegisteredSettingsReadsTheStore();
    void dpIsReadOnlyForQml();
    void attachedDpFollowsTheWindow();

private:
    void useSettings(bool highDpiScaling, double scale);

    // Outlives the calculators that use it: they are local to each test, and cleanup() releases
    // this one afterwards.
    std::unique_ptr<Settings> m_settings;
};

// Makes sure the platform took the two configured screens, since the expected numbers of the other
// tests rest on 96 and 192. The map ignores their order, but a missing or additional screen fails.
void TestDPCalculate::initTestCase()
{
    QMap<QString, qreal> dpiByName;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        dpiByName.insert(screen->name(), screen->logicalDotsPerInch());
    const QMap<QString, qreal> expected{{QStringLiteral("Standard"), 96.0}, {QStringLiteral("Dense"), 192.0}};
    QCOMPARE(dpiByName, expected);
}

void TestDPCalculate::init()
{
    // Clears the stored values through a temporary object before the member is made, so that
    // nothing set by an earlier test is read back.
    Settings().clear();
    m_settings = std::make_unique<Settings>();
}

void TestDPCalculate::cleanup()
{
    // Unregistered before it is destroyed, so that no pointer to a dead object stays behind.
    ApplicationServices::setSettings(nullptr);
    m_settings.reset();
}

void TestDPCalculate::useSettings(bool highDpiScaling, double scale)
{
    m_settings->setEnableHighDpiScaling(highDpiScaling);
    m_settings->setDefaultScale(scale);
}

// Before a screen is named both factors are 1, although the scale is already 1.5: the scale takes
// effect only with a screen. The announced messages are required too, so the constructor has to
// report both settings.
void TestDPCalculate::constructionReportsSettingsAndWaitsForAScreen()
{
    useSettings(false, 1.5);
    QTest::ignoreMessage(QtDebugMsg, "High dpi scaling disabled");
    QTest::ignoreMessage(QtDebugMsg, "defaultScale 1.500000");
    const DPCalculate calculate(m_settings.get());
    QVERIFY(calculate.screenName().isEmpty());
    QCOMPARE(calculate.defaultDp(), 1.0);
    QCOMPARE(calculate.dp(), 1.0);
}

// With scaling off the density is ignored, and both screens give 1 x 1.25 = 1.25. With it on, the
// dense screen gives 192 / 96 = 2, and a scale of 1.5 makes that 3.
void TestDPCalculate::dpOfScreen_data()
{
    QTest::addColumn<bool>("highDpiScaling");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<double>("defaultDp");
    QTest::addColumn<double>("dp");

    QTest::newRow("scaling off, standard screen") << false << 1.25 << "Standard" << 1.0 << 1.25;
    QTest::newRow("scaling off, dense screen") << false << 1.25 << "Dense" << 1.0 << 1.25;
    QTest::newRow("scaling on, standard screen") << true << 1.0 << "Standard" << 1.0 << 1.0;
    QTest::newRow("scaling on, dense screen") << true << 1.0 << "Dense" << 2.0 << 2.0;
    QTest::newRow("scaling on, dense screen, scale 1.5") << true << 1.5 << "Dense" << 2.0 << 3.0;
}

void TestDPCalculate::dpOfScreen()
{
    QFETCH(bool, highDpiScaling);
    QFETCH(double, scale);
    QFETCH(QString, screen);
    QFETCH(double, defaultDp);
    QFETCH(double, dp);

    useSettings(highDpiScaling, scale);
    DPCalculate calculate(m_settings.get());
    if (highDpiScaling) {
        // The line expected in the log when scaling is on. The density is worked back from the
        // factor: for Dense 2 x 96, printed as 192.000000, followed by dp=2.000000.
        const QByteArray line = QStringLiteral("Screen=%1 logicalDotsPerInch=%2 dp=%3")
                                    .arg(screen)
                                    .arg(defaultDp * 96.0, 0, 'f', 6)
                                    .arg(defaultDp, 0, 'f', 6)
                                    .toUtf8();
        QTest::ignoreMessage(QtDebugMsg, line.constData());
    }
    QSignalSpy named(&calculate, &DPCalculate::screenNameChanged);
    calculate.setScreenName(screen);
    QCOMPARE(named.count(), 1);
    QCOMPARE(calculate.screenName(), screen);
    QCOMPARE(calculate.defaultDp(), defaultDp);
    QCOMPARE(calculate.dp(), dp);
}

void TestDPCalculate::unknownScreen_data()
{
    QTest::addColumn<bool>("highDpiScaling");
    QTest::addColumn<QByteArray>("warning");

    QTest::newRow("scaling on") << true << QByteArray("Screen=Projector SCREEN NOT FOUND dp=1.000000");
    QTest::newRow("scaling off") << false << QByteArray();
}

void TestDPCalculate::unknownScreen()
{
    QFETCH(bool, highDpiScaling);
    QFETCH(QByteArray, warning);

    useSettings(highDpiScaling, 1.25);
    DPCalculate calculate(m_settings.get());
    // Starts from the dense screen, where scaling gives 2 and 2.5, so the later 1 and 1.25 show
    // that an unknown name resets the factors and doesn't leave the old ones.
    calculate.setScreenName(QStringLiteral("Dense"));
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    // The pattern matches any warning that has text, so the row without scaling has to stay
    // silent. A warning announced through ignoreMessage() just above is let through.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    calculate.setScreenName(QStringLiteral("Projector"));
    QCOMPARE(calculate.defaultDp(), 1.0);
    QCOMPARE(calculate.dp(), 1.25);
}

void TestDPCalculate::dpFollowsSettings()
{
    useSettings(true, 1.0);
    DPCalculate calculate(m_settings.get());
    calculate.setScreenName(QStringLiteral("Dense"));
    QCOMPARE(calculate.dp(), 2.0);

    // Announced before the setter, because the message is written while the setting changes; an
    // announced message that never comes fails the test.
    QTest::ignoreMessage(QtDebugMsg, "High dpi scaling disabled");
    m_settings->setEnableHighDpiScaling(false);
    QCOMPARE(calculate.defaultDp(), 1.0);
    QCOMPARE(calculate.dp(), 1.0);

    QTest::ignoreMessage(QtDebugMsg, "defaultScale 1.500000");
    m_settings->setDefaultScale(1.5);
    QCOMPARE(calculate.defaultDp(), 1.0);
    QCOMPARE(calculate.dp(), 1.5);

    // The calculator still knows its screen: switching scaling on again measures Dense anew
    // without another setScreenName(), and 2 x 1.5 gives 3.
    QTest::ignoreMessage(QtDebugMsg, "High dpi scaling enabled");
    QTest::ignoreMessage(QtDebugMsg, "Screen=Dense logicalDotsPerInch=192.000000 dp=2.000000");
    m_settings->setEnableHighDpiScaling(true);
    QCOMPARE(calculate.defaultDp(), 2.0);
    QCOMPARE(calculate.dp(), 3.0);
}

void TestDPCalculate::dpChangedOncePerRealChange()
{
    useSettings(true, 1.0);
    DPCalculate calculate(m_settings.get());
    QSignalSpy dp(&calculate, &DPCalculate::dpChanged);
    QSignalSpy defaultDp(&calculate, &DPCalculate::defaultDpChanged);
    QSignalSpy named(&calculate, &DPCalculate::screenNameChanged);

    // Naming Dense moves both factors from 1 to 2, one signal each. Naming it again changes
    // nothing and must stay silent.
    calculate.setScreenName(QStringLiteral("Dense"));
    calculate.setScreenName(QStringLiteral("Dense"));
    QCOMPARE(named.count(), 1);
    QCOMPARE(dp.count(), 1);
    QCOMPARE(defaultDp.count(), 1);

    // A screen of the same density, and a switch that leaves the density where it was: no new dp.
    calculate.setScreenName(QStringLiteral("Standard"));
    QCOMPARE(dp.count(), 2);
    QCOMPARE(defaultDp.count(), 2);
    // On the standard screen the factor is 1 with scaling on or off, so this switch gives no
    // signal.
    m_settings->setEnableHighDpiScaling(false);
    QCOMPARE(named.count(), 2);
    QCOMPARE(dp.count(), 2);
    QCOMPARE(defaultDp.count(), 2);

    // The scale enters dp alone, so only its count goes up.
    m_settings->setDefaultScale(1.25);
    QCOMPARE(dp.count(), 3);
    QCOMPARE(defaultDp.count(), 2);
    // These differ from the present values by about one part in 10^15, which has to pass for
    // rounding and not for a change.
    calculate.setDp(1.25 + 1e-15);
    calculate.setDefaultDp(1.0 + 1e-15);
    QCOMPARE(dp.count(), 3);
    QCOMPARE(defaultDp.count(), 2);
}

// The constructor without arguments takes the registered settings, so they have to be registered
// first. It also follows them later: the new scale turns 2 into 2 x 1.25 = 2.5.
void TestDPCalculate::qmlConstructorUsesRegisteredSettings()
{
    useSettings(true, 1.0);
    ApplicationServices::setSettings(m_settings.get());
    DPCalculate calculate;
    calculate.setScreenName(QStringLiteral("Dense"));
    QCOMPARE(calculate.dp(), 2.0);
    m_settings->setDefaultScale(1.25);
    QCOMPARE(calculate.dp(), 2.5);
}

// Nothing is registered here, so the scale of 1.75 can reach the calculator only through the store
// that m_settings writes to.
void TestDPCalculate::qmlConstructorWithoutRegisteredSettingsReadsTheStore()
{
    useSettings(false, 1.75);
    QObject owner;
    // A plain QObject argument selects the constructor that takes a parent, so the calculator
    // belongs to owner and is deleted with it.
    auto *calculate = new DPCalculate(&owner);
    QCOMPARE(calculate->parent(), &owner);
    calculate->setScreenName(QStringLiteral("Dense"));
    QCOMPARE(calculate->defaultDp(), 1.0);
    QCOMPARE(calculate->dp(), 1.75);
}

void TestDPCalculate::dpIsReadOnlyForQml()
{
    useSettings(true, 1.0);
    DPCalculate calculate(m_settings.get());
    QVERIFY(calculate.setProperty("screenName", QStringLiteral("Dense")));
    QCOMPARE(calculate.property("dp").toDouble(), 2.0);
    QCOMPARE(calculate.property("defaultDp").toDouble(), 2.0);
    // setProperty() returns false for a property that cannot be written, while screenName above
    // can be.
    QVERIFY(!calculate.setProperty("dp", 5.0));
    QVERIFY(!calculate.setProperty("defaultDp", 5.0));
    QCOMPARE(calculate.dp(), 2.0);
    // Neither setter is known to the meta-object, so QML cannot call them as methods either; C++
    // still can, as dpChangedOncePerRealChange() does.
    QCOMPARE(calculate.metaObject()->indexOfMethod("setDp(double)"), -1);
    QCOMPARE(calculate.metaObject()->indexOfMethod("setDefaultDp(double)"), -1);
}

// What an item of the interface reads as `DPCalculate.dp`: the dp of the window it is shown in, as that
// window's dp changes and as the item moves to another window; 1 outside a window or in a window without one.
void TestDPCalculate::attachedDpFollowsTheWindow()
{
    ProgramEntry::registerQmlTypes();
    // Declared before the scene, so it is destroyed after the objects created with it.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"QML(
import QtQuick
import QtQuick.Window
import Kestrova
QtObject {
    property Window plain: Window {}
    property Window first: Window { property real dp: 2 }
    property Window second: Window { property real dp: 3 }
    property Item item: Item {
        readonly property real unit: DPCalculate.dp
        // Not an item itself: reads the window of the item it belongs to.
        property QtObject part: QtObject { readonly property real unit: DPCalculate.dp }
    }
}
)QML", QUrl(QStringLiteral("qrc:/dpcalculatetest/Scene.qml")));
    std::unique_ptr<QObject> scene(component.create());
    QVERIFY2(scene, qPrintable(component.errorString()));
    auto *item = scene->property("item").value<QQuickItem *>();
    auto *part = item->property("part").value<QObject *>();
    // A plain QtObject has no window of its own; its QObject parent is its link to the item, and
    // it is set explicitly here.
    part->setParent(item);
    auto *plain = scene->property("plain").value<QQuickWindow *>();
    auto *first = scene->property("first").value<QQuickWindow *>();
    auto *second = scene->property("second").value<QQuickWindow *>();
    // Reads the item's value and its part's together, in that order; each step below expects the
    // two to agree.
    const auto units = [&] {
        return QList<double>{item->property("unit").toDouble(), part->property("unit").toDouble()};
    };

    QCOMPARE(units(), QList<double>({1.0, 1.0}));
    item->setParentItem(first->contentItem());
    QCOMPARE(units(), QList<double>({2.0, 2.0}));
    first->setProperty("dp", 2.5);
    QCOMPARE(units(), QList<double>({2.5, 2.5}));
    item->setParentItem(second->contentItem());
    QCOMPARE(units(), QList<double>({3.0, 3.0}));
    // The item has moved on to the second window, so a change in the first must no longer reach
    // it.
    first->setProperty("dp", 4.0);
    QCOMPARE(units(), QList<double>({3.0, 3.0}));
    // This window has no dp property, so the value falls back to 1 and doesn't keep the 3 of the
    // window before.
    item->setParentItem(plain->contentItem());
    QCOMPARE(units(), QList<double>({1.0, 1.0}));
    item->setParentItem(second->contentItem());
    QCOMPARE(units(), QList<double>({3.0, 3.0}));
    item->setParentItem(nullptr);
    QCOMPARE(units(), QList<double>({1.0, 1.0}));
}

// The test needs screens of its own, so the platform is chosen here whatever the environment names.
int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // Declared before the application object, so the directory and its file stay until the
    // application is gone.
    QTemporaryDir configDir;
    const QString configPath = configDir.filePath(QStringLiteral("screens.json"));
    QFile config(configPath);
    // A short write counts as a failure too. No test is running yet, so the program stops here.
    if (!config.open(QIODevice::WriteOnly) || config.write(g_screens) != g_screens.size())
        qFatal("The screen configuration could not be written");
    // Closed before the application starts, so that the platform plug-in finds the complete file.
    config.close();
    // Has to be set before QGuiApplication is constructed, which loads the platform, and after
    // prepareEnvironment(), so that this value stands.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(configPath));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    QGuiApplication app(argc, argv);
    kestrova::test::prepareApplication();
    TestDPCalculate tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_dpcalculate.moc"
