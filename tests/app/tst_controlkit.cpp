#include "common/TestMain.h"

#include "app/ProgramEntry.h"
#include "app/TintedImageProvider.h"
#include "core/KestrovaConstants.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

namespace {

QString colorName(const QVariant &value)
{
    return value.value<QColor>().name(QColor::HexArgb);
}

QPoint centreInWindow(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

const char *g_threeItems = R"([{ "text": "One" }, { "text": "Two" }, { "text": "Three" }])";

} // namespace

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

private:
    // The QML body is one item using the kit, placed in the window; its id must be "root".
    QQuickItem *create(const QString &body);
    QQuickItem *child(const char *name) const;

    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QStringList m_warnings;
};

void TestControlKit::initTestCase()
{
    // The controls are drawn in the style the program sets at start.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_constants = std::make_unique<KestrovaConstants>();
    ProgramEntry::registerQmlTypes();
    qmlRegisterSingletonInstance("Kestrova", 1, 0, "Constants", m_constants.get());

    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImageProvider(QStringLiteral("tinted-svg"), new TintedImageProvider);
    connect(m_engine.get(), &QQmlEngine::warnings, this, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            m_warnings.append(warning.toString());
    });

    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(600, 400);
    m_window->show();
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestControlKit::init()
{
    m_warnings.clear();
    // No control starts under the mouse.
    QTest::mouseMove(m_window.get(), QPoint(590, 390));
}

void TestControlKit::cleanup()
{
    delete m_root;
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(QLatin1Char('\n'))));
}

void TestControlKit::cleanupTestCase()
{
    m_window.reset();
    m_engine.reset();
}

QQuickItem *TestControlKit::create(const QString &body)
{
    QQmlComponent component(m_engine.get());
    component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport \"qrc:/controls\"\n").toUtf8()
                          + body.toUtf8(),
                      QUrl(QStringLiteral("qrc:/controlkit/Root.qml")));
    QObject *object = component.create();
    if (!object) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    m_root = qobject_cast<QQuickItem *>(object);
    m_root->setParentItem(m_window->contentItem());
    return m_root;
}

QQuickItem *TestControlKit::child(const char *name) const
{
    return m_root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

void TestControlKit::comboIndicesFollowTheModel_data()
{
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<QString>("startText");
    QTest::addColumn<bool>("openBeforeEmptying");

    QTest::newRow("first item") << 0 << QStringLiteral("One") << false;
    QTest::newRow("last item") << 2 << QStringLiteral("Three") << false;
    QTest::newRow("index past the end") << 5 << QStringLiteral("One") << false;
    QTest::newRow("list open when emptied") << 1 << QStringLiteral("Two") << true;
}

void TestControlKit::comboIndicesFollowTheModel()
{
    QFETCH(int, startIndex);
    QFETCH(QString, startText);
    QFETCH(bool, openBeforeEmptying);

    QQuickItem *combo = create(QStringLiteral("KsComboBox { x: 10; y: 10; model: %1; currentIndex: %2 }")
                                   .arg(QString::fromLatin1(g_threeItems))
                                   .arg(startIndex));
    QVERIFY(combo);
    QObject *popup = combo->property("popup").value<QObject *>();
    QVERIFY(popup);
    QCOMPARE(combo->property("count").toInt(), 3);
    QCOMPARE(combo->property("currentText").toString(), startText);
    QCOMPARE(combo->property("highlightedIndex").toInt(), combo->property("currentIndex").toInt());
    if (openBeforeEmptying) {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreInWindow(combo));
        QVERIFY(popup->property("visible").toBool());
    }

    combo->setProperty("model", QVariantList());
    QCOMPARE(combo->property("count").toInt(), 0);
    QCOMPARE(combo->property("currentIndex").toInt(), -1);
    QCOMPARE(combo->property("highlightedIndex").toInt(), -1);
    QCOMPARE(combo->property("currentText").toString(), QString());
    QVERIFY(!popup->property("visible").toBool());

    QVariantList three;
    for (const char *text : {"Alpha", "Beta", "Gamma"})
        three.append(QVariantMap{{QStringLiteral("text"), QString::fromLatin1(text)}});
    combo->setProperty("model", three);
    QCOMPARE(combo->property("count").toInt(), 3);
    QCOMPARE(combo->property("currentIndex").toInt(), 0);
    QCOMPARE(combo->property("highlightedIndex").toInt(), 0);
    QCOMPARE(combo->property("currentText").toString(), QStringLiteral("Alpha"));
}

