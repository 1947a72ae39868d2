/*
 * Drives the catalogue panel of a tab in a real QML window and checks what a user would see:
 * headers, rows, tabs, tick boxes, scrolling, filtering and the addresses that clicks open. One
 * window, one library and one settings object serve the whole run, while the tab is made afresh
 * for each test and judged at the end by the QML warnings it left. Tests find items by object
 * name, click or type into them, then compare the proxy model's rows, the tab's url or a grabbed
 * picture. Trees are read asynchronously, so waitForTree() or a similar wait comes before rows are
 * looked at.
 */
#include "common/MessageLog.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabServices.h"
#include "TestWebView.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "common/RegisteredSecondThread.h"
#include "common/SmallGlossaryTree.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "models/CatalogTreeHelper.h"
#include "models/FilterSearchThread.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreatorImpl.h"
#include "search/SearchSettingsCreator.h"
#include "tabs/TabStatus.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using KC = KestrovaConstants;
using MessageLog = kestrova::test::MessageLog;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

// Beside the fixture's two root categories, thirty empty English shelves and, last, a category of two long
// books: collapsing one of them changes the row count by more or by less than the panel's limit, below
// rows that keep the view scrollable.
constexpr int g_firstShelf = 50;
// With ids counted up from 50 the shelves take 50 to 79. A larger number must still end below the
// id of the verses category, 90, or two categories would share an id.
constexpr int g_shelves = 30;
constexpr int g_versesCategory = 90;
constexpr int g_longBook = 300;  // 250 sections
constexpr int g_shorterBook = 301; // 150 sections

// Inserts a root category without children: its left and right borders are neighbours, position
// and position + 1, in both the common and the English order. Callers must therefore keep
// positions at least two apart. The flags mark it as holding books in English but not in Russian
// or Sanskrit.
void addEnglishCategory(KestrovaDB &db, int id, int position, const QString &name)
{
    QSqlQuery q = db.query(QStringLiteral(
        "INSERT INTO Categories(id, parentId, depth, [left], [right], leftEn, rightEn, name_ru, name_en, name_st, "
        "nameLC_ru, nameLC_en, nameLC_st, booksExists_ru, booksExists_en, booksExists_st) "
        "VALUES(?, NULL, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1, 0)"));
    // The values follow the order of the eleven placeholders: id, the common borders, the English
    // borders, the three names and the three lower-case names. A column added to the statement
    // needs its value at the same place here.
    for (const QVariant &value : {QVariant(id), QVariant(position), QVariant(position + 1), QVariant(position),
                                  QVariant(position + 1), QVariant(name), QVariant(name), QVariant(name),
                                  QVariant(name.toLower()), QVariant(name.toLower()), QVariant(name.toLower())})
        q.addBindValue(value);
    db.exec(q);
}

// Section texts numbered from 1, so a count of 3 gives "Verse 1", "Verse 2" and "Verse 3"; a count
// of zero gives an empty list.
QStringList verses(int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << QStringLiteral("Verse %1").arg(i);
    return texts;
}

// Fills the library before the tests start; TabServices gets it as a callback. Shelf borders run
// from 100/101 to 158/159, which leaves the verses category at 200/201 behind the last shelf. The
// shelf numbers are padded to two digits, so the text "Shelf 07" names a single category and the
// filter tests can expect exactly one row.
void addPanelLibrary(KestrovaDB &db)
{
    for (int i = 0; i < g_shelves; ++i)
        addEnglishCategory(db, g_firstShelf + i, 100 + 2 * i,
                           QStringLiteral("Shelf %1").arg(i + 1, 2, 10, QLatin1Char('0')));
    addEnglishCategory(db, g_versesCategory, 200, QStringLiteral("Verses"));
    LibraryFixture::addBook(db, g_longBook, KC::English, verses(250), g_versesCategory);
    LibraryFixture::addBook(db, g_shorterBook, KC::English, verses(150), g_versesCategory);
}

// Names a catalogue row by type and id together, because an id alone says too little: a category
// and a book may carry the same number. The id is a variant since sections go by a code such as
// "a1" and letters by a character, while categories, books and glossaries have numbers.
struct Step
{
    KC::CatalogItemType type;
    QVariant id;
};
using Steps = QList<Step>;

// Turns a path of steps, outermost first, into the form that UrlCreatorImpl takes as an item path.
// The order is kept, so the expected address names the same ancestors as the row clicked.
std::vector<ParentHierarchyItem> itemsOf(const Steps &steps)
{
    std::vector<ParentHierarchyItem> items;
    for (const Step &step : steps)
        items.emplace_back(step.type, step.id);
    return items;
}

// Pictures of the panel land beside those of the other tab tests, for people to look at.
QString artefactDir()
{
#ifdef KESTROVA_TEST_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR);
#else
    // Without a directory given by the build, the pictures go two levels above the folder of the
    // test binary. The directory need not exist yet: tests call mkpath() before they save.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../artefacts"));
#endif
}

// The search form's model as a form holds it: bound to the catalogue tree beside it, a full-text search in
// English with the catalogue filter on. publish() fills a new address of the tree's tab with the search and
// answers its url, or an empty one when the search was refused.
const QByteArray g_searchFormQml = QByteArrayLiteral(
    "import QtQuick\n"
    "import Kestrova 1.0\n"
    "\n"
    "SearchSettingsCreator {\n"
    "    property Item tree: null\n"
    "    catalogTreeHelper: tree ? tree.catalogTreeHelper : null\n"
    "    language: KestrovaConstants.English\n"
    "    searchType: KestrovaConstants.FullText\n"
    "    searchAreaTranslate: true\n"
    "    searchFilter: true\n"
    "    Component.onCompleted: query = \"verse\"\n"
    "\n"
    "    function publish() {\n"
    "        const address = tree.tabStatus.newUrlCreator()\n"
    "        return setSearch(address) ? address.url : \"\"\n"
    "    }\n"
    "}\n");

// The two ways to make the panel read its tree again. They differ in the outcome: ticks survive a
// changed library, but not a trip to another language and back.
enum class TreeReload { LibraryChanged, LanguageAndBack };

// The Sanskrit dictionaries beside the books, roots in the tree's own order:
//   Scriptures (1): Gita Commentaries (2): Gītā Māhātmya (11); then Bhagavad-gītā (10), Bhakti (14)
//   Philosophy (3): Nyāya (13)
// and, after an update, Lexicons (7): Amarakośa (16) as well.
GlossaryTree panelGlossaries(bool updated)
{
    GlossaryTree tree = kestrova::test::smallGlossaryTree();
    if (updated) {
        auto lexicons = kestrova::test::glossaryCategory(7, QStringLiteral("Lexicons"));
        tree.addCategory(lexicons);
        lexicons->addGlossary(kestrova::test::glossary(16, QStringLiteral("Amarakośa")));
        // Set by hand to go with the added dictionary: four in the plain tree, five with
        // Amarakośa. The header is expected to show these numbers, so a further glossary here
        // needs the count raised too.
        tree.glossariesCount = 5;
    }
    return tree;
}

// The texts of the rows as the proxy lists them from top to bottom. Children of a closed branch
// are not among them, so the same tree gives a short list when collapsed and a longer one when
// expanded; tests compare the two to see what is open.
QStringList displayed(const TreeViewProxyModel &rows)
{
    QStringList texts;
    for (int row = 0; row < rows.rowCount(); ++row)
        texts << rows.getData(rows.index(row, 0), QStringLiteral("display")).toString();
    return texts;
}

} // namespace

// The types declared here travel through QTest data columns as variants, which QFETCH needs to
// hand them back to the test.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(TreeReload)
Q_DECLARE_METATYPE(Step)

class TestCatalogPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void headerAndTopRowsFollowTheLanguage_data();
    void headerAndTopRowsFollowTheLanguage();
    void rowClickOpensItsPage_data();
    void rowClickOpensItsPage();
    void tabsStoreTheCatalogTab_data();
    void tabsStoreTheCatalogTab();
    void otherCataloguesOfferTheirOwnTabs_data();
    void otherCataloguesOfferTheirOwnTabs();
    void tickBoxChecksThenUnchecks_data();
    void tickBoxChecksThenUnchecks();
    void largeCollapseReturnsToTheBeginning_data();
    void largeCollapseReturnsToTheBeginning();
    void showItemExpandsDownToTheRowAndMarksIt();
    void wheelMovesByStepsAndStopsAtTheEnds_data();
    void wheelMovesByStepsAndStopsAtTheEnds();
    void ticksComeBackWhenThePanelReadsTheTreeAgain_data();
    void ticksComeBackWhenThePanelReadsTheTreeAgain();
    void glossaryCatalogueShowsItsTrees_data();
    void glossaryCatalogueShowsItsTrees();
    void glossaryRowOpensItsPage_data();
    void glossaryRowOpensItsPage();
    void glossaryTicksSetTheScope_data();
    void glossaryTicksSetTheScope();
    void glossaryTreeChangeReloadsTheCurrentTree();
    void filterFieldNarrowsTheTree_data();
    void filterFieldNarrowsTheTree();
    void lateFilterAnswerIsDropped();
    void libraryChangeEndsFiltering();

private:
    // The text typed into the filter field and sent with Enter; the current tree shows what it found.
    void filterBy(const QString &text);
    // The tab made again with the glossary holder of a signed-in library, showing the glossary catalogue.
    void showGlossaries();
    // The glossary tab of the text selected, its tree shown and read.
    void selectGlossaryTab(const QString &text, const char *treeName);
    // The functions with a tree name do for the glossary trees what rowOf(), rowItem() and
    // checkBox() do for the categories tree. Row numbers belong to the state of the tree at the
    // moment of the call and shift when a branch above opens or closes.
    int rowIn(const char *treeName, const Step &step) const;
    QQuickItem *rowItemIn(const char *treeName, int row) const;
    QQuickItem *checkBoxIn(const char *treeName, const Step &step) const;
    QQuickItem *panel() const;
    // Null when the panel has no item of that name at the moment, as may be the case for a tree
    // that was not shown so far. Without an argument it is the categories tree.
    QQuickItem *tree(const char *name = "categoriesTree") const;
    TreeViewProxyModel *proxy(const QQuickItem *tree) const;
    int rowOf(const Step &step) const;
    // Expands the rows down to the last step, without opening anything; answers the last step's row.
    int expandTo(const Steps &path) const;
    // Scrolls the view to the row before it asks for the item, so calling this moves contentY. It
    // may answer null while the item is not made yet, hence the retries in the tests.
    QQuickItem *rowItem(int row) const;
    QQuickItem *tabButton(const QString &text) const;
    // The tick box of the row as drawn; null when the row is not listed.
    QQuickItem *checkBox(const Step &step) const;
    void click(QQuickItem *item) const;
    void waitForTree(const char *name = "categoriesTree");
    qreal contentY() const { return tree()->property("contentY").toReal(); }
    // A list view's origin can move away from zero as its content changes, so the upper end is
    // read from the view and not taken to be 0.
    qreal top() const { return tree()->property("originY").toReal(); }
    qreal bottom() const;

    std::unique_ptr<TabServices> m_services;
    // As after a sign-in: the hub that tells of library changes, and the thread the ticks are worked off on.
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<kestrova::test::RegisteredSecondThread> m_secondThread;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    std::unique_ptr<QmlScene> m_scene;
    // Clears itself when the tab is deleted, so cleanup() may delete it even if a test failed
    // halfway through making a new one.
    QPointer<QQuickItem> m_root;
    // Both this and the tab status are found through m_root and are fetched anew whenever that is
    // made again. Neither is owned here.
    QObject *m_tabItem = nullptr;
    TabStatus *m_tab = nullptr;
    // Filled by showGlossaries() alone and left null in the other tests. ApplicationServices holds
    // a plain pointer to it, which cleanup() takes back before the object goes.
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
};

// The order counts: the style is chosen before any controls are loaded, the event hub and the
// second thread stand ready before a tab is made, and the QML types are registered before a scene
// imports them.
void TestCatalogPanel::initTestCase()
{
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_services = std::make_unique<TabServices>(addPanelLibrary);
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());
    m_secondThread = std::make_unique<kestrova::test::RegisteredSecondThread>();

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_services->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");

    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // Waiting until the window is active matters for the tests of keyboard focus: an item has
    // active focus only in a window that has the focus itself, and typed filter text goes to that
    // item.
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
}

// Gives the test a new tab with the English catalogue shown and read. Tests that need another
// catalogue or the glossary holder change it from there.
void TestCatalogPanel::init()
{
    // Emptied first, so that cleanup() judges just the warnings that came up while this test was
    // running.
    m_scene->warnings().clear();
    // The settings live as long as the whole run, and some tests switch the advanced search on.
    // Without this line their tick boxes would carry over into the next test.
    m_services->settings().setAdvancedSearch(false);
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/catalogpanel/Root.qml")), tabSceneQml());
    QVERIFY(m_root);
    m_tabItem = m_root->property("tab").value<QObject *>();
    m_tab = qobject_cast<TabStatus *>(m_tabItem->property("tabStatus").value<QObject *>());
    QVERIFY(m_tab);
    QVERIFY(panel());
    m_tab->setCatalog(KC::EnglishCatalog);
    waitForTree();
}

