// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "common/QmlScene.h"
#include "common/LogWatch.h"
#include "common/PageServices.h"
#include "common/PageAddress.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookBase.h"
#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "pages/FindTextHelper.h"
#include "pages/HTMLCreator.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/HiddenSearchResults.h"
#include "search/NameMatches.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchSettings.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>

#include <algorithm>
#include <memory>
#include <vector>

using KC = KestrovaConstants;
using kestrova::test::IndexedLibrary;
using kestrova::test::LogWatch;
using kestrova::test::address;
using kestrova::test::PageServices;
using kestrova::test::QmlScene;

namespace {

// Russian books of the test library besides the fixture's own.
constexpr int g_jasmineBook = 300; // twelve sections, "жасмин" in each: twelve results
constexpr int g_lotusBook = 301;   // four hundred long sections, "лотос" in each: enough for long hidden runs
constexpr int g_roseBook = 302;    // "роза" marked in the title and over two entities of 302-1; none in 302-2
// Both codes must match what addBook writes for book 302. addLibrary overwrites the stored data of
// 302-1 by this code, and an UPDATE whose WHERE clause fits no row changes nothing and reports no
// SQL error, so a wrong code would leave the plain text of the book in place.
const QString g_roseSection = QStringLiteral("302-1");
const QString g_quietSection = QStringLiteral("302-2");

// The filler phrase has 17 characters with its leading space, so sixty of them make 1020 and a
// text comes to 1034 characters for section 1 and 1036 for section 400. The refill tests need such
// bulk to reach the script length limit before eight visible results. The filler also holds
// "пруда", so the query "лотос пруда" finds these sections too.
QString lotusText(int i)
{
    QString text = QStringLiteral("Лотос %1 цветёт").arg(i);
    for (int word = 0; word < 60; ++word)
        text += QStringLiteral(" тихая вода пруда");
    return text;
}

// Handed to IndexedLibrary in initTestCase and followed there by index(). The three books have
// fixed ids, and the tests lean on their sizes: twelve results run out during one refill, four
// hundred do not. The rose book is written in two steps, since its part needs several entities and
// addBook is given one text for a section.
void addLibrary(KestrovaDB &db)
{
    QStringList jasmine;
    for (int i = 1; i <= 12; ++i)
        jasmine << QStringLiteral("Жасмин цветёт у пруда, куст %1").arg(i);
    LibraryFixture::addBook(db, g_jasmineBook, KC::Russian, jasmine, LibraryFixture::g_gita);
    QStringList lotus;
    for (int i = 1; i <= 400; ++i)
        lotus << lotusText(i);
    LibraryFixture::addBook(db, g_lotusBook, KC::Russian, lotus, LibraryFixture::g_gita);

    // In document order: the title's two marks, then three and one in the first entity (whose third
    // paragraph has none), two and one in the second.
    LibraryFixture::addBook(db, g_roseBook, KC::Russian, {QStringLiteral("Роза, роза"), QStringLiteral("Тишина")},
                            LibraryFixture::g_gita);
    // Takes the paragraphs by value so that they can be moved into the entity. The place of a
    // paragraph in the vector is the paragraph index that roseTab looks for, and the place of an
    // entity in the list below is its entity index.
    const auto entity = [](std::vector<QString> paragraphs) {
        return std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                                  std::move(paragraphs));
    };
    const std::vector<std::shared_ptr<const BookEntity>> entities{
        entity({QStringLiteral("<p>роза роза роза</p>"), QStringLiteral("<p>Пруд и роза</p>"),
                QStringLiteral("<p>Тишина у воды</p>")}),
        entity({QStringLiteral("<p>роза, роза</p>"), QStringLiteral("<p>Белая роза</p>")})};
    // The language number is part of the table name, and SQL takes no bound parameter for a table
    // name, so it goes into the text of the statement. The two values are bound by position: the
    // packed entities first, the section code second.
    QSqlQuery part =
        db.query(QStringLiteral("UPDATE BookParts%1 SET data=? WHERE sectionCode=?").arg(int(KC::Russian)));
    part.addBindValue(db.packData(entities));
    part.addBindValue(g_roseSection);
    db.exec(part);
}

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool authorized);
};

// The results page as its scripts see it: the appended elements with their ids and hidden classes, which
// hideElements and showElements change by id.
const char *const g_pageScript =
    "var elements = [];\n"
    "function idOf(html) { var m = /^<div[^>]*?\\sid=\"([^\"]*)\"/.exec(html); return m ? m[1] : ''; }\n"
    "function hiddenIn(html) {\n"
    "    var m = /^<div[^>]*>/.exec(html);\n"
    "    return !!m && /class=\"([^\"]* )?hide( [^\"]*)?\"/.test(m[0]);\n"
    "}\n"
    "function clearContent() { elements = []; }\n"
    "function appendContent(html) { elements.push({ id: idOf(html), html: html, hidden: hiddenIn(html) }); }\n"
    "function setHidden(ids, hidden) {\n"
    "    for (var i = 0; i < elements.length; ++i)\n"
    "        if (ids.indexOf(elements[i].id) >= 0) elements[i].hidden = hidden;\n"
    "}\n"
    "function hideElements(ids) { setHidden(ids, true); }\n"
    "function showElements(ids) { setHidden(ids, false); }\n"
    "function showPage() {}\n"
    "function showPageDelay(delay) {}\n"
    "function restoreElementScrollPosition(id, yOffset) {}\n";

// Stands in for the tab item's script queue: records each script with, for a hide or show script, whether
// the page state held its items hidden when it ran, and runs it in a model of the page.
class ScriptRecorder : public QObject
{
    Q_OBJECT

public:
    // One script as it arrived, together with a snapshot taken before it ran. treeEvents uses the
    // pair to tell whether the page state or the page itself changed first.
    struct Run
    {
        QString script;
        // One flag for an id, in the order of the ids in the script. It stays empty for scripts
        // that are not a hide or show call, for a call with no ids, and while no page is set.
        QList<bool> hiddenInState;
    };

    ScriptRecorder() { reset(); }

    // Brings the recorder back to a fresh page for the next test. A new engine replaces the old
    // one, so elements and the state of the earlier script model go with it, and the page
    // functions have to be evaluated again. The page pointer is cleared too; newQmlPage sets it
    // anew.
    void reset()
    {
        runs.clear();
        errors.clear();
        reloads = 0;
        page = nullptr;
        m_page = std::make_unique<QJSEngine>();
        m_page->evaluate(QString::fromLatin1(g_pageScript));
    }

