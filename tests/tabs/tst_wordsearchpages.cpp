// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/LogWatch.h"
#include "common/PageServices.h"
#include "common/PoolHold.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"
#include "search/WordIndexFixture.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/SearchIndex.h"
#include "indexing/WordByWordIndex.h"
#include "pages/UrlCreatorImpl.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearchStatus.h"
#include "search/HiddenSearchResults.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchStatus.h"
#include "search/Searcher.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "search/WBWSearchStatus.h"
#include "search/WordByWordSearcher.h"
#include "tabs/ContentRequest.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/GlossarySearchPageStatus.h"
#include "tabs/KestrovaSchemeHandler.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"
#include "tabs/WBWSearchPageStatus.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include <memory>
#include <set>
#include <vector>

using KC = KestrovaConstants;
using kestrova::test::LogWatch;
using kestrova::test::PageServices;
using kestrova::test::QmlScene;
using kestrova::test::WordPair;
using kestrova::test::PoolHold;

namespace {

// The word-by-word pairs of the English books 100 and 101. "karma yoga" stands in both books; "action" is in
// two translations of book 100.
const std::vector<WordPair> g_pairs = {
    {KC::English, 100, LibraryFixture::g_bhagavatam, QStringLiteral("1.1.1"), QStringLiteral("karma yoga"),
     QStringLiteral("the yoga of action")},
    {KC::English, 100, LibraryFixture::g_bhagavatam, QStringLiteral("2.4-6"), QStringLiteral("dharma"),
     QStringLiteral("duty and action")},
    {KC::English, 101, LibraryFixture::g_gita, QStringLiteral("12"), QStringLiteral("karma yoga"),
     QStringLiteral("work in devotion")},
    {KC::English, 101, LibraryFixture::g_gita, QStringLiteral("12"), QStringLiteral("bhakti"),
     QStringLiteral("loving service")},
};

// "atman" is explained by two glossaries, in the order of the word's categories; "brahman" by one.
void addGlossaries(KestrovaDB &db)
{
    kestrova::test::addGlossaries(
        db, {{1, 0, 1, QStringLiteral("Scriptures")}, {4, 0, 8, QStringLiteral("Philosophy")}},
        {{1, 10, 6, QStringLiteral("Sanskrit Terms"), QStringLiteral("Sanskrit")},
         {4, 40, 9, QStringLiteral("Philosophy Glossary"), QStringLiteral("Philosophy")}},
        {{1, {QStringLiteral("atman"), QStringLiteral("atma")},
          {{{1, 10}, QByteArrayLiteral("<p>the self</p>")}, {{4, 40}, QByteArrayLiteral("<p>the soul</p>")}}},
         {2, {QStringLiteral("brahman")}, {{{1, 10}, QByteArrayLiteral("<p>the absolute</p>")}}}});
}

const QStringList g_atmanGlossaries = {QStringLiteral("1 10"), QStringLiteral("4 40")};
const QUrl g_pageInitiator(QStringLiteral("kestrova://openbook.en/Book-100"));
const QString g_changedLibrary =
    QStringLiteral("Библиотека изменилась или недоступна. Повторите поиск после обновления.");

// Everything the handler did with one request.
struct Answers
{
    int calls = 0;
    int error = -1;
    QByteArray mimeType;
    QByteArray data;
    QUrl redirectedTo;
};

// Stands in for the page view's request.
class FakeRequest : public ContentRequest
{
public:
    FakeRequest(Answers &answers, const QUrl &url, const QUrl &initiator)
        : m_answers(answers)
        , m_url(url)
        , m_initiator(initiator)
    {
    }

    QByteArray requestMethod() const override { return KestrovaSchemeHandler::GET; }
    QUrl requestUrl() const override { return m_url; }
    QUrl initiator() const override { return m_initiator; }
    void reply(const QByteArray &mimeType, const QByteArray &data) override
    {
        ++m_answers.calls;
        m_answers.mimeType = mimeType;
        m_answers.data = data;
    }
    void redirect(const QUrl &url) override
    {
        ++m_answers.calls;
        m_answers.redirectedTo = url;
    }
    void fail(int error) override
    {
        ++m_answers.calls;
        m_answers.error = error;
    }

private:
    Answers &m_answers;
    QUrl m_url;
    QUrl m_initiator;
};

// A request and what came of it, kept by the test until every job is done with it.
struct Exchange
{
    Exchange(const QUrl &url, const QUrl &initiator)
        : request(answers, url, initiator)
    {
    }
    Answers answers;
    FakeRequest request;
};

// A searcher the test drives by hand on the GUI thread: its results are whatever the test gives it.
class FakeSearcher : public Searcher
{
public:
    explicit FakeSearcher(KC::SearchType type)
        : m_type(type)
    {
    }

    KC::SearchType searchType() const override { return m_type; }
    std::shared_ptr<const SearchSettings> settings() const override { return {}; }
    std::shared_ptr<const SearchResults2> results() const override { return m_results; }
    void search(const std::shared_ptr<const SearchSettings> &) override {}
    void getNumberOfResults(int &, int &, int &) override {}

    std::shared_ptr<const SearchResults2> m_results;

private:
    KC::SearchType m_type;
};

// A tab with a page state, and the content handler of the tab.
template<typename Page>
struct SearchTab
{
    TabStatus *tab;
    Page *page;
    KestrovaSchemeHandler *handler;
};

// The same with the page logic in QML that holds the page state; logic, page and handler none where the logic
// was not made.
struct LogicTab
{
    TabStatus *tab;
    QObject *logic;
    JobSearchPageStatus *page;
    KestrovaSchemeHandler *handler;
};

QUrl wordByWordUrl(const QString &origin, const QString &translate, int choise, const std::vector<int> &categories = {})
{
    auto settings = std::make_shared<WBWSearchSettings>(KC::English);
    settings->origin = origin;
    settings->translate = translate;
    settings->originalChoise = KC::OriginalChoise(choise);
    settings->categories = categories;
    UrlCreatorImpl address;
    address.setSearch(settings);
    return address.toUrl(0);
}

QUrl glossaryUrl(const QString &query, KC::Language language = KC::English, const std::vector<int> &glossaries = {})
{
    auto settings = std::make_shared<GlossarySearchSettings>(language);
    settings->query = query;
    settings->glossaries = glossaries;
    UrlCreatorImpl address;
    address.setSearch(settings);
    return address.toUrl(0);
}

QUrl karmaYogaUrl()
{
    return wordByWordUrl(QStringLiteral("karma yoga"), QString(), KC::ExactWord);
}

KC::SearchType searchTypeOf(const QString &kind)
{
    return kind == QLatin1String("wbw") ? KC::WordByWord : KC::GlossarySearch;
}

// The search a test runs on a page of the kind: an origin of both books, or the word two glossaries explain.
QUrl searchUrlOf(const QString &kind)
{
    return kind == QLatin1String("wbw") ? karmaYogaUrl() : glossaryUrl(QStringLiteral("atman"));
}

// The two kinds of page, a row each.
void addPageKindRows()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("word by word") << "wbw";
    QTest::newRow("glossary") << "glossary";
}

// The ids of the result spans of a word-by-word page, in page order, and those of them marked hidden.
QList<int> spanIds(const QByteArray &page, bool hiddenOnly = false)
{
    static const QRegularExpression span(QStringLiteral("<span id=\"(\\d+)\"( class=\"hide\")?>"));
    QList<int> ids;
    for (auto match = span.globalMatch(QString::fromUtf8(page)); match.hasNext();) {
        const QRegularExpressionMatch next = match.next();
        if (!hiddenOnly || !next.captured(2).isEmpty())
            ids << next.captured(1).toInt();
    }
    return ids;
}

// The element ids of the glossary blocks of a glossary results page, in page order.
QStringList glossaryBlockIds(const QByteArray &page)
{
    static const QRegularExpression block(QStringLiteral("<div id=\"([^\"]+)\" class=\"glossary-glossary\">"));
    QStringList ids;
    for (auto match = block.globalMatch(QString::fromUtf8(page)); match.hasNext();)
        ids << match.next().captured(1);
    return ids;
}

