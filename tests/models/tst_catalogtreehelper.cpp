#include "common/MessageLog.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "models/CTCheckerMngrData.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeCheckerMngr.h"
#include "models/CatalogTreeHelper.h"
#include "models/TreeViewProxyModel.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QSignalSpy>

#include <QTimer>

#include <memory>

using kestrova::test::MessageLog;

namespace {

using KC = KestrovaConstants;
using Path = std::vector<ParentHierarchyItem>;

// Runs the event loop until a zero-time timer started now has fired. Timers fire in the order they fall due,
// so every timer of this thread started before it, and every timer event already queued, has had its turn.
bool timersDueNowHaveRun()
{
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy fired(&later, &QTimer::timeout);
    later.start(0);
    return QTest::qWaitFor([&fired] { return fired.count() > 0; }, 60000);
}

const QString g_start = QStringLiteral("<font color=\"#c99c66\">");
const QString g_end = QStringLiteral("</font>");

QString marked(const QString &text)
{
    return g_start + text + g_end;
}

using namespace LibraryFixture;

struct Step
{
    KC::CatalogItemType type;
    QVariant id;
};
using Steps = QList<Step>;

QString typeName(int type)
{
    switch (type) {
    case KC::Category:
        return QStringLiteral("category");
    case KC::Book:
        return QStringLiteral("book");
    case KC::Section:
        return QStringLiteral("section");
    default:
        return QString::number(type);
    }
}

// The categories tree of the catalogue panel over the fixture library, wired as the tree control wires it,
// with the same calls for its reloads as the control and the panel make.
class CategoriesTree
{
public:
    CategoriesTree()
    {
        proxy.setSourceModel(&model);
        helper.setCatalogModel(&model);
        helper.setTreeViewProxyModel(&proxy);
        setLanguage(KC::English);
    }

    // As the panel's tree update on a language: the search reset, the new language, an emptied model
    // read again and the ticks put back.
    void setLanguage(KC::Language language)
    {
        resetSearch();
        model.setLanguage(language);
        helper.setLanguage(language);
        model.clear();
        model.reload(false);
        helper.loadSavedCheckStates();
    }

    void useSearch(const QString &text)
    {
        helper.setSearchMode(true);
        helper.setSearchText(text);
        model.reload(true);
        helper.loadSavedCheckStates();
    }

    void resetSearch()
    {
        helper.setSearchMode(false);
        helper.setSearchText(QString());
        helper.loadSavedCheckStates();
    }

    int rowOf(const Step &step) const
    {
        for (int row = 0; row < proxy.rowCount(); ++row) {
            const QModelIndex index = proxy.index(row, 0);
            if (proxy.getData(index, QStringLiteral("type")).toInt() == step.type
                && proxy.getData(index, QStringLiteral("id")).toString() == step.id.toString())
                return row;
        }
        return -1;
    }

    // Opens the rows down to the last step and ticks it, as a click on its tick box does.
    bool tick(const Steps &path)
    {
        int row = -1;
        for (const Step &step : path) {
            row = rowOf(step);
            if (row < 0)
                return false;
            if (&step != &path.last())
                proxy.expand(proxy.index(row, 0));
        }
        return proxy.setCheckState(proxy.index(row, 0), Qt::Checked);
    }

    // Every row that shows a tick, in display order: a partly ticked row is opened to look at its children
    // and closed again.
    QStringList shownTicks()
    {
        QStringList ticks;
        for (int row = 0; row < proxy.rowCount(); row = collect(row, ticks))
            ;
        return ticks;
    }

    std::shared_ptr<CTCheckerMngrData> store() const { return helper.findChild<CatalogTreeCheckerMngr *>()->data(); }

