/*
 * Drives a main window built from QML with clicks, key presses and invoked QML functions, then
 * checks the state of its tabs, left menu, dialogs and chat. One signed-in application object, one
 * service and one QML engine serve the whole run, while init() builds a fresh window before a test
 * or data row and cleanup() deletes it. Parts of the window are reached by object name or
 * property, and a tab's page through the TabStatus the tab carries. The application object and its
 * database outlive the window, so a change to the language, the user or the stored favourite has
 * to be put back, either by cleanup() or by the test itself.
 */
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "SignedInApplication.h"
#include "tabs/TestWebView.h"

#include "app/Kestrova.h"
#include "app/ProgramEntry.h"
#include "app/Settings.h"
#include "app/TranslatorMngr.h"
#include "app/UserObject.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesExporter.h"
#include "database/KestrovaDB.h"
#include "libraryservice/LibraryService.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatus.h"

#include "LibraryFixture.h"
#include "SampleLibrary.h"

#include <QPointer>
#include <QScopeGuard>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::centreInWindow;

namespace {

// Compared in two places: as an argument of the errorMessage signal and, behind a "showError: Msg:
// " prefix, as the logged line. Both must match it to the letter.
const QString g_tabLimitText = QStringLiteral("Открыто максимальное количество вкладок!");

// A book of the window's own beside the library, with one favourite on its first section, in no folder.
constexpr int g_favoriteBook = 900;
// Fixed rather than generated, so that the tests can ask for the same stored favourite by its id.
const QUuid g_favorite = QUuid(QStringLiteral("{3c0e51a2-61d4-4c57-8a0e-000000000900}"));

// Stores the book first and then a favourite that refers to it by book id, language and section.
// The texts set here are the ones the edit tests expect to read back from the dialog, so the two
// have to change together.
void addFavoriteBook(KestrovaDB &db)
{
    LibraryFixture::addBook(db, g_favoriteBook, KC::Russian, {QStringLiteral("Книга окна")});
    Favorite favorite;
    favorite.setUuid(g_favorite);
    favorite.setBookId(g_favoriteBook);
    favorite.setLanguage(KC::Russian);
    SelectedPosition start;
    start.setSectionSlug(QStringLiteral("900-1"));
    start.setSectionCode(QStringLiteral("900-1"));
    // The end starts as a copy of the start, which keeps both in the same section; then its offset
    // becomes 5, the length of the favourite's text "Книга".
    SelectedPosition end = start;
    end.setOffset(5);
    favorite.setStartSelectedPosition(start);
    favorite.setEndSelectedPosition(end);
    favorite.setTitle(QStringLiteral("Окно"));
    favorite.setNote(QStringLiteral("заметка окна"));
    favorite.setFavoriteText(QStringLiteral("Книга"));
    favorite.setTimeOfChange(1000);
    db.insertFavorite(favorite);
}

} // namespace

// The main window of a signed-in reader, on the application object signed in against the stand-in service;
// its tabs show pages through a stand-in page view.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these four by name and not as tests: initTestCase() and cleanupTestCase() once
    // around the whole run, init() and cleanup() around a test function or, where it has data,
    // around one data row. The remaining slots run in the order of their declaration.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void plusStopsAtFifteenTabs();
    void newTabRequestOpensTheAddressInANewTab_data();
    void newTabRequestOpensTheAddressInANewTab();
    void closingTheOnlyTabKeepsItWithItsBasePage();
    void closingATabMakesANeighbourCurrent_data();
    void closingATabMakesANeighbourCurrent();
    void tabRequestsWaitForARunningTransition();
    void arrowsStopAtTheEnds_data();
    void arrowsStopAtTheEnds();
    void catalogueOrderFollowsTheInterfaceLanguage_data();
    void catalogueOrderFollowsTheInterfaceLanguage();
    void catalogueEntryChecksItself_data();
    void catalogueEntryChecksItself();
    void headerNamesTheUser_data();
    void headerNamesTheUser();
    void readingModeButtonNeedsABook_data();
    void readingModeButtonNeedsABook();
    void contentLayersComeBackWithTheBook();
    void aboutButtonShowsTheAboutDialog();
    void editClickedOpensTheStoredFavorite();
    void editSavesOnlyWhatTheReaderChanged_data();
    void editSavesOnlyWhatTheReaderChanged();
    void editClickedForAnUnknownFavoriteOpensNothing();
    void importClickedLeadsFromTheFileToTheImportDialog();
    void aiEntryShowsTheChatInPlaceOfTheTabs_data();
    void aiEntryShowsTheChatInPlaceOfTheTabs();
    void aiAccessLoadsAndUnloadsTheChat();
    void aiBookLinkOpensInTheCurrentTab_data();
    void aiBookLinkOpensInTheCurrentTab();
    // Last: the update it runs replaces the window's own book.
    void settingsDialogAsksForTheLibraryUpdate();

private:
    // Read from the current window at the time of the call, so the result belongs to the window
    // init() built last. It needs a live m_main.
    QObject *tabControl() const { return m_main->property("tabControl").value<QObject *>(); }
    // Searches the whole tree of QObject children below the parent, not just the direct ones. The
    // result is null when no object has the name or when the one that has it is no Item.
    QQuickItem *child(QObject *parent, const char *name) const
    {
        return parent->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    int tabCount() const { return tabControl()->property("count").toInt(); }
    int currentIndex() const { return tabControl()->property("currentIndex").toInt(); }
    QObject *tabAt(int index) const;
    QObject *currentTab() const { return tabControl()->property("currentTab").value<QObject *>(); }
    // The tab must not be null; a tab without the property gives a null status.
    TabStatus *statusOf(QObject *tab) const { return tab->property("tabStatus").value<TabStatus *>(); }
    QObject *addTab();
    void addTabsUpTo(int count);
    // The favourite dialog the main window opens for "Редактировать" of the window's favourite, once shown; null
    // when it is not.
    QQuickWindow *openEditDialog();

    // Kept for the run because the rows of the chat link test are built from its first book.
    std::shared_ptr<const SampleLibrary> m_library;
    // Has to outlive the sign-out, so cleanupTestCase() resets it last.
    std::unique_ptr<LibraryService> m_service;
    // Shared by the windows of all tests, and destroyed before the application object signs out.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Becomes null by itself when cleanup() deletes the window, so a later init() that fails early
    // leaves no dangling pointer, and deleting the null pointer does nothing.
    QPointer<QQuickWindow> m_window;
    // Belongs to m_window and becomes null together with it.
    QPointer<QQuickItem> m_main;
    // Watches the engine for the whole run; init() empties it and cleanup() requires it to be
    // still empty, so a QML warning counts against the test that caused it.
    kestrova::test::QmlWarnings m_warnings;
};