QList<int> sorted(QList<int> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

QList<int> intsOf(const QVariantList &list)
{
    QList<int> ints;
    for (const QVariant &value : list)
        ints << value.toInt();
    return ints;
}

void setLibraryOwner(const QString &owner)
{
    KestrovaDB::getThreadDB()->setSettingsValue(QStringLiteral("DBOwned"), owner);
}

std::shared_ptr<const SearchResults2> handMadeResults(KC::SearchType type)
{
    if (type == KC::WordByWord)
        return WBWSearchResults::create(
            std::make_shared<WBWSearchStatus>(std::make_shared<WBWSearchSettings>(KC::English)));
    return GlossarySearchResults::create(
        std::make_shared<GlossarySearchStatus>(std::make_shared<GlossarySearchSettings>(KC::English)));
}

// The results page as its scripts see it: every page function the two page logics call, each logging its call.
const char *const g_pageScript = "var calls = [];\n"
                                 "function showPage() { calls.push('showPage'); }\n"
                                 "function hideElements(ids) { calls.push('hide ' + ids.join(',')); }\n"
                                 "function showElements(ids) { calls.push('show ' + ids.join(',')); }\n"
                                 "function wbwSearchProcessHiddenElements() { calls.push('wbw tidy'); }\n"
                                 "function glossarySearchProcessHiddenElements() { calls.push('glossary tidy'); }\n";

// Stands in for the tab item's script queue: records each script with, for a hide or show script, whether the
// page state held its items hidden when it ran, and runs it in a model of the page.
class ScriptRecorder : public QObject
{
    Q_OBJECT

public:
    struct Run
    {
        QString script;
        QList<bool> hiddenInState;
    };

    ScriptRecorder() { reset(); }

    void reset()
    {
        runs.clear();
        errors.clear();
        page = nullptr;
        m_page = std::make_unique<QJSEngine>();
        m_page->evaluate(QString::fromLatin1(g_pageScript));
    }

    Q_INVOKABLE void run(const QString &script)
    {
        static const QRegularExpression showHide(QStringLiteral("^(?:hide|show)Elements\\((\\[.*\\])\\);\\n"));
        Run recorded{script, {}};
        if (const QRegularExpressionMatch match = showHide.match(script); match.hasMatch() && page) {
            const QJsonArray ids = QJsonDocument::fromJson(match.captured(1).toUtf8()).array();
            for (const QJsonValue &id : ids)
                recorded.hiddenInState << page->hiddenSearchResults()->isHidden(id.toString().toInt());
        }
        runs.append(recorded);
        const QJSValue result = m_page->evaluate(script);
        if (result.isError())
            errors << result.toString();
    }

    QStringList calls() const
    {
        return m_page->globalObject().property(QStringLiteral("calls")).toVariant().toStringList();
    }

    QList<Run> runs;
    QStringList errors;
    SearchPageStatus *page = nullptr;

private:
    std::unique_ptr<QJSEngine> m_page;
};

// A tab item over a stand-in web view that holds one page logic of the given type.
QByteArray sceneQml(const QByteArray &logicType)
{
    return QByteArray("import QtQuick\n"
                      "import Kestrova 1.0\n"
                      "import \"qrc:/TabItem/PageLogic\"\n"
                      "\n"
                      "PageHost {\n"
                      "    id: root\n"
                      "    width: 400\n"
                      "    height: 300\n"
                      "    property alias logic: logic\n"
                      "    webView: view\n"
                      "\n"
                      "    function runScript(script, callback) {\n"
                      "        recorder.run(script)\n"
                      "        if (typeof callback === \"function\")\n"
                      "            Qt.callLater(callback)\n"
                      "    }\n"
                      "\n"
                      "    PageView {\n"
                      "        id: view\n"
                      "        anchors.fill: parent\n"
                      "        contentsSize: Qt.size(400, 300)\n"
                      "        function runJavaScript(script, callback) {}\n"
                      "    }\n"
                      "    ")
           + logicType
           + " {\n"
             "        id: logic\n"
             "        tabItem: root\n"
             "    }\n"
             "}\n";
}

} // namespace

// The word-by-word and glossary results pages: the content handler's requests for them and for a glossary,
// with the page jobs that search and render on the pool, the two page states, the search record a tab keeps
// of them, and their page logics in QML.
class TestWordSearchPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // The content handler and its page jobs.
    void refusedRequests_data();
    void refusedRequests();
    void modelessWordByWord_data();
    void modelessWordByWord();
    void freshWordByWordSearch_data();
    void freshWordByWordSearch();
    void restoredOrSearchedAgain_data();
    void restoredOrSearchedAgain();
    void restoreReleasesAnotherSearchsSearcher_data();
    void restoreReleasesAnotherSearchsSearcher();
    void twoRequestsBeforeThePoolRuns();
    void searcherGoneBeforeItsJob_data();
    void searcherGoneBeforeItsJob();
    void runningSearchStopsWhenItsPageGoes_data();
    void runningSearchStopsWhenItsPageGoes();
    void changedLibraryIsReported();
    void glossaryRedirects_data();
    void glossaryRedirects();
    void glossarySearchNeverRestored();
    void glossaryPage();

    // The page states.
    void tabTitle_data();
    void tabTitle();
    void initializeBindsTheRecord_data();
    void initializeBindsTheRecord();
    void restoreDecision_data();
    void restoreDecision();
    void finishedWithWrongResults_data();
    void finishedWithWrongResults();
    void searcherErrorIsShown_data();
    void searcherErrorIsShown();
    void hiddenItems_data();
    void hiddenItems();
    void recordCopiedIntoAnotherTab_data();
    void recordCopiedIntoAnotherTab();

    // The page logics.
    void treeEventsInTheLogic_data();
    void treeEventsInTheLogic();
    void pageLoadedScripts_data();
    void pageLoadedScripts();

private:
    TabStatus *newTab();
    template<typename Page>
    Page *newPage(TabStatus *tab);
    JobSearchPageStatus *newPage(TabStatus *tab, const QString &kind);
    void dropPage(PageStatus *page);
    KestrovaSchemeHandler *newHandler(TabStatus *tab);
    template<typename Page>
    SearchTab<Page> newSearchTab();
    SearchTab<JobSearchPageStatus> newSearchTab(const QString &kind);
    // Hands the request to the handler; what comes of it is kept with the test.
    Answers &send(KestrovaSchemeHandler *handler, const QUrl &url, const QUrl &initiator = g_pageInitiator);
    bool answered(const Answers &answers) const;
    void watch(SearchPageStatus *page);
    // A new search of the tab's page through its handler, run to its end; whether it came to an end in time.
    bool searchThrough(KestrovaSchemeHandler *handler, SearchPageStatus *page, const QUrl &url);
    // Sends a new search of the tab's page and follows it to the answer of its job, checking that the address is
    // the tab's page at once and that the job is handed a new searcher of the type, which no thread holds until
    // the job takes it and which is back on the GUI thread with the answer. The searcher; none where a check
    // failed. The answer is the last exchange's.
    QPointer<Searcher> searchByAJob(TabStatus *tab, JobSearchPageStatus *page, KestrovaSchemeHandler *handler,
                                    const QUrl &url, KC::SearchType type);
    // The page state searched again: a new searcher in place of the one before, which goes, and a search run to
    // its end under a new id.
    void verifySearchedAgain(const JobSearchPageStatus *page, const QPointer<Searcher> &before, int searchIdBefore);
    // The page state's end of a search that failed: searching, then dropped with nothing found.
    void verifySearchDropped(const JobSearchPageStatus *page);
    // A tab with the logic of the page kind in a stand-in tab item, bound to the tab as the content view binds it.
    LogicTab newLogicTab(const QString &kind);

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<PageServices> m_services;
    std::unique_ptr<GlossaryTreeMngr> m_glossaryTree;
    std::unique_ptr<WordByWordIndex> m_wordIndex;
    std::unique_ptr<GlossaryIndex> m_glossaryIndex;
    std::unique_ptr<KestrovaConstants> m_constants;
    std::unique_ptr<QmlScene> m_scene;
    ScriptRecorder m_recorder;

    std::vector<std::unique_ptr<Exchange>> m_exchanges;
    std::vector<std::unique_ptr<KestrovaSchemeHandler>> m_handlers;
    std::vector<std::unique_ptr<QQuickItem>> m_roots;
    std::vector<std::unique_ptr<PageStatus>> m_pages;
    std::vector<std::unique_ptr<TabStatus>> m_tabs;
    QList<int> m_statuses;
    QStringList m_errors; // "title|message"
    qsizetype m_mark = 0;
};

