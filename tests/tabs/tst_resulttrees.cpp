#include "common/PlainSearchStatus.h"
#include "common/Pictures.h"
#include "common/QmlScene.h"
#include "common/RegisteredSecondThread.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "TabServices.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryContainer.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearchStatus.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchSettings.h"
#include "tabs/SearchPageStatus.h"
#include "tabs/TabStatus.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSqlQuery>

#include <memory>
#include <set>

using KC = KestrovaConstants;
using kestrova::test::centreInWindow;
using kestrova::test::QmlScene;

namespace {

// A Russian book with no place among the categories, whose name and first section read as markup.
constexpr int g_looseBook = 400;
const QString g_markupName = QStringLiteral("<img src=x>");
const QString g_markupSection = QStringLiteral("<b>Глава</b> первая");

void addLibrary(KestrovaDB &db)
{
    LibraryFixture::addBook(db, g_looseBook, KC::Russian, {g_markupSection, QStringLiteral("Глава вторая")});
    QSqlQuery names = db.query(QStringLiteral("UPDATE BookInfo%1 SET name=?, shortName=? WHERE id=?")
                                   .arg(int(KC::Russian)));
    names.addBindValue(g_markupName);
    names.addBindValue(g_markupName);
    names.addBindValue(g_looseBook);
    db.exec(names);
    QSqlQuery loose = db.query(QStringLiteral("DELETE FROM BookBaseCategories WHERE bookId=?"));
    loose.addBindValue(g_looseBook);
    db.exec(loose);
}

using PlainStatus = kestrova::test::PlainSearchStatus;

// The state of a result page whose results, status and counts the test sets; the page lists `pageIds`.
class ResultPage : public SearchPageStatus
{
public:
    using SearchPageStatus::SearchPageStatus;
    using SearchPageStatus::setNumberBooksFound;
    using SearchPageStatus::setStatus;
    using SearchPageStatus::setTotalFreq;

    int getSearchId() const override { return results ? results->searchId : 0; }
    const std::shared_ptr<const SearchResults2> &searchResults() const override { return results; }
    const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const override { return hidden; }
    QList<QVariant> returnedSearchResultsToDocIdsArray() const override { return pageIds; }
    // The glossary page records nothing, as its own page state does.
    void setSearchResultsHidden(const QList<QVariant> &docNumbers, bool hidden) override
    {
        if (keepsHidden)
            SearchPageStatus::setSearchResultsHidden(docNumbers, hidden);
    }

