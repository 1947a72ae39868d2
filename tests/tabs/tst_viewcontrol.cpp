#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "pages/UrlCreator.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

// The application object as the bar reads it.
class TestApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode WRITE setCurTabBookMode NOTIFY curTabBookModeChanged)

public:
    explicit TestApplication(Settings *settings)
        : m_settings(settings)
    {
    }
    Settings *settings() const { return m_settings; }
    bool curTabBookMode() const { return m_curTabBookMode; }
    void setCurTabBookMode(bool value)
    {
        if (value == m_curTabBookMode)
            return;
        m_curTabBookMode = value;
        emit curTabBookModeChanged();
    }
    Q_INVOKABLE void showError(const QString &message) { errors.append(message); }

    QStringList errors;

signals:
    void curTabBookModeChanged();

private:
    Settings *m_settings;
    bool m_curTabBookMode = false;
};

// The scene of the tests; defined at the end of the file, since moc loses track of the test class after it.
const char *scene();

} // namespace

class TestViewControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void steppersShowTheLevelsOfTheSection_data();
    void steppersShowTheLevelsOfTheSection();
    void arrowsStepToTheNeighbouringNumber_data();
    void arrowsStepToTheNeighbouringNumber();
    void numberListJumpsToTheChosenNumber_data();
    void numberListJumpsToTheChosenNumber();
    void stepperGivesUpItsGapsBeforeItsLabel_data();
    void stepperGivesUpItsGapsBeforeItsLabel();
    void colourButtonsChooseTheMode_data();
    void colourButtonsChooseTheMode();
    void zoomButtonsStepByATenth_data();
    void zoomButtonsStepByATenth();
    void barServesOnlyABookOrGlossaryResults_data();
    void barServesOnlyABookOrGlossaryResults();
    void otherLanguageButtonOpensTheSameBook_data();
    void otherLanguageButtonOpensTheSameBook();

private:
    QQuickItem *item(const char *name) const;
    QQuickItem *item(const QByteArray &parent, const char *name) const;
    QObject *book() const { return m_root->property("book").value<QObject *>(); }
    QObject *tab() const { return m_root->property("tab").value<QObject *>(); }
    QStringList calls() const { return m_root->property("calls").toStringList(); }
    void setNumbers(int section, int chapter, int poem);
    // Layouts place their items before the next frame; clicks need the places.
    bool laidOut();
    void click(const QQuickItem *target)
    {
        QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(target));
    }

    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TestApplication> m_app;
    std::unique_ptr<QmlScene> m_scene;
    QPointer<QQuickItem> m_root;
    QQuickItem *m_bar = nullptr;
};

void TestViewControl::initTestCase()
{
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_settings = std::make_unique<Settings>();
    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TestApplication>(m_settings.get());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QSize(1200, 400), QmlScene::Wait::Active));
}

void TestViewControl::init()
{
    m_scene->warnings().clear();
    m_app->errors.clear();
    m_app->setCurTabBookMode(true);
    m_settings->setZoomFactor(1.0);
    m_settings->setColorMode(KC::Dark);
    QTest::mouseMove(m_scene->window(), QPoint(1190, 390));

    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/viewcontrol/Root.qml")), scene());
    QVERIFY(m_root);
    m_bar = item("bar");
    QVERIFY(m_bar);
}