void TestWordSearchPages::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    m_library = std::make_unique<ThreadLibrary>(&addGlossaries);
    ApplicationServices::setSettings(&m_library->settings());
    m_services = std::make_unique<PageServices>(
        [this](const QString &title, const QString &message) { m_errors << title + QLatin1Char('|') + message; });
    m_glossaryTree = std::make_unique<GlossaryTreeMngr>(nullptr);
    ApplicationServices::setGlossaryTreeMngr(m_glossaryTree.get());

    m_wordIndex = std::make_unique<WordByWordIndex>();
    kestrova::test::fillWordByWordIndex(*m_wordIndex, g_pairs);
    ApplicationServices::setWordByWordIndex(m_wordIndex.get());
    // Filled from the library's stored words when opened.
    m_glossaryIndex = std::make_unique<GlossaryIndex>();
    m_glossaryIndex->init();
    ApplicationServices::setGlossaryIndex(m_glossaryIndex.get());

    m_constants = std::make_unique<KestrovaConstants>();
    kestrova::test::registerQmlStandIns(*m_constants);
    m_scene = std::make_unique<QmlScene>(QmlScene::PlainIcons);
    m_scene->engine().rootContext()->setContextProperty(QStringLiteral("recorder"), &m_recorder);
    QVERIFY(m_scene->showWindow(QSize(400, 300), QmlScene::Wait::Shown));
}

void TestWordSearchPages::cleanupTestCase()
{
    // The pool threads end here, and close their library connections, before the library goes.
    QThreadPool::globalInstance()->waitForDone();
    m_scene.reset();
    ApplicationServices::setGlossaryIndex(nullptr);
    ApplicationServices::setWordByWordIndex(nullptr);
    m_glossaryIndex.reset();
    m_wordIndex.reset();
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    m_glossaryTree.reset();
    m_services.reset();
    ApplicationServices::setSettings(nullptr);
    m_library.reset();
    m_log.reset();
}

void TestWordSearchPages::init()
{
    m_recorder.reset();
    m_scene->warnings().clear();
    m_statuses.clear();
    m_errors.clear();
    m_mark = m_log->mark();
}

void TestWordSearchPages::cleanup()
{
    // Every job of the test is through before its requests, pages and tabs go.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList qmlWarnings = m_log->qmlWarningsSince(m_mark);
    m_recorder.page = nullptr;
    m_roots.clear();
    m_handlers.clear();
    m_exchanges.clear();
    m_pages.clear();
    m_tabs.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setLibraryOwner(QString());
    QVERIFY2(m_scene->warnings().isEmpty(), qPrintable(m_scene->warnings().text()));
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
    QVERIFY2(m_recorder.errors.isEmpty(), qPrintable(m_recorder.errors.join(QLatin1Char('\n'))));
}

TabStatus *TestWordSearchPages::newTab()
{
    m_tabs.push_back(std::make_unique<TabStatus>());
    return m_tabs.back().get();
}

template<typename Page>
Page *TestWordSearchPages::newPage(TabStatus *tab)
{
    auto *page = new Page;
    m_pages.emplace_back(page);
    page->setTabStatus(tab);
    tab->setPageStatus(page);
    watch(page);
    page->initialize();
    return page;
}

JobSearchPageStatus *TestWordSearchPages::newPage(TabStatus *tab, const QString &kind)
{
    if (kind == QLatin1String("glossary"))
        return newPage<GlossarySearchPageStatus>(tab);
    return newPage<WBWSearchPageStatus>(tab);
}

void TestWordSearchPages::dropPage(PageStatus *page)
{
    for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
        if (it->get() == page) {
            m_pages.erase(it);
            return;
        }
    }
}

KestrovaSchemeHandler *TestWordSearchPages::newHandler(TabStatus *tab)
{
    m_handlers.push_back(std::make_unique<KestrovaSchemeHandler>(tab, nullptr));
    return m_handlers.back().get();
}

template<typename Page>
SearchTab<Page> TestWordSearchPages::newSearchTab()
{
    TabStatus *tab = newTab();
    Page *page = newPage<Page>(tab);
    return {tab, page, newHandler(tab)};
}

SearchTab<JobSearchPageStatus> TestWordSearchPages::newSearchTab(const QString &kind)
{
    TabStatus *tab = newTab();
    JobSearchPageStatus *page = newPage(tab, kind);
    return {tab, page, newHandler(tab)};
}

Answers &TestWordSearchPages::send(KestrovaSchemeHandler *handler, const QUrl &url, const QUrl &initiator)
{
    m_exchanges.push_back(std::make_unique<Exchange>(url, initiator));
    handler->handleContentRequest(&m_exchanges.back()->request);
    return m_exchanges.back()->answers;
}

bool TestWordSearchPages::answered(const Answers &answers) const
{
    return QTest::qWaitFor([&answers] { return answers.calls > 0; }, 30000) && answers.calls == 1;
}

void TestWordSearchPages::watch(SearchPageStatus *page)
{
    connect(page, &SearchPageStatus::statusChanged, this, [this, page] { m_statuses << int(page->status()); });
}

bool TestWordSearchPages::searchThrough(KestrovaSchemeHandler *handler, SearchPageStatus *page, const QUrl &url)
{
    m_statuses.clear();
    const Answers &answers = send(handler, url);
    return answered(answers) && answers.error == -1
           && QTest::qWaitFor([&] { return m_statuses.contains(int(KC::SearchFinished)); }, 30000)
           && page->status() == KC::SearchFinished;
}

QPointer<Searcher> TestWordSearchPages::searchByAJob(TabStatus *tab, JobSearchPageStatus *page,
                                                   KestrovaSchemeHandler *handler, const QUrl &url,
                                                   KC::SearchType type)
{
    // The job waits in the pool's queue while the searcher is looked at: a job already running would have taken it.
    PoolHold hold;
    const Answers &answers = send(handler, url);
    const QPointer<Searcher> searcher = page->searcher();
    [&] {
        QVERIFY(hold.holding());
        QCOMPARE(tab->url(), url);
        QCOMPARE(answers.calls, 0);
        QVERIFY(searcher);
        QCOMPARE(searcher->searchType(), type);
        QCOMPARE(searcher->thread(), nullptr);

        hold.release();
        QVERIFY(answered(answers));
        QVERIFY(searcher);
        QCOMPARE(searcher->thread(), QCoreApplication::instance()->thread());
    }();
    return QTest::currentTestFailed() ? nullptr : searcher;
}

void TestWordSearchPages::verifySearchedAgain(const JobSearchPageStatus *page, const QPointer<Searcher> &before,
                                              int searchIdBefore)
{
    QVERIFY(page->searcher());
    QVERIFY(page->searcher() != before.data());
    QTRY_COMPARE(m_statuses, (QList<int>{int(KC::Searching), int(KC::SearchFinished)}));
    QVERIFY(page->getSearchId() != searchIdBefore);
    QTRY_VERIFY(before.isNull());
}

void TestWordSearchPages::verifySearchDropped(const JobSearchPageStatus *page)
{
    QTRY_COMPARE(m_statuses, (QList<int>{int(KC::Searching), int(KC::InvalidSearchStatus)}));
    QCOMPARE(page->getSearchId(), 0);
    QCOMPARE(page->numberBooksFound(), 0);
    QCOMPARE(page->totalFreq(), 0);
}

LogicTab TestWordSearchPages::newLogicTab(const QString &kind)
{
    TabStatus *tab = newTab();
    const bool glossary = kind == QLatin1String("glossary");
    QQuickItem *root = m_scene->createItem(QUrl(QStringLiteral("qrc:/wordsearchpages/Root.qml")),
                                           sceneQml(glossary ? "GlossarySearchLogic" : "WBWSearchLogic"));
    if (!root)
        return {tab, nullptr, nullptr, nullptr};
    m_roots.emplace_back(root);
    QObject *logic = root->property("logic").value<QObject *>();
    auto *status = qobject_cast<JobSearchPageStatus *>(logic->property("status").value<QObject *>());
    if (!status)
        return {tab, nullptr, nullptr, nullptr};
    logic->setProperty("tabStatus", QVariant::fromValue(tab));
    tab->setPageLogic(logic);
    tab->setPageStatus(status);
    watch(status);
    status->initialize();
    m_recorder.page = status;
    return {tab, logic, status, newHandler(tab)};
}

// ---- the content handler ------------------------------------------------------------------------------------

void TestWordSearchPages::refusedRequests_data()
{
    QTest::addColumn<QString>("kind");  // of the request
    QTest::addColumn<QString>("place"); // "no tab", "no page", or the kind of the tab's page
    QTest::addColumn<QString>("error");

    QTest::newRow("word by word without a tab") << "wbw" << "no tab" << "ERROR 0x54652387";
    QTest::newRow("word by word without a page state") << "wbw" << "no page" << "ERROR 0x54652386";
    QTest::newRow("word by word on a glossary results page") << "wbw" << "glossary" << "ERROR 0x54652386";
    QTest::newRow("glossary search without a tab") << "glossary" << "no tab" << "ERROR 0x97687194";
    QTest::newRow("glossary search without a page state") << "glossary" << "no page" << "ERROR 0x56278591";
    QTest::newRow("glossary search on a word-by-word page") << "glossary" << "wbw" << "ERROR 0x56278591";
    // On its own page, while the library's indexes are not open.
    QTest::newRow("word by word without its index") << "wbw" << "no index"
                                                    << "Word-by-word index is not available";
    QTest::newRow("glossary search without its index") << "glossary" << "no index"
                                                       << "Glossary index is not available";
}