// The steps depend on each other: the service has to run before the sign-in, and the sign-in has
// to be complete before the database is touched. A failing check here makes Qt Test skip the test
// functions.
void TestMainWindow::initTestCase()
{
    m_library = kestrova::test::tinySampleLibrary(11);
    m_service = kestrova::test::startStandInForApplication(m_library, kestrova::test::twoReaders());
    QVERIFY(m_service);

    // As the login page signs in.
    QVERIFY(kestrova::test::signInAs(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")));
    QVERIFY(app()->loginApplication(false));
    // The login goes on after loginApplication() has returned; the database is used once the
    // initializer is gone.
    QTRY_VERIFY(!app()->initializer());
    // The library counts as updated, so the window opens no update dialog over the tabs.
    app()->db()->setDatabaseStatus(KestrovaDB::Complete);
    // Added once for the run and not per test, which is why the tests that edit the favourite
    // restore it afterwards.
    addFavoriteBook(*app()->db());

    m_engine = std::make_unique<QQmlApplicationEngine>();
    ProgramEntry::prepareEngine(*m_engine, *app(), QUrl(QStringLiteral("qrc:/mainwindowtest/Root.qml")));
    // Must be registered before init() creates the QML, which imports KestrovaTest 1.0 and would
    // not compile without the type.
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");
    m_warnings.watch(*m_engine);
}

// Gives a test its own window with a single tab, and checks that starting state, so that the tests
// can count tabs from one. When a check here fails, the test function is not run.
void TestMainWindow::init()
{
    m_warnings.clear();
    const QUrl root(QStringLiteral("qrc:/mainwindowtest/Root.qml"));
    // The alias makes the MainWindow item readable from C++ as a property of the window, which is
    // how m_main is found below. The two components replace the page view and the chat view. The
    // width of 1100 puts the middle that headerNamesTheUser() compares with at 550.
    QObject *object = kestrova::test::createFromQml(*m_engine, root, R"QML(
import QtQuick
import "qrc:/"
import "qrc:/Ai"
import KestrovaTest 1.0

KestrovaWindow {
    width: 1100
    height: 720
    visible: true
    property alias mainWindow: mainWindow

    MainWindow {
        id: mainWindow
        anchors.fill: parent
        webViewComponent: Component { TestWebView {} }
        // The chat's own view runs the web engine; this one has its members and no page.
        aiViewComponent: Component {
            AiPanel {
                objectName: "aiViewStandIn"
                ready: true
                sceneWebView: page
                Item { id: page }
            }
        }
    }
}
)QML");
    QVERIFY(object);
    m_window = qobject_cast<QQuickWindow *>(object);
    QVERIFY(m_window);
    m_main = m_window->property("mainWindow").value<QQuickItem *>();
    QVERIFY(m_main);
    // The tests send real mouse and key events, so the window is activated and then waited for
    // until it is exposed.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The window starts with one tab on its base page.
    QCOMPARE(tabCount(), 1);
    // The base page loads after the window is created, hence the wait; once it is there, the
    // application object must already point at this tab and this tab control, with no further
    // wait.
    QTRY_COMPARE(statusOf(currentTab())->pageType(), UrlCreator::NewTab);
    QCOMPARE(app()->curTabStatus(), statusOf(currentTab()));
    QCOMPARE(app()->tabControl(), tabControl());
}

// Deletes the window directly and not with deleteLater(), so the application object has to drop
// its pointers to the tab status and the tab control at once. It then resets what a test may have
// changed on the longer-lived objects. The check for warnings comes last, because a failed check
// returns from the function and would skip the resets.
void TestMainWindow::cleanup()
{
    delete m_window;
    QVERIFY(!app()->curTabStatus());
    QVERIFY(!app()->tabControl());
    // The Russian texts and the starting catalogue the other tests expect depend on this language.
    app()->translatorMngr()->setLanguage(KC::Russian);
    app()->user()->setSpiritualName(QString());
    app()->user()->setAiAccess(true);
    QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.text()));
}

// Goes in the reverse order of the setup: the engine with its QML objects first, then the
// sign-out, which finishes later and is waited for, and the service last, so that it is still
// there while the sign-out runs.
void TestMainWindow::cleanupTestCase()
{
    m_engine.reset();
    app()->logout();
    QTRY_VERIFY(!app()->runtimeReady() && !app()->logoutInProgress());
    m_service.reset();
}

// An untyped QML function takes and returns QVariant, so the argument and the result are passed as
// such; with other types invokeMethod() would not find the function. The call is direct, so the
// result is there on return. Null means that no tab came back.
QObject *TestMainWindow::tabAt(int index) const
{
    QVariant tab;
    QMetaObject::invokeMethod(tabControl(), "tabAt", Q_RETURN_ARG(QVariant, tab), Q_ARG(QVariant, index));
    return tab.value<QObject *>();
}

// Null is a normal answer here: the tab control refuses a new tab when fifteen are open or while
// the window presents a change.
QObject *TestMainWindow::addTab()
{
    QVariant tab;
    QMetaObject::invokeMethod(tabControl(), "addTab", Q_RETURN_ARG(QVariant, tab));
    return tab.value<QObject *>();
}

// Counts the tabs already there: after init() a count of 3 adds two, and a count of 1 adds none.
// The last tab added becomes the current one. A failed QVERIFY returns from this helper and not
// from the calling test, though the test is still marked as failed.
void TestMainWindow::addTabsUpTo(int count)
{
    while (tabCount() < count)
        QVERIFY(addTab());
}

void TestMainWindow::plusStopsAtFifteenTabs()
{
    QQuickItem *plus = child(m_main, "plusButton");
    QVERIFY(plus);
    // Fourteen tabs leave room for one, so the click below reaches the limit and the new tab has
    // index 14.
    addTabsUpTo(14);
    QVERIFY(plus->isEnabled());
    // A new tab from the "+" becomes current on its base page.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(plus));
    QCOMPARE(tabCount(), 15);
    QCOMPARE(currentIndex(), 14);
    QTRY_COMPARE(statusOf(currentTab())->pageType(), UrlCreator::NewTab);
    QVERIFY(!plus->isEnabled());

    QSignalSpy errors(app(), &Kestrova::errorMessage);
    // Has to be announced before the call that logs it. Qt Test also fails the test when an
    // announced message does not arrive, so this checks the log line as well.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("showError: Msg: ") + g_tabLimitText));
    // Calls the tab control directly, past the disabled button, which shows that the limit is kept
    // by the tab control and not just by the button.
    QVERIFY(!addTab());
    QCOMPARE(tabCount(), 15);
    QCOMPARE(errors.count(), 1);
    // The text is the second argument of the signal.
    QCOMPARE(errors.first().at(1).toString(), g_tabLimitText);
    // The disabled button takes no click.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(plus));
    QCOMPARE(tabCount(), 15);
    QCOMPARE(errors.count(), 1);
}