    bool keepsHidden = true;
    std::shared_ptr<const SearchResults2> results;
    std::shared_ptr<HiddenSearchResults> hidden = std::make_shared<HiddenSearchResults>();
    QVariantList pageIds;
};

// Found books of the Russian library, one entry per book: "<book id>[*<hits>]: <code>=<doc>,<doc>; ...".
std::shared_ptr<BooksSearchResults> booksResults(const QStringList &books)
{
    std::shared_ptr<BooksSearchResults> results = FTSearchResults::create(std::make_shared<PlainStatus>());
    for (const QString &entry : books) {
        const QString head = entry.section(QLatin1Char(':'), 0, 0);
        const QString body = entry.section(QLatin1Char(':'), 1).trimmed();
        const int bookId = head.section(QLatin1Char('*'), 0, 0).toInt();
        const auto book = std::make_shared<FTSRBook>(results->status, bookId);
        int total = 0;
        for (const QString &found : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString code = found.section(QLatin1Char('='), 0, 0).trimmed();
            const QStringList docs = found.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            const auto section = std::make_shared<FTSRSection>(book, code);
            const auto entity = std::make_shared<FTSREntity>(0);
            for (const QString &doc : docs)
                entity->addItem(std::make_shared<FTSRItem>(section, entity, 0, doc.toInt(), 1.0));
            section->addItem(entity);
            section->freq = int(docs.size());
            book->addSection(section);
            total += int(docs.size());
        }
        book->freq = head.contains(QLatin1Char('*')) ? head.section(QLatin1Char('*'), 1).toInt() : total;
        results->books.push_back(book);
        results->booksById.emplace(bookId, book);
    }
    return results;
}

// Book 100 with sections out of order, their missing ancestors coming in; then the loose book:
//   100 (6) > 1 (4) > 1.1 (4) > 1.1.1 (1), 1.1.2-3 (2); 2 (2) > 2.4-6 (2)
//   400 (1) > 400-1 (1)
const QStringList g_books{"100: 2.4-6=20,21; 1.1.2-3=12,13; 1.1=10; 1.1.1=11", "400: 400-1=40"};
const std::set<int> g_bookDocs{10, 11, 12, 13, 20, 21};

struct Glossaries
{
    std::shared_ptr<GlossarySearchResults> results;
};

// The library's dictionaries: category 2, "Scriptures", with glossaries 11 and 10, the first named as markup.
GlossaryTree glossaryTree()
{
    GlossaryTree tree;
    auto category = std::make_shared<GlossaryCategory>();
    category->id = 2;
    category->name = QStringLiteral("Scriptures");
    category->nameLC = QStringLiteral("scriptures");
    for (const auto &[id, name] : {std::pair{11, "<i>Gītā</i> Māhātmya"}, std::pair{10, "Bhagavad-gītā"}}) {
        auto glossary = std::make_shared<Glossary>();
        glossary->id = id;
        glossary->name = QString::fromUtf8(name);
        glossary->shortName = glossary->name;
        glossary->shortNameLC = glossary->name.toLower();
        category->addGlossary(glossary);
    }
    tree.addCategory(category);
    tree.glossariesCount = 2;
    return tree;
}

// Both glossaries of the library found, 11 first.
Glossaries glossaryResults()
{
    Glossaries made;
    made.results = GlossarySearchResults::create(
        std::make_shared<GlossarySearchStatus>(std::make_shared<GlossarySearchSettings>(KC::English)));
    std::shared_ptr<const GlossaryTree> tree;
    std::shared_ptr<const GlossaryContainer> container;
    ApplicationServices::glossaryTreeMngr()->pGetGlossaryTreeAndGlossaryContainer(&tree, &container);
    for (const int id : {11, 10})
        made.results->addGlossary(std::make_shared<SRGlossary>(container->getGlossary(2, id)));
    return made;
}

// A tab item as the page logics and the trees reach it: its scripts are recorded and answered on a later turn,
// the addresses it is asked to open are kept. Beside it the catalogue panel, and the logic of the page kind.
QByteArray sceneQml(const QByteArray &logicType)
{
    return QByteArray("import QtQuick\n"
                      "import Kestrova 1.0\n"
                      "import \"qrc:/TabItem/BookCatalog\"\n"
                      "import \"qrc:/TabItem/PageLogic\"\n"
                      "\n"
                      "PageHost {\n"
                      "    id: root\n"
                      "    width: 420\n"
                      "    height: 640\n"
                      "    property alias logic: logic\n"
                      "    property alias panel: panel\n"
                      "    property var scripts: []\n"
                      "    property var opened: []\n"
                      "    onScriptRequested: function(script, callback) {\n"
                      "        scripts = scripts.concat([script])\n"
                      "        if (typeof callback === \"function\")\n"
                      "            Qt.callLater(callback)\n"
                      "    }\n"
                      "    function openUrl(address) { opened = opened.concat([String(address)]) }\n"
                      "\n")
           + "    " + logicType + " {\n"
             "        id: logic\n"
             "        tabItem: root\n"
             "    }\n"
             "    BookCatalog {\n"
             "        id: panel\n"
             "        anchors.fill: parent\n"
             "    }\n"
             "}\n";
}

// Addresses of the two page kinds, with a search as the search bar makes them.
QUrl wordByWordAddress()
{
    auto settings = std::make_shared<WBWSearchSettings>(KC::Russian);
    settings->origin = QStringLiteral("karma");
    settings->originalChoise = KC::ExactWord;
    UrlCreatorImpl address;
    address.setSearch(settings);
    return address.toUrl(0);
}

QUrl glossaryAddress()
{
    auto settings = std::make_shared<GlossarySearchSettings>(KC::English);
    settings->query = QStringLiteral("atman");
    UrlCreatorImpl address;
    address.setSearch(settings);
    return address.toUrl(0);
}

QString artefactDir()
{
#ifdef KESTROVA_TEST_ARTEFACT_DIR
    return QStringLiteral(KESTROVA_TEST_ARTEFACT_DIR);
#else
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../../artefacts"));
#endif
}

// The ids a page script names, in its order: `hideElements(["12","13"]);` gives 12 and 13.
QStringList scriptIds(const QString &script)
{
    QStringList ids;
    const QString list = script.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
    for (const QString &quoted : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << quoted.mid(1, quoted.size() - 2);
    return ids;
}

std::set<int> intsOf(const QStringList &ids)
{
    std::set<int> numbers;
    for (const QString &id : ids)
        numbers.insert(id.toInt());
    return numbers;
}

} // namespace

// The result trees of the three result pages: their rows as drawn, their ticks reaching the page logic, the
// names opening their places, and the catalogue panel showing the tree while the tab shows results.
class TestResultTrees : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void booksRowsAsDrawn();
    void countLeavesRoomBeforeTheMarker();
    void tickBoxesHideAndShowOnThePage_data();
    void tickBoxesHideAndShowOnThePage();
    void allTicksReachThePage_data();
    void allTicksReachThePage();
    void nameOpensItsPlaceWithTheSearch_data();
    void nameOpensItsPlaceWithTheSearch();
    void glossaryRowsOpenNothing();
    void fullTextTreeReachesItsLogic();
    void panelShowsTheResultsWhileTheTabDoes_data();
    void panelShowsTheResultsWhileTheTabDoes();

private:
    // The scene with the logic of the type over a new page state; the page's results not given yet.
    void makeScene(const QByteArray &logicType, const QUrl &address);
    // The results handed to the page and the search finished: the logic loads its tree.
    void finishSearch(const std::shared_ptr<const SearchResults2> &results, const QList<int> &hidden = {});
    // The logic's tree shown in the window, as the panel would show it, without the panel.
    QQuickItem *showTree();
    QQuickItem *tree() const;
    TreeViewProxyModel *rows() const;
    int rowOf(const QString &id) const;
    QQuickItem *rowItem(int row) const;
    QQuickItem *part(int row, const char *name) const;
    void click(QQuickItem *item) const;
    QStringList scripts() const;