void TestWordSearchPages::refusedRequests()
{
    QFETCH(QString, kind);
    QFETCH(QString, place);
    QFETCH(QString, error);

    const bool noIndex = place == QLatin1String("no index");
    TabStatus *tab = place == QLatin1String("no tab") ? nullptr : newTab();
    JobSearchPageStatus *page =
        tab && place != QLatin1String("no page") ? newPage(tab, noIndex ? kind : place) : nullptr;
    KestrovaSchemeHandler *handler = newHandler(tab);
    if (noIndex) {
        ApplicationServices::setWordByWordIndex(nullptr);
        ApplicationServices::setGlossaryIndex(nullptr);
    }
    const auto reopen = qScopeGuard([this] {
        ApplicationServices::setWordByWordIndex(m_wordIndex.get());
        ApplicationServices::setGlossaryIndex(m_glossaryIndex.get());
    });
    const QUrl url = kind == QLatin1String("wbw") ? wordByWordUrl(QString(), QStringLiteral("action"), KC::ExactWord)
                                                  : glossaryUrl(QStringLiteral("atman"));

    const Answers &answers = send(handler, url);
    // Refused on the spot, before any job.
    QCOMPARE(answers.calls, 1);
    QCOMPARE(answers.error, int(ContentRequest::RequestFailed));
    QCOMPARE(m_log->count(QStringLiteral("KestrovaSchemeHandler: Procces request error: ") + error, m_mark), 1);
    // No searcher was made or kept for a job.
    QVERIFY_THROWS_EXCEPTION(Exception, handler->takeSearcher(tab ? tab->id() : 0));
    if (page)
        QCOMPARE(page->searcher(), nullptr);
    QVERIFY(m_errors.isEmpty());
}

void TestWordSearchPages::modelessWordByWord_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("translate");
    QTest::addColumn<bool>("redirected");

    QTest::newRow("an origin without a way of matching: as whole words") << "karma yoga" << "" << true;
    QTest::newRow("a translation without a way of matching: searched as it is") << "" << "action" << false;
}

void TestWordSearchPages::modelessWordByWord()
{
    QFETCH(QString, origin);
    QFETCH(QString, translate);
    QFETCH(bool, redirected);

    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();
    const QUrl url = wordByWordUrl(origin, translate, KC::InvalidOriginalChoise, {LibraryFixture::g_gita});
    const Answers &answers = send(handler, url);

    if (!redirected) {
        QCOMPARE(answers.calls, 0);
        QVERIFY(page->searcher());
        QVERIFY(answered(answers));
        QCOMPARE(answers.error, -1);
        QVERIFY(answers.redirectedTo.isEmpty());
        return;
    }

    // Answered on the spot with the same search of whole words, for this tab; nothing else happened.
    QCOMPARE(answers.calls, 1);
    QCOMPARE(answers.error, -1);
    QVERIFY(answers.data.isEmpty());
    const UrlCreatorImpl target = UrlCreatorImpl::fromUrl(answers.redirectedTo);
    QCOMPARE(target.queryType, UrlCreator::WBWSearch);
    QCOMPARE(target.language(), KC::English);
    QCOMPARE(target.tabId, tab->id());
    const auto expected =
        std::static_pointer_cast<WBWSearchSettings>(UrlCreatorImpl::fromUrl(url).searchSettings()->clone(nullptr));
    expected->originalChoise = KC::ExactWord;
    QVERIFY(target.searchSettings());
    QCOMPARE(target.searchSettings()->compare(expected), 0);
    QCOMPARE(page->searcher(), nullptr);
    QVERIFY_THROWS_EXCEPTION(Exception, handler->takeSearcher(tab->id()));
    QCOMPARE(page->status(), KC::InvalidSearchStatus);

    // The address it leads to is served as any other: searched, in the ticked category only.
    QVERIFY(searchThrough(handler, page, answers.redirectedTo));
    const Answers &followed = m_exchanges.back()->answers;
    QVERIFY(followed.redirectedTo.isEmpty());
    QVERIFY(followed.data.contains("wbw-search-item-title\">karma yoga</div>"));
    QCOMPARE(page->numberBooksFound(), 1);
}

void TestWordSearchPages::freshWordByWordSearch_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("translate");
    QTest::addColumn<QStringList>("origins"); // the origins the page shows
    QTest::addColumn<int>("books");
    QTest::addColumn<QString>("error"); // shown to the user; empty when found

    QTest::newRow("an origin in two books") << "karma yoga" << "" << QStringList{"karma yoga"} << 2 << "";
    QTest::newRow("a translation word in one book") << "" << "action" << QStringList{"karma yoga", "dharma"} << 1
                                                    << "";
    QTest::newRow("nothing asked") << "" << "" << QStringList{} << 0 << "Ничего не указано!";
}

void TestWordSearchPages::freshWordByWordSearch()
{
    QFETCH(QString, origin);
    QFETCH(QString, translate);
    QFETCH(QStringList, origins);
    QFETCH(int, books);
    QFETCH(QString, error);

    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();
    const QPointer<Searcher> searcher =
        searchByAJob(tab, page, handler, wordByWordUrl(origin, translate, KC::ExactWord), KC::WordByWord);
    QVERIFY(searcher);
    const Answers &answers = m_exchanges.back()->answers;
    auto *data = qobject_cast<WBWSearchData *>(tab->searchDataStorage()->searchData());
    QVERIFY(data);

    if (!error.isEmpty()) {
        QTRY_COMPARE(m_errors, QStringList{QStringLiteral("Ошибка при поиске|") + error});
        verifySearchDropped(page);
        QVERIFY(!data->searchResults());
        return;
    }

    QCOMPARE(answers.error, -1);
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::textHTML);
    for (const QString &shown : origins)
        QVERIFY2(answers.data.contains("wbw-search-item-title\">" + shown.toUtf8() + "</div>"), qPrintable(shown));
    QCOMPARE(searcher->status(), KC::SearchFinished);

    // The page state follows the search and keeps its results in the tab's record.
    QTRY_COMPARE(m_statuses, (QList<int>{int(KC::Searching), int(KC::SearchFinished)}));
    const auto results = std::dynamic_pointer_cast<const WBWSearchResults>(searcher->results());
    QVERIFY(results);
    QCOMPARE(page->searchResults(), searcher->results());
    QCOMPARE(data->searchResults(), searcher->results());
    QVERIFY(tab->searchDataStorage()->hasSearchResults());
    QVERIFY(data->searchResultsPointer()->hasNext());
    QCOMPARE(page->getSearchId(), results->searchId);
    QCOMPARE(page->numberBooksFound(), books);
    QCOMPARE(int(results->books.size()), books);
    QCOMPARE(page->totalFreq(), int(results->totalFreq));
    QVERIFY(!page->resultsPageRestored());
    QVERIFY(m_errors.isEmpty());

    // The page's result spans are the results' items, none hidden; the page state names them in result order.
    QList<int> itemIds;
    for (const auto &item : results->items->items)
        itemIds << item->docNumber;
    QCOMPARE(intsOf(page->returnedSearchResultsToDocIdsArray()), itemIds);
    QCOMPARE(sorted(spanIds(answers.data)), sorted(itemIds));
    QVERIFY(spanIds(answers.data, true).isEmpty());
    // The job took the searcher: nothing is left for another.
    QVERIFY_THROWS_EXCEPTION(Exception, handler->takeSearcher(tab->id()));
}

void TestWordSearchPages::restoredOrSearchedAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("restored");

    QTest::newRow("the same address again") << "none" << true;
    QTest::newRow("the same address while the page loads") << "loading" << true;
    QTest::newRow("the same address after a library change") << "library" << false;
    QTest::newRow("another way of matching") << "mode" << false;
}