void TestMainWindow::newTabRequestOpensTheAddressInANewTab_data()
{
    QTest::addColumn<int>("tabsBefore");
    QTest::addColumn<bool>("opens");
    // With 2 tabs the address opens as the third, at index 2; with 15 the count stays at 15 and
    // the current tab keeps its page.
    QTest::newRow("room on the bar") << 2 << true;
    QTest::newRow("bar full") << 15 << false;
}

// A page's "open in a new tab" goes through the application object to the window, which opens the address in a
// new current tab, or nothing when the bar is full.
void TestMainWindow::newTabRequestOpensTheAddressInANewTab()
{
    QFETCH(int, tabsBefore);
    QFETCH(bool, opens);
    // The base page in the other language: an address no tab shows yet.
    QUrl address = statusOf(currentTab())->url();
    address.setHost(QStringLiteral("newtab.en"));
    // If the base page already had this address, the comparisons below would pass without anything
    // having been opened.
    QVERIFY(address != statusOf(currentTab())->url());
    addTabsUpTo(tabsBefore);
    // Taken after the tabs are added, since adding a tab makes it current.
    QObject *before = currentTab();
    const QUrl shownBefore = statusOf(before)->url();

    // Announced for the full bar alone: in the other row the message does not come, and an
    // announced message that stays away fails the test.
    if (!opens)
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("showError: Msg: ") + g_tabLimitText));
    app()->openInNewTab(address);
    if (!opens) {
        QCOMPARE(tabCount(), tabsBefore);
        QCOMPARE(currentTab(), before);
        // The refused address must not replace the page of the current tab either.
        QCOMPARE(statusOf(before)->url(), shownBefore);
        return;
    }
    QCOMPARE(tabCount(), tabsBefore + 1);
    QCOMPARE(currentIndex(), tabsBefore);
    QObject *webView = currentTab()->property("webView").value<QObject *>();
    QVERIFY(webView);
    // The view receives the address some time after the tab is there. Once the view has it, the
    // tab's status must agree without a further wait.
    QTRY_COMPARE(webView->property("url").toUrl(), address);
    QCOMPARE(statusOf(currentTab())->url(), address);
    // The tab that was current before keeps its own page.
    QCOMPARE(statusOf(before)->url(), shownBefore);
}

void TestMainWindow::closingTheOnlyTabKeepsItWithItsBasePage()
{
    QObject *tab = currentTab();
    QQuickItem *view = tab->property("webView").value<QQuickItem *>();
    const QUrl basePage = view->property("url").toUrl();
    // Another page of the same kind, so that only the address tells whether the base page came back.
    QUrl elsewhere = basePage;
    elsewhere.setHost(QStringLiteral("newtab.en"));
    QVERIFY(elsewhere != basePage);
    // Setting the view's address stands for a navigation; the tab's status follows it at once.
    view->setProperty("url", elsewhere);
    QCOMPARE(statusOf(tab)->url(), elsewhere);

    QMetaObject::invokeMethod(tabControl(), "closeTab", Q_ARG(QVariant, 0));
    QCOMPARE(tabCount(), 1);
    // The very same tab object stays, so the tab is sent back to its base page and not replaced by
    // a new one. The page itself arrives later, hence the wait below.
    QCOMPARE(currentTab(), tab);
    QTRY_COMPARE(statusOf(tab)->url(), basePage);
}

void TestMainWindow::closingATabMakesANeighbourCurrent_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("closed");
    QTest::addColumn<int>("expected"); // the index, among the tabs before closing, of the tab made current

    // The tab made current is a neighbour of the closed one, even when a third tab was current:
    // closing 0 while 2 is current leads to 1, not back to 2. The left neighbour is taken, and the
    // right one when the first tab closes, as the rows 1 to 0, 2 to 1 and 0 to 1 show.
    QTest::newRow("first, while the last is current") << 2 << 0 << 1;
    QTest::newRow("first, while current") << 0 << 0 << 1;
    QTest::newRow("middle, while current") << 1 << 1 << 0;
    QTest::newRow("last, while the first is current") << 0 << 2 << 1;
}

void TestMainWindow::closingATabMakesANeighbourCurrent()
{
    QFETCH(int, current);
    QFETCH(int, closed);
    QFETCH(int, expected);
    addTabsUpTo(3);
    // Collected before closing because the indexes shift afterwards; the weak pointers show later
    // whether the closed tab was really destroyed.
    QList<QPointer<QObject>> tabs;
    for (int i = 0; i < 3; ++i)
        tabs.append(tabAt(i));
    QMetaObject::invokeMethod(tabControl(), "selectTab", Q_ARG(QVariant, current));
    QCOMPARE(currentIndex(), current);

    QMetaObject::invokeMethod(tabControl(), "closeTab", Q_ARG(QVariant, closed));
    QCOMPARE(tabCount(), 2);
    // Compares the tab objects and not the indexes: after closing tab 0, the expected tab 1 sits
    // at index 0.
    QCOMPARE(currentTab(), tabs[expected].data());
    QCOMPARE(app()->curTabStatus(), statusOf(tabs[expected]));
    // The closed tab leaves the stack at once, and the stack shows the tab the bar shows.
    QVERIFY(!qobject_cast<QQuickItem *>(tabs[closed].data())->parentItem());
    for (int i = 0; i < 3; ++i) {
        if (i != closed)
            QCOMPARE(qobject_cast<QQuickItem *>(tabs[i].data())->isVisible(), i == expected);
    }
    // The closed tab is out of the stack at once, but the object itself is destroyed later, once
    // events are processed.
    QTRY_VERIFY(!tabs[closed]);
}