    std::unique_ptr<TabServices> m_services;
    std::unique_ptr<KestrovaEvents> m_events;
    std::unique_ptr<kestrova::test::RegisteredSecondThread> m_secondThread;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<TabApplication> m_app;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    std::unique_ptr<QmlScene> m_scene;
    QPointer<QQuickItem> m_root;
    QObject *m_logic = nullptr;
    std::unique_ptr<ResultPage> m_page;
    std::unique_ptr<TabStatus> m_tab;
};

void TestResultTrees::initTestCase()
{
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    m_services = std::make_unique<TabServices>(addLibrary);
    m_events = std::make_unique<KestrovaEvents>();
    ApplicationServices::setEvents(m_events.get());
    m_secondThread = std::make_unique<kestrova::test::RegisteredSecondThread>();
    KestrovaDB::getThreadDB()->setGlossaryTree(glossaryTree());
    m_glossaries = std::make_unique<GlossaryTreeMngr>(m_events.get());
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    m_constants = std::make_unique<KestrovaConstants>();
    m_app = std::make_unique<TabApplication>(&m_services->settings());
    kestrova::test::registerQmlStandIns(*m_constants, *m_app);
    m_scene = std::make_unique<QmlScene>(QmlScene::TintedIcons);
    QVERIFY(m_scene->showWindow(QSize(420, 640), QmlScene::Wait::Active));
}

void TestResultTrees::init()
{
    m_scene->warnings().clear();
    m_services->settings().setAdvancedSearch(false);
}

void TestResultTrees::cleanup()
{
    delete m_root;
    m_logic = nullptr;
    m_tab.reset();
    m_page.reset();
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
}

void TestResultTrees::cleanupTestCase()
{
    m_scene.reset();
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaries.reset();
    m_secondThread.reset();
    ApplicationServices::setEvents(nullptr);
    m_events.reset();
    m_services.reset();
}

void TestResultTrees::makeScene(const QByteArray &logicType, const QUrl &address)
{
    m_root = m_scene->createItem(QUrl(QStringLiteral("qrc:/resulttrees/Root.qml")), sceneQml(logicType));
    QVERIFY(m_root);
    m_logic = m_root->property("logic").value<QObject *>();
    QVERIFY(m_logic);
    m_page = std::make_unique<ResultPage>();
    m_tab = std::make_unique<TabStatus>();
    m_tab->setTabItem(m_root);
    // The catalogue the panel shows once it leaves the results.
    const bool glossaries = logicType == "GlossarySearchLogic";
    m_tab->setCatalog(glossaries ? KC::GlossaryCatalog : KC::RussianCatalog);
    m_tab->setLanguage(glossaries ? KC::English : KC::Russian);
    m_page->keepsHidden = !glossaries;
    // The logic takes the test's page state in place of its own, as the tab's content view hands it over; the
    // full-text logic reads its own by name, and keeps it.
    if (logicType != "FTSearchLogic")
        m_logic->setProperty("status", QVariant::fromValue<QObject *>(m_page.get()));
    m_logic->setProperty("tabStatus", QVariant::fromValue(m_tab.get()));
    m_tab->setPageLogic(m_logic);
    m_tab->setPageStatus(m_page.get());
    m_tab->setUrl(address);
    m_root->property("panel").value<QObject *>()->setProperty("tabStatus", QVariant::fromValue(m_tab.get()));
}

