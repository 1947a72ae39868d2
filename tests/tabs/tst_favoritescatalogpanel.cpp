/*
 * Drives a tab's favourites catalogue panel with mouse clicks and key presses in a shown window,
 * then compares tab buttons, tree rows and the tab's URL with what the library's favourites should
 * give. The services, the log, the event object and the window are built once; a new
 * FavoriteHelper and a new QML root are made for each run of a test. From that root the tab object
 * is read as a property, and the panel, trees and fields are found by object name. Rows are read
 * from a tree's proxy model, while labels are read from the items on screen. The database is
 * shared by the whole run, so an addition left behind would upset the exact counts and row lists
 * of other tests.
 */
#include "common/MessageLog.h"
#include "common/QmlScene.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabServices.h"
#include "TestWebView.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManager.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatus.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::MessageLog;
using kestrova::test::QmlScene;

namespace {

using namespace LibraryFixture;

// One level of a catalogue path, and also the key by which rowIn() finds a row. The id is a
// QVariant because the kinds differ: folders are given by uuid text, sections by their code.
struct Step
{
    KC::CatalogItemType type;
    QVariant id;
};
using Steps = QList<Step>;

// Text.StyledText of a QML text item (QQuickText::StyledText); Text.PlainText is Qt::PlainText.
constexpr int g_styledText = 4;

// rowIn() compares ids as strings, so the form has to agree exactly with the tree's.
// QUuid::toString() without an argument puts braces round the text, and a folder step made from
// that would not be found.
QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// Turns steps into the path that UrlCreatorImpl::setItemPath() takes, in the same order from the
// top down. No steps give an empty path, which is what the page of a books tab is expected to
// have.
std::vector<ParentHierarchyItem> itemsOf(const Steps &steps)
{
    std::vector<ParentHierarchyItem> items;
    for (const Step &step : steps)
        items.emplace_back(step.type, step.id);
    return items;
}

// The build can fix the directory; otherwise it is taken relative to the executable, so a test run
// from /b/tests/bin writes to /b/artefacts. That branch needs the application object to exist
// already.
QString artefactDir()
{
#ifdef KESTROVA_TEST_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR);
#else
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../artefacts"));
#endif
}

// The texts of the proxy's rows from top to bottom. Children of a collapsed row are not rows of
// the proxy, so the list shows what is expanded as well as what exists. These are the model's
// texts, without the highlight markup that a label gets.
QStringList displayed(const TreeViewProxyModel &rows)
{
    QStringList texts;
    for (int row = 0; row < rows.rowCount(); ++row)
        texts << rows.getData(rows.index(row, 0), QStringLiteral("display")).toString();
    return texts;
}

// A section as the reader page reports a selection in it.
QVariantMap position(const QString &code, int index, int offset)
{
    // One end of a selection. addFavorite() takes two of them, and the test below gives both the
    // same section and index, with offsets 7 and 11.
    return {{QStringLiteral("sectionCode"), code},
            {QStringLiteral("sectionIndex"), index},
            {QStringLiteral("html"), QStringLiteral("<p>One two three</p>")},
            {QStringLiteral("offset"), offset}};
}

} // namespace

// Lets Step and Steps be columns of a QtTest data table. The macro has to stand at global scope
// and after the complete types, hence its place below the anonymous namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Steps)

// The interface language the panel orders the books tabs by.
class InterfaceLanguage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    int language() const { return m_language; }
    void setLanguage(int language)
    {
        // Without a change there is no signal. init() sets Russian before each test, which is
        // silent unless the test before left another language.
        if (language == m_language)
            return;
        // The value is stored before the signal goes out, because bindings read it again while the
        // signal is being delivered.
        m_language = language;
        emit languageChanged();
    }

signals:
    void languageChanged();

private:
    // The same language that init() sets, so the first test starts like the later ones.
    int m_language = KC::Russian;
};

// The application object as the tab's QML reads it, with an interface language that a test can change, and no
// favourites sync manager, as before a sign-in.
class FavoritesApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(FavoritesSyncManager *favoritesSyncMngr READ favoritesSyncMngr CONSTANT)
    Q_PROPERTY(KestrovaConstants::ColorMode currentColorMode READ currentColorMode NOTIFY currentColorModeChanged)
    Q_PROPERTY(double webviewZoomFactor READ webviewZoomFactor NOTIFY webviewZoomFactorChanged)
    Q_PROPERTY(QObject *translatorMngr READ translatorMngr CONSTANT)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode CONSTANT)

public:
    // Keeps the settings without owning them: they belong to TabServices, so nothing may read them
    // through this object once the services are reset.
    explicit FavoritesApplication(Settings *settings)
        : m_settings(settings)
    {
    }
    Settings *settings() const { return m_settings; }
    KestrovaConstants::ColorMode currentColorMode() const { return KestrovaConstants::Light; }
    double webviewZoomFactor() const { return 1.0; }
    // The address of a member, valid as long as this object. QML takes no ownership of an object
    // that it reads from a property.
    QObject *translatorMngr() { return &m_interface; }
    bool curTabBookMode() const { return false; }
    FavoritesSyncManager *favoritesSyncMngr() const { return nullptr; }
    // The object that QML reads as translatorMngr, with its real type, so a test can change the
    // language under a live panel.
    InterfaceLanguage &interface() { return m_interface; }

signals:
    // Colour mode and zoom are fixed here, so neither signal is emitted. They are declared because
    // a binding to a property that is neither CONSTANT nor has a NOTIFY signal can log a warning,
    // and cleanup() fails on QML warnings.
    void currentColorModeChanged();
    void webviewZoomFactorChanged();

