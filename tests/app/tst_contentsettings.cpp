/*
 * Unticks layers in the content-layer bar with mouse clicks and checks how the application's layer
 * settings follow the current tab in and out of book mode. In book mode the settings equal the
 * ticked boxes; outside it the settings are all on while the boxes keep the reader's choice. For
 * each row init() makes a tab in book mode current and then creates the bar; cleanup() takes both
 * away and sets the settings back to true, since they belong to the application and outlast a row.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "ApplicationMain.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "tabs/TabStatus.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using kestrova::test::app;
using kestrova::test::QmlScene;

namespace {

// The five layers in the order of the bar, each the name of its setting and of its check box.
const QStringList g_layers = {QStringLiteral("showSanskrit"), QStringLiteral("showDiacritic"),
                              QStringLiteral("showWordByWord"), QStringLiteral("showTranslate"),
                              QStringLiteral("showComment")};

} // namespace

// The content-layer bar of the main window in an offscreen window, driven by the book mode of the
// application's current tab.
class TestContentSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void leavingBookModeShowsAllLayersAndReturningRestoresTheChoice_data();
    void leavingBookModeShowsAllLayersAndReturningRestoresTheChoice();

private:
    QQuickItem *box(const QString &layer) const;
    QStringList settingsShown() const;
    QStringList boxesChecked() const;

    std::unique_ptr<QmlScene> m_scene;
    std::unique_ptr<TabStatus> m_tab;
    QPointer<QQuickItem> m_bar;
};

void TestContentSettings::initTestCase()
{
    ProgramEntry::registerQmlTypes(*app());
    m_scene = std::make_unique<QmlScene>(QmlScene::PlainIcons);
    QVERIFY(m_scene->showWindow(QSize(1000, 60), QmlScene::Wait::Exposed));
}

void TestContentSettings::init()
{
    m_scene->warnings().clear();
    m_tab = std::make_unique<TabStatus>();
    // Book mode is set before the tab becomes current and before the bar exists, so the bar starts
    // in book mode and sees no change while it loads.
    m_tab->setBookMode(true);
    app()->setCurTabStatus(m_tab.get());

    m_bar = m_scene->createItem(QUrl(QStringLiteral("qrc:/ContentSettings.qml")));
    QVERIFY(m_bar);
    m_bar->setWidth(m_scene->window()->width());
    for (const QString &layer : g_layers)
        QVERIFY(box(layer));
    // Waits until the last box has a width, because a click aimed at a box not yet laid out would
    // miss it.
    QTRY_VERIFY(box(g_layers.last())->width() > 0);
}

void TestContentSettings::cleanup()
{
    // The bar goes first so that it does not react to the tab being cleared, and the application
    // lets go of the tab before the tab is destroyed.
    delete m_bar;
    app()->setCurTabStatus(nullptr);
    m_tab.reset();
    // The settings start every run with all layers shown.
    for (const QString &layer : g_layers)
        app()->settings()->setProperty(qPrintable(layer), true);
    // Checked last, because a failing check returns at once and would skip the restoring above.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestContentSettings::cleanupTestCase()
{
    m_scene.reset();
}

QQuickItem *TestContentSettings::box(const QString &layer) const
{
    // Gives null for an unknown name; boxesChecked() uses the result unchecked and relies on
    // init() having found the five boxes.
    return m_bar->findChild<QQuickItem *>(layer);
}

QStringList TestContentSettings::settingsShown() const
{
    QStringList shown;
    for (const QString &layer : g_layers) {
        if (app()->settings()->property(qPrintable(layer)).toBool())
            shown << layer;
    }
    return shown;
}

QStringList TestContentSettings::boxesChecked() const
{
    QStringList checked;
    for (const QString &layer : g_layers) {
        if (box(layer)->property("checked").toBool())
            checked << layer;
    }
    return checked;
}

void TestContentSettings::leavingBookModeShowsAllLayersAndReturningRestoresTheChoice_data()
{
    QTest::addColumn<QStringList>("unticked");
    QTest::newRow("nothing unticked") << QStringList();
    QTest::newRow("Sanskrit") << QStringList{"showSanskrit"};
    QTest::newRow("word by word and comment") << QStringList{"showWordByWord", "showComment"};
    QTest::newRow("every layer") << g_layers;
}

// The layers the reader hides in a book are shown on every other page; the next book hides them again.
void TestContentSettings::leavingBookModeShowsAllLayersAndReturningRestoresTheChoice()
{
    QFETCH(QStringList, unticked);
    QCOMPARE(boxesChecked(), g_layers);
    QCOMPARE(settingsShown(), g_layers);

    for (const QString &layer : unticked) {
        QQuickItem *checkBox = box(layer);
        QTest::mouseClick(m_scene->window(), Qt::LeftButton, Qt::NoModifier, kestrova::test::centreInWindow(checkBox));
    }
    // Removing from the full list keeps the order of the bar: unticking showWordByWord and
    // showComment leaves showSanskrit, showDiacritic, showTranslate, the order in which both
    // helpers list them.
    QStringList choice = g_layers;
    for (const QString &layer : unticked)
        choice.removeAll(layer);
    QCOMPARE(boxesChecked(), choice);
    QCOMPARE(settingsShown(), choice);

    m_tab->setBookMode(false);
    QCOMPARE(settingsShown(), g_layers);
    QCOMPARE(boxesChecked(), choice);

    m_tab->setBookMode(true);
    QCOMPARE(settingsShown(), choice);
    QCOMPARE(boxesChecked(), choice);

    // Another tab taking over out of book mode counts as leaving it too.
    TabStatus other;
    app()->setCurTabStatus(&other);
    QCOMPARE(settingsShown(), g_layers);
    // The first tab must be current again before the local one is destroyed at the end of the
    // method.
    app()->setCurTabStatus(m_tab.get());
    QCOMPARE(settingsShown(), choice);
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    // The style has to be in the environment before the first control is loaded, since Qt Quick
    // Controls picks it only once.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestContentSettings>(argc, argv);
}

#include "tst_contentsettings.moc"
