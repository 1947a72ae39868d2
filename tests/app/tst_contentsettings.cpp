#include "common/TestMain.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "tabs/TabStatus.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace {

// The five layers in the order of the bar, each the name of its setting and of its check box.
const QStringList g_layers = {QStringLiteral("showSanskrit"), QStringLiteral("showDiacritic"),
                              QStringLiteral("showWordByWord"), QStringLiteral("showTranslate"),
                              QStringLiteral("showComment")};

Kestrova *app()
{
    return Kestrova::instance();
}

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

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<TabStatus> m_tab;
    QPointer<QQuickItem> m_bar;
    QStringList m_warnings;
};

void TestContentSettings::initTestCase()
{
    ProgramEntry::registerQmlTypes(*app());
    m_engine = std::make_unique<QQmlEngine>();
    connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            m_warnings.append(warning.toString());
    });
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(1000, 60);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestContentSettings::init()
{
    m_warnings.clear();
    m_tab = std::make_unique<TabStatus>();
    m_tab->setBookMode(true);
    app()->setCurTabStatus(m_tab.get());

    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/ContentSettings.qml")));
    m_bar = qobject_cast<QQuickItem *>(component.create());
    QVERIFY2(m_bar, qPrintable(component.errorString()));
    m_bar->setParentItem(m_window->contentItem());
    m_bar->setWidth(m_window->width());
    for (const QString &layer : g_layers)
        QVERIFY(box(layer));
    QTRY_VERIFY(box(g_layers.last())->width() > 0);
}

void TestContentSettings::cleanup()
{
    delete m_bar;
    app()->setCurTabStatus(nullptr);
    m_tab.reset();
    // The settings start every run with all layers shown.
    for (const QString &layer : g_layers)
        app()->settings()->setProperty(qPrintable(layer), true);
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
}

void TestContentSettings::cleanupTestCase()
{
    m_window.reset();
    m_engine.reset();
}

QQuickItem *TestContentSettings::box(const QString &layer) const
{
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
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier,
                          checkBox->mapToScene(QPointF(checkBox->width() / 2, checkBox->height() / 2)).toPoint());
    }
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
    app()->setCurTabStatus(m_tab.get());
    QCOMPARE(settingsShown(), choice);
}

int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    kestrova::test::prepareApplication();
    Settings settings;
    Kestrova kestrova(argc, argv, &settings);
    TestContentSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_contentsettings.moc"