// While the window presents a change, the tabs stay as they are: no tab is added, closed or selected.
void TestMainWindow::tabRequestsWaitForARunningTransition()
{
    addTabsUpTo(2);
    QCOMPARE(currentIndex(), 1);
    // Any running transition is imitated by hand: with a map in sceneOperation the tab control
    // reports that it is busy. No real change is presented.
    m_main->setProperty("sceneOperation", QVariantMap{{QStringLiteral("generation"), 1}});
    QVERIFY(tabControl()->property("presentationBusy").toBool());

    // The effects of the select, the close and the key press are judged together below: with two
    // tabs and the second current, a request that got through would show in the count or in the
    // index.
    QMetaObject::invokeMethod(tabControl(), "selectTab", Q_ARG(QVariant, 0));
    QVERIFY(!addTab());
    QMetaObject::invokeMethod(tabControl(), "closeTab", Q_ARG(QVariant, 1));
    QQuickItem *bar = child(m_main, "tabBar");
    bar->forceActiveFocus();
    QTest::keyClick(m_window, Qt::Key_Left);
    QCOMPARE(tabCount(), 2);
    QCOMPARE(currentIndex(), 1);

    // A null value in QML ends the imitated transition.
    m_main->setProperty("sceneOperation", QVariant::fromValue(nullptr));
    QVERIFY(!tabControl()->property("presentationBusy").toBool());
    // The same key on the same focused bar now works, which shows that it was the running
    // transition that held it back before, and not a missing focus.
    QTest::keyClick(m_window, Qt::Key_Left);
    QCOMPARE(currentIndex(), 0);
}

void TestMainWindow::arrowsStopAtTheEnds_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("expected");

    // There is no wrapping round: Left on index 0 stays at 0 and does not go to 2, and Right on 2
    // stays at 2.
    QTest::newRow("Left on the first") << 0 << Qt::Key_Left << 0;
    QTest::newRow("Right on the last") << 2 << Qt::Key_Right << 2;
    QTest::newRow("Left in the middle") << 1 << Qt::Key_Left << 0;
    QTest::newRow("Right in the middle") << 1 << Qt::Key_Right << 2;
}

void TestMainWindow::arrowsStopAtTheEnds()
{
    QFETCH(int, current);
    QFETCH(Qt::Key, key);
    QFETCH(int, expected);
    addTabsUpTo(3);
    // Needed because adding tabs leaves the last one current.
    QMetaObject::invokeMethod(tabControl(), "selectTab", Q_ARG(QVariant, current));
    QCOMPARE(currentIndex(), current);
    QQuickItem *bar = child(m_main, "tabBar");
    bar->forceActiveFocus();
    // Key events go to the item with the focus. Without this check the two rows at the ends would
    // pass even if the bar never received the key.
    QVERIFY(bar->hasActiveFocus());

    QTest::keyClick(m_window, key);
    QCOMPARE(currentIndex(), expected);
    QCOMPARE(currentTab(), tabAt(expected));
    QCOMPARE(tabCount(), 3);
}

void TestMainWindow::catalogueOrderFollowsTheInterfaceLanguage_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QStringList>("order");

    // The catalogue of the interface language comes first, the other of the two second, and the
    // Sanskrit one stays third.
    QTest::newRow("Russian") << KC::Russian
                             << QStringList{"rusCatalogButton", "engCatalogButton", "sanCatalogButton"};
    QTest::newRow("English") << KC::English
                             << QStringList{"engCatalogButton", "rusCatalogButton", "sanCatalogButton"};
}

void TestMainWindow::catalogueOrderFollowsTheInterfaceLanguage()
{
    QFETCH(KC::Language, language);
    QFETCH(QStringList, order);
    // Changes the language while the window is open, so the menu has to reorder itself; cleanup()
    // switches back to Russian.
    app()->translatorMngr()->setLanguage(language);
    QObject *menu = child(m_main, "leftMenu");
    // The grid places its rows when it is polished.
    child(menu, "upperColumn")->ensurePolished();
    // Starts below zero, so that a first button at the very top, with y equal to 0, still counts
    // as lower than the previous one.
    qreal previous = -1;
    for (const QString &name : order) {
        QQuickItem *button = child(menu, qPrintable(name));
        QVERIFY(button->isVisible());
        // Mapped into the main window's coordinates, which makes the positions comparable
        // whichever parent the items have.
        const qreal y = button->mapToItem(m_main, QPointF()).y();
        QVERIFY2(y > previous, qPrintable(name));
        previous = y;
    }
    // The rest of the column follows the three.
    QVERIFY(child(menu, "wordByWordButton")->mapToItem(m_main, QPointF()).y() > previous);
}

void TestMainWindow::catalogueEntryChecksItself_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<KC::Catalog>("catalog");
    QTest::addColumn<bool>("fromReadingMode");

    // The Russian catalogue has no row because the tab starts there, and choosing it would show no
    // change.
    QTest::newRow("English books") << "engCatalogButton" << KC::EnglishCatalog << false;
    QTest::newRow("Sanskrit books") << "sanCatalogButton" << KC::SanskritCatalog << false;
    QTest::newRow("word by word") << "wordByWordButton" << KC::WordByWordCatalog << false;
    QTest::newRow("dictionaries") << "dictionaryButton" << KC::GlossaryCatalog << false;
    QTest::newRow("dictionaries, from reading mode") << "dictionaryButton" << KC::GlossaryCatalog << true;
}

void TestMainWindow::catalogueEntryChecksItself()
{
    QFETCH(QString, button);
    QFETCH(KC::Catalog, catalog);
    QFETCH(bool, fromReadingMode);
    QObject *menu = child(m_main, "leftMenu");
    TabStatus *status = statusOf(currentTab());
    QCOMPARE(status->catalog(), KC::RussianCatalog);
    // Sets the reading mode directly on the tab's status, without opening a book, so the page type
    // is still the base page at the end.
    status->setBookMode(fromReadingMode);
    QVERIFY(child(menu, "rusCatalogButton")->property("checked").toBool());

    QQuickItem *entry = child(menu, qPrintable(button));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(entry));
    QCOMPARE(status->catalog(), catalog);
    QVERIFY(entry->property("checked").toBool());
    // The entries exclude each other: checking the new one unchecks the entry that was checked
    // before the click.
    QVERIFY(!child(menu, "rusCatalogButton")->property("checked").toBool());
    // Every entry brings the reader back out of the reading mode.
    QVERIFY(!status->bookMode());
    // Choosing a catalogue is no navigation: the base page stays.
    QCOMPARE(status->pageType(), UrlCreator::NewTab);
}

void TestMainWindow::headerNamesTheUser_data()
{
    QTest::addColumn<QString>("spiritualName");
    QTest::addColumn<QString>("shown");

    // An empty spiritual name makes the header fall back to the name of the signed-in account.
    QTest::newRow("without a spiritual name") << QString() << QStringLiteral("Ann Lee");
    QTest::newRow("with a spiritual name") << QStringLiteral("Śrīdhara Dāsa") << QStringLiteral("Śrīdhara Dāsa");
}