    kestrova::test::RegisteredSecondThread second;
    CatalogCategoriesModel model;
    TreeViewProxyModel proxy;
    CatalogTreeHelper helper;

private:
    // Answers the row after the row and its children.
    int collect(int row, QStringList &ticks)
    {
        const QModelIndex index = proxy.index(row, 0);
        const int state = proxy.data(index, TreeViewProxyModel::CheckStateRole).toInt();
        if (state == Qt::Unchecked)
            return row + 1;
        ticks << QStringLiteral("%1 %2 %3")
                     .arg(typeName(proxy.getData(index, QStringLiteral("type")).toInt()),
                          proxy.getData(index, QStringLiteral("id")).toString(),
                          state == Qt::Checked ? QStringLiteral("ticked") : QStringLiteral("partly"));
        if (state != Qt::PartiallyChecked || proxy.isExpanded(index))
            return row + 1;
        const int before = proxy.rowCount();
        proxy.expand(index);
        const int end = row + 1 + proxy.rowCount() - before;
        for (int child = row + 1; child < end; child = collect(child, ticks))
            ;
        proxy.collapse(proxy.index(row, 0));
        return row + 1;
    }
};

// The ticks of every item the tests tick, and of their neighbours, as the store holds them.
QStringList storedTicks(const CTCheckerMngrData &store)
{
    QStringList ticks;
    const auto add = [&ticks](const QString &item, Qt::CheckState state) {
        if (state != Qt::Unchecked)
            ticks << item + (state == Qt::Checked ? QStringLiteral(" ticked") : QStringLiteral(" partly"));
    };
    for (const int id : {g_scriptures, g_bhagavatam, g_gita, g_biographies})
        add(QStringLiteral("category %1").arg(id), store.getCategoryCheckState(id));
    for (const int id : {g_bhagavatamBook, g_gitaBook, g_sanskritBook, g_article})
        add(QStringLiteral("book %1").arg(id), store.getBookCheckState(id));
    for (const QString &code : {u"1"_qs, u"1.1"_qs, u"1.1.1"_qs, u"1.1.2-3"_qs, u"2"_qs, u"2.4-6"_qs, u"a1"_qs})
        add(QStringLiteral("section ") + code, store.getSectionCheckState(code));
    return ticks;
}

// A text deep in the Bhagavatam, partly ticking everything above it, and the one book of the Biographies,
// which ticks the category wholly.
const Steps g_deepText{{KC::Category, g_scriptures}, {KC::Category, g_bhagavatam}, {KC::Book, g_bhagavatamBook},
                       {KC::Section, u"1"_qs},       {KC::Section, u"1.1"_qs},     {KC::Section, u"1.1.1"_qs}};
const Steps g_wholeBiographies{{KC::Category, g_biographies}, {KC::Book, g_article}};

const QStringList g_deepTextShown{u"category 1 partly"_qs, u"category 2 partly"_qs, u"book 100 partly"_qs,
                                  u"section 1 partly"_qs,  u"section 1.1 partly"_qs, u"section 1.1.1 ticked"_qs};
// Both, as the whole catalogue shows them.
const QStringList g_bothShown = QStringList{u"category 4 ticked"_qs} + g_deepTextShown;

enum class Reload { Plain, IntoSearch, OutOfSearch, LibraryChanged };

} // namespace

Q_DECLARE_METATYPE(Reload)

class TestCatalogTreeHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filterTextIsHighlighted_data();
    void filterTextIsHighlighted();
    void rowsOnThePathAreMarked_data();
    void rowsOnThePathAreMarked();
    void brokenPathsAreRefused_data();
    void brokenPathsAreRefused();
    void pathChangesInOnePassReloadOnce();
    void settersSignalOnlyChanges();
    void pathOfTheTabsPage();
    void ticksComeBackAfterAReload_data();
    void ticksComeBackAfterAReload();
    void ticksGoWithTheLanguageOrTheModel_data();
    void ticksGoWithTheLanguageOrTheModel();
    void openRowsStayOpen();
};

void TestCatalogTreeHelper::initTestCase()
{
    KestrovaText::initTextTables();
}

void TestCatalogTreeHelper::filterTextIsHighlighted_data()
{
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<bool>("searchMode");
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");

    QTest::newRow("as typed, any case") << KC::English << true << "abc" << "XABCy" << "X" + marked("ABC") + "y";
    QTest::newRow("every occurrence") << KC::English << true << "ta" << "Gita and Sita"
                                      << "Gi" + marked("ta") + " and Si" + marked("ta");
    // Found in the label without diacritics, the label's own letters are marked.
    QTest::newRow("typed without diacritics") << KC::English << true << "gita" << u"Bhagavad-gītā"_qs
                                              << u"Bhagavad-"_qs + marked(u"gītā"_qs);
    QTest::newRow("typed with diacritics") << KC::English << true << u"gītā"_qs << "Bhagavad-gita"
                                           << "Bhagavad-" + marked("gita");
    QTest::newRow("Russian") << KC::Russian << true << u"гита"_qs << u"Бхагавад-Гита"_qs
                             << u"Бхагавад-"_qs + marked(u"Гита"_qs);
    // Names come from the web service and are shown as styled text.
    QTest::newRow("markup escaped") << KC::English << true << "b" << "<b>&amp;"
                                    << "&lt;" + marked("b") + "&gt;&amp;amp;";
    QTest::newRow("not found") << KC::English << true << "xyz" << "<Gita>" << "<Gita>";
    QTest::newRow("outside search mode") << KC::English << false << "gita" << "<Gita>" << "<Gita>";
    QTest::newRow("no search text") << KC::English << true << "" << "<Gita>" << "<Gita>";
}