    // Called by the scene for scripts that are not asked for at once, in the middle of the page
    // logic's own call. What is read from the page state here is therefore what it held at that
    // moment, before the logic goes on to its next statement.
    Q_INVOKABLE void run(const QString &script)
    {
        // Matches a script that is a hide or show call from start to end, with the list of ids
        // captured. For hideElements(["5","9"]); and a newline, the capture is ["5","9"], which is
        // also valid JSON. The closing newline is part of the pattern, so a script without it
        // would be recorded with no flags.
        static const QRegularExpression showHide(QStringLiteral("^(?:hide|show)Elements\\((\\[.*\\])\\);\\n$"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        Run recorded{script, {}};
        if (const QRegularExpressionMatch match = showHide.match(script); match.hasMatch() && page) {
            // The ids are parsed as JSON strings and then turned into numbers. An id written
            // without quotes would become an empty string and then 0, so the flags are right only
            // for quoted ids, the form that treeEvents expects in the script.
            const QJsonArray ids = QJsonDocument::fromJson(match.captured(1).toUtf8()).array();
            for (const QJsonValue &id : ids)
                recorded.hiddenInState << page->hiddenSearchResults()->isHidden(id.toString().toInt());
        }
        runs.append(recorded);
        // A script error comes back as a result value and not as a C++ exception. It is collected
        // here, and cleanup fails the test when the list is not empty.
        const QJSValue result = m_page->evaluate(script);
        if (result.isError())
            errors << result.toString();
    }
    Q_INVOKABLE void reload() { ++reloads; }

    // Reads the global elements array of the page model. Each entry becomes a map with the keys
    // id, html and hidden, in the order in which the elements were appended.
    QVariantList elements() const
    {
        return m_page->globalObject().property(QStringLiteral("elements")).toVariant().toList();
    }
    // An element whose opening div has no id gives an empty string, so the list is as long as
    // elements() and the places in both agree.
    QStringList elementIds() const
    {
        QStringList ids;
        for (const QVariant &element : elements())
            ids << element.toMap().value(QStringLiteral("id")).toString();
        return ids;
    }

    QList<Run> runs;
    QStringList errors;
    int reloads = 0;
    // Not owned. newQmlPage points it at the newest page state, and dropQmlPage and cleanup set it
    // to null before or right after that state goes. While it is null, run records scripts without
    // flags.
    FTSearchPageStatus *page = nullptr;

private:
    std::unique_ptr<QJSEngine> m_page;
};

// A tab item over a stand-in web view whose content is far longer than the view, so that nothing refills
// on its own: each refill in a test is one the test asked for.
const QByteArray g_sceneQml = "import QtQuick\n"
                              "import Kestrova 1.0\n"
                              "import \"qrc:/TabItem/PageLogic\"\n"
                              "\n"
                              "PageHost {\n"
                              "    id: root\n"
                              "    width: 800\n"
                              "    height: 600\n"
                              "    property alias logic: logic\n"
                              "    webView: view\n"
                              "    property var pending: []\n"
                              "    property int pendingCount: 0\n"
                              "\n"
                              "    onScriptRequested: function(script, callback, atOnce) {\n"
                              "        if (atOnce) {\n"
                              "            view.runJavaScript(script, callback)\n"
                              "            return\n"
                              "        }\n"
                              "        recorder.run(script)\n"
                              "        if (typeof callback !== \"function\")\n"
                              "            return\n"
                              "        pending = pending.concat([callback])\n"
                              "        pendingCount = pending.length\n"
                              "        Qt.callLater(drain)\n"
                              "    }\n"
                              "    function drain() {\n"
                              "        const callbacks = pending\n"
                              "        pending = []\n"
                              "        for (let i = 0; i < callbacks.length; ++i)\n"
                              "            callbacks[i]()\n"
                              "        pendingCount = pending.length\n"
                              "    }\n"
                              "\n"
                              "    PageView {\n"
                              "        id: view\n"
                              "        anchors.fill: parent\n"
                              "        contentsSize: Qt.size(800, 1000000)\n"
                              "        onReloadRequested: recorder.reload()\n"
                              "    }\n"
                              "    FTSearchLogic {\n"
                              "        id: logic\n"
                              "        tabItem: root\n"
                              "    }\n"
                              "}\n";

// Two calls with the same arguments give separate objects that still compare equal, which is how
// the tests ask for the same search twice. The sort order is the one setting besides the query
// that a test can vary; language and content type are fixed.
std::shared_ptr<FTSearchSettings> request(const QString &query, KC::SearchSort sort = KC::ByRelevance)
{
    auto settings = std::make_shared<FTSearchSettings>(KC::Russian, ContentType(ContentType::A), query);
    settings->searchSort = sort;
    return settings;
}

// Builds the address that a tab would carry for this search. The address object gets a clone of
// its own, so the settings passed in stay const and unshared. The tab id goes into the address as
// well, and recordForAnotherTab reads it back from there.
QUrl searchUrl(const std::shared_ptr<const SearchSettings> &settings, int tabId)
{
    UrlCreatorImpl address;
    address.setSearch(settings->clone(nullptr));
    return address.toUrl(tabId);
}

// The cast is unchecked: it holds for results of a full-text search, whose status carries
// FTSearchSettings. Results of another kind of search must not be passed in.
QString queryOf(const SearchResults2 &results)
{
    return static_cast<const FTSearchSettings &>(*results.status->settings).query;
}

// Lists the document numbers in result order. The index into this list is the result position used
// throughout the tests, and the number found there is also the id of the result's element on the
// page, as refillLimits checks.
QList<int> itemDocs(const BooksSearchResults &results)
{
    QList<int> docs;
    for (const auto &item : results.items->items)
        docs << item->docNumber;
    return docs;
}

// A page entry holds its text either as a QString or as UTF-8 bytes, and the string is preferred
// when it is not empty. A template, because entries for authors, books, verses and results are
// different types with the same two fields.
template<typename Entry>
QString htmlOf(const Entry &entry)
{
    return entry.html.isEmpty() ? QString::fromUtf8(entry.utf8) : entry.html;
}

// Lists the results that the tab's kept page holds, in page order and without the name blocks. The
// list is also empty when there is no page at all, so a test that must tell the two cases apart
// checks collector.page first.
QList<int> pageDocs(const SRContentCollector &collector)
{
    QList<int> docs;
    if (collector.page) {
        for (const SRPageEntry<SRElement> &entry : collector.page->items)
            docs << entry.element->item->docNumber;
    }
    return docs;
}

// ---- blocks made by hand, as name matching makes them ---------------------------------------------------

std::shared_ptr<const BookInfo> bookInfo(int id, const QString &name, const QString &shortName = QString())
{
    auto info = std::make_shared<BookInfo>();
    info->id = id;
    info->language = KC::Russian;
    info->name = name;
    info->shortName = shortName;
    return info;
}

// Makes one author with one book. The total count, the count by language and the single book group
// are kept in agreement, since all three describe the same book. The id appears in the name and in
// the address, so two authors made here differ in their text.
std::shared_ptr<const AuthorMatch> authorMatch(int personId)
{
    auto match = std::make_shared<AuthorMatch>();
    auto author = std::make_shared<Person>();
    author->id = personId;
    author->spiritualName[KC::Russian] = QStringLiteral("Шри Гопала Даса %1").arg(personId);
    match->person = author;
    match->url = address(QStringLiteral("kestrova://openbook.ru/Author-%1?catalogTab=Authors").arg(personId));
    match->booksCount = 1;
    match->booksCountByLanguage = {{KC::Russian, 1}};
    AuthorMatch::BookGroup group;
    group.bookId = g_jasmineBook;
    group.name = QStringLiteral("Труд");
    group.items.push_back({bookInfo(g_jasmineBook, group.name),
                           address(QStringLiteral("kestrova://openbook.ru/Book-%1").arg(g_jasmineBook))});
    match->books.push_back(group);
    return match;
}

// The book id need not exist in the library: the match carries its own book base, book info and
// address. The ids from 800 that withMatches uses are not among the books that addLibrary adds.
std::shared_ptr<const BookNameMatch> bookNameMatch(int bookId)
{
    auto match = std::make_shared<BookNameMatch>();
    auto base = std::make_shared<BookBase>();
    base->id = bookId;
    match->bookBase = base;
    match->bookInfo = bookInfo(bookId, QStringLiteral("Книга %1").arg(bookId));
    match->url = address(QStringLiteral("kestrova://openbook.ru/Book-%1?catalogTab=Categories").arg(bookId));
    return match;
}

// Makes the match for one verse, numbered from 1. For verse 3 the title is "ЖК • 3", the section
// code 300-3 and the address ends in Book-300/Section-300-3. Title, code and address are built
// from the same number, so the blocks of different verses can be told apart on the page.
std::shared_ptr<const ShortNameMatch> shortNameMatch(int verse)
{
    auto match = std::make_shared<ShortNameMatch>();
    match->bookInfo = bookInfo(g_jasmineBook, QStringLiteral("Книга"), QStringLiteral("ЖК"));
    match->url = address(QStringLiteral("kestrova://openbook.ru/Book-%1/Section-%1-%2").arg(g_jasmineBook).arg(verse));
    match->title = QStringLiteral("ЖК • %1").arg(verse);
    auto section = std::make_shared<BookSection>();
    section->code = QStringLiteral("%1-%2").arg(g_jasmineBook).arg(verse);
    auto part = std::make_shared<BookPart>();
    part->entities = {std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                                         std::vector<QString>{QStringLiteral("<p>стих</p>")})};
    match->sections.push_back({KC::Russian, section, part});
    return match;
}

// The hits of a finished search under a result set of their own that also names the given numbers of
// authors, books and verses; the same request, so that it stands where the search's results stood.
std::shared_ptr<const FTSearchResults> withMatches(const FTSearchResults &base, int authors, int bookNames,
                                                   int shortNames)
{
    const auto baseStatus = std::dynamic_pointer_cast<FTSearchStatus>(base.status);
    // The new status shares the settings, the reader, the query, the analyzer and the span queries
    // of the finished search instead of making them again, so no second search is needed. With the
    // same settings object, the made results answer the same request as the originals.
    const auto status = std::make_shared<FTSearchStatus>(baseStatus->ftSettings, baseStatus->reader);
    status->query = baseStatus->query;
    status->analyzer = baseStatus->analyzer;
    status->spanQueries = baseStatus->spanQueries;
    const std::shared_ptr<FTSearchResults> results = FTSearchResults::create(status);
    for (int i = 0; i < authors; ++i)
        results->addAuthorMatch(authorMatch(700 + i));
    for (int i = 0; i < bookNames; ++i)
        results->addBookNameMatch(bookNameMatch(800 + i));
    for (int i = 0; i < shortNames; ++i)
        results->addShortNameMatch(shortNameMatch(i + 1));
    // Books and items are the very objects of the base results. Document numbers and their order
    // therefore stay the same, and a position worked out from the base also fits the made results.
    results->setResults(base.books, base.booksById, base.items);
    results->totalFreq = int(base.totalFreq);
    // Links the status back to its results. This can come no sooner, because the results are
    // created from the status.
    status->results = results;
    return results;
}

// Writing another owner is how a test makes the library count as changed: results found before it
// are no longer current. The database object is the one of the calling thread, which matters
// because changedLibraryIsReported calls this from a signal handler run by the emitting thread.
// cleanup writes the empty owner back for the next test.
void setLibraryOwner(const QString &owner)
{
    KestrovaDB::getThreadDB()->setSettingsValue(QStringLiteral("DBOwned"), owner);
}

} // namespace

// The full-text results page state over the real searcher pool and index, with its page logic run over a
// stand-in tab item, and the search record a tab keeps of it.
class TestFTSearchPageStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstFill_data();
    void firstFill();
    void refillLimits_data();
    void refillLimits();
    void searchOrReuse_data();
    void searchOrReuse();
    void changedLibraryIsReported();
    void searcherGoesBack_data();
    void searcherGoesBack();
    void tabTitle_data();
    void tabTitle();
    void hiddenItemsEdgeCases();
    void treeEvents_data();
    void treeEvents();
    void restoreDecision_data();
    void restoreDecision();
    void restoredPageInTheLogic_data();
    void restoredPageInTheLogic();
    void recordForAnotherTab_data();
    void recordForAnotherTab();
    void matchIndex_data();
    void matchIndex();
    void matchIndexFailures_data();
    void matchIndexFailures();

private:
    // The parts of one scene made by newQmlPage. The pointers are borrowed: m_roots owns the root
    // item, and logic and status belong to its scene, so they must not be used after dropQmlPage.
    // When the scene could not be created, the three stay null, which is why callers check status
    // first.
    struct QmlPage
    {
        QQuickItem *root = nullptr;
        QObject *logic = nullptr;
        FTSearchPageStatus *status = nullptr;
    };

    TabStatus *newTab();
    FTSearchPageStatus *newPage(TabStatus *tab);
    QmlPage newQmlPage(TabStatus *tab);
    void dropPage(FTSearchPageStatus *page);
    void dropQmlPage(const QmlPage &page);
    void watch(FTSearchPageStatus *page);
    // As the content scheme handler and the content view do it: the address recorded while loading, the
    // restore decided, the page loaded, the page state initialised. Whether the restore was allowed.
    bool navigate(TabStatus *tab, FTSearchPageStatus *page, const QUrl &url);
    // A search that runs on the pool to its end.
    bool searchAndWait(TabStatus *tab, FTSearchPageStatus *page, const std::shared_ptr<const SearchSettings> &settings);
    bool searchEnded() const;
    const FTSearchResults &resultsOf(const FTSearchPageStatus *page) const;
    // The tab that ran the search for "роза" and then left its page, showing the book of a result.
    TabStatus *roseTab(int entity, int paragraph, int &docNumber);
    // The caller owns the reader, while the tab has been given a plain pointer to it. The tests
    // keep it as a local, so it goes before cleanup destroys the tabs.
    std::unique_ptr<OpenBookStatus> openReader(TabStatus *tab);

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<PageServices> m_services;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<QmlScene> m_scene;
    ScriptRecorder m_recorder;
    std::unique_ptr<FTSearchThreadManager> m_pool;
    // These three lists own what the tests handle through raw pointers. The elements are unique
    // pointers, so growing a list moves the owners and not the objects, and pointers handed out
    // earlier stay valid.
    std::vector<std::unique_ptr<QQuickItem>> m_roots;
    std::vector<std::unique_ptr<FTSearchPageStatus>> m_pages;
    std::vector<std::unique_ptr<TabStatus>> m_tabs;
    // The statuses announced by the watched pages, in the order of the signals. Pages are not told
    // apart, so a test with several of them clears the list before the step it wants to look at.
    QList<int> m_statuses;
    // The messages that reach the error callback of PageServices, in order. The titles passed with
    // them are not kept.
    QStringList m_errors;
    // The place in the log where the current test begins. Counting from here leaves out what
    // earlier tests logged.
    qsizetype m_mark = 0;
};

void TestFTSearchPageStatus::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    registerSearchSettingsMetaTypes();
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    ApplicationServices::setSettings(&m_library->library().settings());
    QVERIFY(m_library->index());

    m_services =
        std::make_unique<PageServices>([this](const QString &, const QString &message) { m_errors << message; });

    m_constants = std::make_unique<KestrovaConstants>();
    kestrova::test::registerQmlStandIns(*m_constants);
    m_scene = std::make_unique<QmlScene>(QmlScene::PlainIcons);
    // The QML of the scene calls recorder.run and recorder.reload by this name, so the property
    // has to be set before a page is created. The engine gets a pointer to a member of this object
    // and does not own it.
    m_scene->engine().rootContext()->setContextProperty(QStringLiteral("recorder"), &m_recorder);
    QVERIFY(m_scene->showWindow(QSize(800, 600), QmlScene::Wait::Shown));
}