void TestWordSearchPages::restoredOrSearchedAgain()
{
    QFETCH(QString, change);
    QFETCH(bool, restored);

    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();
    QVERIFY(searchThrough(handler, page, karmaYogaUrl()));
    const QPointer<Searcher> first = page->searcher();
    const int searchId = page->getSearchId();
    const int books = page->numberBooksFound();
    const int totalFreq = page->totalFreq();
    const QList<int> ids = intsOf(page->returnedSearchResultsToDocIdsArray());
    QCOMPARE(ids.size(), 2);
    page->setSearchResultsHidden({ids.first()}, true);

    QUrl url = karmaYogaUrl();
    if (change == QLatin1String("loading"))
        tab->setPageLoading(true);
    else if (change == QLatin1String("library"))
        setLibraryOwner(QStringLiteral("someone@example.org"));
    else if (change == QLatin1String("mode"))
        url = wordByWordUrl(QStringLiteral("karma yoga"), QString(), KC::Exact);
    m_statuses.clear();
    const Answers &answers = send(handler, url);
    QCOMPARE(answers.calls, 0);
    QCOMPARE(page->resultsPageRestored(), restored);
    QVERIFY(answered(answers));
    QCOMPARE(answers.error, -1);
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::textHTML);
    tab->setPageLoading(false);

    if (restored) {
        // No new searcher, nothing searched: the kept results with the hidden item marked, the kept counts.
        QCOMPARE(page->searcher(), first.data());
        QVERIFY_THROWS_EXCEPTION(Exception, handler->takeSearcher(tab->id()));
        QCOMPARE(page->getSearchId(), searchId);
        QCOMPARE(page->status(), KC::SearchFinished);
        QCOMPARE(page->numberBooksFound(), books);
        QCOMPARE(page->totalFreq(), totalFreq);
        QCOMPARE(sorted(spanIds(answers.data)), sorted(ids));
        QCOMPARE(spanIds(answers.data, true), QList<int>{ids.first()});
        QVERIFY(page->hiddenSearchResults()->isHidden(ids.first()));
        QVERIFY(m_statuses.isEmpty());
        return;
    }
    // Searched again with a new searcher; nothing is hidden in the new results.
    verifySearchedAgain(page, first, searchId);
    QVERIFY(spanIds(answers.data, true).isEmpty());
    QVERIFY(page->hiddenSearchResults()->isAllVisible());
}

void TestWordSearchPages::restoreReleasesAnotherSearchsSearcher_data()
{
    QTest::addColumn<QString>("bound"); // the searcher bound to the page when the kept results are asked for
    QTest::addColumn<bool>("kept");

    QTest::newRow("the searcher of the kept results") << "own" << true;
    QTest::newRow("a searcher of another search") << "other" << false;
    QTest::newRow("a searcher without results") << "empty" << false;
}

void TestWordSearchPages::restoreReleasesAnotherSearchsSearcher()
{
    QFETCH(QString, bound);
    QFETCH(bool, kept);

    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();
    QVERIFY(searchThrough(handler, page, karmaYogaUrl()));
    const int searchId = page->getSearchId();

    if (bound != QLatin1String("own")) {
        auto *other = new WordByWordSearcher(m_wordIndex.get());
        if (bound == QLatin1String("other")) {
            auto settings = std::make_shared<WBWSearchSettings>(KC::English);
            settings->translate = QStringLiteral("duty");
            other->search(settings);
            QVERIFY(other->results());
        }
        page->setSearcher(other);
    }
    const QPointer<Searcher> searcher = page->searcher();
    QVERIFY(searcher);

    const Answers &answers = send(handler, karmaYogaUrl());
    QVERIFY(page->resultsPageRestored());
    QVERIFY(answered(answers));
    QCOMPARE(answers.error, -1);
    QCOMPARE(page->getSearchId(), searchId);
    if (kept) {
        QCOMPARE(page->searcher(), searcher.data());
        return;
    }
    QCOMPARE(page->searcher(), nullptr);
    QTRY_VERIFY(searcher.isNull());
}

void TestWordSearchPages::twoRequestsBeforeThePoolRuns()
{
    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();

    PoolHold hold;
    QVERIFY(hold.holding());
    const Answers &first = send(handler, karmaYogaUrl());
    const QPointer<Searcher> replaced = page->searcher();
    const Answers &second = send(handler, karmaYogaUrl());
    const QPointer<Searcher> newest = page->searcher();
    QVERIFY(newest && replaced != newest);
    hold.release();

    // The first job takes the newest searcher and renders; the second finds the entry gone.
    QVERIFY(answered(first));
    QVERIFY(answered(second));
    QCOMPARE(first.error, -1);
    QVERIFY(first.data.contains("wbw-search-item-title\">karma yoga</div>"));
    QCOMPARE(second.error, int(ContentRequest::RequestFailed));
    QCOMPARE(m_log->count(QStringLiteral("SchemeHandlerJob: Handle request error: ERROR 0x55897452"), m_mark), 1);
    QVERIFY(newest);
    QCOMPARE(newest->thread(), QCoreApplication::instance()->thread());
    QTRY_COMPARE(page->status(), KC::SearchFinished);
    QCOMPARE(page->searchResults(), newest->results());
    QVERIFY(m_errors.isEmpty());
    // The replaced searcher, never taken by a job, is deleted by its page state all the same.
    QTRY_VERIFY(replaced.isNull());
}

void TestWordSearchPages::searcherGoneBeforeItsJob_data()
{
    QTest::addColumn<QString>("gone");

    QTest::newRow("the page state is deleted") << "page";
    QTest::newRow("the searcher is deleted") << "searcher";
}

void TestWordSearchPages::searcherGoneBeforeItsJob()
{
    QFETCH(QString, gone);

    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();

    PoolHold hold;
    QVERIFY(hold.holding());
    const Answers &answers = send(handler, karmaYogaUrl());
    const QPointer<Searcher> searcher = page->searcher();
    QVERIFY(searcher);
    if (gone == QLatin1String("page"))
        dropPage(page);
    else
        delete searcher.data();
    // Whatever the page state left to the event loop is done before the job runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    hold.release();

    QVERIFY(answered(answers));
    QCOMPARE(answers.error, int(ContentRequest::RequestFailed));
    QCOMPARE(m_log->count(QStringLiteral("SchemeHandlerJob: Handle request error: Searcher no longer exists"), m_mark),
             1);
    // The tab keeps its record.
    QVERIFY(qobject_cast<WBWSearchData *>(tab->searchDataStorage()->searchData()));
    QTRY_VERIFY(searcher.isNull());
}

void TestWordSearchPages::runningSearchStopsWhenItsPageGoes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how"); // "tab closes" or "new search"

    QTest::newRow("word by word, the tab closes") << "wbw" << "tab closes";
    QTest::newRow("word by word, a new search in the tab") << "wbw" << "new search";
    QTest::newRow("glossary, the tab closes") << "glossary" << "tab closes";
}

// The page job runs the search whole; its page state goes while it runs (the tab closed, or a new search in
// the tab took its place). Nobody would see what it finds: the search is stopped and ends as rejected at its
// next step instead of walking on to its end. The search is held where it opens its index, once it has begun.
void TestWordSearchPages::runningSearchStopsWhenItsPageGoes()
{
    QFETCH(QString, kind);
    QFETCH(QString, how);

    const auto [tab, page, handler] = newSearchTab(kind);
    SearchIndex *index = kind == QLatin1String("wbw") ? static_cast<SearchIndex *>(m_wordIndex.get())
                                                       : static_cast<SearchIndex *>(m_glossaryIndex.get());
    index->closeIfNotUsed();
    m_log->holdAt(QStringLiteral("getReader: Try open for read..."));
    const Answers &answers = send(handler, searchUrlOf(kind));
    const QPointer<Searcher> searcher = page->searcher();
    QVERIFY(searcher);
    QVERIFY(m_log->waitHeld());

    if (how == QLatin1String("tab closes")) {
        dropPage(page);
    } else {
        m_statuses.clear();
        send(handler, searchUrlOf(kind));
        QVERIFY(page->searcher() != searcher.data());
    }
    m_log->open();

    QVERIFY(answered(answers));
    QCOMPARE(answers.error, int(ContentRequest::RequestFailed));
    const QString tag = kind == QLatin1String("wbw") ? QStringLiteral("WBWSearch") : QStringLiteral("GlossarySearch");
    // Logged as "<tag> error: LuceneException[...]: Search rejected".
    QTRY_COMPARE(m_log->count(QStringLiteral("Search rejected"), m_mark), 1);
    QCOMPARE(m_log->count(tag + QStringLiteral(" error: "), m_mark), 1);
    QTRY_VERIFY(searcher.isNull());
    if (how == QLatin1String("new search")) {
        // The new search is not stopped with the old one, and the page follows it alone.
        QTRY_COMPARE(m_statuses, (QList<int>{int(KC::Searching), int(KC::SearchFinished)}));
        QVERIFY(page->getSearchId() != 0);
    }
    QVERIFY(m_errors.isEmpty());
}

