// The reader's two panels over the view bar on the real engine, shown off screen: one tab of the program over the
// hand-made library with a work of two books, a Russian one open at a verse. The information button slides its
// panel up and down again, a person opens the author's address here or in a new tab, a language of the editions
// panel opens the other book at the section of the same slug, and the panels close with their page.

#include "common/MessageLog.h"
#include "common/ViewPicture.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabApplication.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/Settings.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlQuery>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;
using kestrova::test::TabApplication;
using kestrova::test::g_enginePageTimeoutMs;
using kestrova::test::catalogSectionPage;
using kestrova::test::g_tabScene;

// A check made in a helper ends the test function too.
#define CHECKED(call)                                                                                              \
    do {                                                                                                           \
        call;                                                                                                      \
        if (QTest::currentTestFailed())                                                                            \
            return;                                                                                                \
    } while (false)

namespace {

// The work (40) of two books holding the same verses: 900 in Russian, 901 in English. Their sections, coded
// "<id>-1" to "<id>-5", have the slugs "text-0" (the chapter's heading) to "text-4" and the verse numbers 0 to 4.
constexpr int g_work = 40;
constexpr int g_book = 900;
// The id comes back inside plain strings further down: the section code "901-2", the slug
// "book-901" and the object name "language901_eng". Change them together.
constexpr int g_edition = 901;
// The information panel names a person's item after the id, so this one is looked up as
// "person920".
constexpr int g_commentator = 920;
// A Russian book in no category, of no work.
constexpr int g_unplaced = 902;
// The reader starts at the first verse.
const QString g_verse = QStringLiteral("900-2");
// The name of the open book holds what markup would read as tags: the panel shows it as it is.
const QString g_bookName = QStringLiteral("Книга <b>о</b> двух местах & прочем");

// Keeps the given start in front and adds the same sentence sixty times, which makes each section
// some 4,700 characters long. The start is what tells the sections apart.
QString longText(const QString &start)
{
    QString text = start;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral(" Слово за словом, строка за строкой, стих продолжается и ведёт читателя дальше.");
    return text;
}

// Fills the test library; ThreadLibrary is given this function. The books have to be added before
// the updates, because an UPDATE of a row that does not exist changes nothing and reports no
// error.
void addWork(KestrovaDB &db)
{
    using namespace LibraryFixture;
    QStringList russian;
    QStringList english;
    // The list index is one behind the section code: index 0 is the heading, coded "<id>-1", and
    // index 1 is the first verse, coded "<id>-2".
    for (int i = 0; i < 5; ++i) {
        russian << longText(i == 0 ? QStringLiteral("Глава первая.") : QStringLiteral("Стих %1.").arg(i));
        english << longText(i == 0 ? QStringLiteral("Chapter one.") : QStringLiteral("Verse %1.").arg(i));
    }
    addBook(db, g_book, KC::Russian, russian, g_bhagavatam);
    addBook(db, g_edition, KC::English, english, g_gita);
    // Both books get the same slugs and numbers, so a verse of one has its counterpart in the
    // other.
    for (const auto &[bookId, language] : {std::pair{g_book, KC::Russian}, std::pair{g_edition, KC::English}}) {
        for (int i = 0; i < 5; ++i) {
            // The second arg fills both places marked %2. For book 900 and i = 1 the row coded
            // "900-2" gets the slug "text-1" and the verse number 1, which is the section g_verse
            // names.
            db.exec(QStringLiteral("UPDATE BookSections%1 SET slug='text-%2', numberCodeSection=1, numberCodeChapter=1, "
                                   "numberCodePoem=%2 WHERE code='%3-%4'")
                        .arg(int(language))
                        .arg(i)
                        .arg(bookId)
                        .arg(i + 1));
        }
        // Makes the two books editions of one work. The third book below is left without this
        // link.
        db.exec(QStringLiteral("UPDATE BookBase SET archiBookId=%1 WHERE id=%2").arg(g_work).arg(bookId));
    }
    QSqlQuery work = db.query(QStringLiteral("INSERT INTO ArchiBooks(id, name_ru, name_en) VALUES(?, ?, ?)"));
    work.addBindValue(g_work);
    work.addBindValue(QStringLiteral("Собрание стихов"));
    work.addBindValue(QStringLiteral("Collected verses"));
    db.exec(work);
    // The name is bound as a value, so its markup characters reach the table exactly as written.
    // The tables are split by language: the Russian book's row is in BookInfo2, the English one's
    // in BookInfo1.
    QSqlQuery name = db.query(QStringLiteral("UPDATE BookInfo2 SET name=? WHERE id=?"));
    name.addBindValue(g_bookName);
    name.addBindValue(g_book);
    db.exec(name);
    db.exec(QStringLiteral("UPDATE BookInfo1 SET shortName='<i>Verses</i> in English' WHERE id=%1").arg(g_edition));
    // A second category beside the one given to addBook, so the information panel has two to list.
    db.exec(QStringLiteral("INSERT INTO BookBaseCategories(bookId, categoryId) VALUES(%1, %2)")
                .arg(g_book)
                .arg(g_biographies));
    // Only the Russian name is filled in, with its lower-case copy beside it. The person belongs
    // to the book through the BookBaseCommentators row that follows.
    db.exec(QStringLiteral("INSERT INTO Persons(id, slug, roles, spiritalName_ru, spiritalNameLC_ru) "
                           "VALUES(%1, 'devi', 'commentator;', 'Бхакти Деви', 'бхакти деви')")
                .arg(g_commentator));
    db.exec(QStringLiteral("INSERT INTO BookBaseCommentators(bookId, commentatorId) VALUES(%1, %2)")
                .arg(g_book)
                .arg(g_commentator));
    // The delete has to follow addBook, since it removes the category rows written there. What
    // remains is a book that opens normally but has no category.
    addBook(db, g_unplaced, KC::Russian, {longText(QStringLiteral("Без места."))});
    db.exec(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=%1").arg(g_unplaced));
}

} // namespace

// All tests share one scene with one tab, made once. Each row may leave the tab at any address,
// because init brings it back to the starting verse; cleanup then fails the row on any warning or
// error that it did not expect.
class TestBookInfoView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void informationButtonSlidesThePanelUpAndDown();
    void bookWithoutPlaceOpensNoPanel();
    void editionsButtonOnAVerseOthersHold_data();
    void editionsButtonOnAVerseOthersHold();
    void panelButtonsOpenHereOrInANewTab_data();
    void panelButtonsOpenHereOrInANewTab();
    void panelsCloseWithTheirPage_data();
    void panelsCloseWithTheirPage();

private:
    // These getters read the scene anew on every call, as a new page can bring a new page status.
    // They do not check for null, so they need the scene that initTestCase makes.
    QObject *tab() const { return m_root->property("tab").value<QObject *>(); }
    TabStatus *tabStatus() const { return tab()->property("tabStatus").value<TabStatus *>(); }
    // Null while the tab shows a page that is not an open book, because the cast then fails.
    OpenBookStatus *reader() const { return qobject_cast<OpenBookStatus *>(tabStatus()->pageStatus()); }
    QQuickItem *item(const char *name) const
    {
        return kestrova::test::findItem(m_root.data(), QString::fromLatin1(name));
    }
    QQuickItem *webView() const { return tab()->property("webView").value<QQuickItem *>(); }
    QString shownPanel() const { return tab()->property("shownPanel").toString(); }
    // The book open in the tab at the section, its page loaded and still, within the time.
    bool readerAt(int bookId, KC::Language language, const QString &section, int timeout = g_enginePageTimeoutMs);
    // The panel of the name fully up over the view bar, the page ending where it begins.
    void checkPanelUp(const char *panel);
    // Both panels down, the page reaching the view bar again.
    void checkPanelsDown();
    void click(const char *name, Qt::MouseButton button = Qt::LeftButton);
    void chooseNewTab(const char *menu);
    // The window, once the page shows in it, among the artefacts.
    void keepPicture(const QString &name);