void TestResultTrees::finishSearch(const std::shared_ptr<const SearchResults2> &results, const QList<int> &hidden)
{
    m_page->setStatus(KC::Searching);
    m_page->results = results;
    for (const int doc : hidden)
        m_page->hidden->setHidden(doc, true);
    m_page->setStatus(KC::SearchFinished);
}

QQuickItem *TestResultTrees::showTree()
{
    QQuickItem *view = tree();
    view->setParentItem(m_root);
    view->setSize(QSizeF(m_root->width(), m_root->height()));
    view->setVisible(true);
    return view;
}

QQuickItem *TestResultTrees::tree() const
{
    return m_logic ? m_logic->property("searchResultsTree").value<QQuickItem *>() : nullptr;
}

TreeViewProxyModel *TestResultTrees::rows() const
{
    return qobject_cast<TreeViewProxyModel *>(tree()->property("proxyModel").value<QObject *>());
}

int TestResultTrees::rowOf(const QString &id) const
{
    for (int row = 0; row < rows()->rowCount(); ++row) {
        if (rows()->getData(rows()->index(row, 0), QStringLiteral("id")).toString() == id)
            return row;
    }
    return -1;
}

QQuickItem *TestResultTrees::rowItem(int row) const
{
    QMetaObject::invokeMethod(tree(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /* Center */));
    QQuickItem *item = nullptr;
    QMetaObject::invokeMethod(tree(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
    return item;
}

QQuickItem *TestResultTrees::part(int row, const char *name) const
{
    QQuickItem *item = rowItem(row);
    return item ? item->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

void TestResultTrees::click(QQuickItem *item) const
{
    QTest::mouseClick(m_scene->window(), Qt::LeftButton, {}, centreInWindow(item));
}

QStringList TestResultTrees::scripts() const
{
    return m_root->property("scripts").toStringList();
}

// Each row as the reader sees it: "<indent><marker> <count>|<box>|<name>|<size>[ bold]", where the marker is
// "book", "+" (collapsed), "-" (expanded) or "." (no sub-sections), and the box "[]" when there is one.
void TestResultTrees::booksRowsAsDrawn()
{
    makeScene("WBWSearchLogic", wordByWordAddress());
    finishSearch(booksResults(g_books));
    showTree();
    QTRY_COMPARE(rows()->rowCount(), 2);
    for (const QString &id : {u"100"_qs, u"1"_qs, u"1.1"_qs, u"400"_qs})
        rows()->expand(rows()->index(rowOf(id), 0));

    QStringList drawn;
    for (int row = 0; row < rows()->rowCount(); ++row) {
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = rowItem(row)));
        const auto visible = [item](const char *name) {
            const auto *child = item->findChild<QQuickItem *>(QString::fromLatin1(name));
            return child && child->isVisible();
        };
        QString marker = visible("bookIcon") ? u"book"_qs
                         : visible("plus") ? u"+"_qs
                         : visible("minus") ? u"-"_qs
                         : visible("dot") ? u"."_qs
                                          : u"?"_qs;
        if (visible("plus") && !visible("minus"))
            marker = u"|"_qs;
        const QQuickItem *branch = item->findChild<QQuickItem *>(QStringLiteral("branch"));
        const QQuickItem *name = item->findChild<QQuickItem *>(QStringLiteral("name"));
        const QQuickItem *count = item->findChild<QQuickItem *>(QStringLiteral("count"));
        const int depth = rows()->getData(rows()->index(row, 0), QStringLiteral("depth")).toInt();
        QCOMPARE(branch->x(), 50.0 + 27.0 * depth);
        // The count ends before the marker, with room between.
        QVERIFY(count->x() >= 0);
        QVERIFY(count->x() + count->width() <= branch->x() - 4);
        const QFont font = name->property("font").value<QFont>();
        drawn << QString(depth * 2, QLatin1Char(' ')) + marker + QLatin1Char(' ')
                     + count->property("text").toString() + QLatin1Char('|')
                     + (visible("checkBox") ? u"[]"_qs : QString()) + QLatin1Char('|')
                     + name->property("text").toString() + QLatin1Char('|')
                     + QString::number(font.pixelSize()) + (font.bold() ? u" bold"_qs : QString());
    }
    QCOMPARE(drawn, (QStringList{u"book 6|[]|Том 9|16 bold"_qs,
                                 u"  - 4|[]|Песнь первая|14"_qs,
                                 u"    - 4|[]|Вопросы мудрецов|14"_qs,
                                 u"      . 1||Текст 1|14"_qs,
                                 u"      . 2||Тексты 2–3|14"_qs,
                                 u"  + 2|[]|Песнь вторая|14"_qs,
                                 u"book 1|[]|"_qs + g_markupName + u"|16 bold"_qs,
                                 u"  . 1||"_qs + g_markupSection + u"|14"_qs}));

    // Markup in a name is shown as typed: the text is laid out, not an empty picture.
    QQuickItem *markup = part(rowOf(QString::number(g_looseBook)), "name");
    QVERIFY(markup);
    QVERIFY(markup->property("contentWidth").toReal() > 40);

    // A click on the marker closes and opens the branch.
    const int section = rowOf(u"1"_qs);
    click(part(section, "branch"));
    QVERIFY(!rows()->isExpanded(rows()->index(section, 0)));
    QTRY_VERIFY(part(section, "plus")->isVisible());
    click(part(section, "branch"));
    QVERIFY(rows()->isExpanded(rows()->index(section, 0)));
}

// A count too wide for the room left of the marker is cut short, and keeps its distance from the marker.
void TestResultTrees::countLeavesRoomBeforeTheMarker()
{
    makeScene("WBWSearchLogic", wordByWordAddress());
    finishSearch(booksResults({"100*1234567890: 2.4-6=20"}));
    showTree();
    QTRY_COMPARE(rows()->rowCount(), 1);
    QQuickItem *count = nullptr;
    QTRY_VERIFY((count = part(0, "count")));
    const QQuickItem *branch = part(0, "branch");
    QCOMPARE(count->x(), 0.0);
    QCOMPARE(count->width(), branch->x() - 4);
    QVERIFY(count->property("truncated").toBool());
}

void TestResultTrees::tickBoxesHideAndShowOnThePage_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QList<int>>("hiddenBefore");
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QList<int>>("hiddenAfter");

    const QList<int> all(g_bookDocs.begin(), g_bookDocs.end());
    QTest::newRow("a ticked book unticked: its results hidden")
        << "100" << QList<int>{} << int(Qt::Checked) << int(Qt::Unchecked) << "hideElements" << all << all;
    QTest::newRow("a partly ticked book ticked whole: its hidden results shown")
        << "100" << QList<int>{20, 21} << int(Qt::PartiallyChecked) << int(Qt::Checked) << "showElements" << all
        << QList<int>{};
    QTest::newRow("an unticked section ticked") << "2" << QList<int>{20, 21} << int(Qt::Unchecked) << int(Qt::Checked)
                                                << "showElements" << QList<int>{20, 21} << QList<int>{};
    QTest::newRow("a ticked section unticked") << "1" << QList<int>{} << int(Qt::Checked) << int(Qt::Unchecked)
                                               << "hideElements" << QList<int>{10, 11, 12, 13}
                                               << QList<int>{10, 11, 12, 13};
}

