/*
 * Exercises the settings object and the device identifier against a real QSettings store. Most
 * cases share the application's default store, which is emptied before each one. A restart is
 * imitated by changing values through one Settings object in an inner block, then reading them
 * through a second object built after the first is gone. The identifier cases pass their store in,
 * and use separate ini files where two independent stores are needed.
 */
#include "common/TestMain.h"

#include "app/DeviceId.h"
#include "app/Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultsOfAnEmptyStore();
    void persistentValuesSurviveARestart();
    void memoryOnlyValuesStartFresh();
    void fuzzyEqualDoublesAreNoChange_data();
    void fuzzyEqualDoublesAreNoChange();
    void genericAccess();
    void deviceIdKeepsTheStoredValue();
    void deviceIdMadeOnceWithoutMachineId();
};

// Qt Test calls this before each test function and again before each data row, so no row sees a
// key that another wrote.
void TestSettings::init()
{
    Settings().clear();
}

void TestSettings::defaultsOfAnEmptyStore()
{
    const Settings s;
    QCOMPARE(s.zoomFactor(), 1.0);
    QCOMPARE(s.defaultScale(), 1.0);
    QVERIFY(s.enableHighDpiScaling());
    QVERIFY(!s.useOpenGLES());
    QVERIFY(!s.debugLogsEnabled());
    QVERIFY(s.debugSaveBookArchivesDir().isEmpty());
    QCOMPARE(s.colorMode(), KestrovaConstants::Dark);
    QVERIFY(s.showSanskrit() && s.showDiacritic() && s.showWordByWord() && s.showTranslate() && s.showComment());
    QVERIFY(!s.advancedSearch());
}

void TestSettings::persistentValuesSurviveARestart()
{
    {
        // The end of this block destroys the object, so the checks after it can't be met by values
        // held only in its members.
        Settings s;
        QSignalSpy zoom(&s, &Settings::zoomFactorChanged);
        QSignalSpy gles(&s, &Settings::useOpenGLESChanged);
        s.setZoomFactor(1.5);
        s.setDefaultScale(1.25);
        s.setDebugLogsEnabled(true);
        s.setDebugSaveBookArchivesDir(QStringLiteral("/tmp/archives"));
        s.setUseOpenGLES(true);
        // Repeating the same value must emit nothing, which is why the count below stays at 1
        // after two calls.
        s.setUseOpenGLES(true);
        s.setEnableHighDpiScaling(false);
        QCOMPARE(zoom.count(), 1);
        QCOMPARE(gles.count(), 1);
    }
    const Settings s;
    QCOMPARE(s.zoomFactor(), 1.5);
    QCOMPARE(s.defaultScale(), 1.25);
    QVERIFY(s.debugLogsEnabled());
    QCOMPARE(s.debugSaveBookArchivesDir(), QStringLiteral("/tmp/archives"));
    QVERIFY(s.useOpenGLES());
    QVERIFY(!s.enableHighDpiScaling());
    // The high-density switch lives under a key whose name differs from the property's.
    QCOMPARE(s.value(QStringLiteral("enableHighDpiScaling2")).toBool(), false);
    QVERIFY(!s.contains(QStringLiteral("enableHighDpiScaling")));
}

void TestSettings::memoryOnlyValuesStartFresh()
{
    {
        Settings s;
        QSignalSpy mode(&s, &Settings::colorModeChanged);
        QSignalSpy sanskrit(&s, &Settings::showSanskritChanged);
        s.setColorMode(KestrovaConstants::Light);
        s.setColorMode(KestrovaConstants::Light);
        s.setShowSanskrit(false);
        s.setShowComment(false);
        s.setAdvancedSearch(true);
        QCOMPARE(mode.count(), 1);
        QCOMPARE(sanskrit.count(), 1);
        // Checked while the changed values are still in use: the setters signalled their changes
        // but wrote no key.
        QVERIFY(s.allKeys().isEmpty());
    }
    const Settings s;
    QCOMPARE(s.colorMode(), KestrovaConstants::Dark);
    QVERIFY(s.showSanskrit() && s.showComment() && !s.advancedSearch());
}