void TestViewControl::cleanup()
{
    delete m_root;
    m_bar = nullptr;
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestViewControl::cleanupTestCase()
{
    m_scene.reset();
}

QQuickItem *TestViewControl::item(const char *name) const
{
    return m_root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

QQuickItem *TestViewControl::item(const QByteArray &parent, const char *name) const
{
    QQuickItem *owner = item(parent.constData());
    return owner ? owner->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

bool TestViewControl::laidOut()
{
    QSignalSpy frames(m_scene->window(), &QQuickWindow::frameSwapped);
    m_scene->window()->update();
    return frames.wait(5000);
}

void TestViewControl::setNumbers(int section, int chapter, int poem)
{
    book()->setProperty("numberCodeSection", section);
    book()->setProperty("numberCodeChapter", chapter);
    book()->setProperty("numberCodePoem", poem);
}

void TestViewControl::steppersShowTheLevelsOfTheSection_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("chapter");
    QTest::addColumn<int>("poem");
    QTest::addColumn<int>("hasPreviousPoem");
    QTest::addColumn<int>("hasNextPoem");
    QTest::addColumn<bool>("sectionShown");
    QTest::addColumn<bool>("chapterShown");
    QTest::addColumn<QString>("poemText");

    const QString hidden;
    const QString dash = QStringLiteral("—");
    QTest::newRow("verse") << 2 << 3 << 5 << 1 << 1 << true << true << QStringLiteral("5");
    QTest::newRow("first verse") << 2 << 3 << 1 << 0 << 1 << true << true << QStringLiteral("1");
    QTest::newRow("unnumbered introduction") << 0 << 0 << 0 << 0 << 0 << false << false << hidden;
    QTest::newRow("section without chapters") << 4 << 0 << 0 << 0 << 0 << true << false << hidden;
    QTest::newRow("chapter heading before its verses") << 2 << 3 << 0 << 0 << 1 << true << true << dash;
    QTest::newRow("chapter heading after verses") << 2 << 3 << 0 << 1 << 0 << true << true << dash;
    QTest::newRow("chapter heading without verses") << 2 << 3 << 0 << 0 << 0 << true << true << hidden;
}

void TestViewControl::steppersShowTheLevelsOfTheSection()
{
    QFETCH(int, section);
    QFETCH(int, chapter);
    QFETCH(int, poem);
    QFETCH(int, hasPreviousPoem);
    QFETCH(int, hasNextPoem);
    QFETCH(bool, sectionShown);
    QFETCH(bool, chapterShown);
    QFETCH(QString, poemText);

    setNumbers(section, chapter, poem);
    book()->setProperty("hasPreviouesPoem", hasPreviousPoem);
    book()->setProperty("hasNextPoem", hasNextPoem);
    QVERIFY(laidOut());

    QQuickItem *sectionStepper = item("sectionStepper");
    QQuickItem *chapterStepper = item("chapterStepper");
    QQuickItem *poemStepper = item("poemStepper");
    QVERIFY(sectionStepper && chapterStepper && poemStepper);
    QCOMPARE(sectionStepper->isVisible(), sectionShown);
    QCOMPARE(chapterStepper->isVisible(), chapterShown);
    QCOMPARE(poemStepper->isVisible(), !poemText.isEmpty());
    if (sectionShown)
        QCOMPARE(item("sectionStepper", "numberButton")->property("text").toString(), QString::number(section));
    if (chapterShown)
        QCOMPARE(item("chapterStepper", "numberButton")->property("text").toString(), QString::number(chapter));
    if (!poemText.isEmpty()) {
        QCOMPARE(item("poemStepper", "numberButton")->property("text").toString(), poemText);
        QCOMPARE(item("poemStepper", "previousArrow")->isVisible(), hasPreviousPoem != 0);
        QCOMPARE(item("poemStepper", "nextArrow")->isVisible(), hasNextPoem != 0);
    }
    // Shown steppers stand side by side in the order of the levels.
    if (sectionShown && chapterShown)
        QVERIFY(chapterStepper->x() >= sectionStepper->x() + sectionStepper->width());
}

void TestViewControl::arrowsStepToTheNeighbouringNumber_data()
{
    QTest::addColumn<QByteArray>("stepper");
    QTest::addColumn<QByteArray>("arrow");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<QString>("call");

    QTest::newRow("previous section") << QByteArray("sectionStepper") << QByteArray("previousArrow")
                                      << QByteArray("hasPreviouesSection") << QStringLiteral("goToPreviousSection");
    QTest::newRow("next section") << QByteArray("sectionStepper") << QByteArray("nextArrow")
                                  << QByteArray("hasNextSection") << QStringLiteral("goToNextSection");
    QTest::newRow("previous chapter") << QByteArray("chapterStepper") << QByteArray("previousArrow")
                                      << QByteArray("hasPreviouesChapter") << QStringLiteral("goToPreviousChapter");
    QTest::newRow("next chapter") << QByteArray("chapterStepper") << QByteArray("nextArrow")
                                  << QByteArray("hasNextChapter") << QStringLiteral("goToNextChapter");
    QTest::newRow("previous verse") << QByteArray("poemStepper") << QByteArray("previousArrow")
                                    << QByteArray("hasPreviouesPoem") << QStringLiteral("goToPreviousPoem");
    QTest::newRow("next verse") << QByteArray("poemStepper") << QByteArray("nextArrow")
                                << QByteArray("hasNextPoem") << QStringLiteral("goToNextPoem");
}

void TestViewControl::arrowsStepToTheNeighbouringNumber()
{
    QFETCH(QByteArray, stepper);
    QFETCH(QByteArray, arrow);
    QFETCH(QByteArray, flag);
    QFETCH(QString, call);

    setNumbers(2, 2, 2);
    QQuickItem *button = item(stepper, arrow.constData());
    QQuickItem *otherButton = item(stepper, arrow == "nextArrow" ? "previousArrow" : "nextArrow");
    QVERIFY(button && otherButton);
    QVERIFY(item(stepper.constData())->isVisible());
    QVERIFY(!button->isVisible());

    book()->setProperty(flag.constData(), 1);
    QVERIFY(button->isVisible());
    QVERIFY(!otherButton->isVisible());
    QVERIFY(laidOut());
    click(button);
    QCOMPARE(calls(), QStringList{call});
}

void TestViewControl::numberListJumpsToTheChosenNumber_data()
{
    QTest::addColumn<QByteArray>("stepper");
    QTest::addColumn<QByteArray>("numbersProperty");
    QTest::addColumn<QVariantList>("numbers");
    QTest::addColumn<int>("chosenIndex");
    QTest::addColumn<QString>("call");

    // The current numbers are section 2, chapter 5 and no verse (a chapter heading before its verses).
    QTest::newRow("sections") << QByteArray("sectionStepper") << QByteArray("sectionNumbers")
                              << QVariantList{1, 2, 3} << 2 << QStringLiteral("goToSection 3");
    QTest::newRow("chapters, more than a screenful") << QByteArray("chapterStepper") << QByteArray("chapterNumbers")
                                                     << QVariantList{1, 2, 3, 4, 5, 6, 7, 8} << 5
                                                     << QStringLiteral("goToChapter 6");
    QTest::newRow("verses of a chapter heading") << QByteArray("poemStepper") << QByteArray("poemNumbers")
                                                 << QVariantList{1, 2, 2, 3} << 3 << QStringLiteral("goToPoem 3");
    QTest::newRow("no sections") << QByteArray("sectionStepper") << QByteArray("sectionNumbers") << QVariantList{}
                                 << -1 << QString();
}

void TestViewControl::numberListJumpsToTheChosenNumber()
{
    QFETCH(QByteArray, stepper);
    QFETCH(QByteArray, numbersProperty);
    QFETCH(QVariantList, numbers);
    QFETCH(int, chosenIndex);
    QFETCH(QString, call);

    setNumbers(2, 5, 0);
    book()->setProperty("hasNextPoem", 1);
    book()->setProperty(numbersProperty.constData(), numbers);
    QObject *popup = m_bar->findChild<QObject *>(QStringLiteral("numbersPopup"));
    QVERIFY(popup);
    QQuickItem *list = popup->findChild<QQuickItem *>(QStringLiteral("numberList"));
    QQuickItem *numberButton = item(stepper, "numberButton");
    QQuickItem *scale = item("scaleControl");
    QVERIFY(list && numberButton && scale);
    QVERIFY(numberButton->isVisible());
    QVERIFY(laidOut());

    click(numberButton);
    if (numbers.isEmpty()) {
        QVERIFY(!popup->property("visible").toBool());
        QVERIFY(calls().isEmpty());
        return;
    }
    QVERIFY(popup->property("visible").toBool());
    QCOMPARE(list->property("count").toInt(), numbers.size());
    const int current = item(stepper.constData())->property("currentSection").toInt();
    QCOMPARE(list->property("currentIndex").toInt(), int(numbers.indexOf(current)));

    // Above the bar, its left edge 30 % of its width left of the button's centre.
    const double width = popup->property("width").toDouble();
    const double height = popup->property("height").toDouble();
    QCOMPARE(width, 0.35 * scale->width());
    QCOMPARE(height, numbers.size() > 5 ? 165.0 : numbers.size() * 1.5 * scale->height());
    const QPointF centre = m_bar->mapFromItem(numberButton, QPointF(numberButton->width() / 2,
                                                                    numberButton->height() / 2));
    QCOMPARE(popup->property("x").toDouble(), centre.x() - 0.3 * width);
    QCOMPARE(popup->property("y").toDouble(), -height);

    QQuickItem *row = nullptr;
    QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, chosenIndex)));
    QVERIFY(row);
    click(row);
    QCOMPARE(calls(), QStringList{call});
    QTRY_VERIFY(!popup->property("visible").toBool());
}