// A click on a tick box reaches the page logic with the results of the row's branch: the page script hides or
// shows them, tidied after, and the page state records them. Putting the ticks back from the page state when
// the tree is loaded runs nothing.
void TestResultTrees::tickBoxesHideAndShowOnThePage()
{
    QFETCH(QString, row);
    QFETCH(QList<int>, hiddenBefore);
    QFETCH(int, stateBefore);
    QFETCH(int, stateAfter);
    QFETCH(QString, function);
    QFETCH(QList<int>, ids);
    QFETCH(QList<int>, hiddenAfter);

    makeScene("WBWSearchLogic", wordByWordAddress());
    finishSearch(booksResults(g_books), hiddenBefore);
    showTree();
    QTRY_COMPARE(rows()->rowCount() > 0, true);
    QCOMPARE(scripts(), QStringList());
    if (rowOf(row) < 0)
        rows()->expand(rows()->index(rowOf(u"100"_qs), 0));
    const int at = rowOf(row);
    QVERIFY(at >= 0);
    QCOMPARE(rows()->getData(rows()->index(at, 0), QStringLiteral("checkState")).toInt(), stateBefore);

    QQuickItem *box = nullptr;
    QTRY_VERIFY((box = part(at, "checkBox")) && box->isVisible());
    click(box);
    QCOMPARE(rows()->getData(rows()->index(at, 0), QStringLiteral("checkState")).toInt(), stateAfter);
    QCOMPARE(box->property("checkState").toInt(), stateAfter);

    const QStringList run = scripts();
    QCOMPARE(run.size(), 1);
    QVERIFY2(run[0].startsWith(function + u"([\""_qs), qPrintable(run[0]));
    QVERIFY2(run[0].endsWith(u"]);\nwbwSearchProcessHiddenElements();"_qs), qPrintable(run[0]));
    QCOMPARE(intsOf(scriptIds(run[0])), std::set<int>(ids.begin(), ids.end()));
    for (const int doc : g_bookDocs)
        QCOMPARE(m_page->hidden->isHidden(doc), hiddenAfter.contains(doc));
}