void TestControlKit::comboConsumesEscapeOnlyWhileOpen_data()
{
    QTest::addColumn<QString>("opening");
    QTest::addColumn<int>("escapesPassedOn");

    QTest::newRow("closed") << QString() << 1;
    QTest::newRow("opened by the Down key") << QStringLiteral("key") << 0;
    QTest::newRow("opened by a click") << QStringLiteral("click") << 0;
}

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
    combo->forceActiveFocus();
    QVERIFY(combo->hasActiveFocus());

    if (opening == QLatin1String("key"))
        QTest::keyClick(m_window.get(), Qt::Key_Down);
    else if (opening == QLatin1String("click"))
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreInWindow(combo));
    const bool open = !opening.isEmpty();
    QCOMPARE(popup->property("visible").toBool(), open);
    if (open) {
        // Moving the highlight is not choosing: Escape leaves the current item as it was.
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QCOMPARE(combo->property("highlightedIndex").toInt(), 1);
    }

    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QCOMPARE(root->property("escapes").toInt(), escapesPassedOn);
    QVERIFY(!popup->property("visible").toBool());
    QCOMPARE(combo->property("currentIndex").toInt(), 0);
    QVERIFY(combo->hasActiveFocus());
}

void TestControlKit::searchRunsOnceAfterTheTypingStops()
{
    QQuickItem *field = create(QStringLiteral("SearchField { x: 10; y: 10; width: 300 }"));
    QVERIFY(field);
    QObject *timer = field->findChild<QObject *>(QStringLiteral("acceptedTimer"));
    QVERIFY(timer);
    QSignalSpy accepted(field, SIGNAL(accepted()));
    field->forceActiveFocus();
    QVERIFY(field->hasActiveFocus());

    QTest::keyClick(m_window.get(), Qt::Key_A);
    QTest::keyClick(m_window.get(), Qt::Key_B);
    QTest::keyClick(m_window.get(), Qt::Key_C);
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    QCOMPARE(field->property("text").toString(), QStringLiteral("abc"));
    QCOMPARE(accepted.count(), 0);

    QVERIFY(accepted.wait(5000));
    // Coarse timers may end a few milliseconds early.
    QVERIFY2(sinceLastKey.elapsed() >= 90, qPrintable(QString::number(sinceLastKey.elapsed())));
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!timer->property("running").toBool());
}

void TestControlKit::clearButtonEmptiesWithoutSearching_data()
{
    QTest::addColumn<bool>("searchRanFirst");

    QTest::newRow("search still pending") << false;
    QTest::newRow("search already ran") << true;
}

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
    QVERIFY(!clear->isVisible());

    field->forceActiveFocus();
    QTest::keyClick(m_window.get(), Qt::Key_X);
    QTest::keyClick(m_window.get(), Qt::Key_Y);
    if (searchRanFirst)
        QVERIFY(accepted.wait(5000));
    const int searches = accepted.count();
    QVERIFY(clear->isVisible());

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreInWindow(clear));
    QCOMPARE(field->property("text").toString(), QString());
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!timer->property("running").toBool());
    QCOMPARE(accepted.count(), searches);
    QVERIFY(field->hasActiveFocus());
}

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

    zoom->setProperty("scale", scale);
    QCOMPARE(minus->isEnabled(), minusEnabled);
    QCOMPARE(plus->isEnabled(), plusEnabled);
    QCOMPARE(percentage->property("text").toString(), QLocale().toString(scale * 100, 'f', 0) + QLatin1Char('%'));
    // The zoom is a number the control shows, never a transform of the control itself.
    QCOMPARE(zoom->QQuickItem::scale(), 1.0);
}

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
}

void TestControlKit::disabledControlDarkensItsStaticColour()
{
    QFETCH(QString, control);
    QFETCH(QString, colorStatic);

    QQuickItem *button = create(control);
    QVERIFY(button);
    button->setPosition(QPointF(20, 20));
    QVERIFY(button->width() > 0 && button->height() > 0);

    QTest::mouseMove(m_window.get(), centreInWindow(button));
    QTRY_VERIFY(button->property("hovered").toBool());
    const QString hover = m_constants->colorHover().name(QColor::HexArgb);
    QTRY_COMPARE(colorName(button->property("currentColor")), hover);

    button->setEnabled(false);
    const QString disabled = QColor(colorStatic).darker(150).name(QColor::HexArgb);
    QCOMPARE(colorName(button->property("stateColor")), disabled);
    QTRY_COMPARE(colorName(button->property("currentColor")), disabled);
}