void TestViewControl::stepperGivesUpItsGapsBeforeItsLabel_data()
{
    QTest::addColumn<double>("shortage");
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("labelElided");

    QTest::newRow("room enough") << 0.0 << 6.0 << false;
    QTest::newRow("a little short") << 9.0 << 3.0 << false;
    QTest::newRow("short by all the gaps") << 18.0 << 0.0 << false;
    QTest::newRow("shorter still") << 30.0 << 0.0 << true;
}

void TestViewControl::stepperGivesUpItsGapsBeforeItsLabel()
{
    QFETCH(double, shortage);
    QFETCH(double, gap);
    QFETCH(bool, labelElided);

    QQuickItem *stepper = item("loneStepper");
    QVERIFY(stepper);
    QQuickItem *label = item("loneStepper", "label");
    QQuickItem *previous = item("loneStepper", "previousArrow");
    QQuickItem *number = item("loneStepper", "numberButton");
    QQuickItem *next = item("loneStepper", "nextArrow");
    QVERIFY(label && previous && number && next);

    stepper->setWidth(stepper->implicitWidth() - shortage);
    QCOMPARE(previous->x() - (label->x() + label->width()), gap);
    QCOMPARE(number->x() - (previous->x() + previous->width()), gap);
    QCOMPARE(next->x() - (number->x() + number->width()), gap);
    QCOMPARE(next->x() + next->width(), stepper->width());
    QCOMPARE(label->property("truncated").toBool(), labelElided);
}