void TestResultTrees::allTicksReachThePage_data()
{
    QTest::addColumn<QByteArray>("logicType");
    QTest::addColumn<QString>("tidy");

    QTest::newRow("word by word") << QByteArray("WBWSearchLogic") << "wbwSearchProcessHiddenElements();";
    QTest::newRow("glossaries") << QByteArray("GlossarySearchLogic") << "glossarySearchProcessHiddenElements();";
}

// "Сбросить" and "Выбрать все" of a tree hide and show every result of the page.
void TestResultTrees::allTicksReachThePage()
{
    QFETCH(QByteArray, logicType);
    QFETCH(QString, tidy);

    const bool glossaries = logicType == "GlossarySearchLogic";
    makeScene(logicType, glossaries ? glossaryAddress() : wordByWordAddress());
    const Glossaries found = glossaryResults();
    m_page->pageIds = glossaries ? QVariantList{u"2 11"_qs, u"2 10"_qs} : QVariantList{21, 20, 12};
    finishSearch(glossaries ? std::static_pointer_cast<const SearchResults2>(found.results)
                            : booksResults(g_books));
    showTree();
    QTRY_VERIFY(rows()->rowCount() > 0);
    QCOMPARE(scripts(), QStringList());

    QVERIFY(QMetaObject::invokeMethod(tree(), "uncheckAll"));
    QVERIFY(QMetaObject::invokeMethod(tree(), "checkAll"));
    const QString list = glossaries ? u"[\"2 11\",\"2 10\"]"_qs : u"[\"21\",\"20\",\"12\"]"_qs;
    QCOMPARE(scripts(), (QStringList{u"hideElements("_qs + list + u");\n"_qs + tidy,
                                     u"showElements("_qs + list + u");\n"_qs + tidy}));
    QVERIFY(m_page->hidden->isAllVisible());
}

void TestResultTrees::nameOpensItsPlaceWithTheSearch_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("pageType");
    QTest::addColumn<KC::CatalogTab>("catalogTab");
    QTest::addColumn<QString>("lastId");

    QTest::newRow("a book: its cover") << "100" << int(UrlCreator::OpenBookCover) << KC::Categories << "100";
    QTest::newRow("a section: the book there") << "2.4-6" << int(UrlCreator::OpenBook) << KC::Categories << "2.4-6";
    QTest::newRow("a book among no categories: under its name")
        << "400" << int(UrlCreator::OpenBookCover) << KC::Names << "400";
}

// The name of a row opens its book or section in the tab, with the page's search, so that the hits can be shown.
void TestResultTrees::nameOpensItsPlaceWithTheSearch()
{
    QFETCH(QString, row);
    QFETCH(int, pageType);
    QFETCH(KC::CatalogTab, catalogTab);
    QFETCH(QString, lastId);

    makeScene("WBWSearchLogic", wordByWordAddress());
    finishSearch(booksResults(g_books));
    showTree();
    QTRY_VERIFY(rows()->rowCount() > 0);
    rows()->expandAll();
    const int at = rowOf(row);
    QVERIFY(at >= 0);
    QQuickItem *name = nullptr;
    QTRY_VERIFY((name = part(at, "name")));
    click(name);

    const QStringList opened = m_root->property("opened").toStringList();
    QCOMPARE(opened.size(), 1);
    const UrlCreatorImpl address = UrlCreatorImpl::fromUrl(QUrl(opened[0]));
    QCOMPARE(int(address.queryType), pageType);
    QCOMPARE(address.catalogTab, catalogTab);
    QCOMPARE(address.language(), KC::Russian);
    QVERIFY(m_page->getSearchId() > 0);
    QCOMPARE(address.searchId, m_page->getSearchId());
    QVERIFY(!address.parentHierarchyItems().empty());
    QCOMPARE(address.parentHierarchyItems().back().id.toString(), lastId);
}