void TestFTSearchPageStatus::cleanupTestCase()
{
    // The scene goes first, because its QML still refers to the recorder and the constants.
    m_scene.reset();
    m_services.reset();
    // The settings belong to the library: the writers stop while they are still registered.
    m_library.reset();
    ApplicationServices::setSettings(nullptr);
    m_log.reset();
}

// Each test gets a pool of its own, so a searcher with an unfinished job from one test cannot be
// handed to the next. Warnings, statuses and errors are emptied as well, since cleanup and the
// tests compare them as whole lists.
void TestFTSearchPageStatus::init()
{
    m_pool = std::make_unique<FTSearchThreadManager>();
    ApplicationServices::setFTSearchThreadManager(m_pool.get());
    m_recorder.reset();
    m_scene->warnings().clear();
    m_statuses.clear();
    m_errors.clear();
    m_mark = m_log->mark();
}

// Takes a test down from the outside in: scenes, then page states, then tabs, then the pool. Page
// states give their searchers back to the pool when they go, as searcherGoesBack shows, so the
// pool has to outlive them.
void TestFTSearchPageStatus::cleanup()
{
    // A test that failed while a worker was held lets it go first.
    m_log->reset();
    // Read before the scenes are destroyed, so that what QML may say about objects vanishing
    // during the tear-down is not held against the test.
    const QStringList qmlWarnings = m_log->qmlWarningsSince(m_mark);
    m_roots.clear();
    m_recorder.page = nullptr;
    m_pages.clear();
    m_tabs.clear();
    setLibraryOwner(QString());
    // The registered pointer is cleared before the pool is deleted, so that nothing can fetch a
    // dead pool through the application services.
    ApplicationServices::setFTSearchThreadManager(nullptr);
    m_pool.reset();
    // The checks come last because a failing QVERIFY2 returns from the function at once. Placed
    // higher up, it would leave pages, tabs and the pool of a failed test standing for the next
    // one.
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_recorder.errors.isEmpty(), qPrintable(m_recorder.errors.join(QLatin1Char('\n'))));
}

TabStatus *TestFTSearchPageStatus::newTab()
{
    m_tabs.push_back(std::make_unique<TabStatus>());
    return m_tabs.back().get();
}

// Makes a page state without QML and ties tab and page to each other in both directions. With no
// page logic behind it, results do not reach the page by themselves: a test pulls them with
// getNextSearchResult. Watching starts after the binding, so signals sent during it are not
// recorded.
FTSearchPageStatus *TestFTSearchPageStatus::newPage(TabStatus *tab)
{
    m_pages.push_back(std::make_unique<FTSearchPageStatus>());
    FTSearchPageStatus *page = m_pages.back().get();
    page->setTabStatus(tab);
    tab->setPageStatus(page);
    watch(page);
    return page;
}

// Makes a page with its real page logic. The page state is not created here but read from the
// logic's status property, and the tab is handed to the logic instead of to the state. Results are
// pulled by the logic, so the first fill runs without the test asking for it.
TestFTSearchPageStatus::QmlPage TestFTSearchPageStatus::newQmlPage(TabStatus *tab)
{
    QmlPage page;
    page.root = m_scene->createItem(QUrl(QStringLiteral("qrc:/ftsearchpagestatus/Root.qml")), g_sceneQml);
    if (!page.root)
        return page;
    m_roots.emplace_back(page.root);
    page.logic = page.root->property("logic").value<QObject *>();
    page.status = qobject_cast<FTSearchPageStatus *>(page.logic->property("status").value<QObject *>());
    page.logic->setProperty("tabStatus", QVariant::fromValue(tab));
    tab->setPageLogic(page.logic);
    tab->setPageStatus(page.status);
    m_recorder.page = page.status;
    watch(page.status);
    return page;
}

// Destroys one page state in the middle of a test, as when a tab leaves its results page. The
// function returns right after erasing, because the loop's iterator is no longer valid then. A
// pointer not in the list is ignored.
void TestFTSearchPageStatus::dropPage(FTSearchPageStatus *page)
{
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if (it->get() == page) {
            m_pages.erase(it);
            return;
        }
    }
}

void TestFTSearchPageStatus::dropQmlPage(const QmlPage &page)
{
    // Compared first, because the recorder may already follow a newer page, which must stay set.
    // The pointer has to be cleared before the scene takes the page state with it.
    if (m_recorder.page == page.status)
        m_recorder.page = nullptr;
    for (auto it = m_roots.begin(); it != m_roots.end(); ++it) {
        if (it->get() == page.root) {
            m_roots.erase(it);
            return;
        }
    }
}

// Records the status that the page reports at the time of the signal. The lambda holds a bare page
// pointer, which is fine because the connection ends when the page, its sender, is destroyed.
void TestFTSearchPageStatus::watch(FTSearchPageStatus *page)
{
    connect(page, &SearchPageStatus::statusChanged, this, [this, page] { m_statuses << int(page->status()); });
}

// The loading flag has to be set before the address is recorded and the restore decided:
// restoreDecision shows that the same steps without it are refused. A tab with no full-text search
// record cannot restore anything and skips the question. initializePage runs in either case and
// then shows, reuses or searches.
bool TestFTSearchPageStatus::navigate(TabStatus *tab, FTSearchPageStatus *page, const QUrl &url)
{
    tab->setPageLoading(true);
    tab->setUrl(url);
    const auto *data = qobject_cast<FTSearchData *>(tab->searchDataStorage()->searchData());
    const bool restored = data && page->tryRestoreSearchResultsPage(url, tab->address());
    tab->setPageLoading(false);
    page->initializePage();
    return restored;
}

// True once Searching has been announced, SearchFinished has followed it and no newer search is
// under way. {Searching, SearchFinished} passes; {SearchFinished} alone fails, as does {Searching,
// InvalidSearchStatus}. The first test also protects last(), which must not be called on an empty
// list.
bool TestFTSearchPageStatus::searchEnded() const
{
    const qsizetype searching = m_statuses.indexOf(int(KC::Searching));
    return searching >= 0 && m_statuses.last() != int(KC::Searching)
           && m_statuses.indexOf(int(KC::SearchFinished), searching) >= 0;
}

// Works only where the navigation really starts a search. A page that is restored or shown again
// announces no Searching, and the wait would then run its full 60 seconds and fail. The search id
// is checked at the end because it is 0 until results have reached the page state.
bool TestFTSearchPageStatus::searchAndWait(TabStatus *tab, FTSearchPageStatus *page,
                                           const std::shared_ptr<const SearchSettings> &settings)
{
    m_statuses.clear();
    navigate(tab, page, searchUrl(settings, tab->id()));
    return QTest::qWaitFor([this] { return searchEnded(); }, 60000) && page->status() == KC::SearchFinished
           && page->getSearchId() != 0;
}

// The reference points into results that the page holds, so it is good only until the page gets
// other results or goes. A test that needs them for longer keeps the shared pointer, as
// restoreDecision does. The cast requires a page that has full-text results.
const FTSearchResults &TestFTSearchPageStatus::resultsOf(const FTSearchPageStatus *page) const
{
    return static_cast<const FTSearchResults &>(*page->searchResults());
}

// ---- the page logic: first fill and refills ----------------------------------------------------------------

void TestFTSearchPageStatus::firstFill_data()
{
    QTest::addColumn<int>("authors");
    QTest::addColumn<int>("bookNames");
    QTest::addColumn<int>("shortNames");
    QTest::addColumn<QList<int>>("hidden"); // result positions hidden before the fill
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("visible");

    // The first fill aims at ten entries, and authors and book names count towards them while
    // verses do not. Here 3 + 2 leave room for 5 results.
    QTest::newRow("3 authors, 2 book names, 4 verses") << 3 << 2 << 4 << QList<int>{} << 5 << 5;
    // Room for 5 visible results again, with positions 0 and 2 hidden. The fill takes positions 0
    // to 6: seven results, of which 1, 3, 4, 5 and 6 are visible.
    QTest::newRow("hidden results taken along, not counted") << 3 << 2 << 4 << QList<int>{0, 2} << 7 << 5;
    QTest::newRow("verses take no room from the results") << 0 << 0 << 4 << QList<int>{} << 10 << 10;
    QTest::newRow("authors and book names fill the ten") << 6 << 4 << 1 << QList<int>{} << 0 << 0;
    // The fill stops at ten of the fourteen verses. With verses still waiting no results are
    // added, although one author alone would leave room for nine. The refill at the end of the
    // test brings the rest.
    QTest::newRow("verses beyond the first ten wait for the reader") << 1 << 0 << 14 << QList<int>{} << 0 << 0;
    // Five visible results are wanted, but only positions 0 and 1 are visible. The fill goes
    // through the remaining ten hidden ones and stops at the end, with 12 taken and 2 visible.
    QTest::newRow("fewer visible results than asked for")
        << 3 << 2 << 0 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 12 << 2;
}

