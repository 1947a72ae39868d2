/*
 * Runs the view bar in a real window against a small test library and checks what it shows and
 * what it asks for. One window, one set of services and one application object last for the whole
 * run, while each test gets a fresh scene, tab and page state, built and taken down in a fixed
 * order. A test moves the reader with read(), waits for a frame when it needs settled positions,
 * and then sends mouse clicks. The bar's requests end in the scene's two records, calls and
 * zoomRequests, or in the shared settings, and the tests compare those with the expected values.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabServices.h"

#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/GlossarySearchPageStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>

#include <iterator>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

// A Russian book of three levels, each section named by its section, chapter and verse numbers, in book order:
// a preface; section 1 with chapter 1 (a heading before verses 1, 2, 2 again and 3) and chapters 2 to 8 (headings
// without verses); section 2 without chapters; section 3 with chapters 1 (verse 1) and 2 (verses 1 and 2).
constexpr int g_steps = 400;

// One row of the three-level book. A zero means that the section has no number at that level: the
// heading "3.1" carries 3, 1, 0 and the preface zeros throughout.
struct StepSection
{
    const char *name;
    int section;
    int chapter;
    int verse;
};

// Row order matters, because codeOf() turns a row's position into the section's code; a row put in
// the middle shifts the codes of those after it. Names must be unique, which is why the second
// verse 2 is called "1.1.2 again" although its three numbers equal those of the row before.
const StepSection g_stepSections[] = {
    {"preface", 0, 0, 0},
    {"1", 1, 0, 0}, {"1.1", 1, 1, 0}, {"1.1.1", 1, 1, 1}, {"1.1.2", 1, 1, 2}, {"1.1.2 again", 1, 1, 2},
    {"1.1.3", 1, 1, 3}, {"1.2", 1, 2, 0}, {"1.3", 1, 3, 0}, {"1.4", 1, 4, 0}, {"1.5", 1, 5, 0}, {"1.6", 1, 6, 0},
    {"1.7", 1, 7, 0}, {"1.8", 1, 8, 0},
    {"2", 2, 0, 0},
    {"3", 3, 0, 0}, {"3.1", 3, 1, 0}, {"3.1.1", 3, 1, 1}, {"3.2", 3, 2, 0}, {"3.2.1", 3, 2, 1}, {"3.2.2", 3, 2, 2},
};

// Russian books of one section with an English translation of it; the second loses the translation while the
// reader is in it.
constexpr int g_translated = 401;
constexpr int g_translationLost = 402;

// The code of the section of the three-level book named so.
QString codeOf(const char *name)
{
    // Codes count from 1 while the array counts from 0: "preface" at index 0 becomes "400-1" and
    // "3.2.2" at index 20 becomes "400-21". They have to agree with the codes addBook() gives,
    // since addLibrary() finds its rows by them.
    for (size_t i = 0; i < std::size(g_stepSections); ++i) {
        if (qstrcmp(g_stepSections[i].name, name) == 0)
            return QStringLiteral("%1-%2").arg(g_steps).arg(i + 1);
    }
    // A misspelt name ends the whole run here instead of yielding a code that no section has.
    // qFatal() does not return, so no value is needed after it.
    qFatal("No section %s", name);
}

// Fills the database for the run; initTestCase() hands this function to TabServices. The sections
// are added by name first and get their level numbers in a second pass, because the UPDATE needs
// rows that already exist.
void addLibrary(KestrovaDB &db)
{
    QStringList names;
    for (const StepSection &s : g_stepSections)
        names << QString::fromLatin1(s.name);
    LibraryFixture::addBook(db, g_steps, KC::Russian, names);
    for (const StepSection &s : g_stepSections) {
        QSqlQuery q = db.query(QStringLiteral(
            "UPDATE BookSections2 SET numberCodeSection=?, numberCodeChapter=?, numberCodePoem=? WHERE code=?"));
        // The placeholders are positional, so the order of this list must follow the statement:
        // section, chapter, verse, then the code of the WHERE clause.
        for (const QVariant &value : {QVariant(s.section), QVariant(s.chapter), QVariant(s.verse),
                                      QVariant(codeOf(s.name))})
            q.addBindValue(value);
        db.exec(q);
    }
    // The Russian rows are in the tables ending in 2 and the English ones in those ending in 1.
    // The translation is a plain copy of the Russian rows, so both languages share book id and
    // section code. Copying the part of section "-1" alone is enough because these books have a
    // single section.
    for (const int bookId : {g_translated, g_translationLost}) {
        LibraryFixture::addBook(db, bookId, KC::Russian, {QStringLiteral("Один")});
        db.exec(QStringLiteral("INSERT INTO BookInfo1 SELECT * FROM BookInfo2 WHERE id=%1").arg(bookId));
        db.exec(QStringLiteral("INSERT INTO BookSections1 SELECT * FROM BookSections2 WHERE bookId=%1").arg(bookId));
        db.exec(QStringLiteral("INSERT INTO BookParts1 SELECT * FROM BookParts2 WHERE sectionCode='%1-1'").arg(bookId));
        // The copied rows alone do not change the book's own list of languages, so English is
        // added to it here.
        db.exec(QStringLiteral("UPDATE BookBase SET languages='ru;en;' WHERE id=%1").arg(bookId));
    }
}

// The address names the book but no section; read() sets the position in a separate step.
QUrl bookAddress(int bookId)
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(KC::Russian);
    address.catalogTab = KC::Categories;
    address.setItemPath(std::vector<ParentHierarchyItem>{{KC::Book, bookId}});
    return address.toUrl();
}

// The application object as the bar reads it.
class TestApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode WRITE setCurTabBookMode NOTIFY curTabBookModeChanged)

public:
    // The settings are borrowed, not owned: they belong to the TabServices object of the test
    // class.
    explicit TestApplication(Settings *settings)
        : m_settings(settings)
    {
    }
    Settings *settings() const { return m_settings; }
    bool curTabBookMode() const { return m_curTabBookMode; }
    // Setting the present value again emits nothing, so bindings are re-evaluated on a real change
    // only.
    void setCurTabBookMode(bool value)
    {
        if (value == m_curTabBookMode)
            return;
        m_curTabBookMode = value;
        emit curTabBookModeChanged();
    }
    Q_INVOKABLE void showError(const QString &message) { errors.append(message); }

    // Messages collect here in the order they are shown. init() empties the list, so a test can
    // compare it as a whole.
    QStringList errors;

signals:
    void curTabBookModeChanged();

private:
    Settings *m_settings;
    bool m_curTabBookMode = false;
};

// Notes "address destroyed" in the scene's calls when an address object is handed over for deletion, which
// happens with the next turn of the event loop.
class AddressRelease : public QObject
{
public:
    // The scene is held weakly, so a deletion event that arrives after the scene has gone is
    // passed over without a note.
    explicit AddressRelease(QObject *scene)
        : m_scene(scene)
    {
        // A filter on the application object sees the events of the objects in its thread, so an
        // address is noticed without the test having a pointer to it.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    // deleteLater() posts a DeferredDelete event to the object, and the event is seen here just
    // before the object handles it. The cast lets through address objects alone; deletions of
    // other objects go unnoted.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<UrlCreator *>(watched) && m_scene)
            QMetaObject::invokeMethod(m_scene, "note", Q_ARG(QVariant, QStringLiteral("address destroyed")));
        // The event must go on to its object. Returning true would swallow it and the address
        // would never be deleted.
        return false;
    }

private:
    QPointer<QObject> m_scene;
};

// The scene of the tests; defined at the end of the file, since moc loses track of the test class after it.
const char *scene();

} // namespace

// The view bar over a real tab and the reader's real page state, on a small library; the page logic the page state
// asks to scroll and the tab item the bar asks to open are the scene's, which record what they are asked.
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
    void chapterHeadingAfterVersesShowsADash();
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
    // Gives a copy of the record as it stands now, so it has to be read again after each further
    // action.
    QStringList calls() const { return m_root->property("calls").toStringList(); }
    // The tab shows the book and the reader is at the section, as the page logic commits it.
    bool read(int bookId, const QString &sectionCode);
    // Layouts place their items before the next frame; clicks need the places.
    bool laidOut();
    // The click goes to a point of the window, not to the item, so it reaches whatever lies there.
    // An item that has not been laid out yet would be missed, hence laidOut() before clicks.
    void click(const QQuickItem *target)
    {
        QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(target));
    }

    // Owns the settings that m_app points to and that the tests change directly.
    std::unique_ptr<TabServices> m_services;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TestApplication> m_app;
    std::unique_ptr<QmlScene> m_scene;
    std::unique_ptr<TabStatus> m_tab;
    std::unique_ptr<OpenBookStatus> m_book;
    // Stands in for m_book as the tab's page state in one test. It is a member so that it lives
    // until cleanup() has detached it from the tab.
    std::unique_ptr<PageStatus> m_otherPage;
    std::unique_ptr<AddressRelease> m_release;
    // Deleted by hand in cleanup(); the weak pointer turns null with it, so deleting stays
    // harmless when init() got no scene.
    QPointer<QQuickItem> m_root;
    // Belongs to the scene and dies with it, so cleanup() sets it back to null.
    QQuickItem *m_bar = nullptr;
};

void TestViewControl::initTestCase()
{
    // The style has to be chosen before the first control is loaded, so this precedes the scene.
    // The objects that follow build on each other too: m_app needs the settings of m_services, and
    // the registration needs both m_constants and m_app.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_services = std::make_unique<TabServices>(addLibrary);
    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TestApplication>(&m_services->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // The window has the same size as the scene's root item, 1200 by 400, so the item's
    // coordinates fit into it in full.
    QVERIFY(m_scene->showWindow(QSize(1200, 400), QmlScene::Wait::Active));
}

// Brings the objects that outlive a test back to known values, then builds the scene, tab and book
// state for this one. The values set here are the ones tests start from, such as zoom 1.0 and the
// dark mode.
void TestViewControl::init()
{
    m_scene->warnings().clear();
    m_app->errors.clear();
    m_app->setCurTabBookMode(true);
    m_services->settings().setZoomFactor(1.0);
    m_services->settings().setColorMode(KC::Dark);
    // The pointer would otherwise stay where the last test clicked and might hover over a button.
    // At y 390 it is below the bar, which covers 320 to 360.
    QTest::mouseMove(m_scene->window(), QPoint(1190, 390));

    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/viewcontrol/Root.qml")), scene());
    QVERIFY(m_root);
    m_release = std::make_unique<AddressRelease>(m_root);
    // The reader's page state bound to the tab as the content view binds it, the book opened at its preface.
    m_tab = std::make_unique<TabStatus>();
    // The page logic comes from the scene, so the scene must exist before the tab is connected.
    // Tab and page state are then linked in both directions before the book is initialized.
    m_tab->setPageLogic(m_root->property("pageLogic").value<QObject *>());
    m_book = std::make_unique<OpenBookStatus>();
    m_book->setTabStatus(m_tab.get());
    m_tab->setPageStatus(m_book.get());
    m_book->initialize();
    QVERIFY(read(g_steps, codeOf("preface")));
    // Giving the tab activates the scene's Loader, which creates the bar at once, so the next line
    // can look it up. The book is already open by then, so the bar starts on a complete state.
    m_root->setProperty("tab", QVariant::fromValue(m_tab.get()));
    m_bar = item("bar");
    QVERIFY(m_bar);
}

// Takes things down from the user to the used: first the scene with the bar that reads the tab,
// then the filter, then the page states once the tab has let go of them, and the tab last. The tab
// may be missing if init() stopped early. Warnings are checked at the end so that those raised
// while the scene is deleted count as well.
void TestViewControl::cleanup()
{
    delete m_root;
    m_bar = nullptr;
    m_release.reset();
    if (m_tab)
        m_tab->setPageStatus(nullptr);
    m_otherPage.reset();
    m_book.reset();
    m_tab.reset();
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestViewControl::cleanupTestCase()
{
    // The scene goes before the services because its items may still read the settings that the
    // services own.
    m_scene.reset();
    m_services.reset();
}

// Searches the whole scene by object name. For names that occur once, such as "bar" or
// "scaleControl"; parts repeated in several steppers need the overload with a parent.
QQuickItem *TestViewControl::item(const char *name) const
{
    return m_root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// Each stepper has its own "numberButton" and arrows, so the search is limited to the named owner.
// A missing owner gives null, as a missing part does.
QQuickItem *TestViewControl::item(const QByteArray &parent, const char *name) const
{
    QQuickItem *owner = item(parent.constData());
    return owner ? owner->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

// The address is set first because openBook() takes no argument and works from the tab. The
// section is committed only if the book opened; false means that one of the two steps failed.
// Tests may call this repeatedly to move the reader within a scene.
bool TestViewControl::read(int bookId, const QString &sectionCode)
{
    m_tab->setUrl(bookAddress(bookId));
    return m_book->openBook() && m_book->commitVisibleSection(sectionCode);
}

bool TestViewControl::laidOut()
{
    // The spy is set up before the frame is requested, so the frame cannot slip past it. update()
    // asks for a frame even when nothing has changed; without one within five seconds the result
    // is false.
    QSignalSpy frames(m_scene->window(), &QQuickWindow::frameSwapped);
    m_scene->window()->update();
    return frames.wait(5000);
}

void TestViewControl::steppersShowTheLevelsOfTheSection_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("chapter");
    // Whether the verse stepper shows its arrows, as 0 or 1. An empty poemText means that the
    // stepper is hidden, and then these two columns are not compared.
    QTest::addColumn<int>("hasPreviousPoem");
    QTest::addColumn<int>("hasNextPoem");
    QTest::addColumn<bool>("sectionShown");
    QTest::addColumn<bool>("chapterShown");
    QTest::addColumn<QString>("poemText");

    const QString hidden;
    const QString dash = QStringLiteral("—");
    QTest::newRow("verse") << codeOf("1.1.2") << 1 << 1 << 1 << 1 << true << true << QStringLiteral("2");
    QTest::newRow("first verse") << codeOf("1.1.1") << 1 << 1 << 0 << 1 << true << true << QStringLiteral("1");
    QTest::newRow("last verse") << codeOf("3.2.2") << 3 << 2 << 1 << 0 << true << true << QStringLiteral("2");
    QTest::newRow("unnumbered introduction") << codeOf("preface") << 0 << 0 << 0 << 0 << false << false << hidden;
    QTest::newRow("section without chapters") << codeOf("2") << 2 << 0 << 0 << 0 << true << false << hidden;
    // The heading has no verse number, but verse 1 follows it, so the stepper stays visible with a
    // dash for the number and just the next arrow. Chapter 1.2 in the row below has no verse to
    // step to and its verse stepper disappears.
    QTest::newRow("chapter heading before its verses") << codeOf("1.1") << 1 << 1 << 0 << 1 << true << true << dash;
    QTest::newRow("chapter heading without verses") << codeOf("1.2") << 1 << 2 << 0 << 0 << true << true << hidden;
}

void TestViewControl::steppersShowTheLevelsOfTheSection()
{
    QFETCH(QString, at);
    QFETCH(int, section);
    QFETCH(int, chapter);
    QFETCH(int, hasPreviousPoem);
    QFETCH(int, hasNextPoem);
    QFETCH(bool, sectionShown);
    QFETCH(bool, chapterShown);
    QFETCH(QString, poemText);

    QVERIFY(read(g_steps, at));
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
    // An item inside a hidden parent reports itself as hidden too, so the arrows tell something
    // only while the stepper is shown.
    if (!poemText.isEmpty()) {
        QCOMPARE(item("poemStepper", "numberButton")->property("text").toString(), poemText);
        QCOMPARE(item("poemStepper", "previousArrow")->isVisible(), hasPreviousPoem != 0);
        QCOMPARE(item("poemStepper", "nextArrow")->isVisible(), hasNextPoem != 0);
    }
    // Shown steppers stand side by side in the order of the levels.
    if (sectionShown && chapterShown)
        QVERIFY(chapterStepper->x() >= sectionStepper->x() + sectionStepper->width());
}

// A section without a verse number that has a previous verse shows the verse stepper with a dash. The reader's page
// state never gives a chapter heading a previous verse (that needs a verse number of 2 or more), so the stepper
// is given the state itself.
void TestViewControl::chapterHeadingAfterVersesShowsADash()
{
    QQuickItem *stepper = item("loneStepper");
    QVERIFY(stepper);
    // The scene starts this stepper at number 12 with neighbours on both sides. Number and next
    // neighbour are taken away here and the previous one is left, which is the case to be shown.
    stepper->setProperty("includeChapterHeader", true);
    stepper->setProperty("currentSection", 0);
    stepper->setProperty("hasNextSection", false);
    QVERIFY(stepper->isVisible());
    QCOMPARE(item("loneStepper", "numberButton")->property("text").toString(), QStringLiteral("—"));
    QVERIFY(item("loneStepper", "previousArrow")->isVisible());
    QVERIFY(!item("loneStepper", "nextArrow")->isVisible());

    // With no number and no neighbour on either side nothing is left to step to, so the stepper
    // hides.
    stepper->setProperty("hasPreviousSection", false);
    QVERIFY(!stepper->isVisible());
}

void TestViewControl::arrowsStepToTheNeighbouringNumber_data()
{
    QTest::addColumn<QByteArray>("stepper");
    QTest::addColumn<QByteArray>("arrow");
    QTest::addColumn<QString>("hiddenAt"); // a section where the stepper shows without the arrow
    QTest::addColumn<QString>("shownAt");  // a section where the arrow is the stepper's only one
    QTest::addColumn<QString>("target");   // the section the reader is asked to scroll to

    // A step back goes to the start of the neighbouring section, not to its last verse. The
    // preface has the number 0 and is no target, so section 1 has no previous arrow although the
    // preface comes before it.
    QTest::newRow("previous section") << QByteArray("sectionStepper") << QByteArray("previousArrow")
                                      << codeOf("1.1.1") << codeOf("3.2.2") << codeOf("2");
    QTest::newRow("next section") << QByteArray("sectionStepper") << QByteArray("nextArrow") << codeOf("3.2.2")
                                  << codeOf("1.1.1") << codeOf("2");
    // Chapter steps stay within their section: 3.1.1 has no previous chapter although section 1
    // has eight. From 3.2.1 the target is the heading 3.1, not the verse 3.1.1.
    QTest::newRow("previous chapter") << QByteArray("chapterStepper") << QByteArray("previousArrow")
                                      << codeOf("3.1.1") << codeOf("3.2.1") << codeOf("3.1");
    QTest::newRow("next chapter") << QByteArray("chapterStepper") << QByteArray("nextArrow") << codeOf("3.2.1")
                                  << codeOf("3.1.1") << codeOf("3.2");
    // Verse steps likewise stay within the chapter: 3.2.1 has no previous arrow although 3.1.1
    // exists in the chapter before.
    QTest::newRow("previous verse") << QByteArray("poemStepper") << QByteArray("previousArrow") << codeOf("3.2.1")
                                    << codeOf("3.2.2") << codeOf("3.2.1");
    QTest::newRow("next verse") << QByteArray("poemStepper") << QByteArray("nextArrow") << codeOf("3.2.2")
                                << codeOf("3.2.1") << codeOf("3.2.2");
}

void TestViewControl::arrowsStepToTheNeighbouringNumber()
{
    QFETCH(QByteArray, stepper);
    QFETCH(QByteArray, arrow);
    QFETCH(QString, hiddenAt);
    QFETCH(QString, shownAt);
    QFETCH(QString, target);

    QVERIFY(read(g_steps, hiddenAt));
    // Both buttons are looked up once and used after the second read() as well, so the same items
    // must follow the reader's move.
    QQuickItem *button = item(stepper, arrow.constData());
    QQuickItem *otherButton = item(stepper, arrow == "nextArrow" ? "previousArrow" : "nextArrow");
    QVERIFY(button && otherButton);
    QVERIFY(item(stepper.constData())->isVisible());
    QVERIFY(!button->isVisible());

    QVERIFY(read(g_steps, shownAt));
    QVERIFY(item(stepper.constData())->isVisible());
    QVERIFY(button->isVisible());
    QVERIFY(!otherButton->isVisible());
    // The arrow has only now become visible and has moved its neighbours, so its place is known
    // after the next frame.
    QVERIFY(laidOut());
    click(button);
    // Comparing the whole record also shows that the click made a single request and that moving
    // the reader made none.
    QCOMPARE(calls(), QStringList{QStringLiteral("seek ") + target});
}

void TestViewControl::numberListJumpsToTheChosenNumber_data()
{
    QTest::addColumn<QByteArray>("stepper");
    QTest::addColumn<QString>("at");
    QTest::addColumn<bool>("bookClosed");
    QTest::addColumn<QVariantList>("numbers");
    QTest::addColumn<int>("chosenIndex");
    QTest::addColumn<QString>("target"); // the section the reader is asked to scroll to; empty for none

    // The preface with its number 0 is not listed, so index 2 is section 3.
    QTest::newRow("sections") << QByteArray("sectionStepper") << codeOf("1.5") << false << QVariantList{1, 2, 3} << 2
                              << codeOf("3");
    // Eight rows exceed the five that the popup shows in full, so its height is capped. Index 5 is
    // chapter 6.
    QTest::newRow("chapters, more than a screenful") << QByteArray("chapterStepper") << codeOf("1.5") << false
                                                     << QVariantList{1, 2, 3, 4, 5, 6, 7, 8} << 5 << codeOf("1.6");
    // The repeated verse 2 keeps a row of its own. Index 3 is therefore verse 3; if equal numbers
    // were merged, there would be no row 3.
    QTest::newRow("verses of a chapter heading") << QByteArray("poemStepper") << codeOf("1.1") << false
                                                 << QVariantList{1, 2, 2, 3} << 3 << codeOf("1.1.3");
    // A book closed under the reader keeps its numbers but has no sections to list.
    QTest::newRow("no sections") << QByteArray("sectionStepper") << codeOf("1.5") << true << QVariantList{} << -1
                                 << QString();
}

void TestViewControl::numberListJumpsToTheChosenNumber()
{
    QFETCH(QByteArray, stepper);
    QFETCH(QString, at);
    QFETCH(bool, bookClosed);
    QFETCH(QVariantList, numbers);
    QFETCH(int, chosenIndex);
    QFETCH(QString, target);

    QVERIFY(read(g_steps, at));
    if (bookClosed)
        m_book->closeBook();
    // A popup is not an item, so item() cannot find it and the search runs over plain objects from
    // the bar.
    QObject *popup = m_bar->findChild<QObject *>(QStringLiteral("numbersPopup"));
    QVERIFY(popup);
    QQuickItem *list = popup->findChild<QQuickItem *>(QStringLiteral("numberList"));
    QQuickItem *numberButton = item(stepper, "numberButton");
    QQuickItem *scale = item("scaleControl");
    QVERIFY(list && numberButton && scale);
    QVERIFY(numberButton->isVisible());
    QVERIFY(laidOut());

    click(numberButton);
    // Without numbers the click must neither open an empty popup nor ask for a scroll.
    if (numbers.isEmpty()) {
        QVERIFY(!popup->property("visible").toBool());
        QVERIFY(calls().isEmpty());
        return;
    }
    QVERIFY(popup->property("visible").toBool());
    QCOMPARE(list->property("count").toInt(), numbers.size());
    // The list marks the row of the present number: chapter 5 is row 4. A chapter heading has the
    // verse number 0, which is not in the list, so the expected row is -1 and none is marked.
    const int current = item(stepper.constData())->property("currentSection").toInt();
    QCOMPARE(list->property("currentIndex").toInt(), int(numbers.indexOf(current)));

    // Above the bar, its left edge 30 % of its width left of the button's centre.
    const double width = popup->property("width").toDouble();
    const double height = popup->property("height").toDouble();
    QCOMPARE(width, 0.35 * scale->width());
    // Up to five rows the popup grows with its content, each row 1.5 times as high as the scale
    // control, so three sections take 4.5 times that height. The eight chapters get the fixed 165.
    QCOMPARE(height, numbers.size() > 5 ? 165.0 : numbers.size() * 1.5 * scale->height());
    // The popup's position is measured from the bar, so the button's centre is converted to the
    // bar's coordinates before comparing.
    const QPointF centre = m_bar->mapFromItem(numberButton, QPointF(numberButton->width() / 2,
                                                                    numberButton->height() / 2));
    QCOMPARE(popup->property("x").toDouble(), centre.x() - 0.3 * width);
    QCOMPARE(popup->property("y").toDouble(), -height);

    QQuickItem *row = nullptr;
    // A list view hands out an item only for a row it has created and null for others, hence the
    // check before the row is used.
    QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, chosenIndex)));
    QVERIFY(row);
    QCOMPARE(row->property("number").toInt(), numbers.at(chosenIndex).toInt());
    click(row);
    QCOMPARE(calls(), QStringList{QStringLiteral("seek ") + target});
    // Closing may take a few turns of the event loop, so this waits for it instead of testing at
    // once.
    QTRY_VERIFY(!popup->property("visible").toBool());
}

void TestViewControl::stepperGivesUpItsGapsBeforeItsLabel_data()
{
    QTest::addColumn<double>("shortage");
    QTest::addColumn<double>("gap");
    QTest::addColumn<bool>("labelElided");

    // The stepper has three gaps of 6, 18 in all. A shortage of 9 takes 3 from each gap and leaves
    // 3; one of 18 uses the gaps up; of 30, the remaining 12 come out of the label, which is then
    // elided.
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

    // Starting from the implicit width makes the shortage independent of font and text. No frame
    // is awaited, so the parts must follow the new width immediately.
    stepper->setWidth(stepper->implicitWidth() - shortage);
    QCOMPARE(previous->x() - (label->x() + label->width()), gap);
    QCOMPARE(number->x() - (previous->x() + previous->width()), gap);
    QCOMPARE(next->x() - (number->x() + number->width()), gap);
    // The last arrow ends exactly at the stepper's right edge in each row, so the shortage is
    // neither pushed outside nor left as empty space.
    QCOMPARE(next->x() + next->width(), stepper->width());
    QCOMPARE(label->property("truncated").toBool(), labelElided);
}

void TestViewControl::colourButtonsChooseTheMode_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("mode");

    // Each row starts in a mode other than the one it chooses, so the click has to change
    // something to pass.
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

    // The mode is set through the settings, not through the bar, and the click is judged by the
    // same settings, so the bar has to write its choice there itself.
    m_services->settings().setColorMode(KC::ColorMode(startMode));
    QVERIFY(laidOut());
    click(item(button.constData()));
    QCOMPARE(int(m_services->settings().colorMode()), mode);
    // The mark must be on the clicked button and on neither of the others. The comparison with
    // name is one of text, since button is a byte array.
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

    m_services->settings().setZoomFactor(zoom);
    QQuickItem *scale = item("scaleControl");
    QVERIFY(scale);
    // The control must take up the changed setting before the click, because the requested step is
    // counted from the value it shows.
    QCOMPARE(scale->property("scale").toDouble(), zoom);
    QVERIFY(laidOut());

    click(item("scaleControl", button.constData()));
    // The bar merely asks for a zoom. The scene records the request and does not apply it, so one
    // click must leave exactly one entry.
    const QVariantList requests = m_root->property("zoomRequests").toList();
    QCOMPARE(requests.size(), 1);
    // Tenths have no exact binary form, so adding or subtracting 0.1 may differ from the written
    // value in the last digits; hence a tolerance.
    QVERIFY2(qAbs(requests.first().toDouble() - requested) < 1e-9, qPrintable(requests.first().toString()));
}

void TestViewControl::barServesOnlyABookOrGlossaryResults_data()
{
    QTest::addColumn<int>("pageStatusType");
    QTest::addColumn<bool>("bookOpen");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("steppersShown");

    // Being enabled and showing numbers are separate questions. A closed book disables the bar but
    // leaves its numbers, glossary results enable it without a book, and an open book does not
    // help once the tab shows full-text results.
    QTest::newRow("open book") << int(UrlCreator::OpenBook) << true << true << true;
    QTest::newRow("book closed under the reader") << int(UrlCreator::OpenBook) << false << false << true;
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

    QVERIFY(read(g_steps, codeOf("1.1.3")));
    if (!bookOpen)
        m_book->closeBook();
    // The tab's page state as the content view leaves it for a page of the kind.
    if (pageStatusType == UrlCreator::GlossarySearch)
        m_otherPage = std::make_unique<GlossarySearchPageStatus>();
    else if (pageStatusType == UrlCreator::FTSearch)
        m_otherPage = std::make_unique<FTSearchPageStatus>();
    // For the row without a page state m_otherPage is still empty, so the tab is given null here
    // and must report InvalidQuery.
    if (pageStatusType != UrlCreator::OpenBook)
        m_tab->setPageStatus(m_otherPage.get());
    QCOMPARE(int(m_tab->pageStatusType()), pageStatusType);

    QCOMPARE(m_bar->isEnabled(), enabled);
    QCOMPARE(m_bar->property("openBookStatus").value<QObject *>() == m_book.get(), steppersShown);
    // The reader is at 1.1.3, so the steppers hold section 1 and verse 3 as long as the bar uses
    // the book's state, and fall back to 0 without it.
    QCOMPARE(item("sectionStepper")->property("currentSection").toInt(), steppersShown ? 1 : 0);
    QCOMPARE(item("poemStepper")->property("currentSection").toInt(), steppersShown ? 3 : 0);
}

void TestViewControl::otherLanguageButtonOpensTheSameBook_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<bool>("found");

    QTest::newRow("found") << g_translated << true;
    QTest::newRow("not found") << g_translationLost << false;
}

void TestViewControl::otherLanguageButtonOpensTheSameBook()
{
    QFETCH(int, bookId);
    QFETCH(bool, found);

    QQuickItem *button = item("anotherLanguageButton");
    QVERIFY(button);
    // The bar starts on the three-level book, which exists in Russian alone, so there is no other
    // language to offer yet.
    QVERIFY(!button->isVisible());

    const QString section = QStringLiteral("%1-1").arg(bookId);
    QVERIFY(read(bookId, section));
    QVERIFY(button->isVisible());
    QCOMPARE(button->property("text").toString(), m_constants->convertLanguageToString(KC::English).left(3));
    KestrovaDB &db = *KestrovaDB::getThreadDB();
    // The sections are parked under the negated book id, 402 becoming -402, which no book here
    // uses. The same statement with the ids swapped restores them exactly.
    const QString moveTranslation = QStringLiteral("UPDATE BookSections1 SET bookId=%1 WHERE bookId=%2");
    if (!found) {
        // The translation leaves the library after the bar has read its language; given back after the test.
        db.exec(moveTranslation.arg(-bookId).arg(bookId));
    }
    // A failed check returns from the test at once, so the rows are given back by a guard and not
    // by a last statement; later tests share this database.
    const auto giveBack = qScopeGuard([&] {
        if (!found)
            db.exec(moveTranslation.arg(bookId).arg(-bookId));
    });
    QVERIFY(laidOut());

    click(button);
    const QString destroyed = QStringLiteral("address destroyed");
    // Deferred deletion needs the event loop, which this wait keeps running until the note
    // arrives.
    QTRY_VERIFY(calls().contains(destroyed));
    const QStringList made = calls();
    // The note must come last: the address has to live until the receiver has been called with it.
    // Without a translation it is the only entry, as the address is released even when nothing is
    // opened.
    QCOMPARE(made.constLast(), destroyed);
    QCOMPARE(made.size(), found ? 2 : 1);
    if (found) {
        // The same section of the same book, in English.
        const QString opened = QStringLiteral("openUrl ");
        QVERIFY2(made.constFirst().startsWith(opened), qPrintable(made.constFirst()));
        // The scene recorded the address as text, so the prefix is cut off and the rest parsed
        // back into its parts.
        const UrlCreatorImpl page = UrlCreatorImpl::fromUrl(QUrl(made.constFirst().mid(opened.size())));
        QCOMPARE(page.queryType, UrlCreator::OpenBook);
        QCOMPARE(page.language(), KC::English);
        QCOMPARE(page.getBookId(), bookId);
        QCOMPARE(page.getSectionCode(), section);
    }
    // A successful switch must show no error at all, and a failed one exactly this message once.
    QCOMPARE(m_app->errors, found ? QStringList() : QStringList{QStringLiteral("Книга не найдена")});
}

namespace {

// The bar over the test's tab, made once the test has given it; the page logic and the tab item are the scene's,
// which record what they are asked, the page logic the sections it is to scroll to. A lone stepper sits above the
// bar for the layout checks.
const char *scene()
{
    // The Loader stays inactive until init() gives the tab, so the bar never sees a null one. The
    // bar lies at y 320 to leave room above it for the popup, which is up to 165 high.
    // seekSection() just records the code, so a click does not move the reader. An address is
    // turned into text as it arrives, because the object is deleted soon afterwards.
    return R"QML(
import QtQuick
import Kestrova 1.0
import "qrc:/TabItem"

Item {
    id: root
    width: 1200
    height: 400
    property TabStatus tab: null
    property var calls: []
    property var zoomRequests: []
    property alias pageLogic: pageLogic

    function note(call) { calls.push(call) }

    QtObject {
        id: pageLogic
        function seekSection(sectionCode, script, callback) { root.note("seek " + sectionCode) }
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

    Loader {
        active: root.tab !== null
        y: 320
        width: parent.width
        height: 40
        sourceComponent: ViewControl {
            objectName: "bar"
            tabStatus: root.tab
            onOpenRequested: (address) => root.note("openUrl " + address)
            onZoomRequested: (zoomFactor) => root.zoomRequests.push(zoomFactor)
        }
    }
}
)QML";
}

} // namespace

// Supplies the program's entry point for the test class. The moc output is included below because
// classes with Q_OBJECT are defined in this source and not in a header.
KESTROVA_GUI_TEST_MAIN(TestViewControl)

#include "tst_viewcontrol.moc"