void TestWordSearchPages::changedLibraryIsReported()
{
    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();

    PoolHold hold;
    QVERIFY(hold.holding());
    const Answers &answers = send(handler, karmaYogaUrl());
    QVERIFY(page->searcher());
    // The library changes between the end of the search and its results reaching the page state: the final
    // counts are published on the search's thread just before its end.
    connect(page->searcher(), &Searcher::totalFreqChanged,
            [] { setLibraryOwner(QStringLiteral("someone@example.org")); });
    hold.release();

    QVERIFY(answered(answers));
    verifySearchDropped(page);
    QCOMPARE(m_errors, QStringList{QLatin1Char('|') + g_changedLibrary});
    const QString logged = QStringLiteral("WBWSearchPageStatus::searchThreadStatusChanged: ") + g_changedLibrary;
    QCOMPARE(m_log->count(logged, m_mark), 1);
    QVERIFY(!tab->searchDataStorage()->hasSearchResults());
    QVERIFY(!qobject_cast<WBWSearchData *>(tab->searchDataStorage()->searchData())->searchResultsPointer()->hasNext());
}

void TestWordSearchPages::glossaryRedirects_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("withInitiator");
    QTest::addColumn<QString>("hop"); // "redirect page" or "english"

    QTest::newRow("no initiator: through the redirect page") << int(KC::English) << false << "redirect page";
    QTest::newRow("no initiator, Russian: through the Russian redirect page") << int(KC::Russian) << false
                                                                             << "redirect page";
    QTest::newRow("a Russian address: the English search") << int(KC::Russian) << true << "english";
}

void TestWordSearchPages::glossaryRedirects()
{
    QFETCH(int, language);
    QFETCH(bool, withInitiator);
    QFETCH(QString, hop);

    const auto [tab, page, handler] = newSearchTab<GlossarySearchPageStatus>();
    const QUrl url = glossaryUrl(QStringLiteral("atman"), KC::Language(language), {10});
    const Answers &answers = send(handler, url, withInitiator ? g_pageInitiator : QUrl());

    // Answered on the spot, no searcher made.
    QCOMPARE(answers.calls, 1);
    QCOMPARE(answers.error, -1);
    QCOMPARE(page->searcher(), nullptr);
    QVERIFY_THROWS_EXCEPTION(Exception, handler->takeSearcher(tab->id()));
    const QUrl recorded = tab->url();
    const UrlCreatorImpl target = UrlCreatorImpl::fromUrl(answers.redirectedTo);
    QUrl searchUrl = url;
    QUrl initiator = g_pageInitiator;
    if (hop == QLatin1String("redirect page")) {
        QCOMPARE(target.queryType, UrlCreator::Redirect);
        QCOMPARE(int(target.language()), language);
        QCOMPARE(target.redirect(), url.toString());
        // The redirect page leads on to the request; only the request coming from it is searched.
        const Answers &redirectPage = send(handler, answers.redirectedTo);
        QCOMPARE(redirectPage.calls, 1);
        QCOMPARE(redirectPage.mimeType, KestrovaSchemeHandler::textHTML);
        QVERIFY(redirectPage.data.contains("http-equiv=\"refresh\" content=\"0; URL="
                                           + url.toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8()));
        QCOMPARE(page->searcher(), nullptr);
        initiator = answers.redirectedTo;
    } else {
        QCOMPARE(target.queryType, UrlCreator::GlossarySearch);
        QCOMPARE(target.language(), KC::English);
        const auto settings = std::dynamic_pointer_cast<const GlossarySearchSettings>(target.searchSettings());
        QVERIFY(settings);
        QCOMPARE(settings->language, KC::English);
        QCOMPARE(settings->query, QStringLiteral("atman"));
        QCOMPARE(settings->glossaries, std::vector<int>{10});
        searchUrl = answers.redirectedTo;
    }
    if (language == int(KC::English)) {
        const Answers &searched = send(handler, searchUrl, initiator);
        QVERIFY(page->searcher());
        QVERIFY(answered(searched));
        QCOMPARE(searched.error, -1);
        QVERIFY(searched.data.contains("<div class=\"glossary-pageHeader\">atman, atma</div>"));
    }
    // A page of the tab, recorded before anything else is done with it.
    QCOMPARE(recorded, url);
}

void TestWordSearchPages::glossarySearchNeverRestored()
{
    const auto [tab, page, handler] = newSearchTab<GlossarySearchPageStatus>();
    const QUrl url = glossaryUrl(QStringLiteral("atman"));
    const QPointer<Searcher> first = searchByAJob(tab, page, handler, url, KC::GlossarySearch);
    QVERIFY(first);
    const Answers &answers = m_exchanges.back()->answers;
    QCOMPARE(answers.error, -1);
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::textHTML);
    QVERIFY(answers.data.contains("<div class=\"glossary-pageHeader\">atman, atma</div>"));
    QVERIFY(answers.data.contains("<p>the self</p>"));
    QVERIFY(answers.data.contains("<p>the soul</p>"));
    QCOMPARE(first->status(), KC::SearchFinished);

    // The page state: the results in the tab's glossary record, the glossaries as the page's blocks.
    QTRY_COMPARE(m_statuses, (QList<int>{int(KC::Searching), int(KC::SearchFinished)}));
    auto *data = qobject_cast<GlossarySearchData *>(tab->searchDataStorage()->searchData());
    QVERIFY(data);
    QCOMPARE(data->searchResults(), first->results());
    QCOMPARE(page->searchResults(), first->results());
    QCOMPARE(page->totalFreq(), 2);
    QCOMPARE(page->numberBooksFound(), 0);
    QCOMPARE(page->returnedSearchResultsToDocIdsArray(),
             QVariantList(g_atmanGlossaries.cbegin(), g_atmanGlossaries.cend()));
    QCOMPARE(glossaryBlockIds(answers.data), g_atmanGlossaries);
    const int searchId = page->getSearchId();
    QVERIFY(searchId != 0);

    // The same address again, even while the page loads: searched again with a new searcher.
    tab->setPageLoading(true);
    m_statuses.clear();
    const Answers &again = send(handler, url);
    QCOMPARE(again.calls, 0);
    QVERIFY(answered(again));
    QCOMPARE(again.error, -1);
    tab->setPageLoading(false);
    verifySearchedAgain(page, first, searchId);
    QVERIFY(m_errors.isEmpty());
}

void TestWordSearchPages::glossaryPage()
{
    TabStatus *tab = newTab();
    const QUrl before = karmaYogaUrl();
    tab->setUrl(before);
    KestrovaSchemeHandler *handler = newHandler(tab);
    const Answers &answers = send(handler, QUrl(QStringLiteral("kestrova://glossary.en/Category-1/Glossary-10")));
    // Built by a job, and not a page the tab records.
    QCOMPARE(answers.calls, 0);
    QVERIFY(answered(answers));
    QCOMPARE(answers.error, -1);
    QCOMPARE(answers.mimeType, KestrovaSchemeHandler::textHTML);
    QVERIFY(answers.data.contains("<div class=\"glossary-base-header\">Sanskrit</div>"));
    QVERIFY(answers.data.contains("contains 2 definitions"));
    QCOMPARE(tab->url(), before);
}

// ---- the page states ----------------------------------------------------------------------------------------

void TestWordSearchPages::tabTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("title");

    QTest::newRow("word by word: the origin without its diacritics")
        << "wbw" << wordByWordUrl(QStringLiteral("kṛṣṇa prema"), QStringLiteral("love"), KC::ExactWord)
        << "krsna prema - Поиск";
    QTest::newRow("word by word: the translation when there is no origin")
        << "wbw" << wordByWordUrl(QString(), QStringLiteral("love"), KC::ExactWord) << "love - Поиск";
    QTest::newRow("word by word: neither") << "wbw" << wordByWordUrl(QString(), QString(), KC::ExactWord) << "Поиск";
    QTest::newRow("word by word: an address of another search") << "wbw" << glossaryUrl(QStringLiteral("atman"))
                                                               << "Поиск";
    QTest::newRow("glossary: the word") << "glossary" << glossaryUrl(QStringLiteral("ātman")) << "ātman - Поиск";
    QTest::newRow("glossary: an address of another search") << "glossary" << karmaYogaUrl() << "Поиск";
}