void TestFTSearchPageStatus::firstFill()
{
    QFETCH(int, authors);
    QFETCH(int, bookNames);
    QFETCH(int, shortNames);
    QFETCH(QList<int>, hidden);
    QFETCH(int, items);
    QFETCH(int, visible);

    TabStatus *tab = newTab();
    const QmlPage page = newQmlPage(tab);
    QVERIFY(page.status);
    QVERIFY(searchAndWait(tab, page.status, request(QStringLiteral("жасмин"))));
    // Used only until the made results replace these ones further down. After that the page no
    // longer has to keep the object behind the reference.
    const FTSearchResults &base = resultsOf(page.status);
    QCOMPARE(base.items->items.size(), std::size_t(12));
    // The search's own first fill: no blocks, ten results.
    QCOMPARE(m_recorder.elementIds().size(), 10);

    // The blocks are made by hand and put over the real hits, so each row can ask for its own
    // number of them without books or authors of fitting names in the library.
    const std::shared_ptr<const FTSearchResults> made = withMatches(base, authors, bookNames, shortNames);
    const QList<int> docs = itemDocs(*made);
    // Hidden before the results are set, because the fill that setSearchResults sets off already
    // asks which results are hidden.
    for (const int position : hidden)
        page.status->hiddenSearchResults()->setHidden(docs[position], true);
    m_recorder.runs.clear();
    const qsizetype mark = m_log->mark();
    m_statuses.clear();
    page.status->setSearchResults(made, KC::SearchFinished, FTSearchPageStatus::ResetPointer);
    // Already SearchFinished: announced again, and the page built again.
    QCOMPARE(m_statuses, QList<int>{int(KC::SearchFinished)});
    QCOMPARE(m_recorder.runs.size(), 1);

    // The whole fill arrives as one script. It has to begin by clearing the page, since the ten
    // results of the search's own first fill are still there.
    const QString script = m_recorder.runs.first().script;
    QVERIFY(script.startsWith(QStringLiteral("clearContent();\n")));
    const QStringList lines = script.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A page's worth of verse blocks first, each made as it is shown; the results only once all are shown.
    const int firstVerses = std::min(shortNames, 10);
    // In the first row this is 3 + 2 + 4 = 9, and with the clearing line and 5 results the script
    // has 15 lines. In the row with 14 verses it is 1 + 0 + 10 = 11, and the script has 12 lines.
    const int blocks = authors + bookNames + firstVerses;
    QCOMPARE(lines.size(), 1 + blocks + items);
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY(lines[i].startsWith(QStringLiteral("appendContent(\"")) && lines[i].endsWith(QStringLiteral("\");")));

    // The page shows the blocks in their order, then the results in result order, as the tab's page keeps them.
    const SRContentCollector &collector = *page.status->srContentCollector();
    QVERIFY(collector.page);
    QCOMPARE(page.status->getAuthorMatchCount(), authors);
    QCOMPARE(page.status->getBookNameMatchCount(), bookNames);
    QCOMPARE(page.status->getShortNameMatchCount(), shortNames);
    QCOMPARE(int(collector.page->shortNameMatches.size()), firstVerses);
    // Reads the collector each time it is called, so that the same lambda gives the expected text
    // again after the refill. The groups are listed in the order in which the page shows them.
    const auto pageText = [&collector] {
        QStringList expected;
        for (const auto &entry : collector.page->authorMatches)
            expected << htmlOf(entry);
        for (const auto &entry : collector.page->bookNameMatches)
            expected << htmlOf(entry);
        for (const auto &entry : collector.page->shortNameMatches)
            expected << htmlOf(entry);
        for (const auto &entry : collector.page->items)
            expected << htmlOf(entry);
        return expected;
    };
    QStringList shown;
    QList<bool> shownHidden;
    for (const QVariant &element : m_recorder.elements()) {
        shown << element.toMap().value(QStringLiteral("html")).toString();
        shownHidden << element.toMap().value(QStringLiteral("hidden")).toBool();
    }
    // Compares the text after it went through the script engine with the text that the tab's page
    // keeps. An error in escaping the HTML for the script would show up here as a difference.
    QCOMPARE(shown, pageText());
    QCOMPARE(pageDocs(collector), docs.mid(0, items));
    // Name blocks have no hidden state, so the list starts with one false for each of them. The
    // results follow, hidden exactly at the positions that the row names.
    QList<bool> expectedHidden(blocks, false);
    for (int position = 0; position < items; ++position)
        expectedHidden << hidden.contains(position);
    QCOMPARE(shownHidden, expectedHidden);
    // The text has to match the page logic's log line letter for letter, spelling included, or the
    // count below is 0.
    const QString filled =
        QStringLiteral("getNVisibleResulst: visible items: %1; all items: %2").arg(visible).arg(items);
    QCOMPARE(m_log->count(filled, mark), 1);
    // The answered ids cover results only. In the row with six authors and four books the page is
    // full, and yet this list is empty.
    QVariantList ids;
    for (int position = 0; position < items; ++position)
        ids << docs[position];
    QCOMPARE(page.status->returnedSearchResultsToDocIdsArray(), ids);

    // The first refill brings the verse blocks left, in their order, then results up to eight shown in all.
    if (shortNames > firstVerses) {
        // A QML function without declared types takes and returns QVariant, so the return argument
        // must be one too. The value tells whether anything was added to the page.
        QVariant appended;
        QVERIFY(QMetaObject::invokeMethod(page.logic, "appendSearchResult", Q_RETURN_ARG(QVariant, appended)));
        QVERIFY(appended.toBool());
        QCOMPARE(int(collector.page->shortNameMatches.size()), shortNames);
        for (int i = 0; i < shortNames; ++i)
            QCOMPARE(collector.page->shortNameMatches[std::size_t(i)].element->match, made->shortNameMatches[std::size_t(i)]);
        // The verse blocks left count towards the eight of a refill: 14 - 10 = 4 of them leave 8 -
        // 4 = 4 results. The first fill put no results on this page, so the four are positions 0
        // to 3.
        const int refilled = 8 - (shortNames - firstVerses);
        QCOMPARE(pageDocs(collector), docs.mid(0, refilled));
        shown.clear();
        for (const QVariant &element : m_recorder.elements())
            shown << element.toMap().value(QStringLiteral("html")).toString();
        QCOMPARE(shown, pageText());
    }
}

void TestFTSearchPageStatus::refillLimits_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("visibleEvery"); // of the results after the first fill, every n-th shown; 0: all shown
    QTest::addColumn<QString>("stop");

    // With nothing hidden, eight lines bring eight visible results, positions 10 to 17.
    QTest::newRow("eight visible results") << QStringLiteral("лотос") << 0 << QStringLiteral("visible");
    QTest::newRow("hidden results taken along, not counted") << QStringLiteral("лотос") << 2
                                                            << QStringLiteral("visible");
    // One visible result in forty means that eight of them would take 320 lines. The length limit
    // of 131072 characters is reached earlier as long as a line averages more than about 410
    // characters, which the long lotus texts are there for.
    QTest::newRow("script length") << QStringLiteral("лотос") << 40 << QStringLiteral("length");
    // The first fill takes ten of the twelve results, so the refill finds two more and runs out
    // before it meets a limit.
    QTest::newRow("end of the results") << QStringLiteral("жасмин") << 0 << QStringLiteral("end");
}

void TestFTSearchPageStatus::refillLimits()
{
    QFETCH(QString, query);
    QFETCH(int, visibleEvery);
    QFETCH(QString, stop);

    TabStatus *tab = newTab();
    const QmlPage page = newQmlPage(tab);
    QVERIFY(page.status);
    QVERIFY(searchAndWait(tab, page.status, request(query)));
    const QList<int> docs = itemDocs(resultsOf(page.status));
    const int before = int(page.status->returnedSearchResultsToDocIdsArray().size());
    QCOMPARE(before, 10);
    QVariantList hide;
    // The check for a value above 0 comes first in the condition, so with 0 the body does not run
    // and the remainder below is not taken by zero.
    for (int position = before; visibleEvery > 0 && position < docs.size(); ++position) {
        // The last result of each group of visibleEvery stays visible. For 2, position 10 is
        // hidden and 11 shown, then 12 hidden and 13 shown, so eight visible results take sixteen
        // lines.
        if ((position - before) % visibleEvery != visibleEvery - 1)
            hide << docs[position];
    }
    // These results are not on the page yet, so recording them in the page state is enough and no
    // script is needed. The refill finds them hidden when it reaches them.
    page.status->setSearchResultsHidden(hide, true);

    m_recorder.runs.clear();
    const qsizetype mark = m_log->mark();
    QVariant appended;
    QVERIFY(QMetaObject::invokeMethod(page.logic, "appendSearchResult", Q_RETURN_ARG(QVariant, appended)));
    QCOMPARE(appended.toBool(), true);
    QCOMPARE(m_recorder.runs.size(), 1);
    const QString script = m_recorder.runs.first().script;

    // Line by line: each result taken while under every limit, the last one reaching the limit named.
    const QStringList lines = script.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int taken = int(lines.size());
    const QList<int> onPage = pageDocs(*page.status->srContentCollector());
    QCOMPARE(onPage, docs.mid(0, before + taken));
    qsizetype length = 0;
    int visible = 0;
    for (int k = 0; k < taken; ++k) {
        // The limits are checked before a result is taken and not after it. The line that brings
        // the eighth visible result or crosses the length limit is therefore still part of the
        // script, and the total length may exceed 131072.
        QVERIFY2(k < 500 && visible < 8 && length < 131072, qPrintable(QStringLiteral("line %1").arg(k)));
        QVERIFY(lines[k].startsWith(QStringLiteral("appendContent(\"")));
        // The split removed the newline, so it is added back. The sum must come out at the size of
        // the script, which also shows that it holds nothing besides these lines.
        length += lines[k].size() + 1;
        visible += page.status->hiddenSearchResults()->isHidden(docs[before + k]) ? 0 : 1;
    }
    QCOMPARE(length, script.size());
    if (stop == QLatin1String("visible")) {
        QCOMPARE(visible, 8);
    } else if (stop == QLatin1String("length")) {
        QVERIFY(length >= 131072);
        // Fewer than eight visible results at this point prove that the length ended the refill
        // and not the count.
        QVERIFY(visible < 8);
    } else {
        QCOMPARE(before + taken, int(docs.size()));
        QVERIFY(visible < 8 && length < 131072);
    }
    QCOMPARE(m_log->count(QStringLiteral("FTSearchLogic: appendSearchResult: script.length=%1 i=%2 visibleItemFound=%3")
                              .arg(length)
                              .arg(taken)
                              .arg(visible),
                          mark),
             1);
    // Hidden ones come into the page hidden.
    const QVariantList elements = m_recorder.elements();
    QCOMPARE(elements.size(), before + taken);
    for (int k = 0; k < elements.size(); ++k) {
        const QVariantMap element = elements[k].toMap();
        QCOMPARE(element.value(QStringLiteral("id")).toString(), QString::number(docs[k]));
        QCOMPARE(element.value(QStringLiteral("hidden")).toBool(),
                 page.status->hiddenSearchResults()->isHidden(docs[k]));
    }

    if (stop == QLatin1String("end")) {
        // Asked again with nothing left, the logic answers false and sends no script at all, so
        // the number of recorded runs stays at 1.
        QVERIFY(QMetaObject::invokeMethod(page.logic, "appendSearchResult", Q_RETURN_ARG(QVariant, appended)));
        QCOMPARE(appended.toBool(), false);
        QCOMPARE(m_recorder.runs.size(), 1);
        QCOMPARE(m_log->count(QStringLiteral("FTSearchLogic: appendSearchResult: Nothing found"), mark), 1);
    }
}

// ---- the page state: searching, reusing, giving the searcher back -----------------------------------------

void TestFTSearchPageStatus::searchOrReuse_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("searches");

    QTest::newRow("same settings are shown again") << QStringLiteral("none") << false;
    QTest::newRow("another sort order searches again") << QStringLiteral("sort") << true;
    QTest::newRow("kept results of a changed library are searched again") << QStringLiteral("library") << true;
}