void TestViewControl::colourButtonsChooseTheMode_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("mode");

    QTest::newRow("mixed") << QByteArray("mixedButton") << int(KC::Dark) << int(KC::Mixed);
    QTest::newRow("light") << QByteArray("lightButton") << int(KC::Mixed) << int(KC::Light);
    QTest::newRow("dark") << QByteArray("darkButton") << int(KC::Light) << int(KC::Dark);
}

void TestViewControl::colourButtonsChooseTheMode()
{
    QFETCH(QByteArray, button);
    QFETCH(int, startMode);
    QFETCH(int, mode);

    QQuickItem *control = item("colorModeControl");
    QVERIFY(control);
    // Only the reading mode has a choice of colours.
    m_app->setCurTabBookMode(false);
    QVERIFY(!control->isVisible());
    m_app->setCurTabBookMode(true);
    QVERIFY(control->isVisible());

    m_settings->setColorMode(KC::ColorMode(startMode));
    QVERIFY(laidOut());
    click(item(button.constData()));
    QCOMPARE(int(m_settings->colorMode()), mode);
    for (const char *name : {"mixedButton", "lightButton", "darkButton"}) {
        QQuickItem *bar = item(name, "selectionBar");
        QVERIFY(bar);
        QCOMPARE(bar->isVisible(), button == name);
    }
}