    std::unique_ptr<kestrova::test::MessageLog> m_messages;
    // Starts at 0, so warnings logged while the library and the scene were being made are reported
    // by the first cleanup.
    qsizetype m_warningsMark = 0;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<kestrova::test::TabPageServices> m_services;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    // What the page states showed the user.
    QStringList m_errors;
    std::unique_ptr<QmlScene> m_scene;
    // Turns null by itself when the item is deleted.
    QPointer<QQuickItem> m_root;
};

void TestBookInfoView::initTestCase()
{
    // The log comes first, so that it is there for whatever the later steps print.
    m_messages = std::make_unique<kestrova::test::MessageLog>();
    m_library = std::make_unique<ThreadLibrary>(addWork);
    m_services = std::make_unique<kestrova::test::TabPageServices>(m_library->settings(), m_errors);

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_library->settings());
    // Registered before the scene is created, because the QML engine looks names up while it loads
    // the file. Both objects are members, so they outlive the scene that uses them.
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // Active, so that a menu is not closed by the window turning active later.
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/bookinfoviewtest/Scene.qml")), g_tabScene);
    QVERIFY(m_root);
}

void TestBookInfoView::init()
{
    // What an earlier row left in the records must not count against this one.
    m_app->tabs.opened.clear();
    m_app->errors.clear();
    m_errors.clear();
    tab()->setProperty("visible", true);
    // A timeout of 0 only asks whether the tab is already there, so a row that follows one which
    // stayed at the verse loads nothing.
    if (!readerAt(g_book, KC::Russian, g_verse, 0)) {
        const QUrl page = catalogSectionPage(KC::Russian, g_verse);
        // A view put back to the book after a failed load shows the failure until the book loads again.
        if (webView()->property("url").toUrl() == page) {
            QMetaObject::invokeMethod(tab()->property("contentView").value<QObject *>(), "clearLoadError");
            QMetaObject::invokeMethod(webView(), "reload");
        } else {
            // Functions written in QML take their arguments as QVariant, so the address is passed
            // as one; with another argument type the call would not be matched.
            QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, page));
        }
        QVERIFY2(readerAt(g_book, KC::Russian, g_verse), qPrintable(tabStatus()->url().toString()));
    }
    // A failure in init keeps the test function from running, so each row starts with both panels
    // down.
    checkPanelsDown();
}