private:
    Settings *m_settings;
    InterfaceLanguage m_interface;
};

// The favourites catalogue beside the page, over the hand-made library's folders (Чтение > Stihi ātman, Notes)
// and its five favourites: in Russian in book 100 (sections 1.1.1 and 2.4-6) and book 101 (section 12), in
// English in book 101 (12.5–7) and book 103 (a1).
class TestFavoritesCatalogPanel : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase() and cleanupTestCase() once, but init() and cleanup() around each
    // data row, so two rows of one test do not share a tab.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    // QtTest calls a function ending in _data first; it fills the table from which the function of
    // the same name without the ending fetches its values.
    void tabsFollowTheInterfaceLanguage_data();
    void tabsFollowTheInterfaceLanguage();
    void tabClickStoresTheTabAndOpensItsPage_data();
    void tabClickStoresTheTabAndOpensItsPage();
    void bookCatalogueTakesTheCategories_data();
    void bookCatalogueTakesTheCategories();
    void rowClickOpensItsFavoritesPage_data();
    void rowClickOpensItsFavoritesPage();
    void expandOpensEveryRow_data();
    void expandOpensEveryRow();
    void filterFieldSearchesTheTab_data();
    void filterFieldSearchesTheTab();
    void filterSearchesAgainInTheTabSelected();
    void addedFavoriteComesBackInTheBooksTree_data();
    void addedFavoriteComesBackInTheBooksTree();
    void namesAreShownAsPlainText();

private:
    // The lookups from here on search the live objects at each call and keep nothing. A null
    // result can mean that the item is not there yet, so callers poll for it where it may come
    // late.
    QQuickItem *panel() const;
    QQuickItem *tree(const QString &name) const;
    TreeViewProxyModel *proxy(const QString &name) const;
    QQuickItem *tabButton(const QString &text) const;
    QList<QQuickItem *> tabButtons() const;
    void click(QQuickItem *item) const;
    // Clicks the tab of the text; its tree is shown and read.
    void selectTab(const QString &text, const QString &treeName);
    void waitForTree(const QString &name);
    int rowIn(const QString &treeName, const Step &step) const;
    QQuickItem *rowItemIn(const QString &treeName, int row) const;
    QQuickItem *labelOf(const QString &treeName, const Step &step) const;
    // Sends the text from the filter field; the tree shows what it found.
    void filterBy(const QString &treeName, const QString &text);
    void savePicture(const QString &name);

    std::unique_ptr<TabServices> m_services;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<kestrova::test::RegisteredSecondThread> m_secondThread;
    std::unique_ptr<FavoriteHelper> m_favorites;
    // The constants and the application object are handed to QML by reference. They are left to
    // the destructor, which runs after cleanupTestCase() has taken down the scene that uses them.
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<FavoritesApplication> m_app;
    std::unique_ptr<QmlScene> m_scene;
    std::unique_ptr<MessageLog> m_log;
    // Position in the log at the start of the current test, so that cleanup() reads the QML
    // warnings of this test alone.
    qsizetype m_mark = 0;
    // Becomes null by itself when the item is deleted, and stays null if the item could not be
    // created, in which case the delete in cleanup() does nothing.
    QPointer<QQuickItem> m_root;
    // This pointer and the next lead to objects reached through the root item. They are set anew
    // in init() and cleared together with the root.
    QObject *m_tabItem = nullptr;
    TabStatus *m_tab = nullptr;
};