// Takes the tab down before the glossary manager it may be following, then withdraws the manager
// from the services and deletes it last. Reversing this would leave the panel or the services with
// a pointer to a deleted object.
void TestCatalogPanel::cleanup()
{
    delete m_root;
    m_tabItem = nullptr;
    m_tab = nullptr;
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    // A test whose own checks pass still fails here if its QML gave a warning, for example about a
    // broken binding. The message lists the warnings.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

// Goes from users to what they use: the scene, then the second thread, then the event hub, whose
// pointer is withdrawn from the services before it is deleted, and the library services at the
// end.
void TestCatalogPanel::cleanupTestCase()
{
    m_scene.reset();
    m_secondThread.reset();
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    m_services.reset();
}

QQuickItem *TestCatalogPanel::panel() const
{
    // Looked up at each call and not kept, because the tab and everything in it is replaced
    // between tests and once more inside showGlossaries().
    return m_tabItem->findChild<QQuickItem *>(QStringLiteral("bookCatalog"));
}

QQuickItem *TestCatalogPanel::tree(const char *name) const
{
    return panel()->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// The model of the rows as listed, with the open and closed branches applied. A null tree gives
// null, and so does a property that holds some other object.
TreeViewProxyModel *TestCatalogPanel::proxy(const QQuickItem *tree) const
{
    return tree ? qobject_cast<TreeViewProxyModel *>(tree->property("proxyModel").value<QObject *>()) : nullptr;
}

// Waits in three steps: the tree exists and is visible, it has rows, and the tab reports its
// catalogue ready. The event loop runs during each wait, which is what lets the reading finish. An
// empty tree never passes the second step, so this is unsuitable for a catalogue without rows.
void TestCatalogPanel::waitForTree(const char *name)
{
    QTRY_VERIFY(tree(name) && tree(name)->isVisible());
    QTRY_VERIFY(proxy(tree(name))->rowCount() > 0);
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
}

// Goes through the listed rows of the categories tree and answers the first with both the type and
// the id of the step, or -1. A row inside a closed branch counts as missing. Ids are compared as
// text, so a number and a string with the same digits are equal.
int TestCatalogPanel::rowOf(const Step &step) const
{
    const TreeViewProxyModel *rows = proxy(tree());
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        if (rows->getData(index, QStringLiteral("type")).toInt() == step.type
            && rows->getData(index, QStringLiteral("id")).toString() == step.id.toString())
            return row;
    }
    return -1;
}

int TestCatalogPanel::expandTo(const Steps &path) const
{
    int row = -1;
    for (const Step &step : path) {
        row = rowOf(step);
        if (row < 0)
            return -1;
        // The steps are told apart by address, not by value, so just the final element of the path
        // stays unexpanded. For the verses category and a long book, the category at row 32 (two
        // roots and thirty shelves above it) is opened, and the book's row is then found among its
        // children. An empty path leaves the answer at -1.
        if (&step != &path.last())
            proxy(tree())->expand(proxy(tree())->index(row, 0));
    }
    return row;
}

QQuickItem *TestCatalogPanel::rowItem(int row) const
{
    // A list view makes items for the rows near its visible part only. Without moving there first,
    // itemAtIndex() would give null for a row far down, such as a book below the thirty shelves.
    QMetaObject::invokeMethod(tree(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(tree(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// The tabs are made by a repeater, so they are found among the items drawn rather than the object children.
QQuickItem *TestCatalogPanel::tabButton(const QString &text) const
{
    // Walks the drawn items level by level, starting with the panel itself. Null means that no tab
    // with this caption is offered, which some tests check on purpose.
    QList<QQuickItem *> items{panel()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        // Both conditions are needed: the caption alone could belong to a label inside the button,
        // and the object name prefix is shared by several tabs.
        if (item->objectName().startsWith(QLatin1String("catalogTab")) && item->property("text").toString() == text)
            return item;
        items += item->childItems();
    }
    return nullptr;
}

QQuickItem *TestCatalogPanel::checkBox(const Step &step) const
{
    const int row = rowOf(step);
    QQuickItem *item = row < 0 ? nullptr : rowItem(row);
    return item ? item->findChild<QQuickItem *>(QStringLiteral("checkBox")) : nullptr;
}

// Sends a real mouse click to the middle of the item, so the item must be visible and inside the
// window. Whatever lies on top at that point gets the click, as it would for a user.
void TestCatalogPanel::click(QQuickItem *item) const
{
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(item));
}

// The largest contentY at which the view still ends with its content. With the origin at 0,
// content of 1000 and a view of 600 it is 400; content of 300 would give -300, and the lower limit
// turns that into the top.
qreal TestCatalogPanel::bottom() const
{
    const QQuickItem *view = tree();
    return std::max(top(), top() + view->property("contentHeight").toReal() - view->height());
}

void TestCatalogPanel::headerAndTopRowsFollowTheLanguage_data()
{
    QTest::addColumn<KC::Catalog>("catalog");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("firstRows");

    // Books with a description in the language: 100, 101, 103 and the two long ones in English; 100 and 101 in
    // Russian; 100 and 102 in Sanskrit. Root categories in the language's own order.
    QTest::newRow("English") << KC::EnglishCatalog << u"Книги на английском (5)"_qs
                             << QStringList{"Biographies", "Scriptures", "Shelf 01"};
    QTest::newRow("Russian") << KC::RussianCatalog << u"Книги на русском (2)"_qs
                             << QStringList{u"Писания"_qs, u"Жизнеописания"_qs};
    QTest::newRow("Sanskrit") << KC::SanskritCatalog << u"Книги на санскрите (2)"_qs
                              << QStringList{"Biographies", "Scriptures"};
}

void TestCatalogPanel::headerAndTopRowsFollowTheLanguage()
{
    QFETCH(KC::Catalog, catalog);
    QFETCH(QString, header);
    QFETCH(QStringList, firstRows);

    m_tab->setCatalog(catalog);
    const auto *header_ = panel()->findChild<QQuickItem *>(QStringLiteral("header"));
    QVERIFY(header_);
    // The header is waited for and not compared at once, because it contains the number of books
    // in the language chosen a moment before.
    QTRY_COMPARE(header_->property("text").toString(), header);
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    const TreeViewProxyModel *rows = proxy(tree());
    QVERIFY(rows->rowCount() >= firstRows.size());
    for (int row = 0; row < firstRows.size(); ++row) {
        QCOMPARE(rows->getData(rows->index(row, 0), QStringLiteral("display")).toString(), firstRows[row]);
        // Depth 0 on the leading rows shows that the tree opens collapsed: an expanded first
        // category would put a child at depth 1 on the second row.
        QCOMPARE(rows->getData(rows->index(row, 0), QStringLiteral("depth")).toInt(), 0);
    }
}

void TestCatalogPanel::rowClickOpensItsPage_data()
{
    QTest::addColumn<Steps>("path");
    QTest::addColumn<int>("pageType");

    const Steps section{{KC::Category, LibraryFixture::g_biographies},
                        {KC::Book, LibraryFixture::g_article},
                        {KC::Section, u"a1"_qs}};
    QTest::newRow("section: the book at that section") << section << int(UrlCreator::OpenBook);
    // The same path without its last step, so the category and the book remain and the click lands
    // on the book's own row.
    QTest::newRow("book: its cover page") << section.mid(0, 2) << int(UrlCreator::OpenBookCover);
}

void TestCatalogPanel::rowClickOpensItsPage()
{
    QFETCH(Steps, path);
    QFETCH(int, pageType);

    const int row = expandTo(path);
    QVERIFY(row >= 0);
    QQuickItem *item = nullptr;
    // Asked again until the item exists, since the view may need a turn of the event loop to make
    // it after the scroll.
    QTRY_VERIFY((item = rowItem(row)));
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(item));

    // The whole address is built independently and compared as a url. A wrong page type, language,
    // catalogue tab or ancestor in the path would therefore each fail the test.
    UrlCreatorImpl expected;
    expected.queryType = UrlCreator::QueryType(pageType);
    expected.setLanguage(KC::English);
    expected.catalogTab = KC::Categories;
    expected.setItemPath(itemsOf(path));
    QTRY_COMPARE(m_tab->url(), expected.toUrl());
    // The row opened is also expanded; a section without subsections has nothing to show.
    const QModelIndex index = proxy(tree())->index(rowOf(path.last()), 0);
    QCOMPARE(proxy(tree())->isExpanded(index), path.last().type == KC::Book);
}

void TestCatalogPanel::tabsStoreTheCatalogTab_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<KC::CatalogTab>("catalogTab");
    QTest::addColumn<QString>("treeName");

    QTest::newRow("authors") << u"АВТОРЫ"_qs << KC::Authors << "authorsTree";
    QTest::newRow("names") << u"НАЗВАНИЯ"_qs << KC::Names << "namesTree";
}

void TestCatalogPanel::tabsStoreTheCatalogTab()
{
    QFETCH(QString, text);
    QFETCH(KC::CatalogTab, catalogTab);
    QFETCH(QString, treeName);

    QQuickItem *button = tabButton(text);
    QVERIFY(button);
    // The tab must start unselected, otherwise the check after the click would prove nothing.
    QVERIFY(!button->property("checked").toBool());
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(button));
    QCOMPARE(m_tab->catalogTab(), catalogTab);
    QVERIFY(button->property("checked").toBool());
    waitForTree(qPrintable(treeName));
    // Choosing a tab also hands the keyboard to its tree, so the arrow keys would work without
    // another click.
    QVERIFY(tree(qPrintable(treeName))->hasActiveFocus());
    QVERIFY(!tree()->isVisible());

    // Back to the categories: the tree made first is shown again as it was left.
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(tabButton(u"КАТЕГОРИИ"_qs)));
    QCOMPARE(m_tab->catalogTab(), KC::Categories);
    QTRY_VERIFY(tree()->isVisible());
    QVERIFY(!tree(qPrintable(treeName))->isVisible());
}

void TestCatalogPanel::otherCataloguesOfferTheirOwnTabs_data()
{
    QTest::addColumn<KC::Catalog>("catalog");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<KC::CatalogTab>("catalogTab");

    // The glossaries are English; the favourites count every favourite of the library.
    QTest::newRow("glossaries") << KC::GlossaryCatalog << u"Санскритские словари (5)"_qs
                                << QStringList{u"СЛОВАРИ"_qs, u"НАЗВАНИЯ"_qs} << KC::Glossaries;
    QTest::newRow("favourites") << KC::FavoritesCatalog << u"Избранное (5)"_qs
                                << QStringList{u"ВСЕ"_qs, u"КНИГИ RU"_qs, u"КНИГИ EN"_qs} << KC::AllFavorites;
}

// Another catalogue kind takes its first tab when the selected one is not among its own, shows no book tree,
// and a book catalogue afterwards comes back to the categories.
void TestCatalogPanel::otherCataloguesOfferTheirOwnTabs()
{
    QFETCH(KC::Catalog, catalog);
    QFETCH(QString, header);
    QFETCH(QStringList, tabs);
    QFETCH(KC::CatalogTab, catalogTab);

    m_tab->setCatalog(catalog);
    QCOMPARE(m_tab->catalogTab(), catalogTab);
    // The count is the tree's once it is read.
    QTRY_COMPARE(panel()->findChild<QQuickItem *>(QStringLiteral("header"))->property("text").toString(), header);
    for (int i = 0; i < tabs.size(); ++i) {
        QQuickItem *button = tabButton(tabs[i]);
        QVERIFY2(button, qPrintable(tabs[i]));
        // Only the first tab of the new catalogue may be selected, so i == 0 is the expected state
        // for each button in turn.
        QCOMPARE(button->property("checked").toBool(), i == 0);
    }
    QVERIFY(!tabButton(u"КАТЕГОРИИ"_qs));
    QTRY_VERIFY(!tree()->isVisible());
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());

    // The way back is part of the test: the tab selected in the other catalogue is not among those
    // of a book catalogue, so the panel has to choose the categories by itself.
    m_tab->setCatalog(KC::EnglishCatalog);
    QCOMPARE(m_tab->catalogTab(), KC::Categories);
    waitForTree();
}