// Also runs after a row that failed halfway, so it first closes whatever menu or panel is still
// open and only then looks at the messages.
void TestBookInfoView::cleanup()
{
    for (const QString &name : {QStringLiteral("bookInfoNewTabMenu"), QStringLiteral("linkedBooksNewTabMenu")}) {
        if (QObject *menu = m_root->findChild<QObject *>(name))
            QMetaObject::invokeMethod(menu, "close");
    }
    QMetaObject::invokeMethod(tab(), "closePanels");
    const QStringList warnings = m_messages->qmlWarningsSince(m_warningsMark, {QStringLiteral("[WebView] ")});
    // The mark moves on before the checks, any of which may return early. Otherwise the warnings
    // of one row would be reported again in the next.
    m_warningsMark = m_messages->mark();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    QVERIFY2(m_app->errors.isEmpty(), qPrintable(m_app->errors.join(QLatin1Char('\n'))));
    // A test that provokes an error on purpose has to clear this list itself before it ends.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

void TestBookInfoView::cleanupTestCase()
{
    // The root item goes first, while its window and engine still exist. Objects waiting in
    // deleteLater are then delivered by hand, because processEvents alone does not do so outside
    // an event loop. The services go before the library whose settings they were given.
    delete m_root;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    m_scene.reset();
    m_services.reset();
    m_library.reset();
}

// Polls until the tab is at the section and nothing can still move it: no ignored scrolling, no
// refill waiting, no script running and no load under way. Returns false when the time runs out,
// so callers have to check the result.
bool TestBookInfoView::readerAt(int bookId, KC::Language language, const QString &section, int timeout)
{
    return QTest::qWaitFor(
        [&] {
            // Everything is fetched again at each poll, since opening an address may replace these
            // objects. The order of the conditions matters: the book, its section and the page
            // logic are tested for null before they are used.
            TabStatus *status = tabStatus();
            OpenBookStatus *book = reader();
            QObject *logic = status->pageLogic();
            QQuickItem *view = webView();
            return status->pageType() == UrlCreator::OpenBook && status->bookId() == bookId
                   && status->pageLanguage() == language && book && book->isBookOpen() && book->currentSection()
                   && book->currentSection()->code == section && logic && !logic->property("ignoreScroll").toBool()
                   && !logic->property("refillArmed").toBool() && logic->property("activeScriptCount").toInt() == 0
                   && view && view->isVisible() && !view->property("loading").toBool();
        },
        timeout);
}

// Its checks return only from this helper, so a test that goes on afterwards has to call it
// through CHECKED.
void TestBookInfoView::checkPanelUp(const char *panel)
{
    QQuickItem *shown = item(panel);
    QVERIFY(shown);
    // The positions are final only when the slide has ended, so the geometry below waits for a
    // progress of 1.
    QTRY_COMPARE(shown->property("progress").toDouble(), 1.0);
    QVERIFY(shown->isVisible());
    // A panel that is up but has no content laid out would be too low to pass.
    QVERIFY(shown->height() > 40);
    const QQuickItem *viewBar = item("viewControl");
    // The three items may have different parents, so their edges are compared in scene
    // coordinates.
    const QRectF panelArea = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    const QRectF page = webView()->mapRectToScene(QRectF(0, 0, webView()->width(), webView()->height()));
    const QRectF bar = viewBar->mapRectToScene(QRectF(0, 0, viewBar->width(), viewBar->height()));
    // Together the two comparisons leave neither a gap nor an overlap: the page ends at the
    // panel's top and the panel at the bar's top.
    QCOMPARE(panelArea.bottom(), bar.top());
    QCOMPARE(page.bottom(), panelArea.top());
}

void TestBookInfoView::checkPanelsDown()
{
    for (const char *name : {"bookInfoPanel", "linkedBooksPanel"}) {
        QQuickItem *panel = item(name);
        QVERIFY(panel);
        QTRY_COMPARE(panel->property("progress").toDouble(), 0.0);
        QVERIFY(!panel->isVisible());
    }
    // The slot has to give its room back as well; a hidden panel in a slot that kept its height
    // would still shorten the page.
    QCOMPARE(item("panelSlot")->height(), 0.0);
    const QQuickItem *viewBar = item("viewControl");
    const QRectF page = webView()->mapRectToScene(QRectF(0, 0, webView()->width(), webView()->height()));
    QCOMPARE(page.bottom(), viewBar->mapToScene(QPointF(0, 0)).y());
}

// Waits until the item is visible and has a width, then clicks its centre. If it never appears,
// only this helper returns; the failure is noticed by the next CHECKED, which asks whether the
// test has failed at all.
void TestBookInfoView::click(const char *name, Qt::MouseButton button)
{
    QQuickItem *target = nullptr;
    // The assignment sits inside the condition so that the item is looked up again at each try, as
    // a panel may create its entries late.
    QTRY_VERIFY((target = item(name)) && target->isVisible() && target->width() > 0);
    QTest::mouseClick(m_scene->window(), button, {}, centreInWindow(target));
}

void TestBookInfoView::chooseNewTab(const char *menuName)
{
    // A menu is a popup, not a visual item, so it is found among the child objects and not through
    // item().
    QObject *menu = m_root->findChild<QObject *>(QString::fromLatin1(menuName));
    QVERIFY(menu);
    // The menu counts as opened only after its opening transition; an earlier click could miss the
    // entry.
    QTRY_VERIFY(menu->property("opened").toBool());
    QQuickItem *entry = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, 0));
    QVERIFY(entry);
    // Guards the index: if another entry came first in the menu, the test would stop here and not
    // click the wrong one.
    QCOMPARE(entry->objectName(), QStringLiteral("openInNewTab"));
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(entry));
    QTRY_VERIFY(!menu->property("visible").toBool());
}