// Builds what the tests share in order of dependence: the settings come from the services, and the
// QML types are registered before a scene loads anything that uses them.
void TestFavoritesCatalogPanel::initTestCase()
{
    // Qt Quick Controls settles its style when the controls are first loaded, so this has to come
    // before any QML. A fixed style keeps the controls from following the platform's default.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_log = std::make_unique<MessageLog>();
    m_services = std::make_unique<TabServices>([](KestrovaDB &) {});
    m_events = std::make_unique<KestrovaEvents>();
    // Only a plain pointer is handed over; m_events keeps the ownership, so cleanupTestCase()
    // withdraws the pointer before it frees the object.
    ApplicationServices::setEvents(m_events.get());
    m_secondThread = std::make_unique<kestrova::test::RegisteredSecondThread>();
    FavoriteHelper::registerMetaTypes();

    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<FavoritesApplication>(&m_services->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    // Has to be done before QML that imports KestrovaTest 1.0 is loaded, otherwise the type is
    // unknown there.
    qmlRegisterType<TestWebView>("KestrovaTest", 1, 0, "TestWebView");

    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    // The tests check the active focus and send a key press, and both need a window that has the
    // keyboard, so being merely visible would not be enough.
    QVERIFY(m_scene->showWindow(QSize(1000, 700), QmlScene::Wait::Active));
}

// Every test starts in a new tab showing the favourites catalogue; a test that adds to the fixture's favourites
// takes its additions away again.
void TestFavoritesCatalogPanel::init()
{
    // Drops what was recorded before, so that cleanup() does not blame this test for the warnings
    // of another.
    m_scene->warnings().clear();
    m_mark = m_log->mark();
    // Settings and interface language outlive a test, so they are put back before the new root is
    // created and its QML reads them.
    m_services->settings().setAdvancedSearch(false);
    m_app->interface().setLanguage(KC::Russian);
    // The helper is published before the root item is created and withdrawn after that item is
    // deleted, so the panel does not live without one.
    m_favorites = std::make_unique<FavoriteHelper>(KestrovaDB::getThreadDB(), nullptr);
    ApplicationServices::setFavoriteHelper(m_favorites.get());

    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/catalogpanel/Root.qml")), tabSceneQml());
    QVERIFY(m_root);
    m_tabItem = m_root->property("tab").value<QObject *>();
    // qobject_cast gives null for an object of another type, which the check below reports before
    // any test uses the pointer.
    m_tab = qobject_cast<TabStatus *>(m_tabItem->property("tabStatus").value<QObject *>());
    QVERIFY(m_tab);
    QVERIFY(panel());
    m_tab->setCatalog(KC::FavoritesCatalog);
    // The tests take "ВСЕ" as their starting point and do not click it first, so the default tab
    // is checked here.
    QCOMPARE(m_tab->catalogTab(), KC::AllFavorites);
    waitForTree(QStringLiteral("allFavoritesTree"));
}

// Everything is released before the first check, because a failed QVERIFY2 returns at once and
// would skip what follows. The order is root item, published pointer, helper: the QML is gone
// before the helper it may use. Warnings raised while the root is being deleted still count, since
// they are read afterwards.
void TestFavoritesCatalogPanel::cleanup()
{
    delete m_root;
    m_tabItem = nullptr;
    m_tab = nullptr;
    ApplicationServices::setFavoriteHelper(nullptr);
    m_favorites.reset();
    // Warnings are looked for in two places: those the scene has collected, and the QML messages
    // in the log since the mark.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    const QStringList warnings = m_log->qmlWarningsSince(m_mark);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // Counted over the log without the mark, unlike the QML warnings above.
    QCOMPARE(m_log->count(QtWarningMsg, QStringLiteral("invalid language")), 0);
}

// The scene goes first, as its QML refers to the other objects. The events object is withdrawn
// before it is freed, and the log is released last.
void TestFavoritesCatalogPanel::cleanupTestCase()
{
    m_scene.reset();
    m_secondThread.reset();
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    m_services.reset();
    m_log.reset();
}

// The same panel object serves the book catalogues and the favourites; what changes with the
// catalogue is its tabs and trees.
QQuickItem *TestFavoritesCatalogPanel::panel() const
{
    return m_tabItem->findChild<QQuickItem *>(QStringLiteral("bookCatalog"));
}

// A result says that the tree exists, not that it is shown: the tree of a tab that was left may
// remain as a hidden item. Null means that there is no such tree at the moment.
QQuickItem *TestFavoritesCatalogPanel::tree(const QString &name) const
{
    return panel()->findChild<QQuickItem *>(name);
}

// Null if the tree is missing or its property holds another type. Tests use the result without a
// check, which relies on waitForTree() having seen that tree before.
TreeViewProxyModel *TestFavoritesCatalogPanel::proxy(const QString &name) const
{
    const QQuickItem *view = tree(name);
    return view ? qobject_cast<TreeViewProxyModel *>(view->property("proxyModel").value<QObject *>()) : nullptr;
}

// Collects the visible tab buttons in the order seen on screen. It walks the visual children
// breadth first instead of using findChild(), which follows QObject parents and can miss items
// that a view or repeater has created.
QList<QQuickItem *> TestFavoritesCatalogPanel::tabButtons() const
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> items{panel()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (item->objectName().startsWith(QLatin1String("catalogTab")) && item->isVisible())
            found << item;
        items += item->childItems();
    }
    // The order of child items need not be the order on screen, so the buttons are sorted by their
    // left edge in the scene: buttons at x 120, 0 and 60 come back as 0, 60, 120.
    std::sort(found.begin(), found.end(),
              [](const QQuickItem *a, const QQuickItem *b) { return a->mapToScene({}).x() < b->mapToScene({}).x(); });
    return found;
}

// The text has to match exactly, capitals included. A hidden button is not found, so null also
// stands for a tab that the current catalogue does not offer.
QQuickItem *TestFavoritesCatalogPanel::tabButton(const QString &text) const
{
    for (QQuickItem *button : tabButtons()) {
        if (button->property("text").toString() == text)
            return button;
    }
    return nullptr;
}

// Sends the event to the window at the item's centre, as a user would. The item therefore has to
// be in view, and whatever lies on top at that point gets the click.
void TestFavoritesCatalogPanel::click(QQuickItem *item) const
{
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(item));
}

void TestFavoritesCatalogPanel::waitForTree(const QString &name)
{
    // The order matters: proxy() may be used only once the tree exists. A tree that is rightly
    // empty would time out on the row count, which is why filterBy() does its own waiting.
    QTRY_VERIFY(tree(name) && tree(name)->isVisible());
    QTRY_VERIFY(proxy(name)->rowCount() > 0);
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
}

// The button has to be checked as soon as the click returns, while the tree gets time to appear
// and fill. A failed check here marks the test as failed but returns only from this helper.
void TestFavoritesCatalogPanel::selectTab(const QString &text, const QString &treeName)
{
    QQuickItem *button = tabButton(text);
    QVERIFY2(button, qPrintable(text));
    click(button);
    QVERIFY(button->property("checked").toBool());
    waitForTree(treeName);
}

// Type and id are compared together, as an id alone does not tell a folder from a book. Rows under
// a collapsed parent are not searched: a sub-folder of "Чтение" gives -1 until "Чтение" is
// expanded.
int TestFavoritesCatalogPanel::rowIn(const QString &treeName, const Step &step) const
{
    const TreeViewProxyModel *rows = proxy(treeName);
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        if (rows->getData(index, QStringLiteral("type")).toInt() == step.type
            && rows->getData(index, QStringLiteral("id")).toString() == step.id.toString())
            return row;
    }
    return -1;
}

