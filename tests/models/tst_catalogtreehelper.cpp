#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeHelper.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QSignalSpy>

using kestrova::test::MessageLog;

namespace {

using KC = KestrovaConstants;
using Path = std::vector<ParentHierarchyItem>;

const QString g_start = QStringLiteral("<font color=\"#c99c66\">");
const QString g_end = QStringLiteral("</font>");

QString marked(const QString &text)
{
    return g_start + text + g_end;
}

} // namespace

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
    QTest::qWait(20);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(helper.parentHierarchyCount(), 0);

    helper.startTimerReloadParentHierarchy();
    helper.stopTimerReloadParentHierarchy();
    QTest::qWait(20);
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

KESTROVA_GUI_TEST_MAIN(TestCatalogTreeHelper)
#include "tst_catalogtreehelper.moc"