void TestCatalogPanel::tickBoxChecksThenUnchecks_data()
{
    QTest::addColumn<Steps>("path");
    QTest::addColumn<Steps>("tickedChild");
    QTest::addColumn<int>("before");

    const Step scriptures{KC::Category, LibraryFixture::g_scriptures};
    // Both cases click the Scriptures. In the second, its sub-category is ticked beforehand, which
    // is enough to make the parent partly ticked.
    QTest::newRow("unticked row") << Steps{scriptures} << Steps{} << int(Qt::Unchecked);
    QTest::newRow("partly ticked row")
        << Steps{scriptures} << Steps{scriptures, {KC::Category, LibraryFixture::g_bhagavatam}}
        << int(Qt::PartiallyChecked);
}

void TestCatalogPanel::tickBoxChecksThenUnchecks()
{
    QFETCH(Steps, path);
    QFETCH(Steps, tickedChild);
    QFETCH(int, before);

    // The tick boxes are shown with the advanced search; the test waits for the box to become
    // visible before clicking it.
    m_services->settings().setAdvancedSearch(true);
    TreeViewProxyModel *rows = proxy(tree());
    if (!tickedChild.isEmpty())
        QVERIFY(rows->setCheckState(rows->index(expandTo(tickedChild), 0), Qt::Checked));
    // Determined after the child was ticked, because opening the branch may have changed the rows.
    // The path holds a single step, so nothing further is expanded.
    const int row = expandTo(path);
    QCOMPARE(rows->getData(rows->index(row, 0), QStringLiteral("checkState")).toInt(), before);

    QQuickItem *item = nullptr;
    QTRY_VERIFY((item = rowItem(row)));
    auto *box = item->findChild<QQuickItem *>(QStringLiteral("checkBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    // The first click ticks the row whether it was empty or partly ticked, and the second empties
    // it. A box that cycled through the partly ticked state would fail here. The model and the
    // drawn box are compared separately to catch one running ahead of the other.
    for (const int expected : {int(Qt::Checked), int(Qt::Unchecked)}) {
        QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(box));
        QCOMPARE(rows->getData(rows->index(row, 0), QStringLiteral("checkState")).toInt(), expected);
        QCOMPARE(box->property("checkState").toInt(), expected);
    }
}

void TestCatalogPanel::largeCollapseReturnsToTheBeginning_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<bool>("toTheBeginning");

    // The two books lie on either side of the panel's limit: the large loss of rows sends the view
    // to its beginning, the smaller one leaves it in place.
    QTest::newRow("250 rows fewer") << g_longBook << true;
    QTest::newRow("150 rows fewer") << g_shorterBook << false;
}

void TestCatalogPanel::largeCollapseReturnsToTheBeginning()
{
    QFETCH(int, bookId);
    QFETCH(bool, toTheBeginning);

    const int bookRow = expandTo({{KC::Category, g_versesCategory}, {KC::Book, bookId}});
    QVERIFY(bookRow >= 0);
    proxy(tree())->expand(proxy(tree())->index(bookRow, 0));
    // Two fixture categories, thirty shelves and the verses category make 33 rows when everything
    // is closed.
    const int rootRows = 2 + g_shelves + 1;
    // Makes sure that the sections are really listed before the collapse. With both book rows the
    // count is 33 + 2 + 250 = 285 or 33 + 2 + 150 = 185, each above the 133 asked for.
    QVERIFY(proxy(tree())->rowCount() > rootRows + 100);

    // Among the shelves, above the rows that go: the place stays valid after the collapse.
    const qreal place = top() + 200;
    tree()->setProperty("contentY", place);
    QTRY_COMPARE(contentY(), place);
    auto *collapse = panel()->findChild<QQuickItem *>(QStringLiteral("collapseButton"));
    QVERIFY(collapse);
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(collapse));
    QCOMPARE(proxy(tree())->rowCount(), rootRows);
    // Checked straight after the collapse. The place 200 pixels below the top is still a valid
    // position among 33 rows, so an unchanged contentY means that the panel left the view alone
    // and did not merely hit the end of the list.
    QCOMPARE(contentY(), toTheBeginning ? top() : place);
}

void TestCatalogPanel::showItemExpandsDownToTheRowAndMarksIt()
{
    const Steps path{{KC::Category, LibraryFixture::g_biographies},
                     {KC::Book, LibraryFixture::g_article},
                     {KC::Section, u"a1"_qs}};
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(KC::English);
    address.catalogTab = KC::Categories;
    address.setItemPath(itemsOf(path));
    QMetaObject::invokeMethod(m_tabItem, "openUrl", Q_ARG(QVariant, address.toUrl()));
    QTRY_COMPARE(m_tab->sectionCode(), u"a1"_qs);
    // Opening the page by address leaves the tree closed, so the section has no row yet. That
    // makes the later expansion the work of showItem() and not of the navigation.
    QCOMPARE(rowOf(path.last()), -1);

    QVariant shown;
    // Functions written in QML take and return variants when called from C++, hence the wrapped
    // path and the result read as a number.
    QMetaObject::invokeMethod(tree(), "showItem", Q_RETURN_ARG(QVariant, shown),
                              Q_ARG(QVariant, QVariant(m_tab->itemPath())));
    const int row = shown.toInt();
    QCOMPARE(row, rowOf(path.last()));
    QVERIFY(row > 0);
    const TreeViewProxyModel *rows = proxy(tree());
    for (const Step &step : path.mid(0, 2))
        QVERIFY(rows->isExpanded(rows->index(rowOf(step), 0)));

    auto *helper = tree()->property("catalogTreeHelper").value<CatalogTreeHelper *>();
    QVERIFY(helper);
    // The path has three items: the category, the book and the section. The marks on the rows are
    // looked at after the helper knows them.
    QTRY_COMPARE(helper->parentHierarchyCount(), 3);
    QQuickItem *item = nullptr;
    QTRY_VERIFY((item = rowItem(row)));
    QVERIFY(item->property("marked").toBool());
    QVERIFY(item->property("current").toBool());
    // The book above is on the path but not the page itself.
    QQuickItem *bookItem = rowItem(rowOf(path[1]));
    QVERIFY(bookItem);
    QVERIFY(bookItem->property("marked").toBool());
    QVERIFY(!bookItem->property("current").toBool());

    // Created just before the failing call, so the count of 1 belongs to that call alone. An item
    // that cannot be found gives -1 and one warning, not a partly expanded path reported as a
    // success.
    MessageLog log;
    const QVariantList missing{QVariantMap{{"type", int(KC::Book)}, {"id", 999}}};
    QMetaObject::invokeMethod(tree(), "showItem", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, QVariant(missing)));
    QCOMPARE(shown.toInt(), -1);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Item for show not found. itemPath:")), 1);
}