// A list view creates items only for rows in or near its visible part, so the row is scrolled to
// the middle before its item is asked for. The result can still be null until the view has laid
// itself out; callers poll where that matters.
QQuickItem *TestFavoritesCatalogPanel::rowItemIn(const QString &treeName, int row) const
{
    QQuickItem *view = tree(treeName);
    QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

// The row is looked up anew at each call, so polling goes on working when the tree is read again
// and rows move. A missing row, item or label each gives null.
QQuickItem *TestFavoritesCatalogPanel::labelOf(const QString &treeName, const Step &step) const
{
    const int row = rowIn(treeName, step);
    QQuickItem *item = row < 0 ? nullptr : rowItemIn(treeName, row);
    return item ? item->findChild<QQuickItem *>(QStringLiteral("label")) : nullptr;
}

void TestFavoritesCatalogPanel::filterBy(const QString &treeName, const QString &text)
{
    auto *field = panel()->findChild<QQuickItem *>(QStringLiteral("filterField"));
    QVERIFY(field);
    // The Return key below is sent to the window, which passes it to the item with the focus, so
    // the field must have the focus first.
    click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // Typed as a whole: the key helpers only know Latin letters.
    field->setProperty("text", text);
    QTest::keyClick(m_scene->window(), Qt::Key_Return);
    // Waits for search mode and for the catalogue to be ready, but not for rows: a filter may find
    // nothing, as "volume 9" does before its favourite is added.
    QTRY_VERIFY(tree(treeName)->property("searchMode").toBool());
    QCOMPARE(tree(treeName)->property("searchText").toString(), text);
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
}

// Saves the window as it is drawn at the moment. The suffix of the name decides the image format,
// and an existing directory is no error for mkpath().
void TestFavoritesCatalogPanel::savePicture(const QString &name)
{
    QVERIFY(QDir().mkpath(artefactDir()));
    const QImage picture = m_scene->window()->grabWindow();
    QVERIFY(!picture.isNull());
    QVERIFY(picture.save(QDir(artefactDir()).absoluteFilePath(name)));
}

void TestFavoritesCatalogPanel::tabsFollowTheInterfaceLanguage_data()
{
    QTest::addColumn<int>("interfaceLanguage");
    QTest::addColumn<QStringList>("tabs");

    // QtTest compares the type of each value with that of its column, so the enum has to be cast
    // to the int that the test fetches.
    QTest::newRow("Russian") << int(KC::Russian) << QStringList{u"ВСЕ"_qs, u"КНИГИ RU"_qs, u"КНИГИ EN"_qs};
    QTest::newRow("English") << int(KC::English) << QStringList{u"ВСЕ"_qs, u"КНИГИ EN"_qs, u"КНИГИ RU"_qs};
}

// The header counts every favourite; "ВСЕ" comes first and is selected, then the books tab of the interface
// language; the all-favourites tree lists its root row and the top folders.
void TestFavoritesCatalogPanel::tabsFollowTheInterfaceLanguage()
{
    QFETCH(int, interfaceLanguage);
    QFETCH(QStringList, tabs);

    // The panel is already open, so the English row checks that the tabs change places at once.
    // The Russian row changes nothing and checks the starting order.
    m_app->interface().setLanguage(interfaceLanguage);
    QStringList shown;
    // Evaluated again at each try, hence the clear() at its start. The extra parentheses keep the
    // comma of the capture list from splitting the macro's arguments.
    QTRY_COMPARE(([this, &shown] {
                     shown.clear();
                     for (const QQuickItem *button : tabButtons())
                         shown << button->property("text").toString();
                     return shown;
                 }()),
                 tabs);
    // Looks at the unselected buttons too, so a second checked tab would fail as well.
    for (const QQuickItem *button : tabButtons())
        QCOMPARE(button->property("checked").toBool(), button->property("text").toString() == u"ВСЕ"_qs);
    QCOMPARE(panel()->findChild<QQuickItem *>(QStringLiteral("header"))->property("text").toString(),
             u"Избранное (5)"_qs);
    // "Stihi ātman" is missing from the list because its parent "Чтение" is still collapsed.
    QCOMPARE(displayed(*proxy(QStringLiteral("allFavoritesTree"))),
             (QStringList{u"Всё избранное"_qs, u"Чтение"_qs, u"Notes"_qs}));
}

void TestFavoritesCatalogPanel::tabClickStoresTheTabAndOpensItsPage_data()
{
    QTest::addColumn<QString>("first"); // the tab selected before
    QTest::addColumn<QString>("text");
    QTest::addColumn<KC::CatalogTab>("catalogTab");
    QTest::addColumn<int>("language"); // of the page
    QTest::addColumn<Steps>("path");   // of the page
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<QStringList>("rows");

    // In each row the tab selected before differs from the one clicked, so the click is always a
    // real change.
    QTest::newRow("books RU") << u"ВСЕ"_qs << u"КНИГИ RU"_qs << KC::FavoritesByBooks << int(KC::Russian) << Steps{}
                              << "russianFavoritesTree" << QStringList{u"Писания"_qs};
    QTest::newRow("books EN") << u"КНИГИ RU"_qs << u"КНИГИ EN"_qs << KC::FavoritesByBooks << int(KC::English)
                              << Steps{} << "englishFavoritesTree" << QStringList{"Biographies", "Scriptures"};
    // Coming from "КНИГИ EN", the page of all the favourites is expected in English, although the
    // interface language is Russian: the tab's language stays as the last books tab set it.
    QTest::newRow("all") << u"КНИГИ EN"_qs << u"ВСЕ"_qs << KC::AllFavorites << int(KC::English)
                         << Steps{{KC::FavoriteFolder, QString()}} << "allFavoritesTree"
                         << QStringList{u"Всё избранное"_qs, u"Чтение"_qs, u"Notes"_qs};
}

// A tab click stores its catalogue tab, shows its own tree with the focus, and opens the tab's favourites page.
void TestFavoritesCatalogPanel::tabClickStoresTheTabAndOpensItsPage()
{
    QFETCH(QString, first);
    QFETCH(QString, text);
    QFETCH(KC::CatalogTab, catalogTab);
    QFETCH(int, language);
    QFETCH(Steps, path);
    QFETCH(QString, treeName);
    QFETCH(QStringList, rows);

    // init() has already selected "ВСЕ", so only another starting tab needs a click. The spy is
    // attached after that click.
    if (first != u"ВСЕ"_qs)
        click(tabButton(first));
    QSignalSpy opened(m_tab, &TabStatus::urlChanged);
    selectTab(text, treeName);
    QCOMPARE(m_tab->catalogTab(), catalogTab);
    for (const QQuickItem *button : tabButtons())
        QCOMPARE(button->property("checked").toBool(), button->property("text").toString() == text);
    QVERIFY(tree(treeName)->hasActiveFocus());
    // A tree that was not needed so far may not exist, and one that was shown before must be
    // hidden; both count as not shown.
    for (const char *other : {"allFavoritesTree", "russianFavoritesTree", "englishFavoritesTree"}) {
        if (treeName != QLatin1String(other))
            QVERIFY(!tree(QString::fromLatin1(other)) || !tree(QString::fromLatin1(other))->isVisible());
    }
    // Joined into one string, so that a failure prints both lists in full, such as "Biographies |
    // Scriptures", and not just the first difference.
    QCOMPARE(displayed(*proxy(treeName)).join(u" | "), rows.join(u" | "));

    // The expected address is put together from its parts by UrlCreatorImpl, so the test does not
    // depend on how the text of a URL is laid out. The id is that of the tab under test.
    UrlCreatorImpl expected;
    expected.queryType = UrlCreator::Favorites;
    expected.setLanguage(KC::Language(language));
    expected.catalogTab = catalogTab;
    expected.tabId = m_tab->id();
    expected.setItemPath(itemsOf(path));
    // Polled, because the page may open some time after the click.
    QTRY_COMPARE(m_tab->url(), expected.toUrl());
    QCOMPARE(m_tab->pageType(), UrlCreator::Favorites);
    QVERIFY(!opened.isEmpty());
    // The page opened leaves the tab where the user put it.
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    QCOMPARE(m_tab->catalogTab(), catalogTab);
    QVERIFY(tabButton(text)->property("checked").toBool());
}

void TestFavoritesCatalogPanel::bookCatalogueTakesTheCategories_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("from all favourites") << u"ВСЕ"_qs;
    // Starts from a books tab, to show that this choice is not restored: the return to the
    // favourites still ends at "ВСЕ".
    QTest::newRow("from books RU") << u"КНИГИ RU"_qs;
}

