#include "common/LogWatch.h"
#include "common/PageServices.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/SearchSettings.h"
#include "search/SearchStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/TabStatus.h"

#include <QPair>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;
using namespace kestrova::test;

// The book searched in: sixteen sections "300-1" to "300-16", each text its title and its one paragraph.
// "лотос" is in 300-2, 300-6, 300-7 (twice), 300-8 and 300-13; "лебедь" in 300-4, 300-6 and 300-12.
constexpr int g_walk = 300;
// Found by a whole-library search for its short name "Тихая обитель", which its text does not hold.
constexpr int g_nameOnly = 320;
// Short name "Храм Нарасимхи", which its text holds too.
constexpr int g_nameAndText = 321;

const QStringList g_walkTexts{
    QStringLiteral("Утро"), QStringLiteral("Лотос у воды"), QStringLiteral("Полдень"),
    QStringLiteral("Лебедь на пруду"), QStringLiteral("Вечер"), QStringLiteral("Лебедь и лотос"),
    QStringLiteral("Лотос и ещё лотос"), QStringLiteral("Белый лотос"), QStringLiteral("Ночь"),
    QStringLiteral("Ветер"), QStringLiteral("Дождь"), QStringLiteral("Лебедь спит"),
    QStringLiteral("Лотос закрылся"), QStringLiteral("Звёзды"), QStringLiteral("Тишина"),
    QStringLiteral("Рассвет")};

// Every mark of the book in page order when "лотос" is highlighted: the title's marks, then the paragraph's.
const QStringList g_lotusHits{"300-2#0", "300-2#1", "300-6#0", "300-6#1", "300-7#0", "300-7#1",
                              "300-7#2", "300-7#3", "300-8#0", "300-8#1", "300-13#0", "300-13#1"};
const QStringList g_swanHits{"300-4#0", "300-4#1", "300-6#0", "300-6#1", "300-12#0", "300-12#1"};

const QString g_lotus = QStringLiteral("лотос");
const QString g_swan = QStringLiteral("лебедь");
const QString g_searchErrorTitle = QStringLiteral("Ошибка при поиске");

void addLibrary(KestrovaDB &db)
{
    addBook(db, g_walk, KC::Russian, g_walkTexts, g_gita);
    addBook(db, g_nameOnly, KC::Russian, {QStringLiteral("Вечерний звон")}, g_gita);
    addBook(db, g_nameAndText, KC::Russian, {QStringLiteral("Храм Нарасимхи стоит у реки")}, g_gita);
    for (const auto &[id, title] : {std::pair{g_nameOnly, QStringLiteral("Тихая обитель")},
                                    std::pair{g_nameAndText, QStringLiteral("Храм Нарасимхи")}})
        setShortName(db, KC::Russian, id, title);
}

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool authorized);
};

// Where the worker of a searcher stands when a search reaches its query.
const QString g_queryBuilt = QStringLiteral("Query: \"");

// A full-text searcher that answers only when the test says so: its answers can come late, out of turn or
// for a request no longer bound. Being a full-text searcher without a thread, the pool hands it out and
// takes it back like its own.
class ScriptedSearcher : public FTSearchThread
{
public:
    std::shared_ptr<const SearchSettings> settings() const override { return m_settings; }
    std::shared_ptr<const SearchResults2> results() const override { return m_results; }
    void search(const std::shared_ptr<const SearchSettings> &settings) override
    {
        if (status() == KC::Searching)
            throw Exception("Search in process...");
        m_settings = settings;
        ++searches;
    }
    void getNumberOfResults(int &, int &, int &) override {}

    std::shared_ptr<const FTSearchSettings> request() const
    {
        return std::dynamic_pointer_cast<const FTSearchSettings>(m_settings);
    }
    void setResults(const std::shared_ptr<const SearchResults2> &results) { m_results = results; }
    // What the pool's searchers do with a search that failed before they report it.
    void forget()
    {
        m_settings.reset();
        m_results.reset();
    }

    int searches = 0;

private:
    std::shared_ptr<const SearchSettings> m_settings;
    std::shared_ptr<const SearchResults2> m_results;
};

QUrl bookAddress(int bookId, const QString &section, KC::Language language = KC::Russian)
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenBook;
    address.setLanguage(language);
    address.catalogTab = KC::Categories;
    bool ok = false;
    const QString path = QStringLiteral("/Book-%1/Section-%2").arg(bookId).arg(section);
    address.setItemPath(ParentHierarchyItem::parentHierarchyItemsFromPath(path, false, &ok));
    if (!ok)
        qFatal("Malformed path %s", qPrintable(path));
    return address.toUrl();
}

QUrl newTabAddress()
{
    UrlCreatorImpl address;
    address.queryType = UrlCreator::NewTab;
    address.setLanguage(KC::Russian);
    return address.toUrl();
}

// A tab showing the reader page, wired as the tab's content view and page logic wire it: the page state
// bound to the tab and, unless `wired` is off (before the content view has run initialize()), following its
// address; the search in the book bound both ways. The book is not opened yet.
class Reader
{
public:
    Reader(int bookId, const QString &section, bool wired = true)
        : m_search(std::make_unique<SearchInBookStatus>())
    {
        tab.setUrl(bookAddress(bookId, section));
        status.setTabStatus(&tab);
        tab.setPageStatus(&status);
        if (wired)
            status.initialize();
        bind(*m_search);
    }