void TestBookInfoView::keepPicture(const QString &name)
{
    kestrova::test::keepViewPicture(m_scene->window(), webView(), name);
}

void TestBookInfoView::informationButtonSlidesThePanelUpAndDown()
{
    QQuickItem *button = item("bookInfoButton");
    QVERIFY(button && button->isVisible());
    QVERIFY(!button->property("checked").toBool());
    click("bookInfoButton");
    // Compared without waiting: the name of the panel changes with the click itself, while the
    // slide takes time afterwards.
    QCOMPARE(shownPanel(), QStringLiteral("bookInfo"));
    CHECKED(checkPanelUp("bookInfoPanel"));
    QVERIFY(button->property("checked").toBool());

    // The library's texts as they are, markup and all.
    QQuickItem *name = item("bookName");
    QCOMPARE(name->property("text").toString(), g_bookName);
    QCOMPARE(name->property("textFormat").toInt(), 0); // Text.PlainText
    QQuickItem *author = item("person10");
    QVERIFY(author && author->isVisible());
    QCOMPARE(author->property("text").toString(), QStringLiteral("Шри Гопала Даса"));
    QVERIFY(item("person920") && item("person920")->isVisible());
    QCOMPARE(item("categories")->property("count").toInt(), 2);
    keepPicture(QStringLiteral("bookinfo-panel.png"));

    // The button again slides it down; what it showed goes a second after it is hidden.
    click("bookInfoButton");
    QCOMPARE(shownPanel(), QString());
    CHECKED(checkPanelsDown());
    QVERIFY(!button->property("checked").toBool());
    QTRY_COMPARE(item("authors")->property("count").toInt(), 0);
    // No waiting here, because the categories have to go at the same moment as the authors.
    QCOMPARE(item("categories")->property("count").toInt(), 0);

    // Its close button does the same.
    click("bookInfoButton");
    CHECKED(checkPanelUp("bookInfoPanel"));
    click("bookInfoClose");
    CHECKED(checkPanelsDown());
}