void TestCatalogTreeHelper::filterTextIsHighlighted()
{
    QFETCH(KC::Language, language);
    QFETCH(bool, searchMode);
    QFETCH(QString, searchText);
    QFETCH(QString, label);
    QFETCH(QString, expected);

    CatalogTreeHelper helper;
    helper.setSearchText(searchText);
    helper.setLanguage(language);
    helper.setSearchMode(searchMode);
    QCOMPARE(helper.processText(label), expected);
}

void TestCatalogTreeHelper::rowsOnThePathAreMarked_data()
{
    QTest::addColumn<QVariantList>("path"); // {"type", "id"} maps, root first
    QTest::addColumn<int>("count");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<KC::CatalogItemType>("type");
    QTest::addColumn<bool>("marked");

    const auto step = [](KC::CatalogItemType type, const QVariant &id) {
        return QVariant(QVariantMap{{"type", int(type)}, {"id", id}});
    };
    const QVariantList byAuthor{step(KC::Letter, QChar(u'ш')), step(KC::Author, 10), step(KC::Book, 100),
                                step(KC::Section, u"1.1"_qs)};
    QTest::newRow("letter, upper-cased") << byAuthor << 4 << QVariant(u"Ш"_qs) << KC::Letter << true;
    QTest::newRow("other letter") << byAuthor << 4 << QVariant(QChar(u'Т')) << KC::Letter << false;
    QTest::newRow("empty letter") << byAuthor << 4 << QVariant(QString()) << KC::Letter << false;
    QTest::newRow("author") << byAuthor << 4 << QVariant(10) << KC::Author << true;
    QTest::newRow("book") << byAuthor << 4 << QVariant(u"100"_qs) << KC::Book << true;
    QTest::newRow("other book") << byAuthor << 4 << QVariant(101) << KC::Book << false;
    QTest::newRow("section") << byAuthor << 4 << QVariant(u"1.1"_qs) << KC::Section << true;
    QTest::newRow("section compared exactly") << byAuthor << 4 << QVariant(u"1.1 "_qs) << KC::Section << false;
    QTest::newRow("invalid type") << byAuthor << 4 << QVariant(10) << KC::InvalidCatalogItemType << false;

    const QVariantList byCategory{step(KC::Category, 1), step(KC::Category, 2), step(KC::Book, 100)};
    QTest::newRow("both categories count") << byCategory << 3 << QVariant(1) << KC::Category << true;
    QTest::newRow("category off the path") << byCategory << 3 << QVariant(3) << KC::Category << false;
    const QVariantList favourites{step(KC::FavoriteFolder, u"a-b"_qs), step(KC::FavoriteItemId, u"c"_qs)};
    QTest::newRow("folder; favourites themselves not counted")
        << favourites << 1 << QVariant(u"a-b"_qs) << KC::FavoriteFolder << true;
    QTest::newRow("empty path") << QVariantList() << 0 << QVariant(1) << KC::Category << false;
}

void TestCatalogTreeHelper::rowsOnThePathAreMarked()
{
    QFETCH(QVariantList, path);
    QFETCH(int, count);
    QFETCH(QVariant, id);
    QFETCH(KC::CatalogItemType, type);
    QFETCH(bool, marked);

    CatalogTreeHelper helper;
    QSignalSpy changed(&helper, &CatalogTreeHelper::parentHierarchyCountChanged);
    helper.readParentHierarchy(ParentHierarchyItem::parentHierarchyItemsFromVariant(path));
    QCOMPARE(helper.parentHierarchyCount(), count);
    QCOMPARE(changed.size(), count ? 1 : 0);
    QCOMPARE(helper.isExistsInParentHierarchy(id, type), marked);

    // Glossary rows are never marked.
    MessageLog log;
    QVERIFY(!helper.isExistsInParentHierarchy(1, KC::Glossary));
    QCOMPARE(log.count(QtWarningMsg, "CatalogTreeHelper::isExistsInParentHierarchy: Entity not supported!"), 1);

    // A path emptied again is announced once more.
    helper.readParentHierarchy({});
    QCOMPARE(helper.parentHierarchyCount(), 0);
    QCOMPARE(changed.size(), count ? 2 : 0);
}