void TestCatalogPanel::wheelMovesByStepsAndStopsAtTheEnds_data()
{
    QTest::addColumn<bool>("fromBottom");
    QTest::addColumn<QPoint>("pixelDelta");
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<bool>("flickFirst");
    QTest::addColumn<qreal>("shift");

    // One notch is 120 eighths of a degree: 60 pixels, three times over.
    QTest::newRow("a notch down") << false << QPoint() << QPoint(0, -120) << false << qreal(180);
    QTest::newRow("half a notch up") << true << QPoint() << QPoint(0, 60) << false << qreal(-90);
    // When both deltas are given the pixels win: 10 pixels tripled make 30, while the angle would
    // have given 180.
    QTest::newRow("pixels before the angle") << false << QPoint(0, -10) << QPoint(0, -120) << false << qreal(30);
    // The shift is what the wheel asks for, not what happens. At the top, -180 is cut to no
    // movement by the clamp in the test; the same holds for the next row at the bottom.
    QTest::newRow("up at the top") << false << QPoint() << QPoint(0, 120) << false << qreal(-180);
    QTest::newRow("down at the bottom") << true << QPoint() << QPoint(0, -120) << false << qreal(180);
    QTest::newRow("during a flick") << false << QPoint() << QPoint(0, -120) << true << qreal(180);
}

void TestCatalogPanel::wheelMovesByStepsAndStopsAtTheEnds()
{
    QFETCH(bool, fromBottom);
    QFETCH(QPoint, pixelDelta);
    QFETCH(QPoint, angleDelta);
    QFETCH(bool, flickFirst);
    QFETCH(qreal, shift);

    // The long book is opened so that there is far more content than a wheel step covers, which
    // lets the middle cases move without meeting an end.
    const int bookRow = expandTo({{KC::Category, g_versesCategory}, {KC::Book, g_longBook}});
    proxy(tree())->expand(proxy(tree())->index(bookRow, 0));
    QQuickItem *view = tree();
    QTRY_VERIFY(bottom() - top() > 1000);
    view->setProperty("contentY", fromBottom ? bottom() : top());
    if (flickFirst) {
        // A negative vertical velocity flicks the content upwards, so the view would go on moving
        // down the list by itself. The wheel has to take over from that movement.
        QMetaObject::invokeMethod(view, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -1500));
        QVERIFY(view->property("flicking").toBool());
    }

    // Read after the flick has started, so the expected position is measured from where the view
    // stands when the wheel event arrives.
    const qreal before = contentY();
    const QPointF position = view->mapToScene(QPointF(view->width() / 2, view->height() / 2));
    QWheelEvent wheel(position, m_scene->window()->mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent directly and not queued, so the handler has run by the next line and the first
    // comparison sees the step completed without an animation.
    QCoreApplication::sendEvent(m_scene->window(), &wheel);
    QVERIFY(wheel.isAccepted());
    const qreal expected = std::clamp(before + shift, top(), bottom());
    QCOMPARE(contentY(), expected);
    QTRY_VERIFY(!view->property("moving").toBool());
    // Compared a second time once the view is at rest. A flick that went on after the wheel event,
    // or a bounce back from the end, would show up here.
    QCOMPARE(contentY(), expected);
}

void TestCatalogPanel::ticksComeBackWhenThePanelReadsTheTreeAgain_data()
{
    QTest::addColumn<TreeReload>("reload");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QStringList>("categories");

    // The scope walks the root categories in their English order: the Biographies, then the Bhagavatam
    // under the partly ticked Scriptures.
    QTest::newRow("library changed") << TreeReload::LibraryChanged << true
                                     << QStringList{QString::number(LibraryFixture::g_biographies),
                                                    QString::number(LibraryFixture::g_bhagavatam)};
    QTest::newRow("another language and back") << TreeReload::LanguageAndBack << false << QStringList();
}

// With the advanced search on, the user ticks a root category and a sub-category with the tick boxes; the
// panel reads the tree again, which forgets every tick in it. After a library change the boxes show the
// ticks again, the partly ticked branch closed with its ticked child inside; after a trip through another
// language there are none. A search form bound to the tree publishes what the boxes show.
void TestCatalogPanel::ticksComeBackWhenThePanelReadsTheTreeAgain()
{
    QFETCH(TreeReload, reload);
    QFETCH(bool, kept);
    QFETCH(QStringList, categories);

    using namespace LibraryFixture;
    const Step scriptures{KC::Category, g_scriptures};
    const Step bhagavatam{KC::Category, g_bhagavatam};
    const Step gita{KC::Category, g_gita};
    const Step biographies{KC::Category, g_biographies};

    m_services->settings().setAdvancedSearch(true);
    // Local to the test, so the form is gone before cleanup() deletes the tree it is bound to.
    std::unique_ptr<QObject> form(m_scene->create(QUrl(QStringLiteral("qrc:/catalogpanel/SearchForm.qml")),
                                                  g_searchFormQml));
    QVERIFY(form);
    form->setProperty("tree", QVariant::fromValue<QObject *>(tree()));
    auto *searchSettings = qobject_cast<SearchSettingsCreator *>(form.get());
    QVERIFY(searchSettings);
    // Confirms that the form reads the very helper the tick boxes write to. With another one the
    // scope checks at the end would say nothing about the panel.
    QCOMPARE(searchSettings->catalogTreeHelper(), tree()->property("catalogTreeHelper").value<CatalogTreeHelper *>());

    QQuickItem *box = nullptr;
    QTRY_VERIFY((box = checkBox(biographies)) && box->isVisible());
    click(box);
    QQuickItem *row = rowItem(rowOf(scriptures));
    QVERIFY(row);
    // The branch is opened by its mark, the part of the row meant for that, and the sub-category
    // is then waited for among the listed rows.
    click(row->findChild<QQuickItem *>(QStringLiteral("branchMark")));
    QTRY_VERIFY((box = checkBox(bhagavatam)) && box->isVisible());
    click(box);
    QCOMPARE(checkBox(biographies)->property("checkState").toInt(), int(Qt::Checked));
    QCOMPARE(checkBox(scriptures)->property("checkState").toInt(), int(Qt::PartiallyChecked));

    auto *model = qobject_cast<QAbstractItemModel *>(tree()->property("treeModel").value<QObject *>());
    QVERIFY(model);
    // Watches the source model under the proxy, where opening and closing branches is not the
    // cause of inserted rows in the same way as reading. It is set up before the change so that no
    // reading is missed.
    QSignalSpy readAgain(model, &QAbstractItemModel::rowsInserted);
    switch (reload) {
    case TreeReload::LibraryChanged:
        m_events->emitBooksBaseChanged(KC::English);
        QTRY_COMPARE(readAgain.size(), 1);
        break;
    case TreeReload::LanguageAndBack:
        m_tab->setCatalog(KC::RussianCatalog);
        // The Russian tree must have been read before the panel turns back. Switching back at once
        // could merge the two changes, and the count of two readings would not be reached.
        QTRY_COMPARE(readAgain.size(), 1);
        m_tab->setCatalog(KC::EnglishCatalog);
        QTRY_COMPARE(readAgain.size(), 2);
        break;
    }
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    // In Russian the Scriptures come first, so Biographies in the first row shows that the English
    // tree is the one now listed.
    QCOMPARE(proxy(tree())->getData(proxy(tree())->index(0, 0), QStringLiteral("display")).toString(),
             u"Biographies"_qs);

    const int ticked = kept ? int(Qt::Checked) : int(Qt::Unchecked);
    QTRY_VERIFY((box = checkBox(biographies)) && box->isVisible());
    QCOMPARE(box->property("checkState").toInt(), ticked);
    QCOMPARE(checkBox(scriptures)->property("checkState").toInt(), kept ? int(Qt::PartiallyChecked) : ticked);
    // The partly ticked state has to come from the restored ticks alone, as the branch is closed
    // and its ticked child has no row at this point.
    QVERIFY(!proxy(tree())->isExpanded(proxy(tree())->index(rowOf(scriptures), 0)));
    // Opened by the user, the branch shows the ticked sub-category as it was left.
    click(rowItem(rowOf(scriptures))->findChild<QQuickItem *>(QStringLiteral("branchMark")));
    QTRY_VERIFY((box = checkBox(bhagavatam)) && box->isVisible());
    QCOMPARE(box->property("checkState").toInt(), ticked);
    QCOMPARE(checkBox(gita)->property("checkState").toInt(), int(Qt::Unchecked));

    // The rows at the top of the view, where each is found for the picture.
    QMetaObject::invokeMethod(tree(), "positionViewAtBeginning");
    // Each lookup moves the view to its row, so the items are collected first and the scroll
    // position is checked afterwards. Only with the view back at the top do the three boxes stand
    // where the picture will show them.
    const QList<QQuickItem *> boxes{checkBox(biographies), checkBox(bhagavatam), checkBox(gita)};
    QTRY_COMPARE(contentY(), top());
    QVERIFY(QDir().mkpath(artefactDir()));
    const QImage picture = m_scene->window()->grabWindow();
    QVERIFY(!picture.isNull());
    const QString name = kept ? u"catalogpanel-ticks-after-library-change.png"_qs
                              : u"catalogpanel-ticks-after-language-trip.png"_qs;
    QVERIFY(picture.save(QDir(artefactDir()).absoluteFilePath(name)));
    // In the picture itself a ticked box is filled, unlike the box of the unticked Gita.
    const auto middleOf = [&picture](const QQuickItem *item) {
        // The picture is measured in device pixels and the item in logical ones. At a ratio of 2
        // the point (100, 50) of the window is the pixel (200, 100) of the picture.
        return picture.pixel(centreInWindow(item) * picture.devicePixelRatio());
    };
    // Gita was not ticked, so its box serves as the empty sample. After a library change the other
    // two must differ from it; after the language trip all three are empty and must look the same.
    QCOMPARE(middleOf(boxes[0]) != middleOf(boxes[2]), kept);
    QCOMPARE(middleOf(boxes[1]) != middleOf(boxes[2]), kept);

    // The scope goes into the address of the search; without the filter the whole library is searched.
    for (const bool filter : {true, false}) {
        // Changes the form and not the ticks: the boxes stay as they are, yet with the filter off
        // no category may appear in the address.
        form->setProperty("searchFilter", filter);
        QVariant address;
        QVERIFY(QMetaObject::invokeMethod(form.get(), "publish", Q_RETURN_ARG(QVariant, address)));
        const QUrl url = address.toUrl();
        QCOMPARE(url.host(), u"ftsearch.en"_qs);
        const QUrlQuery query(url);
        // The order matters in this comparison. The ticked sub-category is named itself, while the
        // partly ticked Scriptures above it do not appear, since that would widen the search to
        // the Gita.
        QCOMPARE(query.allQueryItemValues(u"category"_qs), filter ? categories : QStringList());
        QCOMPARE(query.allQueryItemValues(u"book"_qs), QStringList());
        QCOMPARE(query.allQueryItemValues(u"section"_qs), QStringList());
    }
}