    void bind(SearchInBookStatus &search)
    {
        search.setOpenBookStatus(&status);
        status.setSearchInBookStatus(&search);
    }
    SearchInBookStatus &search() { return *m_search; }
    // The reader page goes: its page logic, which owns the search, is destroyed.
    void dropSearch() { m_search.reset(); }

    TabStatus tab;
    OpenBookStatus status;

private:
    std::unique_ptr<SearchInBookStatus> m_search;
};

// The tab's own full-text search with its results page, as a results page leaves it to a book opened from it.
void giveOwnResults(TabStatus &tab, const std::shared_ptr<const FTSearchResults> &results)
{
    auto *data = new FTSearchData(&tab);
    data->setSearchResults(results);
    data->srContentCollector()->initSRPage(ApplicationServices::htmlCreator(), tab.id(), results);
    tab.searchDataStorage()->setSearchData(data);
}

std::shared_ptr<FTSearchSettings> libraryRequest(const QString &query)
{
    return std::make_shared<FTSearchSettings>(KC::Russian, ContentType(false, false, false), query);
}

QString queryOf(const std::shared_ptr<const SearchResults2> &results)
{
    const auto request = results && results->status
                             ? std::dynamic_pointer_cast<const FTSearchSettings>(results->status->settings)
                             : nullptr;
    return request ? request->query : QString();
}

QString queryOf(const std::shared_ptr<const SearchSettings> &settings)
{
    const auto request = std::dynamic_pointer_cast<const FTSearchSettings>(settings);
    return request ? request->query : QString();
}

// "status" or "status query-of-its-results", as a person following the search would tell it.
QString stateText(const SearchInBookStatus &search)
{
    const char *name = search.status() == KC::Searching         ? "Searching"
                       : search.status() == KC::SearchFinished ? "SearchFinished"
                                                                : "InvalidSearchStatus";
    QString text = QString::fromLatin1(name);
    if (search.searchResults())
        text += QLatin1Char(' ') + queryOf(search.searchResults());
    return text;
}

// "section#match" of a hit position, "none" for no hit.
QString hitText(const QVariant &hit)
{
    if (!hit.isValid())
        return QStringLiteral("none");
    const QVariantMap map = hit.toMap();
    return map.value(QStringLiteral("sectionCode")).toString() + QLatin1Char('#')
           + QString::number(map.value(QStringLiteral("matchIndex")).toInt());
}

// Steps one way until there is no further hit.
QStringList walk(SearchInBookStatus &search, bool forward)
{
    QStringList hits;
    for (int i = 0; i < 100; ++i) {
        const QVariant hit = forward ? search.getNextMatchInBook() : search.getPreviousMatchInBook();
        if (!hit.isValid())
            break;
        hits << hitText(hit);
    }
    return hits;
}

// The HTML of a section as the page state hands it to the page script, inside a script string.
QString unescaped(const QString &script)
{
    QString html;
    html.reserve(script.size());
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i] != u'\\' || i + 1 == script.size()) {
            html += script[i];
            continue;
        }
        const QChar next = script[++i];
        html += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next == u'r' ? QChar(u'\r') : next;
    }
    return html;
}

// The book as the page holds it after a refill from its first section to its last.
struct WrittenBook
{
    QStringList html; // per position, as handed over
    QList<QPair<QString, QStringList>> marks; // per section in book order: the marked words in page order

    // "section#match" of every mark in page order.
    QStringList hits() const
    {
        QStringList all;
        for (const auto &[code, words] : marks) {
            for (qsizetype i = 0; i < words.size(); ++i)
                all << QStringLiteral("%1#%2").arg(code).arg(i);
        }
        return all;
    }
    QStringList words() const
    {
        QStringList all;
        for (const auto &[code, sectionWords] : marks) {
            for (const QString &word : sectionWords)
                all << word.toLower();
        }
        return all;
    }
    int markCount(const QString &code) const
    {
        for (const auto &[section, words] : marks) {
            if (section == code)
                return int(words.size());
        }
        return 0;
    }
};

WrittenBook writeBook(OpenBookStatus &status)
{
    static const QRegularExpression mark(QStringLiteral("<mark class=\"highlight\">(.*?)</mark>"));
    WrittenBook book;
    const auto &sections = status.bookMngr().sections();
    if (sections.empty() || !status.seekSection(sections.front()->code))
        return book;
    for (const auto &section : sections) {
        const QString html = status.getNextSection().toMap().value(QStringLiteral("html")).toString();
        book.html << html;
        QStringList words;
        for (auto it = mark.globalMatch(unescaped(html)); it.hasNext();)
            words << it.next().captured(1);
        if (!words.isEmpty())
            book.marks.append({section->code, words});
    }
    return book;
}

QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// Delivers what is queued for the GUI thread, the queued answers of searchers included.
void deliverQueued()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// The search inside the open book at the level of its state objects: which answers of the pooled searcher
// count, what happens to the searcher when the book goes, how the steps through the hits follow the hits or
// the reader's place, and which search's marks the written sections and the steps show.
class TestSearchInBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void quickSuccessionShowsOnlyTheLast();
    void staleAnswersChangeNothing_data();
    void staleAnswersChangeNothing();
    void errorOfTheCurrentRequestShownOnce_data();
    void errorOfTheCurrentRequestShownOnce();
    void startWhileSearchingChangesNothing();

    void searcherGoesBackWhenTheBookGoes_data();
    void searcherGoesBackWhenTheBookGoes();

    void stepRules_data();
    void stepRules();
    void bookMatchedOnlyByItsNames_data();
    void bookMatchedOnlyByItsNames();
    void nothingFound();
    void refillWhileSearching_data();
    void refillWhileSearching();
    void newSearchOverFinishedOne();

private:
    // A real searcher put in the pool, so that the next search in a book takes it.
    FTSearchThread *seedPool();
    ScriptedSearcher *scriptedInPool();
    // Runs the request on the test's own searcher, outside the pool, and gives its results.
    std::shared_ptr<const FTSearchResults> searchWithEngine(const std::shared_ptr<const FTSearchSettings> &request);

    std::unique_ptr<LogWatch> m_log;
    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<PageServices> m_pages;
    std::unique_ptr<FTSearchThread> m_engine;
    std::unique_ptr<FTSearchThreadManager> m_pool;
    // The errors shown to the user: title and text.
    QList<QPair<QString, QString>> m_errors;
    // Whole-library results, as a tab's own full-text search has them.
    std::shared_ptr<const FTSearchResults> m_lotusResults;
    std::shared_ptr<const FTSearchResults> m_swanResults;
};

void TestSearchInBook::initTestCase()
{
    m_log = std::make_unique<LogWatch>();
    registerSearchSettingsMetaTypes();
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    QVERIFY(m_library->index());

    m_pages = std::make_unique<PageServices>(
        [this](const QString &title, const QString &message) { m_errors.append({title, message}); });

    m_engine = std::make_unique<FTSearchThread>();
    m_engine->init();
    m_lotusResults = searchWithEngine(libraryRequest(g_lotus));
    m_swanResults = searchWithEngine(libraryRequest(g_swan));
    QVERIFY(m_lotusResults && m_lotusResults->getBook(g_walk));
    QVERIFY(m_swanResults && m_swanResults->getBook(g_walk));
}

void TestSearchInBook::cleanupTestCase()
{
    m_lotusResults.reset();
    m_swanResults.reset();
    m_engine.reset();
    m_pages.reset();
    m_library.reset();
    m_log.reset();
}

void TestSearchInBook::init()
{
    m_errors.clear();
    m_pool = std::make_unique<FTSearchThreadManager>();
    ApplicationServices::setFTSearchThreadManager(m_pool.get());
}

void TestSearchInBook::cleanup()
{
    // A test that failed while a worker was held lets it go first.
    m_log->reset();
    ApplicationServices::setFTSearchThreadManager(nullptr);
    m_pool.reset();
}

FTSearchThread *TestSearchInBook::seedPool()
{
    FTSearchThread *searcher = m_pool->getSearchThread(nullptr);
    m_pool->pushSearchThread(searcher);
    return searcher;
}

ScriptedSearcher *TestSearchInBook::scriptedInPool()
{
    auto *searcher = new ScriptedSearcher;
    m_pool->pushSearchThread(searcher);
    return searcher;
}

std::shared_ptr<const FTSearchResults>
TestSearchInBook::searchWithEngine(const std::shared_ptr<const FTSearchSettings> &request)
{
    QSignalSpy statuses(m_engine.get(), &Searcher::statusChanged);
    m_engine->search(request);
    if (!waitForSearchEnd(statuses))
        return nullptr;
    return std::dynamic_pointer_cast<const FTSearchResults>(m_engine->results());
}