// A book catalogue has none of the favourites tabs: it takes its categories, and the favourites catalogue
// comes back to "ВСЕ".
void TestFavoritesCatalogPanel::bookCatalogueTakesTheCategories()
{
    QFETCH(QString, text);

    if (text != u"ВСЕ"_qs)
        selectTab(text, QStringLiteral("russianFavoritesTree"));
    // The catalogue is changed through TabStatus, not by a click, so the panel has to follow the
    // tab's state by itself.
    m_tab->setCatalog(KC::EnglishCatalog);
    QCOMPARE(m_tab->catalogTab(), KC::Categories);
    waitForTree(QStringLiteral("categoriesTree"));
    QVERIFY(tabButton(u"КАТЕГОРИИ"_qs)->property("checked").toBool());
    // This tree was shown in init(), so it exists here and can be asked directly whether it is
    // visible.
    QVERIFY(!tree(QStringLiteral("allFavoritesTree"))->isVisible());

    m_tab->setCatalog(KC::FavoritesCatalog);
    QCOMPARE(m_tab->catalogTab(), KC::AllFavorites);
    waitForTree(QStringLiteral("allFavoritesTree"));
    QVERIFY(tabButton(u"ВСЕ"_qs)->property("checked").toBool());
}

void TestFavoritesCatalogPanel::rowClickOpensItsFavoritesPage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<int>("language"); // of the page
    QTest::addColumn<KC::CatalogTab>("catalogTab");
    QTest::addColumn<Steps>("path");

    // The all-favourites tree takes the tab's language, the interface one for a new tab.
    const Steps verses{{KC::FavoriteFolder, text(g_folderReading)}, {KC::FavoriteFolder, text(g_folderVerses)}};
    QTest::newRow("a sub-folder") << u"ВСЕ"_qs << "allFavoritesTree" << int(KC::Russian) << KC::AllFavorites
                                  << verses;
    // The same path cut to its first step, which leaves the folder "Чтение".
    QTest::newRow("a top folder") << u"ВСЕ"_qs << "allFavoritesTree" << int(KC::Russian) << KC::AllFavorites
                                  << verses.mid(0, 1);
    QTest::newRow("all favourites") << u"ВСЕ"_qs << "allFavoritesTree" << int(KC::Russian) << KC::AllFavorites
                                    << Steps{{KC::FavoriteFolder, QString()}};
    // Two categories, a book and its section "2". The first three steps, taken by mid(0, 3) below,
    // end at the book.
    const Steps section{{KC::Category, g_scriptures}, {KC::Category, g_bhagavatam}, {KC::Book, g_bhagavatamBook},
                        {KC::Section, u"2"_qs}};
    QTest::newRow("a Russian book") << u"КНИГИ RU"_qs << "russianFavoritesTree" << int(KC::Russian)
                                    << KC::FavoritesByBooks << section.mid(0, 3);
    QTest::newRow("a Russian section") << u"КНИГИ RU"_qs << "russianFavoritesTree" << int(KC::Russian)
                                       << KC::FavoritesByBooks << section;
    QTest::newRow("an English section")
        << u"КНИГИ EN"_qs << "englishFavoritesTree" << int(KC::English) << KC::FavoritesByBooks
        << Steps{{KC::Category, g_biographies}, {KC::Book, g_article}, {KC::Section, u"a1"_qs}};
}