void TestMainWindow::headerNamesTheUser()
{
    QFETCH(QString, spiritualName);
    QFETCH(QString, shown);
    // Set on the live user object, so the header has to follow the change; cleanup() empties the
    // name again.
    app()->user()->setSpiritualName(spiritualName);
    QQuickItem *name = child(m_main, "userNameButton");
    QCOMPARE(name->property("text").toString(), shown);
    // Right of the middle, left of the sign-out button.
    QQuickItem *logout = child(m_main, "logoutButton");
    // The text decides the button's width, so its right edge is compared too: a longer name must
    // grow to the left and not run under the sign-out button.
    QVERIFY(name->x() > m_main->width() / 2);
    QVERIFY(name->x() + name->width() < logout->x());
}

void TestMainWindow::readingModeButtonNeedsABook_data()
{
    QTest::addColumn<bool>("bookMode");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");

    // The button names what a click would do and not the current state, so in the reading mode it
    // offers the way out.
    QTest::newRow("base page") << false << false << QStringLiteral("Перейти в режим чтения");
    QTest::newRow("reading mode") << true << true << QStringLiteral("Выйти из режима чтения");
}

void TestMainWindow::readingModeButtonNeedsABook()
{
    QFETCH(bool, bookMode);
    QFETCH(bool, enabled);
    QFETCH(QString, text);
    TabStatus *status = statusOf(currentTab());
    status->setBookMode(bookMode);
    QQuickItem *button = child(m_main, "bookModeButton");
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(button->property("text").toString(), text);
    QCOMPARE(child(m_main, "contentSettingsButton")->isVisible(), bookMode);

    // A click switches the reading mode of the current tab, and only when the button is enabled.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(button));
    // Both rows end with the reading mode off: on the base page the disabled button leaves it at
    // false, and in the reading mode the click turns true into false.
    QTRY_VERIFY(!status->bookMode());
    QVERIFY(!app()->curTabBookMode());
}

// Switches one layer off inside a book, leaves the book and comes back. Outside a book the
// settings report the layer as shown, yet the reader's choice is remembered and applies again on
// return.
void TestMainWindow::contentLayersComeBackWithTheBook()
{
    Settings *settings = app()->settings();
    TabStatus *status = statusOf(currentTab());
    QQuickItem *header = child(m_main, "header");
    QQuickItem *panel = child(m_main, "contentSettings");
    QQuickItem *tabs = child(m_main, "tabControl");
    QVERIFY(!panel->isVisible());
    // The place of the tabs with the panel away, noted first so that the later checks can tell
    // that they have moved back to it.
    const qreal tabsY = tabs->y();

    status->setBookMode(true);
    QQuickItem *settingsButton = child(m_main, "contentSettingsButton");
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(settingsButton));
    QVERIFY(settingsButton->property("checked").toBool());
    // The panel slides in, so its place is waited for. At the end it lies right under the header,
    // and the tabs start where it ends, at the header's height plus the panel's.
    QTRY_COMPARE(panel->y(), header->height());
    QVERIFY(panel->isVisible());
    QCOMPARE(tabs->y(), header->height() + panel->height());

    QQuickItem *sanskrit = child(panel, "showSanskrit");
    QVERIFY(sanskrit);
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(sanskrit));
    QVERIFY(!sanskrit->property("checked").toBool());
    QVERIFY(!settings->showSanskrit());

    // Out of the book every layer shows; the panel slides back under the header.
    status->setBookMode(false);
    QVERIFY(settings->showSanskrit());
    QTRY_VERIFY(!panel->isVisible());
    QTRY_COMPARE(tabs->y(), tabsY);

    status->setBookMode(true);
    QVERIFY(!settings->showSanskrit());
    // Just the layer the reader switched off is hidden again; the diacritics were not touched and
    // still show.
    QVERIFY(settings->showDiacritic());
    // Nobody has clicked the settings button a second time: the panel was open when the book was
    // left, so it comes back by itself.
    QTRY_COMPARE(panel->y(), header->height());
    status->setBookMode(false);
    QTRY_COMPARE(tabs->y(), tabsY);
}

void TestMainWindow::aboutButtonShowsTheAboutDialog()
{
    QObject *loader = child(m_main, "aboutLoader");
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(child(m_main, "aboutButton")));
    // A dialog is a window of its own and no item of the main window, so it is taken from its
    // loader. The loader has made it by the time the click returns; a null item would mean that it
    // was not loaded.
    QQuickWindow *about = loader->property("item").value<QQuickWindow *>();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    about->close();
}

// The settings dialog lives while it is open; its library check may ask for the update, which the window then
// runs in its update dialog.
void TestMainWindow::settingsDialogAsksForTheLibraryUpdate()
{
    QObject *loader = child(m_main, "settingsLoader");
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(child(m_main, "settingsButton")));
    // Weak, because closing the dialog destroys it a little later, which the wait below recognises
    // by the pointer becoming null.
    QPointer<QQuickWindow> settings = loader->property("item").value<QQuickWindow *>();
    QVERIFY(settings);
    QVERIFY(settings->isVisible());
    settings->close();
    QTRY_VERIFY(!settings);

    // The first dialog is gone, so this click has to load a new one.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(child(m_main, "settingsButton")));
    settings = loader->property("item").value<QQuickWindow *>();
    QVERIFY(settings);
    QObject *updateLoader = m_main->property("updateDialogLoader").value<QObject *>();
    // The update dialog is not loaded in advance: its loader stays empty until the update is asked
    // for.
    QVERIFY(!updateLoader->property("item").value<QObject *>());
    // Invoked by name in place of the library check inside the dialog. The main window reacts at
    // once by setting showUpdate, while the settings dialog disappears a little later.
    QMetaObject::invokeMethod(settings, "updateBaseClicked");
    QVERIFY(m_main->property("showUpdate").toBool());
    QTRY_VERIFY(!settings);
    QObject *update = updateLoader->property("item").value<QObject *>();
    QVERIFY(update);
    QVERIFY(updateLoader->property("source").toString().endsWith(QStringLiteral("dialog/DatabaseUpdateDlg.qml")));
    // The update runs against the stand-in and the dialog goes when it has finished.
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->property("showUpdate").toBool(), 60000);
    // The dialog object is released some time after showUpdate has been cleared.
    QTRY_VERIFY(!updateLoader->property("item").value<QObject *>());
    QCOMPARE(app()->db()->getDatabaseStatus(), KestrovaDB::Complete);
}