void TestControlKit::controlsTakeTheirScaledMetrics_data()
{
    // A scale that is not whole shows which sizes are floored, rounded or taken as they are; -1 marks what is
    // left free.
    QTest::addColumn<QString>("control");
    QTest::addColumn<double>("horizontalPadding");
    QTest::addColumn<double>("verticalPadding");
    QTest::addColumn<double>("fontPixelSize");
    QTest::addColumn<QSizeF>("implicitSize");

    const QSizeF free(-1, -1);
    QTest::newRow("icon button") << QStringLiteral(
        "IconButton { dp: 1.5; svgSource: \"Search.svg\"; svgWidth: 24; svgHeight: 24; text: \"Find\" }")
                                 << 7.0 << 7.0 << 24.0 << free;
    QTest::newRow("icon button without text")
        << QStringLiteral("IconButton { dp: 1.5; svgSource: \"Search.svg\"; svgWidth: 24; svgHeight: 24 }") << 7.0
        << 7.0 << 24.0 << QSizeF(38, 38);
    QTest::newRow("outlined button") << QStringLiteral("BlankButton { dp: 1.5; text: \"Go\" }") << 63.0 << 9.0
                                     << 21.0 << free;
    QTest::newRow("dark gold button") << QStringLiteral("DarkGoldButton { dp: 1.5; text: \"Go\" }") << 63.0 << 9.0
                                      << 21.0 << free;
    QTest::newRow("dark gold outlined button")
        << QStringLiteral("DarkGoldBlankButton { dp: 1.5; text: \"Go\" }") << 63.0 << 9.0 << 21.0 << free;
    QTest::newRow("gray outlined button") << QStringLiteral("GrayBlankButton { dp: 1.5; text: \"Go\" }") << 63.0
                                          << 9.0 << 21.0 << free;
    QTest::newRow("light gold text button") << QStringLiteral("LighGoldTextButton { dp: 1.5; text: \"Go\" }")
                                            << -1.0 << -1.0 << 21.0 << free;
    QTest::newRow("gray stroke text button") << QStringLiteral("GrayStrokeTextButton { dp: 1.5; text: \"Go\" }")
                                             << -1.0 << -1.0 << 21.0 << free;
    QTest::newRow("simple text button") << QStringLiteral("KsSimpleTextButton { dp: 1.5; text: \"Go\" }") << -1.0
                                        << -1.0 << 21.0 << free;
    QTest::newRow("switch") << QStringLiteral(
        "KsSwitcher { dp: 1.5; text: \"Mode\"; text1: \"A\"; text2: \"B\"; value1: 1; value2: 2; currentValue: 1 }")
                            << -1.0 << -1.0 << 22.5 << free;
    QTest::newRow("tree check box") << QStringLiteral("CheckBoxIndicator { dp: 1.5; checkState: Qt.PartiallyChecked }")
                                    << -1.0 << -1.0 << -1.0 << QSizeF(22.5, 22.5);
    QTest::newRow("dark spinner") << QStringLiteral("LoaderBlack { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                                  << QSizeF(54, 54);
    QTest::newRow("gray spinner") << QStringLiteral("LoaderGray { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                                  << QSizeF(54, 54);
    QTest::newRow("separator") << QStringLiteral("KestrovaSeparator { dp: 1.5 }") << -1.0 << -1.0 << -1.0
                               << QSizeF(150, 2);
}

void TestControlKit::controlsTakeTheirScaledMetrics()
{
    QFETCH(QString, control);
    QFETCH(double, horizontalPadding);
    QFETCH(double, verticalPadding);
    QFETCH(double, fontPixelSize);
    QFETCH(QSizeF, implicitSize);

    QQuickItem *item = create(control);
    QVERIFY(item);
    item->setPosition(QPointF(20, 20));
    QVERIFY(item->implicitWidth() > 0 && item->implicitHeight() > 0);
    if (horizontalPadding >= 0) {
        QCOMPARE(item->property("leftPadding").toDouble(), horizontalPadding);
        QCOMPARE(item->property("rightPadding").toDouble(), horizontalPadding);
    }
    if (verticalPadding >= 0) {
        QCOMPARE(item->property("topPadding").toDouble(), verticalPadding);
        QCOMPARE(item->property("bottomPadding").toDouble(), verticalPadding);
    }
    if (fontPixelSize >= 0)
        QCOMPARE(item->property("font").value<QFont>().pixelSize(), qRound(fontPixelSize));
    if (implicitSize.width() >= 0)
        QCOMPARE(QSizeF(item->implicitWidth(), item->implicitHeight()), implicitSize);
    // Drawing a frame brings out warnings that only rendering produces.
    QSignalSpy framesDrawn(m_window.get(), &QQuickWindow::frameSwapped);
    m_window->update();
    QVERIFY(framesDrawn.wait(5000));
}

void TestControlKit::switcherClickChoosesTheSecondValue_data()
{
    QTest::addColumn<bool>("autoChecked");

    QTest::newRow("the switch chooses") << true;
    QTest::newRow("the owner chooses") << false;
}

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
    QSignalSpy clicked(switcher, SIGNAL(clicked(QVariant)));

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreInWindow(second));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toString(), QStringLiteral("dark"));
    const QString expected = autoChecked ? QStringLiteral("dark") : QStringLiteral("light");
    QCOMPARE(switcher->property("currentValue").toString(), expected);
    QCOMPARE(first->property("checked").toBool(), !autoChecked);
    QCOMPARE(second->property("checked").toBool(), autoChecked);
}

KESTROVA_GUI_TEST_MAIN(TestControlKit)

#include "tst_controlkit.moc"