void TestWordSearchPages::tabTitle()
{
    QFETCH(QString, kind);
    QFETCH(QUrl, url);
    QFETCH(QString, title);

    TabStatus *tab = newTab();
    tab->setUrl(url);
    JobSearchPageStatus *page = newPage(tab, kind);
    QCOMPARE(page->tabTitle(), title);
    // Set again after every load.
    page->setTabTitle(QStringLiteral("x"));
    page->initializePage();
    QCOMPARE(page->tabTitle(), title);
}

void TestWordSearchPages::initializeBindsTheRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stored"); // the kind of record the tab holds before, or "none"
    QTest::addColumn<bool>("bound");     // that record is the page's

    QTest::newRow("word by word, no record") << "wbw" << "none" << false;
    QTest::newRow("word by word, a word-by-word record") << "wbw" << "wbw" << true;
    QTest::newRow("word by word, a glossary record") << "wbw" << "glossary" << false;
    QTest::newRow("word by word, a full-text record") << "wbw" << "fulltext" << false;
    QTest::newRow("glossary, no record") << "glossary" << "none" << false;
    QTest::newRow("glossary, a glossary record") << "glossary" << "glossary" << true;
    QTest::newRow("glossary, a word-by-word record") << "glossary" << "wbw" << false;
}

void TestWordSearchPages::initializeBindsTheRecord()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(bool, bound);

    TabStatus *tab = newTab();
    PageSearchData *before = nullptr;
    if (stored == QLatin1String("wbw"))
        before = new WBWSearchData(tab);
    else if (stored == QLatin1String("glossary"))
        before = new GlossarySearchData(tab);
    else if (stored == QLatin1String("fulltext"))
        before = new FTSearchData(tab);
    tab->searchDataStorage()->setSearchData(before);

    JobSearchPageStatus *page = newPage(tab, kind);
    PageSearchData *record = tab->searchDataStorage()->searchData();
    QVERIFY(record);
    QCOMPARE(record == before, bound);
    QCOMPARE(record->searchType(), searchTypeOf(kind));
    QCOMPARE(record->parent(), tab);
    // The page reads the record's own results and hidden items.
    QVERIFY(&page->searchResults() == &record->searchResults());
    QVERIFY(&page->hiddenSearchResults() == &record->hiddenSearchResults());
    // A record of another kind stays with the tab, only no longer its current one.
    if (before && !bound)
        QCOMPARE(before->parent(), tab);

    // Initialised once more, as a page logic loaded again: the same record.
    page->initialize();
    QCOMPARE(tab->searchDataStorage()->searchData(), record);

    // A record that goes is forgotten by the page; the glossary page tells so.
    std::unique_ptr<QSignalSpy> told;
    if (auto *glossary = qobject_cast<GlossarySearchPageStatus *>(page))
        told = std::make_unique<QSignalSpy>(glossary, &GlossarySearchPageStatus::searchDataChanged);
    record->setSearchResults(handMadeResults(record->searchType()));
    QVERIFY(page->getSearchId() != 0);
    delete record;
    QCOMPARE(page->getSearchId(), 0);
    QVERIFY(!page->searchResults());
    QVERIFY(!page->hiddenSearchResults());
    QCOMPARE(tab->searchDataStorage()->searchData(), nullptr);
    if (told)
        QCOMPARE(told->count(), 1);
}

void TestWordSearchPages::restoreDecision_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("tabUrl");  // "same", "other" (the same search at another place of the page)
    QTest::addColumn<QString>("request"); // "same" or "other" (another search)
    QTest::addColumn<bool>("keepRecord");
    QTest::addColumn<bool>("restored");

    QTest::newRow("not loading, the tab's URL") << false << "same" << "same" << true << true;
    QTest::newRow("not loading, another URL") << false << "other" << "same" << true << false;
    QTest::newRow("loading, another URL") << true << "other" << "same" << true << true;
    QTest::newRow("loading, another search") << true << "same" << "other" << true << false;
    QTest::newRow("loading, no record") << true << "same" << "same" << false << false;
}

void TestWordSearchPages::restoreDecision()
{
    QFETCH(bool, loading);
    QFETCH(QString, tabUrl);
    QFETCH(QString, request);
    QFETCH(bool, keepRecord);
    QFETCH(bool, restored);

    const auto [tab, page, handler] = newSearchTab<WBWSearchPageStatus>();
    QVERIFY(searchThrough(handler, page, karmaYogaUrl()));
    // A refusal must clear a flag that an earlier restore raised.
    QVERIFY(page->tryRestoreSearchResultsPage(karmaYogaUrl(), UrlCreatorImpl::fromUrl(karmaYogaUrl())));
    QVERIFY(page->resultsPageRestored());

    QUrl url = karmaYogaUrl();
    if (tabUrl == QLatin1String("other")) {
        QUrl atAnchor = url;
        atAnchor.setFragment(QStringLiteral("top"));
        tab->setUrl(atAnchor);
    }
    if (request == QLatin1String("other"))
        url = wordByWordUrl(QString(), QStringLiteral("action"), KC::ExactWord);
    if (!keepRecord)
        tab->searchDataStorage()->clear();
    tab->setPageLoading(loading);
    QSignalSpy flag(page, &WBWSearchPageStatus::resultsPageRestoredChanged);
    QCOMPARE(page->tryRestoreSearchResultsPage(url, UrlCreatorImpl::fromUrl(url)), restored);
    QCOMPARE(page->resultsPageRestored(), restored);
    // Cleared first, raised again when allowed.
    QCOMPARE(flag.count(), restored ? 2 : 1);
    tab->setPageLoading(false);
}

void TestWordSearchPages::finishedWithWrongResults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("results"); // "none" or "other kind"
    QTest::addColumn<QString>("error");

    QTest::newRow("word by word without results") << "wbw" << "none" << "searchResults=0";
    QTest::newRow("word by word with glossary results") << "wbw" << "other kind" << "Invalid search type";
    QTest::newRow("glossary without results") << "glossary" << "none" << "searchResults=0";
    QTest::newRow("glossary with word-by-word results") << "glossary" << "other kind" << "Invalid search type";
}

void TestWordSearchPages::finishedWithWrongResults()
{
    QFETCH(QString, kind);
    QFETCH(QString, results);
    QFETCH(QString, error);

    const bool wordByWord = kind == QLatin1String("wbw");
    TabStatus *tab = newTab();
    JobSearchPageStatus *page = newPage(tab, kind);
    // Results of the page's own kind, which the failure must drop.
    const KC::SearchType own = searchTypeOf(kind);
    tab->searchDataStorage()->searchData()->setSearchResults(handMadeResults(own));
    QVERIFY(page->getSearchId() != 0);

    auto *searcher = new FakeSearcher(own);
    if (results != QLatin1String("none"))
        searcher->m_results = handMadeResults(wordByWord ? KC::GlossarySearch : KC::WordByWord);
    page->setSearcher(searcher);
    searcher->setStatus(KC::Searching);
    searcher->setStatus(KC::SearchFinished);

    verifySearchDropped(page);
    QCOMPARE(m_errors, QStringList{QLatin1Char('|') + error});
    const QString className =
        wordByWord ? QStringLiteral("WBWSearchPageStatus") : QStringLiteral("GlossarySearchPageStatus");
    QCOMPARE(m_log->count(className + QStringLiteral("::searchThreadStatusChanged: ") + error, m_mark), 1);
    QVERIFY(!tab->searchDataStorage()->searchData()->searchResults());
}

void TestWordSearchPages::searcherErrorIsShown_data()
{
    addPageKindRows();
}

void TestWordSearchPages::searcherErrorIsShown()
{
    QFETCH(QString, kind);

    TabStatus *tab = newTab();
    JobSearchPageStatus *page = newPage(tab, kind);
    auto *searcher = new FakeSearcher(searchTypeOf(kind));
    page->setSearcher(searcher);
    emit searcher->error(QStringLiteral("Индекс повреждён"));
    // Reported through the event loop, as from the searcher's thread.
    QVERIFY(m_errors.isEmpty());
    QTRY_COMPARE(m_errors, QStringList{QStringLiteral("Ошибка при поиске|Индекс повреждён")});
}

void TestWordSearchPages::hiddenItems_data()
{
    addPageKindRows();
}