// Emits the signal the application object sends for an edit request and takes the dialog the
// window loads in answer. The result is null when the loader is missing, when nothing was loaded,
// or when the dialog has not become visible within the default wait of five seconds.
QQuickWindow *TestMainWindow::openEditDialog()
{
    QObject *loader = m_main->findChild<QObject *>(QStringLiteral("favoriteDlgLoader"));
    if (!loader)
        return nullptr;
    emit app()->favoriteEditClicked(g_favorite.toString(QUuid::WithoutBraces));
    QQuickWindow *dialog = loader->property("item").value<QQuickWindow *>();
    return dialog && QTest::qWaitFor([dialog] { return dialog->isVisible(); }) ? dialog : nullptr;
}

// As the note pop-up's or a card menu's "Редактировать" asks: the dialog opens on what is stored, and what it
// saves is stored.
void TestMainWindow::editClickedOpensTheStoredFavorite()
{
    QQuickWindow *dialog = openEditDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QStringLiteral("Редактировать избранное"));
    QVariant answer;
    // The dialog's fields are read through its own functions, which return QVariant as untyped QML
    // functions do.
    QMetaObject::invokeMethod(dialog, "getFavoriteTitle", Q_RETURN_ARG(QVariant, answer));
    QCOMPARE(answer.toString(), QStringLiteral("Окно"));
    QMetaObject::invokeMethod(dialog, "getFavoriteNote", Q_RETURN_ARG(QVariant, answer));
    QCOMPARE(answer.toString(), QStringLiteral("заметка окна"));

    QMetaObject::invokeMethod(dialog, "setFavoriteTitle", Q_ARG(QVariant, QStringLiteral("Окно в сад")));
    // Attached after the dialog has opened and the title was typed in, so that the single signal
    // expected below comes from saving.
    QSignalSpy changed(app()->favoriteHelper(), &FavoriteHelper::favoritesChanged);
    // Searched from the dialog's own content item, since the dialog is a window separate from
    // m_main.
    QQuickItem *save = kestrova::test::findItem(dialog->contentItem(), QStringLiteral("saveButton"));
    QVERIFY(save);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, centreInWindow(save));
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(!dialog->isVisible());
    // Read back through the helper and not from the dialog, to show that the title was stored and
    // that the untouched note survived.
    const QVariantMap stored = app()->favoriteHelper()->getFavoriteInfo(g_favorite.toString()).toMap();
    QCOMPARE(stored.value(QStringLiteral("title")).toString(), QStringLiteral("Окно в сад"));
    QCOMPARE(stored.value(QStringLiteral("note")).toString(), QStringLiteral("заметка окна"));
    // Puts the title and the note back, as the favourite is shared with the tests that follow.
    app()->favoriteHelper()->updateFavorite(g_favorite.toString(), QStringLiteral("Окно"),
                                            QStringLiteral("заметка окна"), QString());
}

void TestMainWindow::editSavesOnlyWhatTheReaderChanged_data()
{
    QTest::addColumn<QString>("reader");    // the field the reader changes in the dialog: title, note, folder or none
    QTest::addColumn<QString>("meanwhile"); // the field a sync changes while the dialog is open, or none

    // Traced: the reader sets the title while the folder changes in the store, so afterwards both
    // the new title and the new folder must be stored, with the old note. In all rows the two
    // sides change different fields, so the expected value of a field is clear.
    QTest::newRow("retitled, moved meanwhile") << "title" << "folder";
    QTest::newRow("moved, note changed meanwhile") << "folder" << "note";
    QTest::newRow("note changed, retitled meanwhile") << "note" << "title";
    QTest::newRow("nothing changed, moved meanwhile") << "none" << "folder";
    QTest::newRow("retitled, nothing meanwhile") << "title" << "none";
}

// The dialog opens on the stored favourite; while it is open a sync stores another device's edit. Saving writes
// what the reader changed over the favourite as stored then, and keeps the other device's edit.
void TestMainWindow::editSavesOnlyWhatTheReaderChanged()
{
    QFETCH(QString, reader);
    QFETCH(QString, meanwhile);

    KestrovaDB &db = *app()->db();
    // The title and the note are dereferenced further down, so their columns have to be among
    // those selected. The same object is also what the guard writes back.
    const auto columns = KestrovaDB::SelectFavorites(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle
                                                     | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);
    const std::shared_ptr<const Favorite> original = db.selectFavorite(g_favorite, columns);
    const QUuid folder = app()->favoriteHelper()->createFolder(QUuid(), QStringLiteral("Папка окна"))->uuid();
    // Runs on an early return from a failed check too. The favourite is restored first, so that it
    // no longer lies in the folder when the folder is removed.
    const auto restore = qScopeGuard([&] {
        db.updateFavorite(*original);
        app()->favoriteHelper()->removeFolder(folder);
    });
    // The reader's texts differ from those of the other device, so a stored text tells who wrote
    // it. The folder is the same in both maps, which is enough because no row has both sides move
    // the favourite.
    const QMap<QString, QString> readers{{"title", QStringLiteral("Окно в сад")},
                                         {"note", QStringLiteral("заметка читателя")},
                                         {"folder", folder.toString(QUuid::WithoutBraces)}};
    const QMap<QString, QString> others{{"title", QStringLiteral("Окно с другого устройства")},
                                        {"note", QStringLiteral("заметка с другого устройства")},
                                        {"folder", folder.toString(QUuid::WithoutBraces)}};

    QQuickWindow *dialog = openEditDialog();
    QVERIFY(dialog);

    // As a sync stores a newer version of the account's.
    if (meanwhile != QLatin1String("none")) {
        // A copy of the original with one field replaced and a time of change ten later, which
        // makes it the newer version. It is written straight to the database while the dialog
        // still holds the older values.
        auto other = std::make_shared<Favorite>(*original);
        if (meanwhile == QLatin1String("title"))
            other->setTitle(others.value(meanwhile));
        else if (meanwhile == QLatin1String("note"))
            other->setNote(others.value(meanwhile));
        else
            other->setFolderUuid(folder);
        other->setTimeOfChange(original->timeOfChange() + 10);
        db.updateFavorite(*other);
    }
    // Stays true unless the folder function is called and reports that it could not select the
    // folder; the title and the note have no such answer.
    QVariant selected = true;
    if (reader == QLatin1String("title"))
        QMetaObject::invokeMethod(dialog, "setFavoriteTitle", Q_ARG(QVariant, readers.value(reader)));
    else if (reader == QLatin1String("note"))
        QMetaObject::invokeMethod(dialog, "setFavoriteNote", Q_ARG(QVariant, readers.value(reader)));
    else if (reader == QLatin1String("folder"))
        QMetaObject::invokeMethod(dialog, "setFavoriteFolderUuid", Q_RETURN_ARG(QVariant, selected),
                                  Q_ARG(QVariant, readers.value(reader)));
    QVERIFY(selected.toBool());

    // Attached after the other device's edit, so that it counts what saving causes and nothing
    // else.
    QSignalSpy changed(app()->favoriteHelper(), &FavoriteHelper::favoritesChanged);
    QQuickItem *save = kestrova::test::findItem(dialog->contentItem(), QStringLiteral("saveButton"));
    QVERIFY(save);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, centreInWindow(save));
    QTRY_VERIFY(!dialog->isVisible());
    // Saving without a change closes the dialog but announces nothing; with a changed field there
    // is one signal.
    QCOMPARE(changed.count(), reader == QLatin1String("none") ? 0 : 1);

    const QVariantMap stored = app()->favoriteHelper()->getFavoriteInfo(g_favorite.toString()).toMap();
    // The folder is empty because the favourite starts in none.
    const QMap<QString, QString> before{{"title", *original->title()}, {"note", *original->note()}, {"folder", ""}};
    for (const QString &field : {QStringLiteral("title"), QStringLiteral("note"), QStringLiteral("folder")}) {
        // The reader's value wins, then the other device's, then the original. For the row
        // "retitled, moved meanwhile" this gives the title "Окно в сад", the note "заметка окна"
        // and the id of the new folder.
        const QString expected = field == reader      ? readers.value(field)
                                 : field == meanwhile ? others.value(field)
                                                      : before.value(field);
        // The helper reports the folder under the key "folderUuid", while the rows call the field
        // "folder"; the other two names agree.
        QCOMPARE(stored.value(field == QLatin1String("folder") ? QStringLiteral("folderUuid") : field).toString(),
                 expected);
    }
}