void TestCatalogTreeHelper::brokenPathsAreRefused_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("error");

    QTest::newRow("invalid") << 0 << "Unknown error 0x77995896";
    // Within what the enumeration can hold, yet no key of it.
    QTest::newRow("unknown") << 15 << "Unknown error 0x77995897 (15)";
}

void TestCatalogTreeHelper::brokenPathsAreRefused()
{
    QFETCH(int, type);
    QFETCH(QString, error);

    CatalogTreeHelper helper;
    const Path path{{KC::Book, 100}, {KC::CatalogItemType(type), 1}, {KC::Section, u"1"_qs}};
    try {
        helper.readParentHierarchy(path);
        QFAIL("accepted");
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
    // What came before the broken step is kept.
    QCOMPARE(helper.parentHierarchyCount(), 1);
    QVERIFY(helper.isExistsInParentHierarchy(100, KC::Book));
}

// Many changes of the page in one pass of the event loop: one reload of the path. Without the tab's page
// the reload empties the path; without a model it fails, and the failure stays in the log.
void TestCatalogTreeHelper::pathChangesInOnePassReloadOnce()
{
    CatalogTreeHelper helper;
    helper.readParentHierarchy({{KC::Book, 100}});
    QSignalSpy changed(&helper, &CatalogTreeHelper::parentHierarchyCountChanged);

    MessageLog log;
    helper.startTimerReloadParentHierarchy();
    helper.startTimerReloadParentHierarchy();
    QTRY_COMPARE(log.count(QtWarningMsg, "CatalogTreeHelper: catalogModel=0"), 1);
    QCOMPARE(helper.parentHierarchyCount(), 1);

    CatalogCategoriesModel model(nullptr, nullptr);
    helper.setCatalogModel(&model);
    for (int i = 0; i < 3; ++i)
        helper.startTimerReloadParentHierarchy();
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(timersDueNowHaveRun());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(helper.parentHierarchyCount(), 0);

    helper.startTimerReloadParentHierarchy();
    helper.stopTimerReloadParentHierarchy();
    QVERIFY(timersDueNowHaveRun());
    QCOMPARE(log.count(QtWarningMsg, "Unknown timer(0x56876954)"), 0);
}

void TestCatalogTreeHelper::settersSignalOnlyChanges()
{
    CatalogTreeHelper helper;
    QSignalSpy language(&helper, &CatalogTreeHelper::languageChanged);
    QSignalSpy mode(&helper, &CatalogTreeHelper::searchModeChanged);
    QSignalSpy text(&helper, &CatalogTreeHelper::searchTextChanged);
    QSignalSpy model(&helper, &CatalogTreeHelper::catalogModelChanged);
    for (int i = 0; i < 2; ++i) {
        helper.setLanguage(KC::Russian);
        helper.setSearchMode(true);
        helper.setSearchText(u"гита"_qs);
        helper.setCatalogModel(nullptr);
    }
    QCOMPARE(language.size(), 1);
    QCOMPARE(mode.size(), 1);
    QCOMPARE(text.size(), 1);
    QCOMPARE(model.size(), 0);
    // A language change rebuilds the forms the filter is matched in.
    QCOMPARE(helper.processText(u"Гита"_qs), marked(u"Гита"_qs));
}

void TestCatalogTreeHelper::pathOfTheTabsPage()
{
    ThreadLibrary library;
    TabStatusMngr tabs;
    ApplicationServices::setTabStatusMngr(&tabs);
    CatalogCategoriesModel model(nullptr, nullptr);
    CatalogTreeHelper helper;
    helper.setCatalogModel(&model);
    TabStatus tab;
    tab.setLanguage(KC::English);
    QSignalSpy tabChanged(&helper, &CatalogTreeHelper::tabStatusChanged);
    helper.setTabStatus(&tab);
    helper.setTabStatus(&tab);
    QCOMPARE(tabChanged.size(), 1);

    tab.setUrl(QUrl(u"kestrova://openbook.en/Category-3/Book-100/Section-1?catalogTab=Categories"_qs));
    {
        OpenBookStatus reader;
        reader.setTabStatus(&tab);
        tab.setPageStatus(&reader);
        reader.initialize();
        QVERIFY(reader.openBook());
        QTRY_COMPARE(helper.parentHierarchyCount(), 3);
        QVERIFY(helper.isExistsInParentHierarchy(100, KC::Book));
        QVERIFY(helper.isExistsInParentHierarchy(u"1"_qs, KC::Section));

        // The same book picked under the authors: the categories tree marks nothing.
        tab.setUrl(QUrl(u"kestrova://openbook.en/Category-3/Book-100/Section-1?catalogTab=Authors"_qs));
        QVERIFY(reader.openBook());
        QTRY_COMPARE(helper.parentHierarchyCount(), 0);

        // Nor while the tab's catalogue shows another language than the page.
        tab.setUrl(QUrl(u"kestrova://openbook.en/Category-3/Book-100/Section-1?catalogTab=Categories"_qs));
        QVERIFY(reader.openBook());
        QTRY_COMPARE(helper.parentHierarchyCount(), 3);
        tab.setLanguage(KC::Russian);
        helper.startTimerReloadParentHierarchy();
        QTRY_COMPARE(helper.parentHierarchyCount(), 0);
        tab.setLanguage(KC::English);
    }
    // The reader went with its page logic.
    QTRY_COMPARE(helper.parentHierarchyCount(), 0);
    helper.setTabStatus(nullptr);
    ApplicationServices::setTabStatusMngr(nullptr);
}

void TestCatalogTreeHelper::ticksComeBackAfterAReload_data()
{
    QTest::addColumn<Reload>("reload");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("reload") << Reload::Plain << g_bothShown;
    // The filter found the Bhagavatam and, by its name, its book: both stand at the root, and the text is
    // ticked below each of them.
    QTest::newRow("into search mode") << Reload::IntoSearch << g_deepTextShown.mid(1) + g_deepTextShown.mid(2);
    QTest::newRow("out of search mode") << Reload::OutOfSearch << g_bothShown;
    // As the panel does it: the current tree read again, then its search reset. The new book of the
    // Bhagavatam is not ticked, so the category stays partly ticked.
    QTest::newRow("library changed during a search") << Reload::LibraryChanged << g_bothShown;
}

// The tree forgets its ticks on every reload; the helper puts back what the store holds, leaves every partly
// ticked row closed with its ticked children remembered under it, and none of it goes back to the store as
// new ticks.
void TestCatalogTreeHelper::ticksComeBackAfterAReload()
{
    QFETCH(Reload, reload);
    QFETCH(QStringList, shown);

    MessageLog log;
    ThreadLibrary library;
    CategoriesTree tree;
    QVERIFY(tree.tick(g_deepText));
    QVERIFY(tree.tick(g_wholeBiographies));
    const std::shared_ptr<CTCheckerMngrData> store = tree.store();
    const QStringList stored = storedTicks(*store);
    QVERIFY(stored.contains(u"category 4 ticked"_qs));
    QVERIFY(stored.contains(u"category 1 partly"_qs));

    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    // What the catalogue filter leaves for the search mode to list.
    db->exec(QStringLiteral("INSERT INTO CatalogSearch(id, type) VALUES(%1, 2), (%2, 1)")
                 .arg(g_bhagavatam)
                 .arg(g_bhagavatamBook));
    if (reload == Reload::OutOfSearch || reload == Reload::LibraryChanged)
        tree.useSearch(u"bhagavatam"_qs);
    if (reload == Reload::LibraryChanged)
        LibraryFixture::addBook(*db, 104, KC::English, {u"Verse"_qs}, g_bhagavatam);

    tree.model.reload(reload == Reload::IntoSearch);
    QVERIFY(tree.shownTicks().isEmpty());

    QSignalSpy checked(&tree.proxy, &TreeViewProxyModel::itemChecked);
    QSignalSpy unchecked(&tree.proxy, &TreeViewProxyModel::itemUnchecked);
    QSignalSpy inserted(&tree.proxy, &TreeViewProxyModel::rowsInserted);
    QSignalSpy removed(&tree.proxy, &TreeViewProxyModel::rowsRemoved);
    switch (reload) {
    case Reload::Plain:
        tree.helper.loadSavedCheckStates();
        break;
    case Reload::IntoSearch:
        tree.helper.setSearchMode(true);
        tree.helper.setSearchText(u"bhagavatam"_qs);
        tree.helper.loadSavedCheckStates();
        break;
    case Reload::OutOfSearch:
        tree.helper.setSearchMode(false);
        tree.helper.setSearchText(QString());
        tree.helper.loadSavedCheckStates();
        break;
    case Reload::LibraryChanged:
        tree.resetSearch();
        break;
    }
    // Nothing reached the tick manager, and the view saw no row come and go.
    QCOMPARE(checked.size(), 0);
    QCOMPARE(unchecked.size(), 0);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(storedTicks(*tree.store()), stored);
    // Every partly ticked row was closed again: only the root rows are listed.
    QCOMPARE(tree.proxy.rowCount(), tree.model.rowCount());
    for (int row = 0; row < tree.proxy.rowCount(); ++row)
        QVERIFY(!tree.proxy.isExpanded(tree.proxy.index(row, 0)));

    QCOMPARE(tree.shownTicks(), shown);
    QCOMPARE(log.count(QtWarningMsg, u"CatalogTreeCheckerMngr"_qs), 0);
}

// Putting the ticks back into a tree the user has open, as the panel does before it changes the tree's
// language, leaves every row where it was.
void TestCatalogTreeHelper::openRowsStayOpen()
{
    MessageLog log;
    ThreadLibrary library;
    CategoriesTree tree;
    QVERIFY(tree.tick(g_deepText));
    QVERIFY(tree.tick(g_wholeBiographies));
    QStringList rows;
    for (int row = 0; row < tree.proxy.rowCount(); ++row)
        rows << tree.proxy.getData(tree.proxy.index(row, 0), u"id"_qs).toString();
    QVERIFY(rows.contains(u"1.1.1"_qs));
    const QStringList ticks = tree.shownTicks();

    QSignalSpy inserted(&tree.proxy, &TreeViewProxyModel::rowsInserted);
    QSignalSpy removed(&tree.proxy, &TreeViewProxyModel::rowsRemoved);
    tree.helper.loadSavedCheckStates();
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(removed.size(), 0);
    QStringList after;
    for (int row = 0; row < tree.proxy.rowCount(); ++row)
        after << tree.proxy.getData(tree.proxy.index(row, 0), u"id"_qs).toString();
    QCOMPARE(after, rows);
    QCOMPARE(tree.shownTicks(), ticks);
    QCOMPARE(log.count(QtWarningMsg, u"Unknown type"_qs), 0);
}

void TestCatalogTreeHelper::ticksGoWithTheLanguageOrTheModel_data()
{
    QTest::addColumn<QList<KC::Language>>("languages");
    QTest::addColumn<int>("models");
    QTest::addColumn<bool>("kept");

    QTest::newRow("same language again") << QList<KC::Language>{KC::English} << 0 << true;
    QTest::newRow("another language") << QList<KC::Language>{KC::Russian} << 0 << false;
    QTest::newRow("another language and back") << QList<KC::Language>{KC::Russian, KC::English} << 0 << false;
    QTest::newRow("same model again") << QList<KC::Language>{} << 0 << true;
    QTest::newRow("another model") << QList<KC::Language>{} << 1 << false;
    QTest::newRow("another model and back") << QList<KC::Language>{} << 2 << false;
}

// The ticks belong to one catalogue in one language: another language or another model starts from none.
void TestCatalogTreeHelper::ticksGoWithTheLanguageOrTheModel()
{
    QFETCH(QList<KC::Language>, languages);
    QFETCH(int, models);
    QFETCH(bool, kept);

    ThreadLibrary library;
    CategoriesTree tree;
    QVERIFY(tree.tick(g_deepText));
    QVERIFY(tree.tick(g_wholeBiographies));
    const QStringList stored = storedTicks(*tree.store());
    QVERIFY(!stored.isEmpty());

    for (const KC::Language language : languages)
        tree.setLanguage(language);
    CatalogCategoriesModel other;
    other.setLanguage(KC::English);
    QList<CatalogCategoriesModel *> sequence{&tree.model};
    if (models >= 1)
        sequence = {&other};
    if (models >= 2)
        sequence << &tree.model;
    for (CatalogCategoriesModel *model : sequence) {
        tree.proxy.setSourceModel(model);
        tree.helper.setCatalogModel(model);
        model->reload(false);
        tree.helper.loadSavedCheckStates();
    }

    QCOMPARE(storedTicks(*tree.store()), kept ? stored : QStringList());
    QCOMPARE(tree.shownTicks(), kept ? g_bothShown : QStringList());
}

KESTROVA_GUI_TEST_MAIN(TestCatalogTreeHelper)
#include "tst_catalogtreehelper.moc"