// A folder, book or section row opens the favourites page of its catalogue path, in the tree's language, and
// is expanded.
void TestFavoritesCatalogPanel::rowClickOpensItsFavoritesPage()
{
    QFETCH(QString, text);
    QFETCH(QString, treeName);
    QFETCH(int, language);
    QFETCH(KC::CatalogTab, catalogTab);
    QFETCH(Steps, path);

    if (text != u"ВСЕ"_qs)
        selectTab(text, treeName);
    TreeViewProxyModel *rows = proxy(treeName);
    int row = -1;
    // Each step but the last is expanded, so that the next one becomes a row and can be found. For
    // the Russian section the two categories and the book are opened, and "2" is left as it is:
    // the click itself has to expand it.
    for (const Step &step : path) {
        row = rowIn(treeName, step);
        QVERIFY2(row >= 0, qPrintable(step.id.toString()));
        if (&step != &path.last())
            rows->expand(rows->index(row, 0));
    }
    QQuickItem *item = nullptr;
    // The item appears only after the view has scrolled to the row, so it is asked for until it is
    // there.
    QTRY_VERIFY((item = rowItemIn(treeName, row)));
    click(item);

    UrlCreatorImpl expected;
    expected.queryType = UrlCreator::Favorites;
    expected.setLanguage(KC::Language(language));
    expected.catalogTab = catalogTab;
    expected.tabId = m_tab->id();
    expected.setItemPath(itemsOf(path));
    QTRY_COMPARE(m_tab->url(), expected.toUrl());
    const QModelIndex index = rows->index(rowIn(treeName, path.last()), 0);
    // Compared with hasChildren and not simply with true: the sub-folder "Stihi ātman" has nothing
    // below it, so it has to stay unexpanded after the click.
    QCOMPARE(rows->isExpanded(index), rows->getData(index, QStringLiteral("hasChildren")).toBool());
}

void TestFavoritesCatalogPanel::expandOpensEveryRow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QString>("picture");

    // Against the three rows of the collapsed tree only "Stihi ātman" is new, directly below its
    // parent "Чтение".
    QTest::newRow("all") << u"ВСЕ"_qs << "allFavoritesTree"
                         << QStringList{u"Всё избранное"_qs, u"Чтение"_qs, u"Stihi ātman"_qs, u"Notes"_qs}
                         << "favoritescatalogpanel-all.png";
    // Every row, down to the sections that lead to a favourite.
    QTest::newRow("books RU") << u"КНИГИ RU"_qs << "russianFavoritesTree"
                              << QStringList{u"Писания"_qs, u"Шримад-Бхагаватам"_qs, u"Том 9"_qs,
                                             u"Песнь первая"_qs, u"Вопросы мудрецов"_qs, u"Текст 1"_qs,
                                             u"Песнь вторая"_qs, u"Тексты 4–6"_qs, u"Бхагавад-гита"_qs, u"том 10"_qs,
                                             u"Глава двенадцатая"_qs}
                              << "favoritescatalogpanel-books-ru.png";
}

// "Развернуть" opens every row of a favourites tree, "Свернуть все ветки" closes them again.
void TestFavoritesCatalogPanel::expandOpensEveryRow()
{
    QFETCH(QString, text);
    QFETCH(QString, treeName);
    QFETCH(QStringList, expanded);
    QFETCH(QString, picture);

    if (text != u"ВСЕ"_qs)
        selectTab(text, treeName);
    TreeViewProxyModel *rows = proxy(treeName);
    // Taken before anything is opened, as the state that the collapse button has to bring back.
    const QStringList collapsed = displayed(*rows);
    click(panel()->findChild<QQuickItem *>(QStringLiteral("expandButton")));
    // Read without waiting: the whole tree has to be open when the click returns.
    QCOMPARE(displayed(*rows).join(u" | "), expanded.join(u" | "));

    // Shows that the view can reach the end of the longer list: with four rows, row 3 must get a
    // visible item. The view then goes back to its start, so that the picture begins with the
    // first row.
    QQuickItem *last = nullptr;
    QTRY_VERIFY((last = rowItemIn(treeName, rows->rowCount() - 1)) && last->isVisible());
    QMetaObject::invokeMethod(tree(treeName), "positionViewAtBeginning");
    savePicture(picture);

    click(panel()->findChild<QQuickItem *>(QStringLiteral("collapseButton")));
    QCOMPARE(displayed(*rows).join(u" | "), collapsed.join(u" | "));
}