void TestMainWindow::editClickedForAnUnknownFavoriteOpensNothing()
{
    // These three messages have to be announced before the signal is emitted, and the test fails
    // if one of them does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^getFavoriteInfo: ")));
    QTest::ignoreMessage(QtCriticalMsg, "ERROR 0x86448FAD");
    // The service says itself what it could not find.
    QTest::ignoreMessage(QtCriticalMsg, "showError: Msg: Favorite not found");
    QSignalSpy errors(app(), &Kestrova::errorMessage);
    // A freshly generated id, which no stored favourite has.
    emit app()->favoriteEditClicked(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QTRY_COMPARE(errors.count(), 1);
    QObject *loader = m_main->findChild<QObject *>(QStringLiteral("favoriteDlgLoader"));
    QVERIFY(loader);
    // The loader itself is there, but it must not have made a dialog for a favourite that was not
    // found.
    QVERIFY(!loader->property("item").value<QObject *>());
    // Looks at all top-level windows of the program, so a dialog opened by some other way than
    // this loader would be noticed too.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        QVERIFY2(window == m_window || !window->isVisible(), qPrintable(window->title()));
}

// The page's "Импорт": the question with the file choice, then, for a file that can be read, the import dialog.
void TestMainWindow::importClickedLeadsFromTheFileToTheImportDialog()
{
    // Removes itself and the exported file when the test ends, also after a failed check.
    QTemporaryDir dir;
    const QUrl file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("window.kbm")));
    {
        // The inner scope destroys the exporter before the import begins. The file is made by the
        // real export, so it is in the form that the import reads.
        FavoritesExporter exporter;
        QVERIFY(exporter.exportFavorite(g_favorite.toString(QUuid::WithoutBraces)));
        QVERIFY(exporter.doExport(file));
    }
    emit app()->favoriteImportClicked();
    QObject *selectLoader = m_main->findChild<QObject *>(QStringLiteral("favoritesImportSelectFileDlgLoader"));
    QQuickWindow *select = selectLoader->property("item").value<QQuickWindow *>();
    QVERIFY(select);
    QTRY_VERIFY(select->isVisible());
    QObject *importLoader = m_main->findChild<QObject *>(QStringLiteral("favoritesImportDlgLoader"));
    // The import dialog must not exist before a file has been chosen.
    QVERIFY(!importLoader->property("item").value<QObject *>());

    // As the file dialog leaves it once a file was chosen.
    select->setProperty("fileUrl", file);
    // The address has to be set before this call, since accepting is what passes the file on. The
    // first dialog closes and the second is loaded by the time the call returns.
    QMetaObject::invokeMethod(select, "accept");
    QVERIFY(!select->isVisible());
    QQuickWindow *import = importLoader->property("item").value<QQuickWindow *>();
    QVERIFY(import);
    QTRY_VERIFY(import->isVisible());
    QCOMPARE(import->title(), QStringLiteral("Импорт избранного"));
    // The test ends with the import dialog on screen; rejecting closes it.
    QMetaObject::invokeMethod(import, "reject");
    QVERIFY(!import->isVisible());
}

// --- the AI chat ----------------------------------------------------------------------------------------

void TestMainWindow::aiEntryShowsTheChatInPlaceOfTheTabs_data()
{
    QTest::addColumn<QString>("back");
    QTest::addColumn<KC::Catalog>("catalog");

    // This catalogue is already the tab's own before the chat opens, so the row shows that
    // choosing an unchanged catalogue brings the tabs back as well.
    QTest::newRow("Russian books") << "rusCatalogButton" << KC::RussianCatalog;
    QTest::newRow("converter") << "converterButton" << KC::ConverterCatalog;
    QTest::newRow("favourites") << "favoritesButton" << KC::FavoritesCatalog;
}