void TestCatalogPanel::showGlossaries()
{
    // The glossary tree is put into this thread's database, then the manager is made and
    // registered, and the tab comes last. The later steps rely on the earlier ones being done.
    KestrovaDB::getThreadDB()->setGlossaryTree(panelGlossaries(false));
    m_glossaries = std::make_unique<GlossaryTreeMngr>(m_events.get());
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    // The panel follows the holder it finds when it is made.
    delete m_root;
    // Pointers into the former tab are invalid from here on. Call this before taking items, models
    // or helpers from the panel; settings such as the advanced search may be set earlier, as they
    // live outside the tab.
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/catalogpanel/Root.qml")), tabSceneQml());
    QVERIFY(m_root);
    m_tabItem = m_root->property("tab").value<QObject *>();
    m_tab = qobject_cast<TabStatus *>(m_tabItem->property("tabStatus").value<QObject *>());
    QVERIFY(m_tab);
    m_tab->setCatalog(KC::GlossaryCatalog);
    QCOMPARE(m_tab->catalogTab(), KC::Glossaries);
    waitForTree("glossariesTree");
}

// Also works for the tab that is already selected: the click leaves it checked and the wait ends
// as soon as its tree is ready.
void TestCatalogPanel::selectGlossaryTab(const QString &text, const char *treeName)
{
    QQuickItem *button = tabButton(text);
    QVERIFY2(button, qPrintable(text));
    click(button);
    QVERIFY(button->property("checked").toBool());
    waitForTree(treeName);
}

// Same matching as rowOf(), by type and by id as text. A letter's character therefore compares
// equal to the letter shown as its id, and a row in a closed branch gives -1.
int TestCatalogPanel::rowIn(const char *treeName, const Step &step) const
{
    const TreeViewProxyModel *rows = proxy(tree(treeName));
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        if (rows->getData(index, QStringLiteral("type")).toInt() == step.type
            && rows->getData(index, QStringLiteral("id")).toString() == step.id.toString())
            return row;
    }
    return -1;
}

QQuickItem *TestCatalogPanel::rowItemIn(const char *treeName, int row) const
{
    QQuickItem *view = tree(treeName);
    QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// Scrolls the named tree to the row as a side effect, so an item taken earlier from the same tree
// may no longer be where it was. Null when the row is not listed or its item is not made yet.
QQuickItem *TestCatalogPanel::checkBoxIn(const char *treeName, const Step &step) const
{
    const int row = rowIn(treeName, step);
    QQuickItem *item = row < 0 ? nullptr : rowItemIn(treeName, row);
    return item ? item->findChild<QQuickItem *>(QStringLiteral("checkBox")) : nullptr;
}

void TestCatalogPanel::glossaryCatalogueShowsItsTrees_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<KC::CatalogTab>("catalogTab");
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<QString>("otherTree");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("expanded");

    // Inside a category the sub-categories come before its own glossaries, so Gita Commentaries
    // and its one dictionary stand above Bhagavad-gītā and Bhakti.
    QTest::newRow("by category") << u"СЛОВАРИ"_qs << KC::Glossaries << "glossariesTree" << "glossariesNamesTree"
                                 << QStringList{"Scriptures", "Philosophy"}
                                 << QStringList{"Scriptures", "Gita Commentaries", u"Gītā Māhātmya"_qs,
                                                u"Bhagavad-gītā"_qs, "Bhakti", "Philosophy", u"Nyāya"_qs};
    // Grouped by first letter: two names under B, one under G and one under N make seven rows when
    // open, three when closed.
    QTest::newRow("by name") << u"НАЗВАНИЯ"_qs << KC::GlossariesNames << "glossariesNamesTree" << "glossariesTree"
                             << QStringList{"B", "G", "N"}
                             << QStringList{"B", u"Bhagavad-gītā"_qs, "Bhakti", "G", u"Gītā Māhātmya"_qs, "N",
                                            u"Nyāya"_qs};
}