void TestWordSearchPages::hiddenItems()
{
    QFETCH(QString, kind);

    const bool wordByWord = kind == QLatin1String("wbw");
    const auto [tab, page, handler] = newSearchTab(kind);
    QVERIFY(page->returnedSearchResultsToDocIdsArray().isEmpty());
    QVERIFY(searchThrough(handler, page, searchUrlOf(kind)));
    const QVariantList ids = page->returnedSearchResultsToDocIdsArray();
    QCOMPARE(ids.size(), 2);
    const std::shared_ptr<HiddenSearchResults> hidden = page->hiddenSearchResults();
    QVERIFY(hidden);

    // A branch unticked: recorded on the word-by-word page only. The numbers 0 and 1 are ids of no glossary,
    // so nothing would stop a recording on the glossary page but the page itself.
    const QVariantList branch = wordByWord ? QVariantList{ids.first()} : QVariantList{0, 1};
    page->setSearchResultsHidden(branch, true);
    if (wordByWord) {
        QVERIFY(hidden->isHidden(ids.first().toInt()));
        QVERIFY(!hidden->isHidden(ids.last().toInt()));
    } else {
        QVERIFY(hidden->isAllVisible());
    }

    // All unticked and ticked again: the whole set, on both pages, answered with the page's ids.
    QCOMPARE(page->setSearchResultsHiddenAll(), ids);
    for (const int number : {0, 1, 12345})
        QVERIFY(hidden->isHidden(number));
    if (wordByWord) {
        for (const QVariant &id : ids)
            QVERIFY(hidden->isHidden(id.toInt()));
    }
    QCOMPARE(page->setSearchResultsVisibleAll(), ids);
    QVERIFY(hidden->isAllVisible());
}

void TestWordSearchPages::recordCopiedIntoAnotherTab_data()
{
    addPageKindRows();
}

void TestWordSearchPages::recordCopiedIntoAnotherTab()
{
    QFETCH(QString, kind);

    const auto [origin, page, handler] = newSearchTab(kind);
    QVERIFY(searchThrough(handler, page, searchUrlOf(kind)));
    PageSearchData *source = origin->searchDataStorage()->searchData();
    source->hiddenSearchResults()->setHidden(7, true);

    // A page opened in another tab from the results page.
    TabStatus *tab = newTab();
    tab->setUrl(QUrl(QStringLiteral("kestrova://openbook.en/Book-100?tabId=%1").arg(origin->id())));
    PageSearchData *copy = tab->searchDataStorage()->searchData();
    QVERIFY(copy);
    QVERIFY(copy != source);
    QCOMPARE(copy->metaObject(), source->metaObject());
    QCOMPARE(copy->parent(), tab);
    QCOMPARE(copy->searchResults(), source->searchResults());
    QVERIFY(tab->searchDataStorage()->hasSearchResults());
    // The hidden items are copied, then the copy's own.
    QVERIFY(copy->hiddenSearchResults() != source->hiddenSearchResults());
    QVERIFY(copy->hiddenSearchResults()->isHidden(7));
    source->hiddenSearchResults()->setHidden(8, true);
    QVERIFY(!copy->hiddenSearchResults()->isHidden(8));
    QCOMPARE(origin->searchDataStorage()->searchData(), source);
}

// ---- the page logics ----------------------------------------------------------------------------------------

void TestWordSearchPages::treeEventsInTheLogic_data()
{
    addPageKindRows();
}

void TestWordSearchPages::treeEventsInTheLogic()
{
    QFETCH(QString, kind);

    const bool wordByWord = kind == QLatin1String("wbw");
    const auto [tab, logic, page, handler] = newLogicTab(kind);
    QVERIFY(logic);
    QVERIFY(searchThrough(handler, page, searchUrlOf(kind)));
    const QVariantList ids = page->returnedSearchResultsToDocIdsArray();
    QCOMPARE(ids.size(), 2);
    const QVariantList branch{ids.first()};
    const QString tidy = wordByWord ? QStringLiteral("wbwSearchProcessHiddenElements();")
                                    : QStringLiteral("glossarySearchProcessHiddenElements();");
    const auto script = [&tidy](const QString &function, const QVariantList &list) {
        QStringList quoted;
        for (const QVariant &id : list)
            quoted << QLatin1Char('"') + id.toString() + QLatin1Char('"');
        return function + QStringLiteral("([") + quoted.join(QLatin1Char(',')) + QStringLiteral("]);\n") + tidy;
    };

    m_recorder.runs.clear();
    QVERIFY(QMetaObject::invokeMethod(logic, "branchUnchecked", Q_ARG(QVariant, QVariant(branch))));
    QVERIFY(QMetaObject::invokeMethod(logic, "branchChecked", Q_ARG(QVariant, QVariant(branch))));
    QVERIFY(QMetaObject::invokeMethod(logic, "allUnchecked"));
    QVERIFY(QMetaObject::invokeMethod(logic, "allChecked"));
    QVERIFY(QMetaObject::invokeMethod(logic, "branchUnchecked", Q_ARG(QVariant, QVariant(QVariantList()))));

    // Each event one script, the tidying after the hiding or showing; nothing for an empty branch.
    const QStringList expected{
        script(QStringLiteral("hideElements"), branch), script(QStringLiteral("showElements"), branch),
        script(QStringLiteral("hideElements"), ids), script(QStringLiteral("showElements"), ids)};
    QStringList scripts;
    for (const ScriptRecorder::Run &run : m_recorder.runs)
        scripts << run.script;
    QCOMPARE(scripts, expected);
    const QString tidyCall = wordByWord ? QStringLiteral("wbw tidy") : QStringLiteral("glossary tidy");
    const QString first = ids.first().toString();
    const QString all = ids.first().toString() + QLatin1Char(',') + ids.last().toString();
    QCOMPARE(m_recorder.calls(), (QStringList{"hide " + first, tidyCall, "show " + first, tidyCall, "hide " + all,
                                              tidyCall, "show " + all, tidyCall}));
    QVERIFY(page->hiddenSearchResults()->isAllVisible());
    if (!wordByWord)
        return;
    // A branch is hidden in the page before the page state records it, and recorded shown before it is shown;
    // unticking all records before the page hides.
    QCOMPARE(m_recorder.runs[0].hiddenInState, QList<bool>{false});
    QCOMPARE(m_recorder.runs[1].hiddenInState, QList<bool>{false});
    QCOMPARE(m_recorder.runs[2].hiddenInState, (QList<bool>{true, true}));
    QCOMPARE(m_recorder.runs[3].hiddenInState, (QList<bool>{false, false}));

    // After a branch is unticked, the page state holds it hidden.
    QVERIFY(QMetaObject::invokeMethod(logic, "branchUnchecked", Q_ARG(QVariant, QVariant(branch))));
    QVERIFY(page->hiddenSearchResults()->isHidden(ids.first().toInt()));
    QVERIFY(!page->hiddenSearchResults()->isHidden(ids.last().toInt()));
}

void TestWordSearchPages::pageLoadedScripts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("first");  // the script after the first load
    QTest::addColumn<QString>("second"); // after the same address loaded again

    QTest::newRow("word by word: written again from the kept results")
        << "wbw" << "showPage()" << "showPage(); wbwSearchProcessHiddenElements()";
    QTest::newRow("glossary: searched again") << "glossary" << "showPage()" << "showPage()";
}

void TestWordSearchPages::pageLoadedScripts()
{
    QFETCH(QString, kind);
    QFETCH(QString, first);
    QFETCH(QString, second);

    const bool wordByWord = kind == QLatin1String("wbw");
    const auto [tab, logic, page, handler] = newLogicTab(kind);
    QVERIFY(logic);
    const QUrl url = searchUrlOf(kind);

    // As the content view sees a page load: loading while the request is answered, loaded after.
    for (const QString &expected : {first, second}) {
        m_recorder.runs.clear();
        tab->setPageLoading(true);
        const Answers &answers = send(handler, url);
        QVERIFY(answered(answers));
        QCOMPARE(answers.error, -1);
        QTRY_COMPARE(page->status(), KC::SearchFinished);
        tab->setPageLoading(false);
        QCOMPARE(m_recorder.runs.size(), 1);
        QCOMPARE(m_recorder.runs.first().script, expected);
        if (wordByWord && expected == first) {
            // The reader hides a result before leaving; the page written again tidies its groups.
            const QVariantList hidden{page->returnedSearchResultsToDocIdsArray().first()};
            QVERIFY(QMetaObject::invokeMethod(logic, "branchUnchecked", Q_ARG(QVariant, QVariant(hidden))));
        }
    }
    if (wordByWord) {
        QVERIFY(qobject_cast<WBWSearchPageStatus *>(page)->resultsPageRestored());
        QCOMPARE(spanIds(m_exchanges.back()->answers.data, true).size(), 1);
    }
}

KESTROVA_GUI_TEST_MAIN(TestWordSearchPages)
#include "tst_wordsearchpages.moc"