// The glossary tree: every row a book icon and a tick box, no count, names bold and opening nothing; a tick
// box reaches the page with the glossary's pair id.
void TestResultTrees::glossaryRowsOpenNothing()
{
    makeScene("GlossarySearchLogic", glossaryAddress());
    const Glossaries found = glossaryResults();
    finishSearch(found.results, {});
    showTree();
    QTRY_COMPARE(rows()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = rowItem(row)));
        QVERIFY(item->findChild<QQuickItem *>(QStringLiteral("bookIcon"))->isVisible());
        QCOMPARE(item->findChild<QQuickItem *>(QStringLiteral("branch"))->width(), 18.0);
        QVERIFY(!item->findChild<QQuickItem *>(QStringLiteral("count")));
        QVERIFY(item->findChild<QQuickItem *>(QStringLiteral("checkBox"))->isVisible());
        const QFont font = item->findChild<QQuickItem *>(QStringLiteral("name"))->property("font").value<QFont>();
        QCOMPARE(font.pixelSize(), 16);
        QVERIFY(font.bold());
    }
    QQuickItem *markup = part(0, "name");
    QCOMPARE(markup->property("text").toString(), u"<i>Gītā</i> Māhātmya"_qs);
    // As typed: wider than the name without its tags would be.
    QVERIFY(markup->property("contentWidth").toReal() > part(1, "name")->property("contentWidth").toReal());

    click(markup);
    QCOMPARE(m_root->property("opened").toStringList(), QStringList());

    click(part(0, "checkBox"));
    QCOMPARE(rows()->getData(rows()->index(0, 0), QStringLiteral("checkState")).toInt(), int(Qt::Unchecked));
    QCOMPARE(scripts(), QStringList{u"hideElements([\"2 11\"]);\nglossarySearchProcessHiddenElements();"_qs});
}

// The full-text page's tree is a books tree bound to the tab, hidden until shown; a tick box of it reaches the
// full-text logic, which hides the branch's results on the page.
void TestResultTrees::fullTextTreeReachesItsLogic()
{
    UrlCreatorImpl address;
    address.setSearch(std::make_shared<FTSearchSettings>(KC::Russian, ContentType(ContentType::A), u"karma"_qs));
    makeScene("FTSearchLogic", address.toUrl(0));
    QVERIFY(tree());
    QVERIFY(!tree()->isVisible());
    QCOMPARE(tree()->property("tabStatus").value<QObject *>(), m_tab.get());

    // The tree shows the test's results; its ticks go to the logic all the same.
    m_page->results = booksResults(g_books);
    auto *model = tree()->property("treeModel").value<QObject *>();
    QVERIFY(QMetaObject::invokeMethod(model, "setSearchResults", Q_ARG(PageStatus *, m_page.get())));
    // Put back as the logic does it, its tree events held off meanwhile.
    m_logic->setProperty("restoringTree", true);
    QVERIFY(QMetaObject::invokeMethod(tree(), "restoreCheckState", Q_ARG(QVariant, QVariant::fromValue<QObject *>(
                                                                                        m_page.get()))));
    m_logic->setProperty("restoringTree", false);
    showTree();
    QTRY_COMPARE(rows()->rowCount(), 2);
    QTest::ignoreMessage(QtWarningMsg, "SearchPageStatus::setSearchResultsHidden: getSearchId=0");
    QQuickItem *box = nullptr;
    QTRY_VERIFY((box = part(rowOf(u"100"_qs), "checkBox")) && box->isVisible());
    click(box);
    QTRY_VERIFY(!scripts().isEmpty());
    QVERIFY2(scripts().first().startsWith(u"hideElements([\""_qs), qPrintable(scripts().first()));
    QVERIFY(scripts().first().endsWith(u"]);\n"_qs));
    QCOMPARE(intsOf(scriptIds(scripts().first())), g_bookDocs);
}

void TestResultTrees::panelShowsTheResultsWhileTheTabDoes_data()
{
    QTest::addColumn<QByteArray>("logicType");
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("returnText");
    QTest::addColumn<QString>("picture");

    QTest::newRow("word by word") << QByteArray("WBWSearchLogic") << u"Найдено:"_qs << false
                                  << u"Вернуться к каталогу"_qs << "resulttrees-panel-results.png";
    QTest::newRow("glossaries, advanced search")
        << QByteArray("GlossarySearchLogic") << u"Источников:"_qs << true << u"Выбрать область поиска в каталоге"_qs
        << "resulttrees-panel-glossary-results.png";
}