void TestSettings::fuzzyEqualDoublesAreNoChange_data()
{
    QTest::addColumn<double>("delta");
    QTest::addColumn<bool>("changes");
    // The rows fit the rule of qFuzzyCompare, where the difference times 1e12 may not exceed the
    // smaller magnitude: for values near 1.0, 5e-13 gives 0.5 and counts as equal, while 1e-11
    // gives 10 and counts as a change.
    QTest::newRow("5e-13") << 5e-13 << false;
    QTest::newRow("1e-13") << 1e-13 << false;
    QTest::newRow("1e-11") << 1e-11 << true;
}

void TestSettings::fuzzyEqualDoublesAreNoChange()
{
    QFETCH(double, delta);
    QFETCH(bool, changes);
    Settings s;
    QSignalSpy zoom(&s, &Settings::zoomFactorChanged);
    QSignalSpy scale(&s, &Settings::defaultScaleChanged);
    // The store is empty here, so the new value is compared with the default of 1.0.
    s.setZoomFactor(1.0 + delta);
    s.setDefaultScale(1.0 + delta);
    QCOMPARE(zoom.count(), changes ? 1 : 0);
    QCOMPARE(scale.count(), changes ? 1 : 0);
    // An ignored change must not create the key either.
    QCOMPARE(s.contains(QStringLiteral("zoomFactor")), changes);
}

void TestSettings::genericAccess()
{
    Settings s;
    s.set(QStringLiteral("Window/width"), 1248);
    s.set(QStringLiteral("Login/LastLoginEmail"), QStringLiteral("a@b.c"));
    s.set(QStringLiteral("text"), QStringLiteral("not a number"));
    QCOMPARE(s.getInt(QStringLiteral("Window/width"), 5), 1248);
    QCOMPARE(s.getInt(QStringLiteral("missing"), 5), 5);
    QCOMPARE(s.getInt(QStringLiteral("missing")), 0);
    // The default applies only to a missing key: text that is no number reads as 0.
    QCOMPARE(s.getInt(QStringLiteral("text"), 5), 0);
    QCOMPARE(s.getString(QStringLiteral("Login/LastLoginEmail")), QStringLiteral("a@b.c"));
    QCOMPARE(s.getString(QStringLiteral("missing"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(s.get(QStringLiteral("missing"), 7).toInt(), 7);
    // Without a default, a missing key gives an invalid QVariant, so a caller can tell it from a
    // stored 0.
    QVERIFY(!s.get(QStringLiteral("missing")).isValid());
}

void TestSettings::deviceIdKeepsTheStoredValue()
{
    QSettings store;
    store.setValue(QStringLiteral("deviceId"), QByteArray("stored-id"));
    QCOMPARE(DeviceId::get(store, QByteArray("machine-id")), QByteArray("stored-id"));
    // The overload without arguments must read the application's default store, the one written
    // through above.
    QCOMPARE(DeviceId::get(), QByteArray("stored-id"));

    // The key now exists but is empty. That counts as having no identifier, so the machine's value
    // is taken and written back.
    store.setValue(QStringLiteral("deviceId"), QByteArray());
    QCOMPARE(DeviceId::get(store, QByteArray("machine-id")), QByteArray("machine-id"));
    QCOMPARE(store.value(QStringLiteral("deviceId")).toByteArray(), QByteArray("machine-id"));
}

void TestSettings::deviceIdMadeOnceWithoutMachineId()
{
    // Declared before the two stores, so it is destroyed after them and the directory still exists
    // when they write out their data.
    QTemporaryDir dir;
    QSettings first(dir.filePath(QStringLiteral("a.ini")), QSettings::IniFormat);
    QSettings second(dir.filePath(QStringLiteral("b.ini")), QSettings::IniFormat);
    const QByteArray a = DeviceId::get(first, {});
    const QByteArray b = DeviceId::get(second, {});
    // A UUID as text without braces: 32 hex digits and 4 hyphens.
    QCOMPARE(a.size(), 36);
    QVERIFY(!QUuid::fromString(QLatin1String(a)).isNull());
    QVERIFY(a != b);
    // Once made, the identifier stays, even when a machine value becomes available later.
    QCOMPARE(DeviceId::get(first, QByteArray("machine-id")), a);
}

KESTROVA_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