// Starts a search a second time on a page that already has results. Whether a new one runs is read
// from the statuses and the search id: a reuse announces SearchFinished alone and keeps the id, a
// new search passes through Searching and gets another id.
void TestFTSearchPageStatus::searchOrReuse()
{
    QFETCH(QString, change);
    QFETCH(bool, searches);

    TabStatus *tab = newTab();
    FTSearchPageStatus *page = newPage(tab);
    QVERIFY(searchAndWait(tab, page, request(QStringLiteral("жасмин"))));
    const int searchId = page->getSearchId();
    const QList<int> docs = itemDocs(resultsOf(page));
    // Three results are taken so that the page is no longer at its beginning. Without that, the
    // check that a reuse starts over from the first result would prove nothing.
    for (int i = 0; i < 3; ++i)
        QVERIFY(page->getNextSearchResult().isValid());

    const KC::SearchSort sort = change == QLatin1String("sort") ? KC::ByCatalog : KC::ByRelevance;
    const std::shared_ptr<FTSearchSettings> settings = request(QStringLiteral("жасмин"), sort);
    // Changed after the first search and before the second. The settings are equal in this row, so
    // the changed owner is the only thing that can force a new search.
    if (change == QLatin1String("library"))
        setLibraryOwner(QStringLiteral("someone@example.org"));
    m_statuses.clear();
    page->startSearch(settings);
    QVERIFY(!page->resultsPageRestored());
    if (!searches) {
        // Shown again at once from the first result, the status announced again though unchanged.
        QCOMPARE(m_statuses, QList<int>{int(KC::SearchFinished)});
        QCOMPARE(page->getSearchId(), searchId);
        QVERIFY(page->returnedSearchResultsToDocIdsArray().isEmpty());
        QVERIFY(page->getNextSearchResult().isValid());
        QCOMPARE(pageDocs(*page->srContentCollector()), QList<int>{docs.first()});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(searchEnded(), 60000);
    QCOMPARE(page->status(), KC::SearchFinished);
    // A new id shows that the results are those of a new search and not the kept ones announced
    // again.
    QVERIFY(page->getSearchId() != searchId);
    QCOMPARE(page->searchSort(), sort);
    QCOMPARE(page->searchResults()->status->settings->compare(settings), 0);
    QVERIFY(page->searchResults()->status->isLibraryCurrent());
    QVERIFY(page->returnedSearchResultsToDocIdsArray().isEmpty());
}

void TestFTSearchPageStatus::changedLibraryIsReported()
{
    // The searcher the page state will take: the one the pool holds.
    FTSearchThread *searcher = m_pool->getSearchThread(nullptr);
    // Given straight back, so the pool holds this searcher when the page asks for one. The test
    // keeps the pointer in order to listen to it.
    m_pool->pushSearchThread(searcher);
    // The library changes between the end of the search and the results reaching the page state.
    connect(
        searcher, &Searcher::statusChanged, this,
        [](KC::SearchStatus status) {
            // The direct connection runs this in the thread that emits the signal, at once. A
            // queued one would wait for the event loop and could come after the page state has
            // taken the results, and the change would then be too late to be noticed.
            if (status == KC::SearchFinished)
                setLibraryOwner(QStringLiteral("someone@example.org"));
        },
        Qt::DirectConnection);

    TabStatus *tab = newTab();
    FTSearchPageStatus *page = newPage(tab);
    QSignalSpy books(page, &SearchPageStatus::numberBooksFoundChanged);
    navigate(tab, page, searchUrl(request(QStringLiteral("жасмин")), tab->id()));
    QTRY_VERIFY_WITH_TIMEOUT(m_statuses.size() >= 2, 60000);
    // The page goes from Searching straight to InvalidSearchStatus and does not announce
    // SearchFinished, although the searcher itself did finish, as the next check shows.
    QCOMPARE(m_statuses, (QList<int>{int(KC::Searching), int(KC::InvalidSearchStatus)}));
    QCOMPARE(searcher->status(), KC::SearchFinished);
    const QString message = QStringLiteral("Библиотека изменилась или недоступна. Повторите поиск после обновления.");
    QCOMPARE(m_errors, QStringList{message});
    // The refused results leave nothing behind: no search id, no counts, no page, no next result
    // and no results in the tab's record. A later visit therefore has nothing outdated to restore.
    QCOMPARE(page->getSearchId(), 0);
    QCOMPARE(page->numberBooksFound(), 0);
    QCOMPARE(page->totalFreq(), 0);
    QVERIFY(!page->srContentCollector()->page);
    QVERIFY(!page->getNextSearchResult().isValid());
    QVERIFY(!tab->searchDataStorage()->hasSearchResults());
}

void TestFTSearchPageStatus::searcherGoesBack_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("whileSearching");

    QTest::newRow("a new search while searching") << QStringLiteral("search") << true;
    QTest::newRow("the page state goes while searching") << QStringLiteral("drop") << true;
    QTest::newRow("the page state goes after its search") << QStringLiteral("drop") << false;
}

// Follows one searcher from the page state back to the pool. Its parent tells where it is: none
// while it is bound to a page, the pool once it has been given back. The search is stopped at a
// known point where the row asks for it, so that the result does not depend on timing.
void TestFTSearchPageStatus::searcherGoesBack()
{
    QFETCH(QString, event);
    QFETCH(bool, whileSearching);

    FTSearchThread *searcher = m_pool->getSearchThread(nullptr);
    m_pool->pushSearchThread(searcher);
    TabStatus *tab = newTab();
    FTSearchPageStatus *page = newPage(tab);
    // The worker stops when it logs a message with this text. The hold has to be in place before
    // the navigation starts the search, or the worker could run past it.
    if (whileSearching)
        m_log->holdAt(QStringLiteral("Query: "));
    navigate(tab, page, searchUrl(request(QStringLiteral("жасмин")), tab->id()));
    if (whileSearching) {
        QVERIFY(m_log->waitHeld());
        QTRY_COMPARE(searcher->status(), KC::Searching);
        QTRY_COMPARE(page->status(), KC::Searching);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(searchEnded(), 60000);
    }
    // Bound to the page state, held by no one.
    QCOMPARE(searcher->parent(), nullptr);

    if (event == QLatin1String("search")) {
        page->startSearch(request(QStringLiteral("лотос")));
        // The old searcher is back with the pool at once, while its worker is still held at the
        // log message. Only then is the worker let go, to finish a search that nobody waits for.
        QCOMPARE(searcher->parent(), m_pool.get());
        m_log->open();
        QTRY_VERIFY_WITH_TIMEOUT(page->status() == KC::SearchFinished && page->getSearchId() != 0, 60000);
        QCOMPARE(queryOf(*page->searchResults()), QStringLiteral("лотос"));
    } else {
        dropPage(page);
        QCOMPARE(searcher->parent(), m_pool.get());
        m_log->open();
        // The record outlives its page.
        QVERIFY(tab->searchDataStorage()->searchData());
        // The tab keeps its search record when the page goes. It has results in it only if the
        // search finished before that.
        QCOMPARE(tab->searchDataStorage()->hasSearchResults(), !whileSearching);
    }
    // A searcher given back forgets its search once its worker is done with it; the pool hands it out again.
    QTRY_VERIFY_WITH_TIMEOUT(searcher->status() == KC::InvalidSearchStatus && !searcher->results(), 60000);
    // Getting the same searcher again shows that the pool took it back as free and did not put a
    // new one in its place.
    QCOMPARE(m_pool->getSearchThread(nullptr), searcher);
    // The end of the abandoned search has not replaced the results of the new one.
    if (event == QLatin1String("search"))
        QCOMPARE(queryOf(*page->searchResults()), QStringLiteral("лотос"));
    // A searcher taken from the pool with a null parent belongs to the caller. It was not pushed
    // back this time, so the pool would not delete it.
    delete searcher;
}

void TestFTSearchPageStatus::tabTitle_data()
{
    QTest::addColumn<QString>("query"); // empty: the tab has no address
    QTest::addColumn<QString>("title");

    QTest::newRow("a query") << QStringLiteral("карма") << QStringLiteral("карма - Поиск");
    QTest::newRow("an address without search settings") << QString() << QStringLiteral("Поиск");
}

// An empty query in the row means that the tab gets no address at all. The page then finds no
// search settings, reports that to the log and to the user, and falls back to the plain title.
void TestFTSearchPageStatus::tabTitle()
{
    QFETCH(QString, query);
    QFETCH(QString, title);

    TabStatus *tab = newTab();
    FTSearchPageStatus *page = newPage(tab);
    if (query.isEmpty()) {
        page->initializePage();
        QCOMPARE(m_log->count(QStringLiteral("Start search error: searchSettings=0(0x12759332)"), m_mark), 1);
        QCOMPARE(m_errors, QStringList{QStringLiteral("searchSettings=0(0x12759332)")});
        QVERIFY(!page->isCanStartSearch(KC::FullText));
    } else {
        navigate(tab, page, searchUrl(request(query), tab->id()));
        QVERIFY(m_errors.isEmpty());
    }
    QCOMPARE(page->tabTitle(), title);
    // Waits for the search that the navigation started, so that the test does not end in the
    // middle of it. The row without a query started none and passes at once.
    QTRY_VERIFY_WITH_TIMEOUT(query.isEmpty() || searchEnded(), 60000);
}

void TestFTSearchPageStatus::hiddenItemsEdgeCases()
{
    // A page whose search record is not bound yet hides and shows nothing, and says so with no ids.
    FTSearchPageStatus unbound;
    QCOMPARE(unbound.setSearchResultsHiddenAll(), QVariantList());
    QCOMPARE(unbound.setSearchResultsVisibleAll(), QVariantList());

    TabStatus *tab = newTab();
    FTSearchPageStatus *page = newPage(tab);
    navigate(tab, page, searchUrl(request(QStringLiteral("жасмин")), tab->id()));
    // The search has not delivered yet: nothing is recorded.
    QCOMPARE(page->getSearchId(), 0);
    // The numbers are arbitrary. With search id 0 there are no results they could belong to, so
    // the call is logged and the hidden items stay empty.
    page->setSearchResultsHidden({5, 6}, true);
    QCOMPARE(m_log->count(QStringLiteral("SearchPageStatus::setSearchResultsHidden: getSearchId=0"), m_mark), 1);
    QVERIFY(page->hiddenSearchResults()->isAllVisible());
    QTRY_VERIFY_WITH_TIMEOUT(searchEnded(), 60000);
    const QList<int> docs = itemDocs(resultsOf(page));

    // A doc number that is no number is passed over; the others are recorded, given as numbers or as text.
    page->setSearchResultsHidden({QStringLiteral("x"), docs[0], QString::number(docs[1])}, true);
    QCOMPARE(m_log->count(QStringLiteral("SearchPageStatus::setSearchResultsHidden: docNumber convert error"), m_mark),
             1);
    QVERIFY(page->hiddenSearchResults()->isHidden(docs[0]));
    QVERIFY(page->hiddenSearchResults()->isHidden(docs[1]));
    QVERIFY(!page->hiddenSearchResults()->isHidden(docs[2]));

    // Everything hidden before a single result is on the page: no ids, yet what comes later comes hidden.
    QCOMPARE(page->setSearchResultsHiddenAll(), QVariantList());
    QVariantList ids;
    // The twelve hidden results are handed out one by one, because the run is short. Over the four
    // hundred of the lotus book the navigator stops within a long hidden run, which is what
    // treeEvents and restoreDecision make use of.
    for (int i = 0; i < docs.size(); ++i) {
        const QVariantMap next = page->getNextSearchResult().toMap();
        QVERIFY(next.value(QStringLiteral("hidden")).toBool());
        // The text is already escaped for use inside a script string, so a backslash stands before
        // each quote of the attribute.
        QVERIFY(next.value(QStringLiteral("html")).toString().contains(QStringLiteral("class=\\\"hide\\\"")));
        ids << docs[i];
    }
    QVERIFY(!page->getNextSearchResult().isValid());
    // Showing everything answers the ids of the page, in page order.
    QCOMPARE(page->setSearchResultsVisibleAll(), ids);
    QVERIFY(page->hiddenSearchResults()->isAllVisible());
}