void TestBookInfoView::bookWithoutPlaceOpensNoPanel()
{
    QMetaObject::invokeMethod(tab(), "openUrl",
                              Q_ARG(QVariant, catalogSectionPage(KC::Russian, QStringLiteral("902-1"))));
    QVERIFY(readerAt(g_unplaced, KC::Russian, QStringLiteral("902-1")));
    // A book of no work offers no editions.
    QVERIFY(!item("linkedBooksButton")->isVisible());

    click("bookInfoButton");
    // The message is expected and appears during the click. It is cleared next, or cleanup would
    // fail the row for it.
    QCOMPARE(m_errors, QStringList{QStringLiteral("Book category not found!")});
    m_errors.clear();
    QCOMPARE(shownPanel(), QString());
    QVERIFY(!item("bookInfoButton")->property("checked").toBool());
    CHECKED(checkPanelsDown());
}

void TestBookInfoView::editionsButtonOnAVerseOthersHold_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("shown");

    QTest::newRow("a verse the other book holds") << g_verse << true;
    // The other book holds the chapter's heading too, but a heading has no verse number.
    QTest::newRow("the chapter's heading") << QStringLiteral("900-1") << false;
}

void TestBookInfoView::editionsButtonOnAVerseOthersHold()
{
    QFETCH(QString, section);
    QFETCH(bool, shown);

    if (!readerAt(g_book, KC::Russian, section, 0)) {
        QMetaObject::invokeMethod(tab(), "openUrl", Q_ARG(QVariant, catalogSectionPage(KC::Russian, section)));
        QVERIFY(readerAt(g_book, KC::Russian, section));
    }
    // The count is the same in both rows, as it takes in the other book of the work and not the
    // open one. Only the button's visibility depends on the section.
    QCOMPARE(reader()->property("archiBookCount").toInt(), 1);
    QQuickItem *button = item("linkedBooksButton");
    QCOMPARE(button->isVisible(), shown);
    QCOMPARE(button->property("text").toString(), QStringLiteral("1"));
}