// The rows found are listed without their parents: "Stihi" gives the sub-folder alone, not
// "Чтение" above it. A match may lie inside a name, as "Бхагава" does in "Шримад-Бхагаватам". The
// last column names the found row whose label is checked for the highlight.
void TestFavoritesCatalogPanel::filterFieldSearchesTheTab_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("treeName");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<Step>("highlighted");

    // Folder names, at any depth.
    QTest::newRow("all: a sub-folder") << u"ВСЕ"_qs << "allFavoritesTree" << u"Stihi"_qs
                                       << QStringList{u"Stihi ātman"_qs}
                                       << Step{KC::FavoriteFolder, text(g_folderVerses)};
    // Categories, at any depth, by the names in the tree's own language, whatever the tab's.
    QTest::newRow("books RU") << u"КНИГИ RU"_qs << "russianFavoritesTree" << u"Бхагава"_qs
                              << QStringList{u"Шримад-Бхагаватам"_qs, u"Бхагавад-гита"_qs}
                              << Step{KC::Category, g_gita};
    QTest::newRow("books EN") << u"КНИГИ EN"_qs << "englishFavoritesTree" << u"Biograph"_qs
                              << QStringList{"Biographies"} << Step{KC::Category, g_biographies};
}

// The filter field narrows the tree of the selected tab to what its text names, highlighted; the cancel
// button gives the whole tree back.
void TestFavoritesCatalogPanel::filterFieldSearchesTheTab()
{
    QFETCH(QString, text);
    QFETCH(QString, treeName);
    QFETCH(QString, filter);
    QFETCH(QStringList, found);
    QFETCH(Step, highlighted);

    if (text != u"ВСЕ"_qs)
        selectTab(text, treeName);
    TreeViewProxyModel *rows = proxy(treeName);
    // Kept from before the search, to compare with the tree that the cancel button gives back.
    const QStringList whole = displayed(*rows);
    filterBy(treeName, filter);
    QTRY_COMPARE(displayed(*rows).join(u" | "), found.join(u" | "));

    QQuickItem *label = nullptr;
    QTRY_VERIFY((label = labelOf(treeName, highlighted)));
    // The highlight is a font tag in the label's text, which shows as colour only if the label
    // reads its text as styled; as plain text the tag itself would be seen.
    QCOMPARE(label->property("textFormat").toInt(), g_styledText);
    QVERIFY2(label->property("text").toString().contains(u"<font"_qs), qPrintable(label->property("text").toString()));

    auto *field = panel()->findChild<QQuickItem *>(QStringLiteral("filterField"));
    QQuickItem *clear = kestrova::test::findItem(field, QStringLiteral("clearButton"));
    QVERIFY(clear);
    // Waits for full opacity too, so that the button is clicked when it is completely shown and
    // not while it is still appearing.
    QTRY_VERIFY(clear->isVisible() && clear->opacity() == 1.0);
    click(clear);
    QTRY_VERIFY(!tree(treeName)->property("searchMode").toBool());
    QCOMPARE(displayed(*rows).join(u" | "), whole.join(u" | "));
    // A root row found before is plain again; a sub-folder is out of sight under its parent.
    if (rowIn(treeName, highlighted) >= 0)
        QTRY_VERIFY((label = labelOf(treeName, highlighted)) && label->property("textFormat").toInt() == Qt::PlainText);
}

// A filter text kept across a tab change is searched again in the kind of the tree selected: "Notes" is a
// folder of all the favourites, and the short name of an English book with a favourite.
void TestFavoritesCatalogPanel::filterSearchesAgainInTheTabSelected()
{
    filterBy(QStringLiteral("allFavoritesTree"), u"Notes"_qs);
    QTRY_COMPARE(displayed(*proxy(QStringLiteral("allFavoritesTree"))), QStringList{u"Notes"_qs});
    // Both trees show one row with the same text, so the type and id tell them apart: a folder
    // here, a book in the tree below.
    QCOMPARE(rowIn(QStringLiteral("allFavoritesTree"), {KC::FavoriteFolder, text(g_folderNotes)}), 0);

    const QString books = QStringLiteral("englishFavoritesTree");
    // The text is not sent again: the change of tab alone has to start the search in the new tree.
    selectTab(u"КНИГИ EN"_qs, books);
    QVERIFY(tree(books)->property("searchMode").toBool());
    QCOMPARE(tree(books)->property("searchText").toString(), u"Notes"_qs);
    QCOMPARE(displayed(*proxy(books)), QStringList{u"Notes"_qs});
    QCOMPARE(rowIn(books, {KC::Book, g_article}), 0);
    QCOMPARE(panel()->findChild<QQuickItem *>(QStringLiteral("filterField"))->property("text").toString(),
             u"Notes"_qs);
}

// In the whole tree the rows before have "Scriptures" open; those after have the new category open
// too, with "Volume 9" below it, while "Bhagavad-gītā" stays closed and hides its book. The filter
// ignores case: "volume" finds both "volume 10" and "Volume 9".
void TestFavoritesCatalogPanel::addedFavoriteComesBackInTheBooksTree_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    // The new favourite's book shows under a category that had none.
    QTest::newRow("whole tree") << QString() << QStringList{"Biographies", "Scriptures", u"Bhagavad-gītā"_qs}
                                << QStringList{"Biographies", "Scriptures", u"Śrīmad-Bhāgavatam"_qs, "Volume 9",
                                               u"Bhagavad-gītā"_qs};
    // Read again, the tree still shows only what the filter found (books by their short names), now with the
    // new favourite's book.
    QTest::newRow("filtered") << u"volume"_qs << QStringList{"volume 10"} << QStringList{"volume 10", "Volume 9"};
    // A tree the filter left empty has no rows to remove when the favourite comes: it is read again all the same.
    QTest::newRow("filtered, empty") << u"volume 9"_qs << QStringList() << QStringList{"Volume 9"};
}