void TestViewControl::zoomButtonsStepByATenth_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<double>("requested");

    QTest::newRow("actual size, smaller") << 1.0 << QByteArray("minusButton") << 0.9;
    QTest::newRow("actual size, larger") << 1.0 << QByteArray("plusButton") << 1.1;
    QTest::newRow("small, smaller") << 0.7 << QByteArray("minusButton") << 0.6;
    QTest::newRow("large, larger") << 2.3 << QByteArray("plusButton") << 2.4;
}

void TestViewControl::zoomButtonsStepByATenth()
{
    QFETCH(double, zoom);
    QFETCH(QByteArray, button);
    QFETCH(double, requested);

    m_settings->setZoomFactor(zoom);
    QQuickItem *scale = item("scaleControl");
    QVERIFY(scale);
    QCOMPARE(scale->property("scale").toDouble(), zoom);
    QVERIFY(laidOut());

    click(item("scaleControl", button.constData()));
    const QVariantList requests = m_root->property("zoomRequests").toList();
    QCOMPARE(requests.size(), 1);
    QVERIFY2(qAbs(requests.first().toDouble() - requested) < 1e-9, qPrintable(requests.first().toString()));
}

void TestViewControl::barServesOnlyABookOrGlossaryResults_data()
{
    QTest::addColumn<int>("pageStatusType");
    QTest::addColumn<bool>("bookOpen");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("steppersShown");

    QTest::newRow("open book") << int(UrlCreator::OpenBook) << true << true << true;
    QTest::newRow("book that failed to open") << int(UrlCreator::OpenBook) << false << false << true;
    QTest::newRow("glossary results") << int(UrlCreator::GlossarySearch) << false << true << false;
    QTest::newRow("full-text results") << int(UrlCreator::FTSearch) << true << false << false;
    QTest::newRow("no page state") << int(UrlCreator::InvalidQuery) << true << false << false;
}

void TestViewControl::barServesOnlyABookOrGlossaryResults()
{
    QFETCH(int, pageStatusType);
    QFETCH(bool, bookOpen);
    QFETCH(bool, enabled);
    QFETCH(bool, steppersShown);

    setNumbers(2, 3, 4);
    book()->setProperty("isBookOpen", bookOpen);
    tab()->setProperty("pageStatusType", pageStatusType);

    QCOMPARE(m_bar->isEnabled(), enabled);
    QCOMPARE(m_bar->property("openBookStatus").value<QObject *>() == book(), steppersShown);
    QCOMPARE(item("sectionStepper")->property("currentSection").toInt(), steppersShown ? 2 : 0);
    QCOMPARE(item("poemStepper")->property("currentSection").toInt(), steppersShown ? 4 : 0);
}

void TestViewControl::otherLanguageButtonOpensTheSameBook_data()
{
    QTest::addColumn<bool>("found");

    QTest::newRow("found") << true;
    QTest::newRow("not found") << false;
}

void TestViewControl::otherLanguageButtonOpensTheSameBook()
{
    QFETCH(bool, found);

    QQuickItem *button = item("anotherLanguageButton");
    QVERIFY(button);
    QVERIFY(!button->isVisible());

    m_root->setProperty("bookFound", found);
    book()->setProperty("anotherBookLanguage", int(KC::English));
    QVERIFY(button->isVisible());
    QCOMPARE(button->property("text").toString(), m_constants->convertLanguageToString(KC::English).left(3));
    QVERIFY(laidOut());

    click(button);
    QStringList expected{QStringLiteral("find %1 %2 %3 Category-1/Book-7/Section-2.3 %4")
                             .arg(int(UrlCreator::OpenBook))
                             .arg(int(KC::Russian))
                             .arg(int(KC::Categories))
                             .arg(int(KC::English))};
    if (found)
        expected.append(QStringLiteral("openUrl kestrova://openbook.en/Category-1/Book-8"));
    expected.append(QStringLiteral("address destroyed"));
    QTRY_COMPARE(calls(), expected);
    QCOMPARE(m_app->errors, found ? QStringList() : QStringList{QStringLiteral("Книга не найдена")});
}