void TestBookInfoView::panelButtonsOpenHereOrInANewTab_data()
{
    QTest::addColumn<QByteArray>("panelButton");
    QTest::addColumn<QByteArray>("panel");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("newTab");

    QTest::newRow("author here") << QByteArray("bookInfoButton") << QByteArray("bookInfoPanel")
                                 << QByteArray("person10") << false;
    QTest::newRow("author in a new tab") << QByteArray("bookInfoButton") << QByteArray("bookInfoPanel")
                                         << QByteArray("person10") << true;
    // The object name joins the id of the book and the code of its language, so each language of
    // an edition can be clicked on its own.
    QTest::newRow("edition here") << QByteArray("linkedBooksButton") << QByteArray("linkedBooksPanel")
                                  << QByteArray("language901_eng") << false;
    QTest::newRow("edition in a new tab") << QByteArray("linkedBooksButton") << QByteArray("linkedBooksPanel")
                                          << QByteArray("language901_eng") << true;
}

void TestBookInfoView::panelButtonsOpenHereOrInANewTab()
{
    QFETCH(QByteArray, panelButton);
    QFETCH(QByteArray, panel);
    QFETCH(QByteArray, target);
    QFETCH(bool, newTab);

    const bool edition = panel == "linkedBooksPanel";
    if (edition) {
        // The other book of the work holds the verse.
        QCOMPARE(item("linkedBooksButton")->property("text").toString(), QStringLiteral("1"));
    }
    click(panelButton.constData());
    CHECKED(checkPanelUp(panel.constData()));
    // Both edition rows bring up the same panel, so its heading and picture are taken in one of
    // them only.
    if (edition && !newTab) {
        QCOMPARE(item("linkedBooksHeading")->property("text").toString(),
                 QStringLiteral("Текст Собрание стихов в других книгах"));
        keepPicture(QStringLiteral("linkedbooks-panel.png"));
    }

    // The expected address is built with the program's own UrlCreator, so the test compares whole
    // addresses without spelling out their format.
    UrlCreator expected;
    if (edition) {
        // The address in slug form: the other book's slug, the verse's slug, the language chosen.
        expected.impl().queryType = UrlCreator::OpenBookSlug;
        expected.impl().setLanguage(KC::English);
        expected.impl().catalogTab = KC::Names;
        expected.impl().setItemPath(
            std::vector<ParentHierarchyItem>{{KC::Book, QStringLiteral("book-901")}, {KC::Section, QStringLiteral("text-1")}});
    } else {
        QVERIFY(expected.createPath(KC::Russian, KC::Authors, LibraryFixture::g_author, KC::Author));
    }

    // Each address the tab passes through is kept, since the last one may not be the one asked
    // for. The connection is made before the click so that no change is missed.
    QList<QUrl> addresses;
    const QMetaObject::Connection following = connect(tabStatus(), &TabStatus::urlChanged, this,
                                                      [&] { addresses.append(tabStatus()->url()); });
    // The left button opens the target in this tab; the right one brings up the menu with the
    // entry for a new tab.
    click(target.constData(), newTab ? Qt::RightButton : Qt::LeftButton);
    if (newTab)
        CHECKED(chooseNewTab(edition ? "linkedBooksNewTabMenu" : "bookInfoNewTabMenu"));
    CHECKED(checkPanelsDown());

    if (newTab) {
        // Comparing the whole list also shows that exactly one tab was asked for.
        QCOMPARE(m_app->tabs.opened, QList<QUrl>{expected.toUrl()});
        // This tab stays where it was.
        QVERIFY(readerAt(g_book, KC::Russian, g_verse));
    } else if (edition) {
        // The slug "text-1" belongs to the second section of either book, so going from "900-2" to
        // the English book ends at "901-2".
        QVERIFY2(readerAt(g_edition, KC::English, QStringLiteral("901-2")), qPrintable(tabStatus()->url().toString()));
        QVERIFY(m_app->tabs.opened.isEmpty());
        keepPicture(QStringLiteral("linkedbooks-opened.png"));
    } else {
        // The tab's address becomes the author's; the page itself is not this test's business, so a page that
        // cannot be served yet may put the view back to the book behind the load-failure panel.
        QTRY_VERIFY(addresses.contains(expected.toUrl()));
        QObject *content = tab()->property("contentView").value<QObject *>();
        QTRY_VERIFY(tabStatus()->url() == expected.toUrl()
                    || !content->property("loadErrorText").toString().isEmpty());
        // The requested address stays the author's in both outcomes, whether the page loaded or
        // the view was put back.
        QCOMPARE(content->property("requestedUrl").toUrl(), expected.toUrl());
        QVERIFY(m_app->tabs.opened.isEmpty());
    }
    disconnect(following);
}