// ---- the results tree's ticks --------------------------------------------------------------------------------

void TestFTSearchPageStatus::treeEvents_data()
{
    QTest::addColumn<QString>("query");
    // "unchecked:1,4" and "checked:1,4" name result positions; "allUnchecked", "allChecked".
    QTest::addColumn<QStringList>("events");
    // "hide:1,4", "show:1,4", "hideAll" and "showAll" (the ids of the page), "append:10-11" (result positions).
    QTest::addColumn<QStringList>("scripts");
    // Result positions hidden at the end: "1,4", "" for none, "all", or "all but 30".
    QTest::addColumn<QString>("hiddenAfter");
    // Results on the page read again after a reload; 0 when the page was not reloaded.
    QTest::addColumn<int>("reloadedItems");

    const QString jasmine = QStringLiteral("жасмин");
    const QString lotus = QStringLiteral("лотос");
    // Hiding two of the ten results on the page leaves eight visible, and the logic fills up with
    // the two results that are left, positions 10 and 11.
    QTest::newRow("branch unticked") << jasmine << QStringList{"unchecked:1,4"}
                                     << QStringList{"hide:1,4", "append:10-11"} << "1,4" << 0;
    // Ticking the branch again only shows the two elements. The page already holds all twelve
    // results, so no further append follows.
    QTest::newRow("branch ticked again") << jasmine << QStringList{"unchecked:1,4", "checked:1,4"}
                                         << QStringList{"hide:1,4", "append:10-11", "show:1,4"} << "" << 0;
    QTest::newRow("all unticked") << jasmine << QStringList{"allUnchecked"}
                                  << QStringList{"hideAll", "append:10-11"} << "all" << 0;
    // The two all-events work on different lists: ten ids are hidden, and twelve are shown,
    // because the refill in between added two.
    QTest::newRow("all ticked again") << jasmine << QStringList{"allUnchecked", "allChecked"}
                                      << QStringList{"hideAll", "append:10-11", "showAll"} << "" << 0;
    QTest::newRow("an empty branch") << jasmine << QStringList{"unchecked:"} << QStringList{} << "" << 0;
    // Past a long hidden run the navigator holds the results back; shown again they would come at the end.
    QTest::newRow("a held back result ticked reloads") << lotus << QStringList{"allUnchecked", "checked:30"}
                                                       << QStringList{"hideAll"} << "all but 30" << 31;
    // With nothing hidden any more, the reloaded page gets an ordinary first fill of ten. In the
    // row before, position 30 is the only visible result, so the fill runs through the hidden ones
    // up to it and stops in the hidden run behind it: 31 results.
    QTest::newRow("all ticked after a held back run reloads") << lotus << QStringList{"allUnchecked", "allChecked"}
                                                              << QStringList{"hideAll"} << "" << 10;
}

void TestFTSearchPageStatus::treeEvents()
{
    QFETCH(QString, query);
    QFETCH(QStringList, events);
    QFETCH(QStringList, scripts);
    QFETCH(QString, hiddenAfter);
    QFETCH(int, reloadedItems);

    TabStatus *tab = newTab();
    const QmlPage page = newQmlPage(tab);
    QVERIFY(page.status);
    QVERIFY(searchAndWait(tab, page.status, request(query)));
    // The scene counts the script callbacks still to be called and sets the count back once they
    // have run, new ones included. Waiting for 0 makes sure that the first fill is over and its
    // scripts do not mix with those of the events.
    QTRY_COMPARE(page.root->property("pendingCount").toInt(), 0);
    const QList<int> docs = itemDocs(resultsOf(page.status));
    // Turns "1,4" into the document numbers at these positions. Empty parts are skipped, so the
    // text of an empty branch gives an empty list.
    const auto positionsOf = [&docs](const QString &text) {
        QVariantList ids;
        for (const QString &position : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << docs[position.toInt()];
        return ids;
    };

    m_recorder.runs.clear();
    const qsizetype mark = m_log->mark();
    QList<QVariantList> pageIdsAt; // the ids on the page when each all-event came
    for (const QString &event : events) {
        const QString name = event.section(QLatin1Char(':'), 0, 0);
        // Stored for each event, branch events included, so that the index in this list equals the
        // index of the event. It has to be read before the event runs, because a refill that
        // follows adds more ids.
        pageIdsAt << page.status->returnedSearchResultsToDocIdsArray();
        if (event.contains(QLatin1Char(':'))) {
            const QVariantList ids = positionsOf(event.section(QLatin1Char(':'), 1));
            QVERIFY(QMetaObject::invokeMethod(page.logic, (name == QLatin1String("checked") ? "branchChecked"
                                                                                            : "branchUnchecked"),
                                              Q_ARG(QVariant, QVariant(ids))));
        } else {
            // The name of an event without a list is also the name of the method in the page
            // logic.
            QVERIFY(QMetaObject::invokeMethod(page.logic, qPrintable(name)));
        }
        QTRY_COMPARE(page.root->property("pendingCount").toInt(), 0);
    }

    // The scripts, in order, and what the page state held when each hide or show script ran.
    const auto idsScript = [](const QString &function, const QVariantList &ids) {
        // Builds the script text exactly as the page logic is expected to send it: ids in double
        // quotes, separated by commas without spaces, with a newline at the end.
        QStringList quoted;
        for (const QVariant &id : ids)
            quoted << QLatin1Char('"') + id.toString() + QLatin1Char('"');
        return function + QStringLiteral("([") + quoted.join(QLatin1Char(',')) + QStringLiteral("]);\n");
    };
    QCOMPARE(m_recorder.runs.size(), scripts.size());
    // Index of the next event to look at when a hideAll or showAll script needs its ids. Branch
    // events are stepped over. For {allUnchecked, allChecked}, hideAll takes the list stored at 0
    // and showAll the one at 1.
    int allEvent = 0;
    for (int i = 0; i < scripts.size(); ++i) {
        const QString expected = scripts[i];
        const ScriptRecorder::Run &run = m_recorder.runs[i];
        if (expected.startsWith(QLatin1String("append:"))) {
            const QStringList range = expected.mid(7).split(QLatin1Char('-'));
            const QStringList lines = run.script.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The range includes both ends, so 10-11 stands for two lines.
            QCOMPARE(lines.size(), range[1].toInt() - range[0].toInt() + 1);
            for (const QString &line : lines)
                QVERIFY(line.startsWith(QStringLiteral("appendContent(\"")));
            continue;
        }
        const bool hide = expected.startsWith(QLatin1String("hide"));
        const bool all = expected.endsWith(QLatin1String("All"));
        QVariantList ids;
        if (all) {
            // The ids of the page when the event came, in page order.
            while (allEvent < events.size() && events[allEvent].contains(QLatin1Char(':')))
                ++allEvent;
            ids = pageIdsAt[allEvent++];
        } else {
            ids = positionsOf(expected.section(QLatin1Char(':'), 1));
        }
        QCOMPARE(run.script, idsScript(hide ? QStringLiteral("hideElements") : QStringLiteral("showElements"), ids));
        // Unticking hides in the page before the state records it; every other event records first.
        QCOMPARE(run.hiddenInState, QList<bool>(ids.size(), hide && all));
    }
    if (scripts.isEmpty() && events == QStringList{"unchecked:"})
        QCOMPARE(m_log->count(QStringLiteral("FTSearchLogic: getSHScript nothing"), mark), 1);

    // The page state's hidden items.
    QList<int> hiddenPositions;
    for (int position = 0; position < docs.size(); ++position) {
        if (page.status->hiddenSearchResults()->isHidden(docs[position]))
            hiddenPositions << position;
    }
    QList<int> expectedHidden;
    for (int position = 0; position < docs.size(); ++position) {
        // Reads the three forms of hiddenAfter. For "all but 30", mid(8) cuts off the eight
        // characters of "all but " and leaves 30. A plain list is split at the commas, and the
        // empty text names no position.
        const bool hidden = hiddenAfter == QLatin1String("all")
                            || (hiddenAfter.startsWith(QLatin1String("all but "))
                                && position != hiddenAfter.mid(8).toInt())
                            || (!hiddenAfter.startsWith(QLatin1String("all"))
                                && hiddenAfter.split(QLatin1Char(','), Qt::SkipEmptyParts)
                                       .contains(QString::number(position)));
        if (hidden)
            expectedHidden << position;
    }
    QCOMPARE(hiddenPositions, expectedHidden);

    QCOMPARE(m_recorder.reloads, reloadedItems > 0 ? 1 : 0);
    QCOMPARE(m_log->count(QStringLiteral("FTSearchLogic: Reload page..."), mark), reloadedItems > 0 ? 1 : 0);
    if (reloadedItems == 0) {
        // The page shows what the state holds.
        for (const QVariant &element : m_recorder.elements()) {
            // Compares the model of the page with the page state, element by element. The scripts
            // and the recorded state are changed in separate steps, so this shows that they ended
            // up alike.
            const QVariantMap map = element.toMap();
            QCOMPARE(map.value(QStringLiteral("hidden")).toBool(),
                     page.status->hiddenSearchResults()->isHidden(map.value(QStringLiteral("id")).toInt()));
        }
        return;
    }
    // The page read again is refused a restore and shows the kept results again from the first, in order.
    m_recorder.runs.clear();
    m_statuses.clear();
    // The address has not changed, yet the restore must be refused, since the page has to be built
    // with the results that were held back. The hidden state survives, which is why the fill
    // reaches position 30 in the first reload row.
    QVERIFY(!navigate(tab, page.status, tab->url()));
    // SearchFinished alone, without Searching, shows that the kept results are used and no new
    // search runs.
    QCOMPARE(m_statuses, QList<int>{int(KC::SearchFinished)});
    QTRY_COMPARE(page.root->property("pendingCount").toInt(), 0);
    QStringList expectedIds;
    for (int position = 0; position < reloadedItems; ++position)
        expectedIds << QString::number(docs[position]);
    QCOMPARE(m_recorder.elementIds(), expectedIds);
}

// ---- showing a page again ---------------------------------------------------------------------------------

namespace {

// What differs from a plain return to the results page. The values pass through the data table as
// int, so the table needs no metatype for an enum that is local to this file.
enum Change {
    NoChange,
    NotLoading,
    OtherSort,
    OtherQuery,
    MoreAuthorBlocks,
    HeldBackMadeVisible,
    LibraryChanged,
    // The search record itself is given to a second tab, without the copy that a new tab normally
    // takes. Its page still belongs to the first tab.
    OtherTabsPage,
};

} // namespace

void TestFTSearchPageStatus::restoreDecision_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("scrolled");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("back while loading, after scrolling") << int(NoChange) << true << true;
    QTest::newRow("back while loading, before any scrolling") << int(NoChange) << false << true;
    QTest::newRow("not while loading") << int(NotLoading) << true << false;
    QTest::newRow("another sort order") << int(OtherSort) << true << false;
    QTest::newRow("another query") << int(OtherQuery) << true << false;
    QTest::newRow("another number of author blocks") << int(MoreAuthorBlocks) << true << false;
    QTest::newRow("a held back result made visible") << int(HeldBackMadeVisible) << true << false;
    QTest::newRow("the library changed") << int(LibraryChanged) << true << false;
    QTest::newRow("another tab's page without a pending copy") << int(OtherTabsPage) << true << false;
}