// While the tab shows a result page the panel shows the page's tree in place of the catalogue, once the search
// has finished, with the counts running up while it goes; the return button brings the catalogue back, and a
// new search shows the results again.
void TestResultTrees::panelShowsTheResultsWhileTheTabDoes()
{
    QFETCH(QByteArray, logicType);
    QFETCH(QString, found);
    QFETCH(bool, advanced);
    QFETCH(QString, returnText);
    QFETCH(QString, picture);

    m_services->settings().setAdvancedSearch(advanced);
    const bool glossaries = logicType == "GlossarySearchLogic";
    makeScene(logicType, glossaries ? glossaryAddress() : wordByWordAddress());
    auto *panel = m_root->property("panel").value<QQuickItem *>();
    const auto named = [panel](const char *name) {
        return kestrova::test::findItem(panel, QString::fromLatin1(name));
    };
    QQuickItem *catalogView = named("catalogView");
    QQuickItem *resultsView = named("resultsView");
    QQuickItem *area = named("resultsArea");
    QQuickItem *freqLabel = named("totalFreqLabel");
    QQuickItem *booksLabel = named("booksFoundLabel");
    QQuickItem *returnButton = named("returnButton");
    QVERIFY(catalogView && resultsView && area && freqLabel && booksLabel && returnButton);

    m_page->setStatus(KC::Searching);
    QVERIFY(resultsView->isVisible());
    QVERIFY(!catalogView->isVisible());
    QCOMPARE(tree()->parentItem(), area);
    QVERIFY(!tree()->isVisible());
    QCOMPARE(freqLabel->property("text").toString(), found + u" 0"_qs);
    QCOMPARE(booksLabel->property("text").toString(), u"Книг: 0"_qs);
    QCOMPARE(returnButton->property("text").toString(), returnText);

    // While searching, the counts run up to the new figures rather than jump.
    m_page->setTotalFreq(400);
    m_page->setNumberBooksFound(2);
    QVERIFY(freqLabel->property("text").toString() != found + u" 400"_qs);
    QTRY_COMPARE(freqLabel->property("text").toString(), found + u" 400"_qs);
    QTRY_COMPARE(booksLabel->property("text").toString(), u"Книг: 2"_qs);

    const Glossaries glossaryResultSet = glossaryResults();
    finishSearch(glossaries ? std::static_pointer_cast<const SearchResults2>(glossaryResultSet.results)
                            : booksResults(g_books));
    QVERIFY(tree()->isVisible());
    QCOMPARE(tree()->width(), area->width());
    QCOMPARE(tree()->height(), area->height());
    QTRY_VERIFY(rows()->rowCount() == 2);
    // Finished, the figures stand at once.
    m_page->setTotalFreq(7);
    QCOMPARE(freqLabel->property("text").toString(), found + u" 7"_qs);

    if (!glossaries)
        rows()->expand(rows()->index(rowOf(u"100"_qs), 0));
    QTRY_VERIFY(rowItem(0) && rowItem(0)->isVisible());
    QVERIFY(QDir().mkpath(artefactDir()));
    const QImage image = m_scene->window()->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QDir(artefactDir()).absoluteFilePath(picture)));
    // The tree draws on the light area: the name of the first row is there in the picture.
    const QQuickItem *name = part(0, "name");
    const QPointF topLeft = name->mapToScene(QPointF(0, 0)) * image.devicePixelRatio();
    const QRect nameArea(topLeft.toPoint(), QSize(int(name->property("contentWidth").toReal()), int(name->height()))
                                                 * image.devicePixelRatio());
    QVERIFY(kestrova::test::colourCount(image, nameArea, 3) >= 3);

    click(returnButton);
    QVERIFY(!resultsView->isVisible());
    QVERIFY(catalogView->isVisible());
    QVERIFY(!tree()->isVisible());
    QCOMPARE(tree()->parentItem(), nullptr);

    // A new search of the page shows its results again.
    m_page->setStatus(KC::Searching);
    QVERIFY(resultsView->isVisible());
    QCOMPARE(tree()->parentItem(), area);
}

KESTROVA_GUI_TEST_MAIN(TestResultTrees)

#include "moc_TabServices.cpp"
#include "tst_resulttrees.moc"