// The last column names the event that has to close the panel; the test picks its branch by this
// word.
void TestBookInfoView::panelsCloseWithTheirPage_data()
{
    QTest::addColumn<QByteArray>("panelButton");
    QTest::addColumn<QByteArray>("panel");
    QTest::addColumn<QString>("change");

    QTest::newRow("another address") << QByteArray("bookInfoButton") << QByteArray("bookInfoPanel")
                                     << QStringLiteral("address");
    QTest::newRow("next verse") << QByteArray("linkedBooksButton") << QByteArray("linkedBooksPanel")
                                << QStringLiteral("verse");
    QTest::newRow("another current section") << QByteArray("bookInfoButton") << QByteArray("bookInfoPanel")
                                             << QStringLiteral("section");
    QTest::newRow("tab hidden") << QByteArray("linkedBooksButton") << QByteArray("linkedBooksPanel")
                                << QStringLiteral("hidden");
    QTest::newRow("tab shown") << QByteArray("bookInfoButton") << QByteArray("bookInfoPanel")
                               << QStringLiteral("shown");
}

void TestBookInfoView::panelsCloseWithTheirPage()
{
    QFETCH(QByteArray, panelButton);
    QFETCH(QByteArray, panel);
    QFETCH(QString, change);

    // This row goes the other way round: the panel is opened in a hidden tab and has to close when
    // the tab is shown. A hidden button cannot be clicked, so the tab's function is called
    // directly.
    if (change == QLatin1String("shown")) {
        // Opened while the tab is hidden, as the view bar's button would.
        tab()->setProperty("visible", false);
        const QString name = panel == "bookInfoPanel" ? QStringLiteral("bookInfo") : QStringLiteral("linkedBooks");
        QMetaObject::invokeMethod(tab(), "togglePanel", Q_ARG(QVariant, name),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(item(panel.constData()))));
        QCOMPARE(shownPanel(), name);
        tab()->setProperty("visible", true);
        // Read at once, so the closing has to happen within the change of visibility and not some
        // time later.
        QCOMPARE(shownPanel(), QString());
        CHECKED(checkPanelsDown());
        return;
    }

    click(panelButton.constData());
    CHECKED(checkPanelUp(panel.constData()));
    if (change == QLatin1String("address")) {
        QMetaObject::invokeMethod(tab(), "openUrl",
                                  Q_ARG(QVariant, catalogSectionPage(KC::Russian, QStringLiteral("1.1.1"))));
    } else if (change == QLatin1String("verse")) {
        // From "900-2" the next verse is "900-3". The outer check fails if the method cannot be
        // called by name.
        QVERIFY(QMetaObject::invokeMethod(reader(), "goToNextPoem"));
        QVERIFY(readerAt(g_book, KC::Russian, QStringLiteral("900-3")));
    } else if (change == QLatin1String("section")) {
        // The signal alone, with the address as it is.
        const QUrl address = tabStatus()->url();
        // A signal can be emitted by name like any other method. This shows that the panel follows
        // the section's signal itself and not just a change of address.
        QVERIFY(QMetaObject::invokeMethod(reader(), "currentSectionChanged"));
        QCOMPARE(tabStatus()->url(), address);
    } else if (change == QLatin1String("hidden")) {
        tab()->setProperty("visible", false);
    }
    // In each branch the panel has to be closed by now, with no further waiting. After "address"
    // the new page may still be loading; only the panel matters here.
    QCOMPARE(shownPanel(), QString());
    // The tab is shown again before the last check: everything inside a hidden tab counts as
    // invisible, so the panels would seem closed in any case.
    tab()->setProperty("visible", true);
    checkPanelsDown();
}

KESTROVA_GUI_TEST_MAIN(TestBookInfoView)
#include "tst_bookinfoview.moc"