// The header counts the dictionaries, not the books; each tab shows its own tree, whose branches open and
// close with the buttons below it.
void TestCatalogPanel::glossaryCatalogueShowsItsTrees()
{
    QFETCH(QString, text);
    QFETCH(KC::CatalogTab, catalogTab);
    QFETCH(QString, treeName);
    QFETCH(QString, otherTree);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expanded);

    showGlossaries();
    QTRY_COMPARE(panel()->findChild<QQuickItem *>(QStringLiteral("header"))->property("text").toString(),
                 u"Санскритские словари (4)"_qs);
    QVERIFY(tabButton(u"СЛОВАРИ"_qs));
    QVERIFY(tabButton(u"НАЗВАНИЯ"_qs));
    QVERIFY(!tabButton(u"КАТЕГОРИИ"_qs));

    selectGlossaryTab(text, qPrintable(treeName));
    QCOMPARE(m_tab->catalogTab(), catalogTab);
    QVERIFY(tree(qPrintable(treeName))->hasActiveFocus());
    QVERIFY(!tree()->isVisible());
    const QQuickItem *other = tree(qPrintable(otherTree));
    // The tree of the other tab may not exist yet if it was not selected before, and that is as
    // good as hidden.
    QVERIFY(!other || !other->isVisible());
    TreeViewProxyModel *shown = proxy(tree(qPrintable(treeName)));
    QCOMPARE(displayed(*shown), rows);

    // One click opens nested branches too: the list must contain Gītā Māhātmya, which lies two
    // levels below Scriptures.
    click(panel()->findChild<QQuickItem *>(QStringLiteral("expandButton")));
    QCOMPARE(displayed(*shown), expanded);
    click(panel()->findChild<QQuickItem *>(QStringLiteral("collapseButton")));
    QCOMPARE(displayed(*shown), rows);
}

void TestCatalogPanel::glossaryRowOpensItsPage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<KC::CatalogTab>("catalogTab");
    QTest::addColumn<Steps>("path");
    QTest::addColumn<Steps>("address"); // the catalogue path of the page

    const Steps byCategory{{KC::Category, 1}, {KC::Category, 2}, {KC::Glossary, 11}};
    QTest::newRow("by category") << u"СЛОВАРИ"_qs << "glossariesTree" << KC::Glossaries << byCategory << byCategory;
    // Under a letter the glossary is named by the category its row gives.
    const Steps byName{{KC::Letter, QChar(u'G')}, {KC::Glossary, 11}};
    QTest::newRow("by name") << u"НАЗВАНИЯ"_qs << "glossariesNamesTree" << KC::GlossariesNames << byName
                             << (byName + Steps{{KC::Category, 2}});
}

void TestCatalogPanel::glossaryRowOpensItsPage()
{
    QFETCH(QString, text);
    QFETCH(QString, treeName);
    QFETCH(KC::CatalogTab, catalogTab);
    QFETCH(Steps, path);
    QFETCH(Steps, address);

    showGlossaries();
    selectGlossaryTab(text, qPrintable(treeName));
    const QByteArray name = treeName.toLatin1();
    TreeViewProxyModel *rows = proxy(tree(name));
    int row = -1;
    // The same walk as expandTo(), but for a named tree and with a failure that tells which id was
    // not found.
    for (const Step &step : path) {
        row = rowIn(name, step);
        QVERIFY2(row >= 0, qPrintable(step.id.toString()));
        if (&step != &path.last())
            rows->expand(rows->index(row, 0));
    }
    QQuickItem *item = nullptr;
    QTRY_VERIFY((item = rowItemIn(name, row)));
    click(item);

    UrlCreatorImpl expected;
    expected.queryType = UrlCreator::Glossary;
    expected.setLanguage(KC::English);
    expected.catalogTab = catalogTab;
    expected.setItemPath(itemsOf(address));
    QTRY_COMPARE(m_tab->url(), expected.toUrl());
    QCOMPARE(m_tab->pageType(), UrlCreator::Glossary);
}

void TestCatalogPanel::glossaryTicksSetTheScope_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<Steps>("open"); // rows expanded first
    QTest::addColumn<Step>("ticked");
    QTest::addColumn<Step>("unticked"); // a row left alone, drawn beside it
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("glossaries");
    QTest::addColumn<QString>("picture");

    // A wholly ticked category is in the scope with its own glossaries.
    QTest::newRow("a root category") << u"СЛОВАРИ"_qs << "glossariesTree" << Steps{{KC::Category, 1}}
                                     << Step{KC::Category, 3} << Step{KC::Category, 1} << QList<int>{3}
                                     << QList<int>{13}
                                     << "catalogpanel-glossaries-ticks.png";
    // Ticking one of the glossaries of the Scriptures leaves that category partly ticked, so the
    // scope has the glossary 10 and no category.
    QTest::newRow("a glossary") << u"СЛОВАРИ"_qs << "glossariesTree" << Steps{{KC::Category, 1}}
                                << Step{KC::Glossary, 10} << Step{KC::Glossary, 14} << QList<int>{} << QList<int>{10}
                                << "";
    // A letter is no category of the library. Ticking B therefore puts its two glossaries, 10 and
    // 14, into the scope and leaves the categories empty.
    QTest::newRow("a letter") << u"НАЗВАНИЯ"_qs << "glossariesNamesTree" << Steps{{KC::Letter, QChar(u'B')}}
                              << Step{KC::Letter, QChar(u'B')} << Step{KC::Letter, QChar(u'G')} << QList<int>{}
                              << QList<int>{10, 14}
                              << "catalogpanel-glossary-names-ticks.png";
}

// With the advanced search on, a tick box of a glossary tree puts its row into the scope the search form
// reads; the box is drawn ticked, and "Сбросить" empties the scope again.
void TestCatalogPanel::glossaryTicksSetTheScope()
{
    QFETCH(QString, text);
    QFETCH(QString, treeName);
    QFETCH(Steps, open);
    QFETCH(Step, ticked);
    QFETCH(Step, unticked);
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, glossaries);
    QFETCH(QString, picture);

    m_services->settings().setAdvancedSearch(true);
    showGlossaries();
    selectGlossaryTab(text, qPrintable(treeName));
    const QByteArray name = treeName.toLatin1();
    TreeViewProxyModel *rows = proxy(tree(name));
    // Opened before any box is looked up, since a ticked or unticked row inside a closed branch
    // would not be listed.
    for (const Step &step : open)
        rows->expand(rows->index(rowIn(name, step), 0));

    QQuickItem *box = nullptr;
    QTRY_VERIFY((box = checkBoxIn(name, ticked)) && box->isVisible());
    click(box);
    QCOMPARE(rows->getData(rows->index(rowIn(name, ticked), 0), QStringLiteral("checkState")).toInt(),
             int(Qt::Checked));

    auto *helper = tree(name)->property("catalogTreeHelper").value<CatalogTreeHelper *>();
    QVERIFY(helper);
    // Reads the scope afresh at each call into new lists. The glossaries are sorted because their
    // order depends on the tree, by category or by name, and does not matter here; the expected
    // lists are written in rising order.
    const auto scope = [helper] {
        std::vector<int> categoryIds;
        std::vector<int> glossaryIds;
        helper->getSelectedElements(categoryIds, glossaryIds);
        std::sort(glossaryIds.begin(), glossaryIds.end());
        return std::pair{QList<int>(categoryIds.begin(), categoryIds.end()),
                         QList<int>(glossaryIds.begin(), glossaryIds.end())};
    };
    QCOMPARE(scope(), std::pair(categories, glossaries));

    if (!picture.isEmpty()) {
        QQuickItem *other = nullptr;
        QTRY_VERIFY((other = checkBoxIn(name, unticked)) && other->isVisible());
        // Fetched again because looking for the other row has moved the view, and the picture is
        // compared at the place where the box is drawn now.
        box = checkBoxIn(name, ticked);
        QVERIFY(QDir().mkpath(artefactDir()));
        const QImage image = m_scene->window()->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(artefactDir()).absoluteFilePath(picture)));
        // In the picture itself the ticked box is filled, unlike the other one.
        const auto middleOf = [&image](const QQuickItem *item) {
            return image.pixel(centreInWindow(item) * image.devicePixelRatio());
        };
        QVERIFY(middleOf(box) != middleOf(other));
    }

    // The scope was not empty before this click, so the empty result below can only come from the
    // button.
    click(panel()->findChild<QQuickItem *>(QStringLiteral("uncheckAllButton")));
    QCOMPARE(rows->getData(rows->index(rowIn(name, ticked), 0), QStringLiteral("checkState")).toInt(),
             int(Qt::Unchecked));
    QCOMPARE(scope(), std::pair(QList<int>(), QList<int>()));
}