namespace {

// The bar over stand-ins for the tab and the reader's page state, which record what the bar asks of them, as
// the scene records what the bar asks of its tab. A lone stepper sits above it for the layout checks.
const char *scene()
{
    return R"QML(
import QtQuick
import Kestrova 1.0
import "qrc:/TabItem"

Item {
    id: root
    width: 1200
    height: 400
    property var calls: []
    property var zoomRequests: []
    property bool bookFound: true
    property alias book: book
    property alias tab: tab

    QtObject {
        id: book
        property bool isBookOpen: true
        property int bookOfCatalog: KestrovaConstants.Categories
        property int anotherBookLanguage: KestrovaConstants.InvalidLanguage
        property int archiBookCount: 0
        property int numberCodeSection: 0
        property int numberCodeChapter: 0
        property int numberCodePoem: 0
        property int hasPreviouesSection: 0
        property int hasNextSection: 0
        property int hasPreviouesChapter: 0
        property int hasNextChapter: 0
        property int hasPreviouesPoem: 0
        property int hasNextPoem: 0
        property var sectionNumbers: []
        property var chapterNumbers: []
        property var poemNumbers: []
        function getSectionNumbers() { return sectionNumbers }
        function getChapterNumbers() { return chapterNumbers }
        function getPoemNumbers() { return poemNumbers }
        function goToPreviousSection() { root.calls.push("goToPreviousSection") }
        function goToNextSection() { root.calls.push("goToNextSection") }
        function goToPreviousChapter() { root.calls.push("goToPreviousChapter") }
        function goToNextChapter() { root.calls.push("goToNextChapter") }
        function goToPreviousPoem() { root.calls.push("goToPreviousPoem") }
        function goToNextPoem() { root.calls.push("goToNextPoem") }
        function goToSection(number) { root.calls.push("goToSection " + number) }
        function goToChapter(number) { root.calls.push("goToChapter " + number) }
        function goToPoem(number) { root.calls.push("goToPoem " + number) }
    }

    QtObject {
        id: tab
        property int pageStatusType: UrlCreator.OpenBook
        property QtObject pageStatus: book
        property int pageLanguage: KestrovaConstants.Russian
        property var itemPath: ["Category-1", "Book-7", "Section-2.3"]
        function newUrlCreator() { return creator.createObject(null) }
    }

    Component {
        id: creator
        QtObject {
            property int queryType: UrlCreator.InvalidQuery
            property int language: KestrovaConstants.InvalidLanguage
            property int catalogTab: KestrovaConstants.InvalidCatalogTab
            property var itemPath: []
            property url url: "kestrova://openbook.en/Category-1/Book-8"
            function findBookWithDifferentLanguage(newLanguage) {
                root.calls.push(["find", queryType, language, catalogTab, itemPath.join("/"), newLanguage].join(" "))
                return root.bookFound
            }
            Component.onDestruction: root.calls.push("address destroyed")
        }
    }

    SectionSelection {
        objectName: "loneStepper"
        x: 10
        y: 10
        name: "Раздел"
        currentSection: 12
        hasPreviousSection: true
        hasNextSection: true
    }

    ViewControl {
        objectName: "bar"
        tabStatus: tab
        y: 320
        width: parent.width
        height: 40
        onOpenRequested: (address) => root.calls.push("openUrl " + address)
        onZoomRequested: (zoomFactor) => root.zoomRequests.push(zoomFactor)
    }
}
)QML";
}

} // namespace

KESTROVA_GUI_TEST_MAIN(TestViewControl)

#include "tst_viewcontrol.moc"