// The reader may use the chat: its entry is there, the view loaded behind the tabs from the start; the entry
// shows it in the tabs' place under the header's title, and every catalogue entry brings the tabs back.
void TestMainWindow::aiEntryShowsTheChatInPlaceOfTheTabs()
{
    QFETCH(QString, back);
    QFETCH(KC::Catalog, catalog);
    QObject *menu = child(m_main, "leftMenu");
    QQuickItem *entry = child(menu, "aiButton");
    QQuickItem *loader = child(m_main, "aiLoader");
    QQuickItem *tabs = qobject_cast<QQuickItem *>(tabControl());
    QVERIFY(entry && loader && tabs);
    QCOMPARE(entry->property("accessibleName").toString(), QStringLiteral("AI-чат"));
    QVERIFY(m_main->property("aiLoaded").toBool());
    QVERIFY(child(m_main, "aiViewStandIn"));
    // The chat is loaded but out of sight: fully transparent, below the tabs and disabled, so that
    // it takes no input. Showing it reverses these three values and does not load anything anew.
    QCOMPARE(loader->opacity(), 0.0);
    QCOMPARE(loader->z(), -1.0);
    QVERIFY(!loader->isEnabled());
    QVERIFY(!child(m_main, "aiTitle")->isVisible());
    // The chat has the tabs' rectangle.
    QCOMPARE(loader->position(), tabs->position());
    QCOMPARE(loader->size(), tabs->size());

    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(entry));
    QVERIFY(m_main->property("aiActive").toBool());
    QVERIFY(entry->property("checked").toBool());
    QVERIFY(!tabs->isVisible());
    QCOMPARE(loader->opacity(), 1.0);
    QCOMPARE(loader->z(), 1.0);
    QVERIFY(loader->isEnabled());
    QVERIFY(child(m_main, "aiTitle")->isVisible());
    QCOMPARE(child(m_main, "aiTitle")->property("text").toString(), QStringLiteral("AI-чат"));
    // While the chat is shown its entry is the checked one, although the tab keeps its catalogue.
    QVERIFY(!child(menu, "rusCatalogButton")->property("checked").toBool());
    // A second click changes nothing.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(entry));
    QVERIFY(m_main->property("aiActive").toBool());

    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(child(menu, qPrintable(back))));
    QVERIFY(!m_main->property("aiActive").toBool());
    QVERIFY(tabs->isVisible());
    QVERIFY(!entry->property("checked").toBool());
    QCOMPARE(statusOf(currentTab())->catalog(), catalog);
    QVERIFY(child(menu, qPrintable(back))->property("checked").toBool());
    // The chat goes on behind the tabs.
    QVERIFY(child(m_main, "aiViewStandIn"));
    QCOMPARE(loader->opacity(), 0.0);
}

// Losing the access takes the chat away at once, shown or not, and the tabs come back; regaining it loads the
// chat again behind the tabs. Without it the entry is gone and asks for nothing.
void TestMainWindow::aiAccessLoadsAndUnloadsTheChat()
{
    QObject *menu = child(m_main, "leftMenu");
    QQuickItem *entry = child(menu, "aiButton");
    // Opens the chat first, so that the access is lost while the chat is in view, which is the
    // case where the tabs have to come back.
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centreInWindow(entry));
    QVERIFY(m_main->property("aiActive").toBool());

    // The checks that follow do not wait: the main window has to react within this call.
    app()->user()->setAiAccess(false);
    QVERIFY(!m_main->property("aiActive").toBool());
    QVERIFY(!m_main->property("aiLoaded").toBool());
    // The loader is empty, so the chat was destroyed and not merely hidden.
    QCOMPARE(child(m_main, "aiLoader")->property("item").value<QObject *>(), nullptr);
    QVERIFY(qobject_cast<QQuickItem *>(tabControl())->isVisible());
    QVERIFY(!entry->isVisible());
    // Asks for the chat directly, past the hidden entry, to show that the main window itself
    // refuses it without the access.
    QMetaObject::invokeMethod(m_main, "showAi");
    QVERIFY(!m_main->property("aiActive").toBool());
    QVERIFY(!m_main->property("aiLoaded").toBool());

    app()->user()->setAiAccess(true);
    QVERIFY(m_main->property("aiLoaded").toBool());
    QVERIFY(child(m_main, "aiViewStandIn"));
    // Regained access loads the chat in the background but does not put it in front; the reader
    // has to choose it again.
    QVERIFY(!m_main->property("aiActive").toBool());
    QTRY_VERIFY(entry->isVisible());
}

void TestMainWindow::aiBookLinkOpensInTheCurrentTab_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("book");

    // The rows are built from the first book of the library made in initTestCase(), which has run
    // by the time the data function is called.
    const QString slug = m_library->books().first().slug;
    const QString language = m_library->books().first().languages.first();
    // Starting from the valid address, the failing rows each spoil one part: the site, the
    // language or the word "books" in the path. A refusal can therefore be traced to that part. In
    // the language row the slug alone is filled in, because "xx" is fixed.
    QTest::newRow("book") << QStringLiteral("https://kestrova.org/%1/books/%2").arg(language, slug) << true;
    QTest::newRow("book, www") << QStringLiteral("https://www.kestrova.org/%1/books/%2").arg(language, slug) << true;
    QTest::newRow("another site") << QStringLiteral("https://example.org/%1/books/%2").arg(language, slug) << false;
    QTest::newRow("unknown language") << QStringLiteral("https://kestrova.org/xx/books/%1").arg(slug) << false;
    QTest::newRow("no book") << QStringLiteral("https://kestrova.org/%1/authors/%2").arg(language, slug) << false;
}

// A link of the chat to a book of the library opens it in the current tab and brings the tabs back; any other
// address leaves the chat as it is.
void TestMainWindow::aiBookLinkOpensInTheCurrentTab()
{
    QFETCH(QString, link);
    QFETCH(bool, book);
    QMetaObject::invokeMethod(m_main, "showAi");
    QVERIFY(m_main->property("aiActive").toBool());
    QObject *view = child(m_main, "aiViewStandIn");
    QVERIFY(view);
    TabStatus *status = statusOf(currentTab());

    // The result is checked because invokeMethod() returns false when no function fits the name
    // and the argument type; the rows that expect no change would otherwise pass without a call
    // having been made.
    QVERIFY(QMetaObject::invokeMethod(view, "openNativeSource", Q_ARG(QUrl, QUrl(link))));
    // The chat has to be left exactly when the link leads to a book, which covers both kinds of
    // row in one comparison.
    QCOMPARE(!m_main->property("aiActive").toBool(), book);
    if (!book) {
        QCOMPARE(status->pageType(), UrlCreator::NewTab);
        QVERIFY(m_warnings.isEmpty());
        return;
    }
    UrlCreatorImpl address;
    // Turns the web address into the application's own address of the same book, which is what the
    // tab is expected to load.
    QVERIFY(address.fromWebBookUrl(QUrl(link)));
    QObject *webView = currentTab()->property("webView").value<QObject *>();
    QVERIFY(webView);
    QTRY_COMPARE(webView->property("url").toUrl(), address.toUrl());
    QVERIFY(qobject_cast<QQuickItem *>(tabControl())->isVisible());
}

// The environment, the port and the controls style are set first, because the application object
// is created inside execOnApplication() and the style is read when the controls are loaded.
int main(int argc, char **argv)
{
    kestrova::test::prepareEnvironment(true);
    kestrova::test::reserveStandInPort();
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    return kestrova::test::execOnApplication<TestMainWindow>(argc, argv);
}

#include "tst_mainwindow.moc"