void TestFTSearchPageStatus::restoreDecision()
{
    QFETCH(int, change);
    QFETCH(bool, scrolled);
    QFETCH(bool, allowed);

    // The page of a tab's search with three results on it, left for the book of the second.
    TabStatus *tab = newTab();
    FTSearchPageStatus *first = newPage(tab);
    QVERIFY(searchAndWait(tab, first, request(QStringLiteral("лотос"))));
    // Holds the results after the first page is dropped and, in one row, after the record has been
    // given others. The reference taken next depends on it.
    const std::shared_ptr<const SearchResults2> kept = first->searchResults();
    const auto &results = static_cast<const FTSearchResults &>(*kept);
    const QList<int> docs = itemDocs(results);
    QVariantList onPage;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(first->getNextSearchResult().isValid());
        onPage << docs[i];
    }
    QVERIFY(!first->getSavedElemendScrollPositon().isValid());
    if (scrolled)
        first->setSearchResultFocusElement(QString::number(docs[1]), 37);
    // Hiding all four hundred results makes the navigator stop in the hidden run, so the next call
    // gives nothing. When position 40 is then made visible, the kept page lacks a result that it
    // should show further on, and the page state notes this.
    if (change == HeldBackMadeVisible) {
        first->setSearchResultsHiddenAll();
        QVERIFY(!first->getNextSearchResult().isValid());
        first->setSearchResultsHidden({docs[40]}, false);
        QVERIFY(first->isHiddenResultsBecameVisible());
    }
    // Belongs to the tab's storage and not to the page, so the pointer is still good after
    // dropPage.
    auto *data = qobject_cast<FTSearchData *>(tab->searchDataStorage()->searchData());
    QVERIFY(data);
    const std::shared_ptr<const SRItem> opened = results.items->items[1];
    opened->createUrl(tab->id());
    // The result's address leads to its book and names the result, which the tab then reports as
    // srItemId. The end of the test relies on this: the result opened is the second, while the
    // page went as far as the third.
    tab->setUrl(QUrl(opened->url));
    QCOMPARE(tab->srItemId(), docs[1]);
    dropPage(first);

    TabStatus *target = tab;
    switch (change) {
    case MoreAuthorBlocks:
        // The same hits with one author block more. The kept page was written without such a
        // block, so it no longer fits the results.
        data->setSearchResults(withMatches(results, 1, 0, 0));
        break;
    case LibraryChanged:
        setLibraryOwner(QStringLiteral("someone@example.org"));
        break;
    case OtherTabsPage:
        target = newTab();
        target->searchDataStorage()->setSearchData(data);
        break;
    default:
        break;
    }
    const int searchId = data->searchResults()->searchId;
    FTSearchPageStatus *page = newPage(target);
    std::shared_ptr<FTSearchSettings> settings = request(QStringLiteral("лотос"));
    if (change == OtherSort)
        settings = request(QStringLiteral("лотос"), KC::ByCatalog);
    // Still finds results, because the filler of the lotus sections contains "пруда". The check
    // for a first result after the refusal needs a query that matches something.
    if (change == OtherQuery)
        settings = request(QStringLiteral("лотос пруда"));
    const QUrl url = searchUrl(settings, target->id());

    m_statuses.clear();
    const qsizetype mark = m_log->mark();
    bool restored = false;
    if (change == NotLoading) {
        // The steps of navigate without the loading flag, so this row differs from the allowed one
        // in nothing else.
        target->setUrl(url);
        restored = page->tryRestoreSearchResultsPage(url, target->address());
        page->initializePage();
    } else {
        restored = navigate(target, page, url);
    }
    QCOMPARE(restored, allowed);
    QCOMPARE(page->resultsPageRestored(), allowed);

    if (!allowed) {
        // Covers both outcomes of a refusal. Where the kept results still fit, they are announced
        // at once; otherwise a new search runs first, and waiting for the last status to be
        // SearchFinished skips over its Searching.
        QTRY_VERIFY_WITH_TIMEOUT(!m_statuses.isEmpty() && m_statuses.last() == int(KC::SearchFinished), 60000);
        QVERIFY(!page->resultsPageRestored());
        QCOMPARE(m_log->count(QStringLiteral("Results page restored"), mark), 0);
        // Built again from the first result of what is shown now.
        QVERIFY(page->getNextSearchResult().isValid());
        // One result on the page after one call means that the old page with its three results was
        // thrown away and the count began at the first.
        QCOMPARE(pageDocs(*page->srContentCollector()), QList<int>{itemDocs(resultsOf(page)).first()});
        return;
    }
    // Restored without searching: no searcher bound, the counts and status of the kept results.
    QCOMPARE(m_statuses, QList<int>{int(KC::SearchFinished)});
    QCOMPARE(m_log->count(QStringLiteral("tryRestoreSearchResultsPage: Allow"), mark), 1);
    QCOMPARE(m_log->count(QStringLiteral("Results page restored"), mark), 1);
    QVERIFY(!page->isCanStartSearch(KC::FullText));
    QCOMPARE(page->getSearchId(), searchId);
    QCOMPARE(page->numberBooksFound(), int(results.books.size()));
    QCOMPARE(page->totalFreq(), int(results.totalFreq));
    QCOMPARE(page->returnedSearchResultsToDocIdsArray(), onPage);
    const QVariant position = page->getSavedElemendScrollPositon();
    if (scrolled)
        QCOMPARE(position.toMap(), (QVariantMap{{"id", QString::number(docs[1])}, {"yOffset", 37}}));
    else
        QVERIFY(!position.isValid());
    // The next refill continues after the last result on the page, not after the one the reader opened.
    QVERIFY(page->getNextSearchResult().isValid());
    QCOMPARE(pageDocs(*page->srContentCollector()), (QList<int>{docs[0], docs[1], docs[2], docs[3]}));
}

void TestFTSearchPageStatus::restoredPageInTheLogic_data()
{
    QTest::addColumn<bool>("scrolled");

    QTest::newRow("after scrolling") << true;
    QTest::newRow("before any scrolling") << false;
}

void TestFTSearchPageStatus::restoredPageInTheLogic()
{
    QFETCH(bool, scrolled);

    // A results page filled and scrolled, left for the book of its second result.
    TabStatus *tab = newTab();
    const QmlPage first = newQmlPage(tab);
    QVERIFY(first.status);
    QVERIFY(searchAndWait(tab, first.status, request(QStringLiteral("лотос"))));
    QTRY_COMPARE(first.root->property("pendingCount").toInt(), 0);
    const QList<int> docs = itemDocs(resultsOf(first.status));
    QCOMPARE(m_recorder.elementIds().size(), 10);
    if (scrolled)
        first.status->setSearchResultFocusElement(QString::number(docs[3]), 37);
    const std::shared_ptr<const SRItem> opened = resultsOf(first.status).items->items[1];
    opened->createUrl(tab->id());
    // Saved before the tab moves on to the book, since the address of the tab is replaced then.
    const QUrl results = tab->url();
    dropQmlPage(first);
    tab->setUrl(QUrl(opened->url));

    // Back: a new page logic, the page written again by the content handler, only shown and scrolled.
    const QmlPage page = newQmlPage(tab);
    QVERIFY(page.status);
    m_recorder.runs.clear();
    m_statuses.clear();
    QVERIFY(navigate(tab, page.status, results));
    QCOMPARE(m_statuses, QList<int>{int(KC::SearchFinished)});
    QTRY_COMPARE(page.root->property("pendingCount").toInt(), 0);
    // The whole script expected on return: show the page after a delay and, if a position was
    // saved, scroll to it. A clearing or appending line would mean that the logic built the page a
    // second time.
    QString shown = QStringLiteral("showPageDelay(100);\n");
    if (scrolled)
        shown += QStringLiteral("restoreElementScrollPosition(\"%1\", 37);\n").arg(docs[3]);
    QCOMPARE(m_recorder.runs.size(), 1);
    QCOMPARE(m_recorder.runs.first().script, shown);

    // The next refill goes on after the tenth result. (The model of the page still holds the first ten, as the
    // content handler writes them again.)
    QVariant appended;
    QVERIFY(QMetaObject::invokeMethod(page.logic, "appendSearchResult", Q_RETURN_ARG(QVariant, appended)));
    QVERIFY(appended.toBool());
    QStringList expectedIds;
    // Ten results from before and eight visible ones from the refill. The lotus book has enough
    // results, and nothing is hidden, so the refill stops at its limit of eight.
    for (int position = 0; position < 18; ++position)
        expectedIds << QString::number(docs[position]);
    QCOMPARE(m_recorder.elementIds(), expectedIds);
}

void TestFTSearchPageStatus::recordForAnotherTab_data()
{
    QTest::addColumn<QString>("source"); // the state of the search in the tab the page comes from
    QTest::addColumn<QString>("warning"); // empty: the record is copied

    QTest::newRow("a finished search") << QStringLiteral("finished") << QString();
    QTest::newRow("a search still running") << QStringLiteral("searching")
                                            << QStringLiteral("tryRestoreSearchResults: page status not found!");
    QTest::newRow("results of a library that changed")
        << QStringLiteral("changed") << QStringLiteral("tryRestoreSearchResults: otherSearchData is null");
}