// The second search starts the moment the searcher reports the end of the first, while that report is still
// on its way to the state: the state shows the second search alone.
void TestSearchInBook::quickSuccessionShowsOnlyTheLast()
{
    FTSearchThread *searcher = seedPool();
    Reader reader(g_walk, QStringLiteral("300-5"));
    QVERIFY(reader.status.openBook());
    SearchInBookStatus &search = reader.search();
    QStringList seen;
    connect(&search, &SearchInBookStatus::statusChanged, &search, [&] { seen << stateText(search); });
    QSignalSpy resultSets(&search, &SearchInBookStatus::searchResultsChanged);

    search.startSearchInBook(g_lotus);
    QCOMPARE(searcher->parent(), nullptr);
    bool second = false;
    // Connected after the state's own connection: the state's answer is queued by the time this runs.
    connect(searcher, &Searcher::statusChanged, &search, [&](KC::SearchStatus status) {
        if (status == KC::SearchFinished && !second) {
            second = true;
            search.startSearchInBook(g_swan);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(search.status() == KC::SearchFinished, 60000);
    drainWorker(searcher);
    deliverQueued();

    QVERIFY(second);
    QCOMPARE(seen, (QStringList{QStringLiteral("Searching"), QStringLiteral("SearchFinished лебедь")}));
    QCOMPARE(resultSets.count(), 1);
    QCOMPARE(queryOf(search.searchResults()), g_swan);
    QCOMPARE(queryOf(searcher->settings()), g_swan);
    QVERIFY(m_errors.isEmpty());
}

namespace {

enum class Stale { OlderRequest, SearcherGivenBack, TabOnAnotherBook, TabInAnotherLanguage };

} // namespace

void TestSearchInBook::staleAnswersChangeNothing_data()
{
    QTest::addColumn<int>("stale");

    QTest::newRow("end and error of the previous request") << int(Stale::OlderRequest);
    QTest::newRow("answers of the searcher given back with the book") << int(Stale::SearcherGivenBack);
    QTest::newRow("answers after the tab moved to another book") << int(Stale::TabOnAnotherBook);
    QTest::newRow("answers after the tab moved to another language") << int(Stale::TabInAnotherLanguage);
}

void TestSearchInBook::staleAnswersChangeNothing()
{
    QFETCH(int, stale);
    const auto which = Stale(stale);

    ScriptedSearcher *spare = scriptedInPool();
    ScriptedSearcher *first = scriptedInPool();
    // The page state follows the tab's address only once the content view has run initialize(): before that
    // the tab can show another book with the search still bound.
    const bool moves = which == Stale::TabOnAnotherBook || which == Stale::TabInAnotherLanguage;
    Reader reader(g_walk, QStringLiteral("300-5"), !moves);
    QVERIFY(reader.status.openBook());
    SearchInBookStatus &search = reader.search();

    search.startSearchInBook(g_lotus);
    QCOMPARE(first->searches, 1);
    const std::shared_ptr<const FTSearchSettings> older = first->request();
    QVERIFY(older);
    QCOMPARE(older->language, KC::Russian);
    QCOMPARE(older->contentType, ContentType(false, false, false));
    QCOMPARE(older->query, g_lotus);
    QCOMPARE(older->searchInBook, g_walk);
    first->setStatus(KC::Searching);
    QTRY_COMPARE(search.status(), KC::Searching);
    const std::shared_ptr<const FTSearchResults> olderResults = searchWithEngine(older);
    QVERIFY(olderResults && olderResults->getBook(g_walk));

    ScriptedSearcher *current = first;
    switch (which) {
    case Stale::OlderRequest:
        first->setResults(olderResults);
        first->setStatus(KC::SearchFinished);
        emit first->error(QStringLiteral("Ошибка прежнего поиска"));
        search.startSearchInBook(g_swan);
        QCOMPARE(first->searches, 2);
        break;
    case Stale::SearcherGivenBack:
        // Already on its way when the book closes.
        emit first->error(QStringLiteral("Ошибка прежнего поиска"));
        reader.status.closeBook();
        QCOMPARE(first->parent(), m_pool.get());
        QVERIFY(reader.status.openBook());
        search.startSearchInBook(g_swan);
        // The searcher given back still searches: the pool hands out the other one.
        QCOMPARE(spare->searches, 1);
        QCOMPARE(first->searches, 1);
        first->setResults(olderResults);
        first->setStatus(KC::SearchFinished);
        emit first->error(QStringLiteral("Поздняя ошибка"));
        current = spare;
        break;
    case Stale::TabOnAnotherBook:
    case Stale::TabInAnotherLanguage:
        reader.tab.setUrl(which == Stale::TabOnAnotherBook ? bookAddress(g_nameOnly, QStringLiteral("320-1"))
                                                           : bookAddress(g_walk, QStringLiteral("300-5"), KC::English));
        first->setResults(olderResults);
        first->setStatus(KC::SearchFinished);
        emit first->error(QStringLiteral("Ошибка поиска"));
        break;
    }

    const QString before = stateText(search);
    QSignalSpy statuses(&search, &SearchInBookStatus::statusChanged);
    QSignalSpy resultSets(&search, &SearchInBookStatus::searchResultsChanged);
    deliverQueued();
    QCOMPARE(stateText(search), before);
    QCOMPARE(statuses.count(), 0);
    QCOMPARE(resultSets.count(), 0);
    QVERIFY(!search.searchResultsPointer());
    QCOMPARE(m_errors, (QList<QPair<QString, QString>>{}));
    if (moves)
        return;

    // The answers of the request now bound still count.
    const std::shared_ptr<const FTSearchSettings> bound = current->request();
    QCOMPARE(queryOf(bound), g_swan);
    current->setResults(searchWithEngine(bound));
    current->setStatus(KC::Searching);
    current->setStatus(KC::SearchFinished);
    QTRY_COMPARE(stateText(search), QStringLiteral("SearchFinished лебедь"));
    QVERIFY(search.searchResultsPointer());
    QVERIFY(m_errors.isEmpty());
}

void TestSearchInBook::errorOfTheCurrentRequestShownOnce_data()
{
    QTest::addColumn<int>("searcher"); // 0: scripted, 1: scripted, forgetting the failed request; 2: the pool's
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message"); // the text shown, or its beginning

    QTest::newRow("reported by the searcher") << 0 << g_lotus << QStringLiteral("Индекс занят");
    // As the pool's searchers do: a failed search keeps nothing, its request included, when it reports.
    QTest::newRow("reported by a searcher that keeps nothing of it") << 1 << g_lotus << QStringLiteral("Индекс занят");
    QTest::newRow("query the parser refuses")
        << 2 << QStringLiteral("лотос AND") << QStringLiteral("Ошибка в синтаксисе запроса: ");
}

// The search fails after the state has shown it running: the state ends it and shows the reason once.
void TestSearchInBook::errorOfTheCurrentRequestShownOnce()
{
    QFETCH(int, searcher);
    QFETCH(QString, query);
    QFETCH(QString, message);

    ScriptedSearcher *answering = searcher < 2 ? scriptedInPool() : nullptr;
    FTSearchThread *real = answering ? nullptr : seedPool();
    Reader reader(g_walk, QStringLiteral("300-5"));
    QVERIFY(reader.status.openBook());
    SearchInBookStatus &search = reader.search();
    if (real)
        m_log->holdAt(QStringLiteral("Query parse error"));
    search.startSearchInBook(query);
    if (answering) {
        answering->setStatus(KC::Searching);
        QTRY_COMPARE(search.status(), KC::Searching);
        if (searcher == 1)
            answering->forget();
        answering->setStatus(KC::InvalidSearchStatus);
        emit answering->error(message);
    } else {
        // Held where the worker has found the query wrong and is about to give up.
        QVERIFY(m_log->waitHeld());
        QTRY_COMPARE(search.status(), KC::Searching);
        QSignalSpy errors(real, &Searcher::error);
        m_log->open();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 60000);
        drainWorker(real);
    }
    deliverQueued();
    const QString ended = QStringLiteral("InvalidSearchStatus");
    QTRY_COMPARE(stateText(search), ended);
    QTRY_COMPARE(m_errors.size(), 1);
    deliverQueued();
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(m_errors.front().first, g_searchErrorTitle);
    QVERIFY2(m_errors.front().second.startsWith(message), qPrintable(m_errors.front().second));
}

// A second start while the searcher still runs the first is refused with its reason; the first goes on and is
// the one shown.
void TestSearchInBook::startWhileSearchingChangesNothing()
{
    FTSearchThread *searcher = seedPool();
    Reader reader(g_walk, QStringLiteral("300-5"));
    QVERIFY(reader.status.openBook());
    SearchInBookStatus &search = reader.search();
    m_log->holdAt(g_queryBuilt);
    search.startSearchInBook(g_lotus);
    QVERIFY(m_log->waitHeld());
    QTRY_COMPARE(search.status(), KC::Searching);
    const std::shared_ptr<const SearchSettings> running = searcher->settings();
    QCOMPARE(queryOf(running), g_lotus);

    QSignalSpy statuses(&search, &SearchInBookStatus::statusChanged);
    const int warned = m_log->count(QStringLiteral("startSearchInBook: Searching in process..."));
    search.startSearchInBook(g_swan);
    QCOMPARE(m_errors, (QList<QPair<QString, QString>>{{QString(), QStringLiteral("Searching in process...")}}));
    QCOMPARE(m_log->count(QStringLiteral("startSearchInBook: Searching in process...")), warned + 1);
    QCOMPARE(searcher->settings(), running);
    QCOMPARE(search.status(), KC::Searching);
    QCOMPARE(statuses.count(), 0);

    m_log->open();
    QTRY_COMPARE_WITH_TIMEOUT(search.status(), KC::SearchFinished, 60000);
    QCOMPARE(queryOf(search.searchResults()), g_lotus);
    QCOMPARE(m_errors.size(), 1);
}

namespace {

enum class Leave { Close, ReopenAfterUpdate, RefreshAfterUpdate, AnotherBook, AnotherPage, PageGone };

} // namespace

void TestSearchInBook::searcherGoesBackWhenTheBookGoes_data()
{
    QTest::addColumn<int>("leave");

    QTest::newRow("book closed") << int(Leave::Close);
    QTest::newRow("book reopened after an update") << int(Leave::ReopenAfterUpdate);
    QTest::newRow("book refreshed after an update") << int(Leave::RefreshAfterUpdate);
    QTest::newRow("tab on another book") << int(Leave::AnotherBook);
    QTest::newRow("tab leaves the reader") << int(Leave::AnotherPage);
    QTest::newRow("reader page destroyed") << int(Leave::PageGone);
}

// The searcher goes back to the pool in the middle of its search, which is rejected; what it still reports,
// and what was already on its way, reaches nobody.
void TestSearchInBook::searcherGoesBackWhenTheBookGoes()
{
    QFETCH(int, leave);
    const auto how = Leave(leave);

    FTSearchThread *searcher = seedPool();
    Reader reader(g_walk, QStringLiteral("300-5"));
    QVERIFY(reader.status.openBook());
    SearchInBookStatus &search = reader.search();
    QSignalSpy searcherErrors(searcher, &Searcher::error);
    m_log->holdAt(g_queryBuilt);
    search.startSearchInBook(g_lotus);
    QVERIFY(m_log->waitHeld());
    QTRY_COMPARE(search.status(), KC::Searching);
    QCOMPARE(searcher->parent(), nullptr);

    // Answers already on their way.
    emit searcher->statusChanged(KC::SearchFinished);
    emit searcher->error(QStringLiteral("Поздняя ошибка"));
    QSignalSpy statuses(&search, &SearchInBookStatus::statusChanged);
    switch (how) {
    case Leave::Close:
        reader.status.closeBook();
        break;
    case Leave::ReopenAfterUpdate:
        emit m_library->events().bookContentChanged(g_walk);
        QVERIFY(reader.status.openBook());
        break;
    case Leave::RefreshAfterUpdate:
        emit m_library->events().bookContentChanged(g_walk);
        QCOMPARE(reader.status.refreshUpdatedBook(QStringLiteral("300-5")), QStringLiteral("300-5"));
        break;
    case Leave::AnotherBook:
        reader.tab.setUrl(bookAddress(g_nameOnly, QStringLiteral("320-1")));
        break;
    case Leave::AnotherPage:
        reader.tab.setUrl(newTabAddress());
        break;
    case Leave::PageGone:
        reader.dropSearch();
        break;
    }
    QCOMPARE(searcher->parent(), m_pool.get());
    const bool pageKept = how != Leave::PageGone;
    if (pageKept) {
        QCOMPARE(search.status(), KC::InvalidSearchStatus);
        QCOMPARE(statuses.count(), 1);
        QVERIFY(!search.searchResults());
    }

    m_log->open();
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(searcherErrors.begin(), searcherErrors.end(),
                                         [](const QList<QVariant> &arguments) {
                                             return arguments.at(0).toString() == QStringLiteral("Search rejected");
                                         }),
                             60000);
    QTRY_COMPARE(searcher->status(), KC::InvalidSearchStatus);
    drainWorker(searcher);
    deliverQueued();
    QVERIFY(m_errors.isEmpty());
    if (!pageKept)
        return;
    QCOMPARE(search.status(), KC::InvalidSearchStatus);
    QCOMPARE(statuses.count(), 1);
    if (how == Leave::AnotherPage)
        return;

    // The next search in the book the tab shows takes the same searcher from the pool again.
    QVERIFY(reader.status.openBook());
    search.startSearchInBook(g_lotus);
    QCOMPARE(searcher->parent(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(search.status(), KC::SearchFinished, 60000);
    QCOMPARE(queryOf(search.searchResults()), g_lotus);
    QVERIFY(m_errors.isEmpty());
}

void TestSearchInBook::stepRules_data()
{
    QTest::addColumn<QString>("start");    // its last mark is the current one before the steps tested
    QTest::addColumn<QString>("reader");   // the section the reader is at for the steps tested
    QTest::addColumn<bool>("pause");       // the first step tested comes after a pause; the others quickly
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QStringList>("hits"); // the answer of each step tested

    // The current mark is the last of 300-7 (position 6); "лотос" is at positions 1, 5, 6, 7 and 12.
    const QString hit = QStringLiteral("300-7");
    QTest::newRow("quick steps, reader far behind")
        << hit << "300-1" << false << true << QStringList{"300-8#0", "300-8#1", "300-13#0"};
    QTest::newRow("quick steps back, reader far ahead")
        << hit << "300-16" << false << false << QStringList{"300-7#2", "300-7#1"};
    QTest::newRow("pause, reader at the hit") << hit << "300-7" << true << true << QStringList{"300-8#0", "300-8#1"};
    QTest::newRow("pause, reader three sections before") << hit << "300-4" << true << true << QStringList{"300-8#0"};
    QTest::newRow("pause, reader four sections before")
        << hit << "300-3" << true << true << QStringList{"300-6#0", "300-6#1"};
    QTest::newRow("pause, reader two sections after") << hit << "300-9" << true << true << QStringList{"300-8#0"};
    QTest::newRow("pause, reader three sections after")
        << hit << "300-10" << true << true << QStringList{"300-13#0", "300-13#1"};
    QTest::newRow("pause, reader past the last hit") << hit << "300-15" << true << true << QStringList{"none"};
    QTest::newRow("pause, back, reader far before")
        << hit << "300-1" << true << false << QStringList{"300-2#0", "none"};
    QTest::newRow("pause, back, reader two sections before") << hit << "300-5" << true << false
                                                             << QStringList{"300-7#2"};
    // Position 1 less three is before the book: the reader at position 0 is near.
    QTest::newRow("pause, hit near the start of the book")
        << "300-2" << "300-1" << true << true << QStringList{"300-6#0"};
}

// The steps through the hits of the search the book shows (here the tab's own, as for a book opened from a
// full-text result; the in-book search steps the same way). Quick steps follow the hits wherever the reader
// is; after a pause a reader more than three sections before or two after the hit starts again at the first
// hit at or after his section. A reader page made anew has not stepped yet: its first step comes after a
// pause whatever the book's cursor holds, which is how the pause is made here without waiting.
void TestSearchInBook::stepRules()
{
    QFETCH(QString, start);
    QFETCH(QString, reader);
    QFETCH(bool, pause);
    QFETCH(bool, forward);
    QFETCH(QStringList, hits);

    Reader page(g_walk, start);
    giveOwnResults(page.tab, m_lotusResults);
    QVERIFY(page.status.openBook());
    const WrittenBook book = writeBook(page.status);
    QCOMPARE(book.hits(), g_lotusHits);

    SearchInBookStatus &placing = page.search();
    const int count = book.markCount(start);
    for (int i = 0; i < count; ++i)
        QCOMPARE(hitText(placing.getNextMatchInBook()), QStringLiteral("%1#%2").arg(start).arg(i));
    QVERIFY(page.status.commitVisibleSection(reader));
    QCOMPARE(page.tab.sectionCode(), reader);

    SearchInBookStatus anew;
    if (pause)
        page.bind(anew);
    SearchInBookStatus &stepping = pause ? anew : placing;
    QStringList answers;
    for (qsizetype i = 0; i < hits.size(); ++i)
        answers << hitText(forward ? stepping.getNextMatchInBook() : stepping.getPreviousMatchInBook());
    QCOMPARE(answers, hits);
    QVERIFY(m_errors.isEmpty());
}

void TestSearchInBook::bookMatchedOnlyByItsNames_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("bookId");
    QTest::addColumn<bool>("textHits");

    QTest::newRow("short name only") << QStringLiteral("Тихая обитель") << g_nameOnly << false;
    QTest::newRow("author only") << QStringLiteral("Шри Гопала Даса") << g_walk << false;
    QTest::newRow("short name and text") << QStringLiteral("Храм Нарасимхи") << g_nameAndText << true;
}

// A book opened from a result that named it by its author or name alone has nothing to step through; its
// sections are written as without results.
void TestSearchInBook::bookMatchedOnlyByItsNames()
{
    QFETCH(QString, query);
    QFETCH(int, bookId);
    QFETCH(bool, textHits);

    const std::shared_ptr<const FTSearchResults> results = searchWithEngine(libraryRequest(query));
    QVERIFY(results);
    QVERIFY(results->getBook(bookId));
    QVERIFY(results->isAuthorOrBookNameOrShortNameMatch(bookId));

    Reader page(bookId, QStringLiteral("%1-1").arg(bookId));
    QVERIFY(page.status.openBook());
    const WrittenBook plain = writeBook(page.status);
    QVERIFY(plain.marks.isEmpty());
    giveOwnResults(page.tab, results);
    const WrittenBook book = writeBook(page.status);
    const int initErrors = m_log->count(QStringLiteral("matchBookFindFirstIsNeed: Init error"));
    SearchInBookStatus &search = page.search();
    const QStringList forward = walk(search, true);
    const QStringList back = walk(search, false);
    if (textHits) {
        QVERIFY(!book.marks.isEmpty());
        QCOMPARE(forward, book.hits());
        QCOMPARE(back, reversed(book.hits()).mid(1));
    } else {
        QCOMPARE(book.html, plain.html);
        QCOMPARE(forward, QStringList());
        QCOMPARE(back, QStringList());
        QCOMPARE(hitText(search.getNextMatchInBook()), QStringLiteral("none"));
    }
    QCOMPARE(m_log->count(QStringLiteral("matchBookFindFirstIsNeed: Init error")), initErrors);
    QVERIFY(m_errors.isEmpty());
}

// A search that finds nothing in the book: nothing to step through, and once it is ended the state is as
// before it, the searcher kept for the next one.
void TestSearchInBook::nothingFound()
{
    FTSearchThread *searcher = seedPool();
    Reader page(g_walk, QStringLiteral("300-5"));
    QVERIFY(page.status.openBook());
    const WrittenBook before = writeBook(page.status);
    SearchInBookStatus &search = page.search();
    QSignalSpy nothing(&search, &SearchInBookStatus::nothingFoundChanged);

    search.startSearchInBook(QStringLiteral("несуществующее"));
    QTRY_COMPARE_WITH_TIMEOUT(search.status(), KC::SearchFinished, 60000);
    QVERIFY(search.nothingFound());
    QCOMPARE(nothing.count(), 1);
    QVERIFY(search.searchResults());
    QVERIFY(search.searchResults()->books.empty());
    QVERIFY(search.searchResultsPointer());
    QCOMPARE(hitText(search.getNextMatchInBook()), QStringLiteral("none"));
    QCOMPARE(hitText(search.getPreviousMatchInBook()), QStringLiteral("none"));

    search.endSearchInBook();
    QCOMPARE(search.status(), KC::InvalidSearchStatus);
    QVERIFY(!search.nothingFound());
    QCOMPARE(nothing.count(), 2);
    QVERIFY(!search.searchResults());
    QVERIFY(!search.searchResultsPointer());
    QCOMPARE(searcher->parent(), nullptr);
    QCOMPARE(writeBook(page.status).html, before.html);

    // Ending what is not a finished search only says so.
    const int warned = m_log->count(QStringLiteral("SearchInBookStatus::endSearchInBook: Invalid status"));
    QSignalSpy statuses(&search, &SearchInBookStatus::statusChanged);
    search.endSearchInBook();
    QCOMPARE(m_log->count(QStringLiteral("SearchInBookStatus::endSearchInBook: Invalid status")), warned + 1);
    QCOMPARE(statuses.count(), 0);
    QVERIFY(m_errors.isEmpty());

    // The next search runs on the same searcher.
    search.startSearchInBook(g_lotus);
    QTRY_COMPARE_WITH_TIMEOUT(search.status(), KC::SearchFinished, 60000);
    QVERIFY(!search.nothingFound());
    QCOMPARE(queryOf(searcher->settings()), g_lotus);
    QCOMPARE(queryOf(search.searchResults()), g_lotus);
}

void TestSearchInBook::refillWhileSearching_data()
{
    QTest::addColumn<QString>("ownQuery"); // the tab's own search; empty: none
    QTest::addColumn<QStringList>("ownHits"); // the marks of the tab's own search
    QTest::addColumn<QStringList>("ownSteps"); // its steps from the reader's section, once the in-book search ended

    QTest::newRow("no results of its own") << QString() << QStringList() << QStringList();
    QTest::newRow("own results of another query")
        << g_swan << g_swanHits << QStringList{"300-6#0", "300-6#1", "300-12#0", "300-12#1"};
    QTest::newRow("own results of the same query") << g_lotus << g_lotusHits << g_lotusHits.mid(2);
}

// The page is refilled while the in-book search runs: the sections carry the tab's own marks. Once the search
// has finished, every section written carries its marks, counted for the steps, and the steps walk its hits in
// book order from the reader's section, stopping at both ends; once it is ended the tab's own marks are back.
void TestSearchInBook::refillWhileSearching()
{
    QFETCH(QString, ownQuery);
    QFETCH(QStringList, ownHits);
    QFETCH(QStringList, ownSteps);

    seedPool();
    Reader page(g_walk, QStringLiteral("300-5"));
    if (!ownQuery.isEmpty())
        giveOwnResults(page.tab, ownQuery == g_swan ? m_swanResults : m_lotusResults);
    QVERIFY(page.status.openBook());
    SearchInBookStatus &search = page.search();

    m_log->holdAt(g_queryBuilt);
    search.startSearchInBook(g_lotus);
    QVERIFY(m_log->waitHeld());
    QTRY_COMPARE(search.status(), KC::Searching);
    QCOMPARE(writeBook(page.status).hits(), ownHits);
    m_log->open();
    QTRY_COMPARE_WITH_TIMEOUT(search.status(), KC::SearchFinished, 60000);
    QVERIFY(!search.nothingFound());

    const WrittenBook found = writeBook(page.status);
    QCOMPARE(found.hits(), g_lotusHits);
    QCOMPARE(found.words(), QStringList(g_lotusHits.size(), g_lotus));
    QCOMPARE(walk(search, true), g_lotusHits.mid(2));
    QCOMPARE(walk(search, false), reversed(g_lotusHits).mid(1));
    QCOMPARE(hitText(search.getNextMatchInBook()), QStringLiteral("300-2#1"));

    search.endSearchInBook();
    QCOMPARE(search.status(), KC::InvalidSearchStatus);
    QCOMPARE(writeBook(page.status).hits(), ownHits);
    QCOMPARE(walk(search, true), ownSteps);
    QVERIFY(m_errors.isEmpty());
}

// A new search started while a finished one is shown: the finished one's results stay until the searcher
// reports the new search running, and a refill meanwhile still writes the book.
void TestSearchInBook::newSearchOverFinishedOne()
{
    ScriptedSearcher *answering = scriptedInPool();
    Reader page(g_walk, QStringLiteral("300-5"));
    QVERIFY(page.status.openBook());
    SearchInBookStatus &search = page.search();
    search.startSearchInBook(g_lotus);
    answering->setResults(searchWithEngine(answering->request()));
    answering->setStatus(KC::Searching);
    answering->setStatus(KC::SearchFinished);
    QTRY_COMPARE(stateText(search), QStringLiteral("SearchFinished лотос"));
    QCOMPARE(writeBook(page.status).hits(), g_lotusHits);

    QSignalSpy pointers(&search, &SearchInBookStatus::searchResultsPointerChanged);
    search.startSearchInBook(g_swan);
    QCOMPARE(answering->searches, 2);
    QCOMPARE(stateText(search), QStringLiteral("SearchFinished лотос"));
    QVERIFY(search.searchResultsPointer());
    const WrittenBook meanwhile = writeBook(page.status);
    QCOMPARE(meanwhile.html.size(), g_walkTexts.size());
    for (const QString &word : meanwhile.words())
        QCOMPARE(word, g_lotus);

    answering->setStatus(KC::Searching);
    QTRY_COMPARE(stateText(search), QStringLiteral("Searching"));
    QVERIFY(!search.searchResultsPointer());
    QCOMPARE(pointers.count(), 1);
    answering->setResults(searchWithEngine(answering->request()));
    answering->setStatus(KC::SearchFinished);
    QTRY_COMPARE(stateText(search), QStringLiteral("SearchFinished лебедь"));
    QCOMPARE(writeBook(page.status).hits(), g_swanHits);
    QVERIFY(m_errors.isEmpty());
}

KESTROVA_GUI_TEST_MAIN(TestSearchInBook)

#include "tst_searchinbook.moc"