// A favourite added from elsewhere (another window, a sync run, an import) empties the by-books tree shown;
// the panel reads it again at once, with the new favourite's book, and keeps the filter.
void TestFavoritesCatalogPanel::addedFavoriteComesBackInTheBooksTree()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    const QString name = QStringLiteral("englishFavoritesTree");
    selectTab(u"КНИГИ EN"_qs, name);
    TreeViewProxyModel *rows = proxy(name);
    if (!filter.isEmpty())
        filterBy(name, filter);
    else
        rows->expand(rows->index(rowIn(name, {KC::Category, g_scriptures}), 0));
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    QCOMPARE(displayed(*rows).join(u" | "), before.join(u" | "));

    // The model beneath the proxy. The proxy's rows also change when a branch is opened or closed,
    // so it would not show clearly that the tree was emptied.
    auto *model = qobject_cast<QAbstractItemModel *>(tree(name)->property("treeModel").value<QObject *>());
    // Emptying can be seen as removed rows or as a reset, so both are watched and either one is
    // enough. A tree that the filter left empty can only show the reset.
    QSignalSpy emptied(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy added(m_favorites.get(), &FavoriteHelper::favoritesAdded);
    m_favorites->addFavorite(g_bhagavatamBook, KC::English, position(u"1.1.1"_qs, 2, 7),
                             position(u"1.1.1"_qs, 2, 11), u"t"_qs, u"n"_qs, u"two"_qs, QString());
    // Checked straight after the call, so the signal has to be emitted before addFavorite()
    // returns.
    QCOMPARE(added.size(), 1);
    QVERIFY(!emptied.isEmpty() || !reset.isEmpty());
    QTRY_VERIFY(rows->rowCount() > 0);
    QTRY_VERIFY(m_tabItem->property("presentationCatalogReady").toBool());
    if (filter.isEmpty()) {
        // The tree comes back collapsed to its two top categories, so the branch is opened again
        // from the top down before the rows are compared. The lower category is not a row until
        // "Scriptures" is open.
        QCOMPARE(rows->rowCount(), 2);
        rows->expand(rows->index(rowIn(name, {KC::Category, g_scriptures}), 0));
        rows->expand(rows->index(rowIn(name, {KC::Category, g_bhagavatam}), 0));
        QCOMPARE(displayed(*rows).join(u" | "), after.join(u" | "));
    } else {
        QCOMPARE(displayed(*rows).join(u" | "), after.join(u" | "));
        QVERIFY(tree(name)->property("searchMode").toBool());
    }
    // The five favourites of the library and the one just added.
    QCOMPARE(panel()->findChild<QQuickItem *>(QStringLiteral("header"))->property("text").toString(),
             u"Избранное (6)"_qs);

    // The new favourite's id is taken from the recorded signal: first emission, first argument,
    // first entry of the array. It is deleted because tabsFollowTheInterfaceLanguage() expects a
    // count of exactly five.
    const auto favorite = added.first().first().value<FavoriteConstArray>().front();
    m_favorites->deleteFavorite(favorite->uuid().toString(QUuid::WithoutBraces));
}

// A folder's name is the user's text: tags in it are shown as typed, in the whole tree and when the filter
// finds it or lists it below a found folder; only the helper's highlight is markup.
void TestFavoritesCatalogPanel::namesAreShownAsPlainText()
{
    const QString name = QStringLiteral("allFavoritesTree");
    // With a null parent id the folder goes to the top level, so its row can be found without
    // expanding anything. The name holds both tags and an ampersand, which all need escaping in
    // styled text.
    const std::shared_ptr<FavoriteFolder> folder = m_favorites->createFolder(QUuid(), u"<b>x</b> & y"_qs);
    QVERIFY(folder);
    const std::shared_ptr<FavoriteFolder> inner = m_favorites->createFolder(folder->uuid(), u"<i>z</i>"_qs);
    QVERIFY(inner);
    const Step row{KC::FavoriteFolder, text(folder->uuid())};
    const Step innerRow{KC::FavoriteFolder, text(inner->uuid())};
    QQuickItem *label = nullptr;
    // The tree is not reloaded by the test; it has to take up the new folder by itself, so its
    // label is polled.
    QTRY_VERIFY((label = labelOf(name, row)));
    QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(label->property("text").toString(), u"<b>x</b> & y"_qs);

    filterBy(name, u"y"_qs);
    QTRY_VERIFY((label = labelOf(name, row)));
    QCOMPARE(label->property("textFormat").toInt(), g_styledText);
    // The "y" found is the last letter of the name. Everything before it has to arrive escaped,
    // and the font tag of the highlight has to follow directly as real markup.
    const QString styled = label->property("text").toString();
    QVERIFY2(styled.startsWith(u"&lt;b&gt;x&lt;/b&gt; &amp; <font"_qs), qPrintable(styled));
    // The model keeps the name as typed; the escaping belongs to the label alone.
    QCOMPARE(displayed(*proxy(name)), QStringList{u"<b>x</b> & y"_qs});
    // The sub-folder has not the filter text: the helper hands its name back untouched, and it stays plain.
    click(rowItemIn(name, rowIn(name, row))->findChild<QQuickItem *>(QStringLiteral("branchMark")));
    QTRY_VERIFY((label = labelOf(name, innerRow)));
    QCOMPARE(label->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(label->property("text").toString(), u"<i>z</i>"_qs);
    savePicture(u"favoritescatalogpanel-plain-names.png"_qs);

    // Removed again because other tests compare the folder rows exactly.
    m_favorites->removeFolder(text(folder->uuid()));
}

// The test classes are defined in this source file, so the moc output is included at its end,
// where their definitions are complete.
KESTROVA_GUI_TEST_MAIN(TestFavoritesCatalogPanel)

#include "moc_TabServices.cpp"
#include "moc_TestWebView.cpp"
#include "tst_favoritescatalogpanel.moc"