// A new glossary tree (after a library update) is read at once by the tree shown, with the header's count;
// the other tree, read before, shows the new tree too when it is selected again.
void TestCatalogPanel::glossaryTreeChangeReloadsTheCurrentTree()
{
    showGlossaries();
    // Both trees are read once with the old glossaries, ending on the one by category. Otherwise
    // the names tree would be read for the first time after the change and could not show that an
    // outdated tree is renewed.
    selectGlossaryTab(u"НАЗВАНИЯ"_qs, "glossariesNamesTree");
    selectGlossaryTab(u"СЛОВАРИ"_qs, "glossariesTree");
    auto *header = panel()->findChild<QQuickItem *>(QStringLiteral("header"));
    QCOMPARE(header->property("text").toString(), u"Санскритские словари (4)"_qs);

    auto *model = qobject_cast<QAbstractItemModel *>(tree("glossariesTree")->property("treeModel").value<QObject *>());
    QVERIFY(model);
    QSignalSpy readAgain(model, &QAbstractItemModel::rowsInserted);
    // The new tree is in place before the signal is sent, because the signal makes the panel read
    // it. The other way round the old four dictionaries could be read again.
    KestrovaDB::getThreadDB()->setGlossaryTree(panelGlossaries(true));
    m_events->emitGlossaryTreeChanged();
    // A single reading is expected for one signal; the categories tree of the glossaries is the
    // one shown and so the one read at once.
    QTRY_COMPARE(readAgain.size(), 1);
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    QCOMPARE(displayed(*proxy(tree("glossariesTree"))), (QStringList{"Scriptures", "Philosophy", "Lexicons"}));
    QCOMPARE(header->property("text").toString(), u"Санскритские словари (5)"_qs);

    selectGlossaryTab(u"НАЗВАНИЯ"_qs, "glossariesNamesTree");
    // Amarakośa brings a new letter, A, in front of the three old ones, which a tree left from the
    // first reading would lack.
    QCOMPARE(displayed(*proxy(tree("glossariesNamesTree"))), (QStringList{"A", "B", "G", "N"}));
}

void TestCatalogPanel::filterBy(const QString &text)
{
    auto *field = panel()->findChild<QQuickItem *>(QStringLiteral("filterField"));
    QVERIFY(field);
    click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // Typed key by key as a user would. A character outside Latin-1 would be turned into 0, so
    // this takes plain Latin text; the comparison after the loop confirms that the field received
    // it.
    for (const QChar letter : text)
        QTest::keyClick(m_scene->window(), letter.toLatin1());
    QCOMPARE(field->property("text").toString(), text);
    QTest::keyClick(m_scene->window(), Qt::Key_Return);
    // The search runs in another thread, so its result is waited for. Both checks look at the
    // categories tree, which must be the one shown when this is called.
    QTRY_VERIFY(tree()->property("searchMode").toBool());
    QCOMPARE(tree()->property("searchText").toString(), text);
}

void TestCatalogPanel::filterFieldNarrowsTheTree_data()
{
    QTest::addColumn<QString>("end"); // how the filter is left
    QTest::addColumn<QString>("picture");

    QTest::newRow("cancel button") << "cancel" << "catalogpanel-filtered-tree.png";
    QTest::newRow("an empty text sent") << "empty" << "";
}

// A name typed into "Поиск по каталогу" and sent with Enter narrows the categories tree to what it names;
// the cancel button, or an empty text sent, gives the whole tree back.
void TestCatalogPanel::filterFieldNarrowsTheTree()
{
    QFETCH(QString, end);
    QFETCH(QString, picture);

    auto *field = panel()->findChild<QQuickItem *>(QStringLiteral("filterField"));
    QVERIFY(field);
    QCOMPARE(field->property("placeholderText").toString(), u"Поиск по каталогу"_qs);
    // Kept from before the filter, as the measure for the restored tree. All branches are closed
    // at this point, so the list holds the root categories alone.
    const QStringList whole = displayed(*proxy(tree()));
    QVERIFY(whole.contains(u"Shelf 07"_qs));

    filterBy(u"Shelf 07"_qs);
    // The match stands alone, without the other shelves or the fixture's categories around it.
    QCOMPARE(displayed(*proxy(tree())), QStringList{u"Shelf 07"_qs});

    if (!picture.isEmpty()) {
        QVERIFY(QDir().mkpath(artefactDir()));
        const QImage image = m_scene->window()->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(artefactDir()).absoluteFilePath(picture)));
    }

    if (end == QLatin1String("cancel")) {
        QQuickItem *clear = kestrova::test::findItem(field, QStringLiteral("clearButton"));
        QVERIFY(clear);
        // The button fades in, so the click waits until it is fully opaque and not just present.
        QTRY_VERIFY(clear->isVisible() && clear->opacity() == 1.0);
        click(clear);
        QCOMPARE(field->property("text").toString(), QString());
    } else {
        // Emptying the field by itself sends nothing to the panel from here; the Return that
        // follows submits the empty text.
        QMetaObject::invokeMethod(field, "clear");
        QTest::keyClick(m_scene->window(), Qt::Key_Return);
    }
    QTRY_VERIFY(!tree()->property("searchMode").toBool());
    QCOMPARE(displayed(*proxy(tree())), whole);
}

// Two filter texts sent one after the other: the answer for the first comes while the panel waits for the
// second, and is not shown.
void TestCatalogPanel::lateFilterAnswerIsDropped()
{
    // Found by type, as the thread object belongs to the panel. Its signal is watched directly,
    // which shows the answers that arrive whether or not the panel uses them.
    auto *search = panel()->findChild<FilterSearchThread *>();
    QVERIFY(search);
    QSignalSpy answers(search, &FilterSearchThread::searchFinished);
    auto *helper = tree()->property("catalogTreeHelper").value<CatalogTreeHelper *>();
    QVERIFY(helper);
    QStringList shown;
    // Collects the texts that actually reach the tree. Looking at the final state alone would miss
    // a first result that was shown briefly and then replaced.
    connect(helper, &CatalogTreeHelper::searchTextChanged, this, [&] { shown << helper->searchText(); });

    // Both requests are made without returning to the event loop in between, so the answer to the
    // first cannot be delivered until the second is already pending.
    QMetaObject::invokeMethod(panel(), "startSearch", Q_ARG(QVariant, u"Shelf 07"_qs));
    QMetaObject::invokeMethod(panel(), "startSearch", Q_ARG(QVariant, u"Verses"_qs));
    QTRY_COMPARE(answers.size(), 2);
    // Two answers have come and the first is for the older text. It was therefore worked out and
    // delivered, and it is the panel that left it unused.
    QCOMPARE(answers[0].first().toString(), u"Shelf 07"_qs);
    QTRY_VERIFY(tree()->property("searchMode").toBool());
    QCOMPARE(shown, QStringList{u"Verses"_qs});
    QCOMPARE(displayed(*proxy(tree())), QStringList{u"Verses"_qs});
}

// A new book base ends the filter: the field is emptied and the whole tree read again.
void TestCatalogPanel::libraryChangeEndsFiltering()
{
    // The library's contents stay the same in this test, only the signal is sent. The list read
    // afterwards can thus be compared with this one row by row.
    const QStringList whole = displayed(*proxy(tree()));
    filterBy(u"Verses"_qs);
    QCOMPARE(displayed(*proxy(tree())), QStringList{u"Verses"_qs});

    m_events->emitBooksBaseChanged(KC::English);
    QTRY_VERIFY(!tree()->property("searchMode").toBool());
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    // The panel leaves the filter in three places that must agree: the text in the field, the
    // panel's own mode and the tree's search mode, which was waited for above.
    QCOMPARE(panel()->findChild<QQuickItem *>(QStringLiteral("filterField"))->property("text").toString(), QString());
    QCOMPARE(panel()->property("filterMode").toBool(), false);
    QCOMPARE(displayed(*proxy(tree())), whole);
}

KESTROVA_GUI_TEST_MAIN(TestCatalogPanel)

#include "moc_TabServices.cpp"
#include "moc_TestWebView.cpp"
#include "tst_catalogpanel.moc"