// Opens an address that carries the id of one tab in another tab. The new tab looks for the tab
// named there and takes a copy of its search record if that one has finished and current results;
// otherwise it logs why not and stays without a record.
void TestFTSearchPageStatus::recordForAnotherTab()
{
    QFETCH(QString, source);
    QFETCH(QString, warning);

    TabStatus *origin = newTab();
    FTSearchPageStatus *first = newPage(origin);
    if (source == QLatin1String("searching")) {
        // Keeps the search from finishing, so that the new tab meets a page that is still
        // searching. The row returns early with the worker held, and cleanup releases it.
        m_log->holdAt(QStringLiteral("Query: "));
        navigate(origin, first, searchUrl(request(QStringLiteral("жасмин")), origin->id()));
        QVERIFY(m_log->waitHeld());
        QTRY_COMPARE(first->status(), KC::Searching);
    } else {
        QVERIFY(searchAndWait(origin, first, request(QStringLiteral("жасмин"))));
    }
    QList<int> docs;
    // While the search is running there is no result to open, so a plain book address with the id
    // of the first tab has to do. The other rows replace it with the address of a real result.
    QString openedUrl = QStringLiteral("kestrova://openbook.ru/Book-%1?tabId=%2").arg(g_jasmineBook).arg(origin->id());
    if (source != QLatin1String("searching")) {
        docs = itemDocs(resultsOf(first));
        // Four results on the page, one of them hidden and one with a saved scroll position, give
        // the copy something of each kind to carry over.
        for (int i = 0; i < 4; ++i)
            QVERIFY(first->getNextSearchResult().isValid());
        first->setSearchResultsHidden({docs[1]}, true);
        first->setSearchResultFocusElement(QString::number(docs[2]), 12);
        const std::shared_ptr<const SRItem> opened = resultsOf(first).items->items[2];
        opened->createUrl(origin->id());
        openedUrl = opened->url;
    }
    if (source == QLatin1String("changed"))
        setLibraryOwner(QStringLiteral("someone@example.org"));

    // A result opened in a new tab: the new tab takes a copy of the search record.
    TabStatus *tab = newTab();
    const qsizetype mark = m_log->mark();
    tab->setUrl(QUrl(openedUrl));
    if (!warning.isEmpty()) {
        QCOMPARE(m_log->count(warning, mark), 1);
        QCOMPARE(tab->searchDataStorage()->searchData(), nullptr);
        return;
    }
    auto *originData = qobject_cast<FTSearchData *>(origin->searchDataStorage()->searchData());
    auto *copy = qobject_cast<FTSearchData *>(tab->searchDataStorage()->searchData());
    QVERIFY(copy);
    QVERIFY(copy != originData);
    QCOMPARE(copy->parent(), tab);
    // The results are shared and not copied, since both tabs only read them. The hidden items are
    // separate objects, because each tab changes its own.
    QCOMPARE(copy->searchResults(), originData->searchResults());
    QVERIFY(copy->hiddenSearchResults() != originData->hiddenSearchResults());
    QVERIFY(copy->hiddenSearchResults()->isHidden(docs[1]));
    QVERIFY(!copy->hiddenSearchResults()->isHidden(docs[0]));
    // The hidden items are the copy's own.
    first->setSearchResultsHidden({docs[3]}, true);
    QVERIFY(!copy->hiddenSearchResults()->isHidden(docs[3]));
    QVERIFY(copy->srContentCollector()->canFinishCopy());

    // The search address of the copy, opened in the new tab, shows the copied page for it.
    const QString back = tab->searchDataStorage()->getSearchUrl();
    // The copied record gives an address with the id of the new tab. With the old id in it,
    // opening the address would point back at the first tab.
    QCOMPARE(UrlCreatorImpl::fromString(back).tabId, tab->id());
    FTSearchPageStatus *page = newPage(tab);
    m_statuses.clear();
    QVERIFY(navigate(tab, page, QUrl(back)));
    QCOMPARE(m_statuses, QList<int>{int(KC::SearchFinished)});
    QVERIFY(!page->isCanStartSearch(KC::FullText));
    const SRContentCollector &collector = *copy->srContentCollector();
    // True before the navigation and false after it: the copied page is completed when the new tab
    // shows it for the first time, and only once.
    QVERIFY(!collector.canFinishCopy());
    QVERIFY(collector.page);
    QCOMPARE(collector.page->tabId(), tab->id());
    QCOMPARE(pageDocs(collector), docs.mid(0, 4));
    // Finds each tab id in the links of a result. The copied page was written for the first tab,
    // so its links had to be changed to the new one.
    static const QRegularExpression tabIds(QStringLiteral("tabId=(\\d+)"));
    for (const SRPageEntry<SRElement> &entry : collector.page->items) {
        const bool hidden = entry.element->item->docNumber == docs[1];
        QCOMPARE(entry.element->hidden, hidden);
        const QString html = htmlOf(entry);
        // The text kept with the page is plain HTML, so the quotes have no backslashes here,
        // unlike in what getNextSearchResult returns.
        QCOMPARE(html.contains(QStringLiteral("class=\"hide\"")), hidden);
        int links = 0;
        for (auto match = tabIds.globalMatch(html); match.hasNext(); ++links)
            QCOMPARE(match.next().captured(1).toInt(), tab->id());
        // Without this check a result with no links would pass, because the loop over the matches
        // would not run at all.
        QVERIFY(links > 0);
    }
    QCOMPARE(page->getSavedElemendScrollPositon().toMap(),
             (QVariantMap{{"id", QString::number(docs[2])}, {"yOffset", 12}}));
    QVERIFY(page->getNextSearchResult().isValid());
    QCOMPARE(pageDocs(collector), docs.mid(0, 5));
}

// ---- the mark a result points at in its book -------------------------------------------------------------

TabStatus *TestFTSearchPageStatus::roseTab(int entity, int paragraph, int &docNumber)
{
    // Set to 0 first, so that a caller gets a defined number together with the null tab when the
    // search fails or no hit fits.
    docNumber = 0;
    TabStatus *tab = newTab();
    FTSearchPageStatus *page = newPage(tab);
    if (!searchAndWait(tab, page, request(QStringLiteral("роза"))))
        return nullptr;
    const FTSearchResults &results = resultsOf(page);
    std::shared_ptr<const SRItem> found;
    for (const auto &item : results.items->items) {
        const auto &hit = static_cast<const FTSRItem &>(*item);
        // A hit is identified by its section, its entity within the section and its paragraph
        // within the entity. The title of the section has no hit of its own here: the matchIndex
        // rows reach its marks through the first paragraph.
        if (std::shared_ptr<const SRSection>(hit.section)->sectionCode == g_roseSection
            && int(std::shared_ptr<const FTSREntity>(hit.entity)->entityIndex) == entity
            && int(hit.paragraphIndex) == paragraph)
            found = item;
    }
    if (!found)
        return nullptr;
    docNumber = found->docNumber;
    // The address is made for this tab and has to exist before the tab can go there. Through it
    // the tab learns which result was opened.
    found->createUrl(tab->id());
    // The tab leaves its results page for the book of the result.
    dropPage(page);
    tab->setUrl(QUrl(found->url));
    return tab;
}

// Puts a book page in the place of the results page. Tab and reader are bound in both directions
// before initialize is called, so that the reader can find the tab's address and search record.
std::unique_ptr<OpenBookStatus> TestFTSearchPageStatus::openReader(TabStatus *tab)
{
    auto reader = std::make_unique<OpenBookStatus>();
    reader->setTabStatus(tab);
    tab->setPageStatus(reader.get());
    reader->initialize();
    return reader;
}

void TestFTSearchPageStatus::matchIndex_data()
{
    QTest::addColumn<int>("entity");
    QTest::addColumn<int>("paragraph");
    QTest::addColumn<int>("index");

    // The marks in page order: title 0-1, then 2-4 and 5 in the first entity, 6-7 and 8 in the second.
    QTest::newRow("first paragraph, found with the title") << 0 << 0 << 0;
    // Two marks in the title and three in the first paragraph come before it, 2 + 3 = 5.
    QTest::newRow("second paragraph of the first entity") << 0 << 1 << 5;
    QTest::newRow("first paragraph of the second entity") << 1 << 0 << 6;
    // Before it come two in the title, four in the first entity and two in the paragraph above: 2
    // + 4 + 2 = 8, the last of the nine marks.
    QTest::newRow("second paragraph of the second entity") << 1 << 1 << 8;
}

void TestFTSearchPageStatus::matchIndex()
{
    QFETCH(int, entity);
    QFETCH(int, paragraph);
    QFETCH(int, index);

    int docNumber = 0;
    TabStatus *tab = roseTab(entity, paragraph, docNumber);
    QVERIFY(tab);
    QCOMPARE(tab->srItemId(), docNumber);
    const std::unique_ptr<OpenBookStatus> reader = openReader(tab);
    QVERIFY(reader->openBook());
    // Writing the section is what makes its marks countable. Without this call getMatchIndex
    // fails, which is the first row of matchIndexFailures.
    const QString html = reader->getNextSection().toMap().value(QStringLiteral("html")).toString();
    // The nine are 2 + 3 + 1 + 2 + 1. The tag is escaped before counting, because the section
    // arrives as text for a script string.
    QCOMPARE(html.count(PageStatus::escapeJS(HTMLCreator::m_qsHighlightTagOpen)), 9);
    QCOMPARE(reader->getMatchIndex(g_roseSection, docNumber), index);
    QVERIFY(m_errors.isEmpty());
}

void TestFTSearchPageStatus::matchIndexFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");

    // The first two rows share an error code, although one lacks the written section and the other
    // the search record.
    QTest::newRow("before the section is written") << "unwritten" << "ERROR 0x54778974";
    QTest::newRow("the tab without search data") << "no data" << "ERROR 0x54778974";
    QTest::newRow("a section without hits") << "quiet section" << "ERROR 0x54778975";
    QTest::newRow("a result not in the results") << "unknown result" << "ERROR 0x54778976";
    QTest::newRow("the result's entity no longer written") << "entity gone" << "ERROR 0x75386743";
}

void TestFTSearchPageStatus::matchIndexFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);

    int docNumber = 0;
    // The second entity is chosen for the last row, where the list of mark counts is cut to one
    // entry: entity 0 remains, and the entity of this result has none.
    TabStatus *tab = roseTab(1, 1, docNumber);
    QVERIFY(tab);
    const std::unique_ptr<OpenBookStatus> reader = openReader(tab);
    QVERIFY(reader->openBook());
    // The row "unwritten" leaves the section out on purpose. The other rows need it written, so
    // that they get as far as the failure they are about.
    if (failure != QLatin1String("unwritten"))
        QVERIFY(reader->getNextSection().isValid());
    QString section = g_roseSection;
    if (failure == QLatin1String("no data"))
        tab->searchDataStorage()->clear();
    else if (failure == QLatin1String("quiet section"))
        section = g_quietSection;
    else if (failure == QLatin1String("unknown result"))
        docNumber = 987654;
    else if (failure == QLatin1String("entity gone"))
        reader->cachedFindTextHelper()->getSection(g_roseSection)->paragraphMatchCounts.resize(1);

    // Emptied after the set-up, so that the comparison below covers getMatchIndex alone.
    m_errors.clear();
    const qsizetype mark = m_log->mark();
    // A failure gives -1, which cannot be taken for a mark, since marks are counted from 0. The
    // same code has to reach both the log and the user, once each.
    QCOMPARE(reader->getMatchIndex(section, docNumber), -1);
    QCOMPARE(m_log->count(QStringLiteral("getMatchNumber: ") + error, mark), 1);
    QCOMPARE(m_errors, QStringList{error});
}

// The moc file is included at the end of this source because its classes with Q_OBJECT are
// declared here and not in a header, and the generated code needs their full definitions before
// it.
KESTROVA_GUI_TEST_MAIN(TestFTSearchPageStatus)
#include "tst_ftsearchpagestatus.moc"
