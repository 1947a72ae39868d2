// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"

#include "common/LogWatch.h"
#include "common/TestMain.h"
#include "search/IndexedLibrary.h"

#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "core/BookEntity.h"
#include "indexing/QueryCollector.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/FTSearchThread.h"
#include "indexing/SearchStop.h"
#include "search/FTSearchThreadManager.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "tabs/FTSearchPageStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"
#include "pages/UrlCreatorImpl.h"
#include "common/PageServices.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <set>

namespace {

using KC = KestrovaConstants;
using namespace LibraryFixture;
using namespace kestrova::test;

// Ordinary English prose: every word of the quoted passages is in most paragraphs, so each passage is a
// phrase of common words only.
constexpr int g_prose = 300;
const QStringList g_proseTexts = {
    QStringLiteral("Type the name of the file and press the key"),                    // 300-1
    QStringLiteral("The cursor stays at the end of the line until you move it"),     // 300-2
    QStringLiteral("Ask first if you want to use the tool at the end of the day"),   // 300-3
    QStringLiteral("The file of the name you want is at the line to use at the end"), // 300-4: every word, no passage
    QStringLiteral("If the name of a file is at the end, use the line you want"),    // 300-5: no passage either
};
// Forty words a reader might paste, all in one paragraph, and all but the last in another.
const QStringList g_pasted = QStringLiteral(
    "quiet river morning garden lantern window harvest meadow silver thunder candle forest mountain village "
    "pebble orchard feather blanket journey harbour compass marble cedar willow sparrow canyon glacier prairie "
    "lagoon tundra savanna volcano island desert valley plateau estuary fjord beacon chimney")
                                 .split(QLatin1Char(' '));
constexpr int g_pastedBook = 301;

// Sanskrit: "ca" and "na" in every paragraph; within ten words of each other in the order typed in one,
// in the other order in another.
constexpr int g_verses = 310;
const QStringList g_verseTexts = {
    QStringLiteral("dharmaksetre ca kuruksetre na samaveta"), // 310-1
    QStringLiteral("ca ") + QStringLiteral("yuyutsavah ").repeated(15) + QStringLiteral("na"), // 310-2
    QStringLiteral("na hi jnanena sadrsam ca"),              // 310-3: the other order
};

// Russian: paragraphs of one word repeated, which a long exact phrase of that word walks slowly.
constexpr int g_repeated = 320;
constexpr int g_repeatedParagraphs = 150;
constexpr int g_repeatedWords = 2000;
const QString g_word = QStringLiteral("слово");
// Before every run of the word, so that a phrase ending in it after the run matches nowhere.
const QString g_end = QStringLiteral("конец");

// Sanskrit again, for queries of several clauses that a time limit cuts: blocks of three paragraphs, then
// paragraphs of words that all begin alike. "agni soma"@2 walks the first paragraph of every block slowly.
constexpr int g_hymns = 330;
constexpr int g_hymnBlocks = 30;
const QString g_slowProximity = QStringLiteral("agni soma ").repeated(600).trimmed();
// agni without soma beside it, and the other proximity.
const QString g_otherProximity = QStringLiteral("agni vedi vedi vedi indra vayu");
const QString g_bothProximities = QStringLiteral("agni soma indra vayu");
// Every word of three letters after "zq", each once: a prefix that expands to many thousand words.
const QString g_prefix = QStringLiteral("zq");
constexpr int g_prefixParagraphs = 9;

// Sanskrit books on both sides of the hymns, whose proximity matches a walk from the start of the index reaches
// only after the hymns' slow ones: a small one before them, and the last book of the index, in a category of
// its own, whose odd verses hold many "agni soma" and whose even ones "agni" without "soma" near it.
constexpr int g_firstBook = 305;
const QStringList g_firstTexts = {QStringLiteral("agni soma ").repeated(10).trimmed(), QStringLiteral("agni vedi")};
constexpr int g_lastBook = 340;
constexpr int g_lastCategory = g_biographies;
constexpr int g_lastVerses = 12;

QStringList lastVerses()
{
    QStringList texts;
    for (int i = 1; i <= g_lastVerses; ++i)
        texts << (i % 2 ? QStringLiteral("agni soma ").repeated(150).trimmed() : QStringLiteral("agni vedi indra"));
    return texts;
}

QStringList sectionsOf(int book, const QList<int> &verses)
{
    QStringList codes;
    for (const int verse : verses)
        codes << QStringLiteral("%1-%2").arg(book).arg(verse);
    codes.sort();
    return codes;
}

QStringList hymns()
{
    QStringList texts;
    for (int i = 0; i < g_hymnBlocks; ++i)
        texts << g_slowProximity << g_otherProximity << g_bothProximities;
    QStringList words;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            for (char c = 'a'; c <= 'z'; ++c)
                words << g_prefix + QLatin1Char(a) + QLatin1Char(b) + QLatin1Char(c);
        }
    }
    const qsizetype perParagraph = (words.size() + g_prefixParagraphs - 1) / g_prefixParagraphs;
    for (int i = 0; i < g_prefixParagraphs; ++i)
        texts << words.mid(i * perParagraph, perParagraph).join(QLatin1Char(' ')) + QStringLiteral(" indra vayu");
    return texts;
}

QByteArray paragraph(const KestrovaDB &db, const QString &text)
{
    std::vector<QString> paragraphs{QStringLiteral("<p>%1</p>").arg(text)};
    return db.packData({std::make_shared<const BookEntity>(BookEntity::Literary, std::map<QString, QString>{},
                                                           std::move(paragraphs))});
}

// A book whose sections are titled "Verse" and hold one paragraph each.
void addVerses(KestrovaDB &db, int id, KC::Language language, const QStringList &texts, int category = g_gita)
{
    addBook(db, id, language, QStringList(texts.size(), QStringLiteral("Verse")), category);
    for (int i = 0; i < texts.size(); ++i) {
        QSqlQuery part =
            db.query(QStringLiteral("UPDATE BookParts%1 SET data=? WHERE sectionCode=?").arg(int(language)));
        part.addBindValue(paragraph(db, texts.at(i)));
        part.addBindValue(QStringLiteral("%1-%2").arg(id).arg(i + 1));
        db.exec(part);
    }
}

// The clock of every stop while a budget test runs: each reading is one millisecond later than the one before,
// so that a budget ends after as many readings, at the same point of a search however fast the machine is.
std::atomic<qint64> g_readings{0};

std::chrono::steady_clock::time_point readingClock()
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(++g_readings));
}

// The long walks are measured in the readings of the search's own clock, so that a busy machine does not
// stretch one part of a walk against another: a clock that steps a millisecond a reading, and a budget of a
// billion readings that no walk reaches, so that only a request stops it. The steady clock comes back when
// the returned guard goes.
auto walkInReadings()
{
    SearchStop::setClock(readingClock);
    ApplicationServices::setSearchTimeBudget(1000000000);
    return qScopeGuard([] { SearchStop::setClock(nullptr); });
}

QString repeated(const QString &word, int count)
{
    return QStringList(count, word).join(QLatin1Char(' '));
}

void addLibrary(KestrovaDB &db)
{
    addVerses(db, g_prose, KC::English, g_proseTexts);
    addVerses(db, g_pastedBook, KC::English,
              {g_pasted.join(QLatin1Char(' ')), g_pasted.mid(0, g_pasted.size() - 1).join(QLatin1Char(' '))});
    addVerses(db, g_firstBook, KC::Sanskrit, g_firstTexts);
    addVerses(db, g_verses, KC::Sanskrit, g_verseTexts);
    addVerses(db, g_repeated, KC::Russian,
              QStringList(g_repeatedParagraphs, g_end + QLatin1Char(' ') + repeated(g_word, g_repeatedWords)));
    addVerses(db, g_hymns, KC::Sanskrit, hymns());
    addVerses(db, g_lastBook, KC::Sanskrit, lastVerses(), g_lastCategory);
}

// Stands in for the application object, whose sign-in notifications the index writers follow.
class Application : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool authorized);
};

std::shared_ptr<FTSearchSettings> request(KC::Language language, const ContentType &type, const QString &query)
{
    return std::make_shared<FTSearchSettings>(language, type, query);
}

std::set<int> documents(const FTSearchResults &results)
{
    std::set<int> found;
    for (const auto &item : results.items->items)
        found.insert(item->docNumber);
    return found;
}

QString listed(const std::set<int> &documents)
{
    QStringList numbers;
    for (const int document : documents)
        numbers << QString::number(document);
    return numbers.join(QLatin1Char(' '));
}

// Empty when found is the answer up to the last paragraph found, in the order of the index, and nothing
// else; otherwise what is wrong.
QString partUpToLastFound(const std::set<int> &found, const std::set<int> &answer)
{
    std::set<int> beyond;
    std::set_difference(found.begin(), found.end(), answer.begin(), answer.end(),
                        std::inserter(beyond, beyond.end()));
    if (!beyond.empty())
        return QStringLiteral("%1 shown outside the answer: %2").arg(beyond.size()).arg(listed(beyond));
    const std::set<int> upToLastFound(answer.begin(),
                                      found.empty() ? answer.begin() : answer.upper_bound(*found.rbegin()));
    if (found != upToLastFound)
        return QStringLiteral("shown %1 of the answer %2").arg(listed(found), listed(answer));
    return {};
}

// The occurrences counted for each item, by document.
std::map<int, int> itemFreqs(const FTSearchResults &results)
{
    std::map<int, int> freqs;
    for (const auto &item : results.items->items)
        freqs[item->docNumber] = item->freq;
    return freqs;
}

// The books the items are in.
std::set<int> itemBooks(const FTSearchResults &results)
{
    std::set<int> books;
    for (const auto &item : results.items->items)
        books.insert(item->section.lock()->sectionCode.section(QLatin1Char('-'), 0, 0).toInt());
    return books;
}

QStringList sortedSections(const FTSearchResults &results)
{
    QStringList codes;
    for (const auto &item : results.items->items)
        codes << item->section.lock()->sectionCode;
    codes.sort();
    codes.removeDuplicates();
    return codes;
}

// What a results page state finds registered in the running program while it lives: the page builder and the
// tab registry, a receiver of the errors shown to the user, the library's settings and the searcher pool.
class ResultsPageServices
{
public:
    ResultsPageServices(Settings *settings, FTSearchThreadManager *pool)
        : m_pages([this](const QString &, const QString &message) { errors << message; })
    {
        ApplicationServices::setSettings(settings);
        ApplicationServices::setFTSearchThreadManager(pool);
    }
    ~ResultsPageServices()
    {
        ApplicationServices::setFTSearchThreadManager(nullptr);
        ApplicationServices::setSettings(nullptr);
    }
    ResultsPageServices(const ResultsPageServices &) = delete;
    ResultsPageServices &operator=(const ResultsPageServices &) = delete;

    QStringList errors;

private:
    PageServices m_pages;
};

// As the content scheme handler and the content view open a search page: the address recorded while the page
// loads, its restore decided, the page state initialised. Without a page loading, the page state is asked to
// search once more, as when a result held back is shown again, and takes up what it kept instead.
void openSearchPage(TabStatus &tab, FTSearchPageStatus &page, const std::shared_ptr<const SearchSettings> &to,
                    bool loading = true)
{
    UrlCreatorImpl address;
    address.setSearch(to->clone(nullptr));
    const QUrl url = address.toUrl(tab.id());
    tab.setPageLoading(loading);
    tab.setUrl(url);
    page.tryRestoreSearchResultsPage(url, tab.address());
    tab.setPageLoading(false);
    page.initializePage();
}

// What a page state sees of one search.
struct Outcome
{
    bool ended = false;
    KC::SearchStatus status = KC::InvalidSearchStatus;
    QStringList errors;
    QStringList notices;
    std::shared_ptr<const FTSearchResults> results;
};

class Watch
{
public:
    explicit Watch(FTSearchThread *searcher)
        : m_searcher(searcher)
        , m_statuses(searcher, &Searcher::statusChanged)
        , m_errors(searcher, &Searcher::error)
        , m_notices(searcher, &Searcher::notice)
    {
    }

    bool started() const
    {
        for (const QList<QVariant> &arguments : m_statuses) {
            if (arguments.at(0).value<KC::SearchStatus>() == KC::Searching)
                return true;
        }
        return false;
    }
    bool ended() const { return searchEnded(m_statuses); }

    Outcome wait()
    {
        Outcome outcome;
        outcome.ended = waitForSearchEnd(m_statuses);
        outcome.status = m_searcher->status();
        if (outcome.status == KC::InvalidSearchStatus)
            outcome.ended = QTest::qWaitFor([this] { return m_errors.count() > 0; }, 60000) && outcome.ended;
        drainWorker(m_searcher);
        QCoreApplication::sendPostedEvents();
        for (const QList<QVariant> &arguments : m_errors)
            outcome.errors << arguments.at(0).toString();
        for (const QList<QVariant> &arguments : m_notices)
            outcome.notices << arguments.at(0).toString();
        outcome.results = std::dynamic_pointer_cast<const FTSearchResults>(m_searcher->results());
        return outcome;
    }

private:
    FTSearchThread *m_searcher;
    QSignalSpy m_statuses;
    QSignalSpy m_errors;
    QSignalSpy m_notices;
};

} // namespace

// What bounds a full-text search: ordinary queries, however common their words and however long, are
// answered; a long search ends soon after it is stopped, and at the end of its time budget with what it
// found so far.
class TestSearchBounds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void ordinaryQueriesAnswered_data();
    void ordinaryQueriesAnswered();
    void longSearchStoppedByANewQuery();
    void signOutStopsARunningSearch();
    void timeBudgetShowsWhatWasFound_data();
    void timeBudgetShowsWhatWasFound();
    void proximityWithinAScopeWalksTheScope_data();
    void proximityWithinAScopeWalksTheScope();
    void cutAnswerIsSearchedAgain_data();
    void cutAnswerIsSearchedAgain();
    void searcherTakenOnlyWhenItsWorkerIsFree_data();
    void searcherTakenOnlyWhenItsWorkerIsFree();

private:
    // One search on a searcher of the pool, under the budget given. With walkReadings, the readings of the
    // search's clock until the parse's proximity walks have ended (the worker waits at their log line while they
    // are taken).
    Outcome searchAlone(const std::shared_ptr<const FTSearchSettings> &settings, int budget, LogWatch &log,
                        qint64 *walkReadings = nullptr);
    // The long phrase that matches nowhere, and how long its whole walk takes unstopped (measured once) in
    // the readings of the search's own clock, which walkInReadings() puts in place.
    std::shared_ptr<FTSearchSettings> noMatchPhrase() const;
    qint64 wholeWalk();
    // Starts the phrase on the searcher and waits until it is well into its walk.
    bool startLongSearch(FTSearchThread *searcher, Watch &watch);

    qint64 m_wholeWalk = -1;
    std::unique_ptr<IndexedLibrary> m_library;
    std::unique_ptr<FTSearchThreadManager> m_pool;
    QObject m_page;
};

void TestSearchBounds::initTestCase()
{
    registerSearchSettingsMetaTypes();
    m_library = std::make_unique<IndexedLibrary>(addLibrary, std::make_unique<Application>());
    QVERIFY(m_library->index());
    m_pool = std::make_unique<FTSearchThreadManager>();
}

void TestSearchBounds::cleanupTestCase()
{
    m_pool.reset();
    m_library.reset();
}

void TestSearchBounds::cleanup()
{
    ApplicationServices::setSearchTimeBudget(10000);
}

void TestSearchBounds::ordinaryQueriesAnswered_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("exactType");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("sections");

    const auto quoted = [](const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); };
    // Phrases of five and six common words, quoted and as exact searches.
    QTest::newRow("quoted: the name of the file")
        << int(KC::English) << false << quoted("the name of the file") << QStringList{"300-1"};
    QTest::newRow("quoted: at the end of the line")
        << int(KC::English) << false << quoted("at the end of the line") << QStringList{"300-2"};
    QTest::newRow("quoted: if you want to use")
        << int(KC::English) << false << quoted("if you want to use") << QStringList{"300-3"};
    QTest::newRow("exact: the name of the file")
        << int(KC::English) << true << "the name of the file" << QStringList{"300-1"};
    QTest::newRow("exact: at the end of the line")
        << int(KC::English) << true << "at the end of the line" << QStringList{"300-2"};
    // A pasted sentence of forty words: every one of them is required.
    QTest::newRow("40 plain words") << int(KC::English) << false << g_pasted.join(QLatin1Char(' '))
                                    << QStringList{"301-1"};
    QTest::newRow("40 exact words") << int(KC::English) << true << g_pasted.join(QLatin1Char(' '))
                                    << QStringList{"301-1"};
    // Proximity of the two most common Sanskrit words.
    // "@" takes the words in either order, "/" in the order typed.
    QTest::newRow("\"ca na\"@10") << int(KC::Sanskrit) << false << "\"ca na\"@10" << QStringList{"310-1", "310-3"};
    QTest::newRow("\"ca na\"/10") << int(KC::Sanskrit) << false << "\"ca na\"/10" << QStringList{"310-1"};
}

// Each is searched and answered with exactly the paragraphs that hold it.
void TestSearchBounds::ordinaryQueriesAnswered()
{
    QFETCH(int, language);
    QFETCH(bool, exactType);
    QFETCH(QString, query);
    QFETCH(QStringList, sections);

    FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
    const auto giveBack = qScopeGuard([&] { m_pool->pushSearchThread(searcher); });
    Watch watch(searcher);
    const ContentType type = exactType ? ContentType(true, false, false) : ContentType(ContentType::A);
    searcher->search(request(KC::Language(language), type, query));
    const Outcome outcome = watch.wait();
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
    QCOMPARE(outcome.status, KC::SearchFinished);
    QVERIFY(outcome.results);
    QCOMPARE(sortedSections(*outcome.results), sections);
    QVERIFY(!outcome.results->stoppedEarly);
    QVERIFY(outcome.notices.isEmpty());
}

std::shared_ptr<FTSearchSettings> TestSearchBounds::noMatchPhrase() const
{
    return request(KC::Russian, ContentType(true, false, false), repeated(g_word, 999) + QLatin1Char(' ') + g_end);
}

qint64 TestSearchBounds::wholeWalk()
{
    if (m_wholeWalk >= 0)
        return m_wholeWalk;
    FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
    const auto giveBack = qScopeGuard([&] { m_pool->pushSearchThread(searcher); });
    Watch watch(searcher);
    const qint64 before = g_readings;
    searcher->search(noMatchPhrase());
    const Outcome outcome = watch.wait();
    if (outcome.status != KC::SearchFinished || !outcome.results || !outcome.results->items->items.empty()) {
        qWarning("The whole walk did not end as expected: %s", qPrintable(outcome.errors.join('\n')));
        return 0;
    }
    m_wholeWalk = g_readings - before;
    return m_wholeWalk;
}

bool TestSearchBounds::startLongSearch(FTSearchThread *searcher, Watch &watch)
{
    const qint64 before = g_readings;
    searcher->search(noMatchPhrase());
    // Well into the walk, and far from its end: a fifth of the whole walk's readings.
    if (!QTest::qWaitFor([&] { return g_readings - before >= m_wholeWalk / 5 || watch.ended(); }, 600000))
        return false;
    return watch.started() && !watch.ended();
}

// The most frequent word repeated as a long exact phrase that matches nowhere walks every paragraph. A new
// query in the tab gives the busy searcher back, which stops it: it ends long before the walk would have.
void TestSearchBounds::longSearchStoppedByANewQuery()
{
    const auto realClock = walkInReadings();
    const qint64 whole = wholeWalk();
    QVERIFY(whole >= 20);

    FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
    Watch watch(searcher);
    QVERIFY(startLongSearch(searcher, watch));
    const qint64 atRequest = g_readings;
    m_pool->pushSearchThread(searcher);
    const Outcome outcome = watch.wait();
    const qint64 stopped = g_readings - atRequest;
    qInfo("The walk took %lld readings; stopped by a new query, it ended %lld readings after the request", whole,
          stopped);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.errors, QStringList{QStringLiteral("Search rejected")});
    QVERIFY2(stopped * 4 < whole, qPrintable(QStringLiteral("%1 readings of %2").arg(stopped).arg(whole)));
}

// Sign-out stops every search, also one a results page still holds, before it releases the indexes.
void TestSearchBounds::signOutStopsARunningSearch()
{
    const auto realClock = walkInReadings();
    const qint64 whole = wholeWalk();
    QVERIFY(whole >= 20);

    FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
    const auto giveBack = qScopeGuard([&] { m_pool->pushSearchThread(searcher); });
    Watch watch(searcher);
    QVERIFY(startLongSearch(searcher, watch));
    const qint64 atRequest = g_readings;
    SearchStop::stopAll();
    const auto allow = qScopeGuard([] { SearchStop::allowAll(); });
    const Outcome outcome = watch.wait();
    const qint64 stopped = g_readings - atRequest;
    qInfo("The walk took %lld readings; stopped by sign-out, it ended %lld readings after the request", whole,
          stopped);
    QVERIFY(outcome.ended);
    QCOMPARE(outcome.errors, QStringList{QStringLiteral("Search rejected")});
    QVERIFY2(stopped * 4 < whole, qPrintable(QStringLiteral("%1 readings of %2").arg(stopped).arg(whole)));
}

// Where a budget test's time ends: at a part of the readings of the whole search, at a part of those of the
// parse's proximity walks (and the expansion of its prefixes before them), or just after those walks.
enum class TimeEnds { InSearch, InWalks, AfterWalks };
// What the cut search shows of the whole answer: none of it, some of it and not all, or all of it.
enum class Shown { None, Some, All };
Q_DECLARE_METATYPE(TimeEnds)
Q_DECLARE_METATYPE(Shown)

void TestSearchBounds::timeBudgetShowsWhatWasFound_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("exactType");
    QTest::addColumn<QString>("query");
    QTest::addColumn<TimeEnds>("timeEnds");
    QTest::addColumn<int>("part");
    QTest::addColumn<Shown>("shown");

    // A phrase of ten words, each in every paragraph two thousand times: the search itself walks it, and
    // half of its walk ends the budget half-way.
    QTest::newRow("exact phrase") << int(KC::Russian) << true << repeated(g_word, 10) << TimeEnds::InSearch << 2
                                  << Shown::Some;
    // The proximity matches are walked first, for their spans, and then again by the search: a quarter of the
    // way ends the budget among the first.
    QTest::newRow("proximity") << int(KC::Russian) << false << QStringLiteral("\"%1 %1\"/1").arg(g_word)
                               << TimeEnds::InSearch << 4 << Shown::Some;

    const int sanskrit = int(KC::Sanskrit);
    // A clause that excludes what its walk had not reached yet when the time ended.
    QTest::newRow("excluded proximity cut in its walk")
        << sanskrit << false << QStringLiteral("agni -\"agni soma\"@2") << TimeEnds::InWalks << 2 << Shown::Some;
    QTest::newRow("required proximity cut in its walk")
        << sanskrit << false << QStringLiteral("indra \"agni soma\"@2") << TimeEnds::InWalks << 2 << Shown::Some;
    // Clauses whose walks had not begun when the time ended.
    QTest::newRow("required proximity not walked: the one before it cut")
        << sanskrit << false << QStringLiteral("\"agni soma\"@2 \"indra vayu\"@2") << TimeEnds::InWalks << 2
        << Shown::Some;
    QTest::newRow("either proximity, the second not walked")
        << sanskrit << false << QStringLiteral("\"agni soma\"@2 OR \"indra vayu\"@2") << TimeEnds::InWalks << 2
        << Shown::Some;
    // Ended while a prefix was expanded, before any walk began: no document was reached, and nothing more is
    // searched after the time, so nothing is shown; the words of the prefix are not all known, and no count
    // may be made of part of them.
    QTest::newRow("required proximity not walked: a prefix expanded")
        << sanskrit << false << QStringLiteral("%1* \"indra vayu\"@2").arg(g_prefix) << TimeEnds::InWalks << 2
        << Shown::None;
    QTest::newRow("a prefix alone, cut in its expansion")
        << sanskrit << false << QStringLiteral("%1*").arg(g_prefix) << TimeEnds::InWalks << 2 << Shown::None;
    // Walked whole, and the search's own pass over the query cut soon after its start.
    QTest::newRow("proximity, time ends after its walk")
        << sanskrit << false << QStringLiteral("\"agni soma\"@2") << TimeEnds::AfterWalks << 0 << Shown::All;
    QTest::newRow("excluded proximity, time ends after its walk")
        << sanskrit << false << QStringLiteral("agni -\"agni soma\"@2") << TimeEnds::AfterWalks << 0 << Shown::All;
}

// Past the budget the search stops and shows a part of the whole answer, with a notice and no error: every
// paragraph of the answer up to the last one shown, in the order of the index, and nothing else, each with
// the count the whole search gives it and the words highlighted. Once the proximity matches have been walked
// whole it shows every paragraph they make, however early in the search's own pass the time ends. Every stop
// reads a clock that steps a millisecond a reading, and the
// budget is a part of the readings of the whole search, or of its walks, so that the time ends at the same
// point of the search however fast the machine is.
void TestSearchBounds::timeBudgetShowsWhatWasFound()
{
    QFETCH(int, language);
    QFETCH(bool, exactType);
    QFETCH(QString, query);
    QFETCH(TimeEnds, timeEnds);
    QFETCH(int, part);
    QFETCH(Shown, shown);

    SearchStop::setClock(readingClock);
    const auto realClock = qScopeGuard([] { SearchStop::setClock(nullptr); });
    LogWatch log;
    const auto type = exactType ? ContentType(true, false, false) : ContentType(ContentType::A);
    const auto search = [&](int budget, qint64 *walkReadings) {
        return searchAlone(request(KC::Language(language), type, query), budget, log, walkReadings);
    };

    const qint64 before = g_readings;
    qint64 walks = -1;
    // The whole search first, under a budget it never reaches: a part of its clock readings is the budget.
    const Outcome whole = search(1000000000, &walks);
    const qint64 readings = g_readings - before;
    QCOMPARE(whole.status, KC::SearchFinished);
    QVERIFY(whole.results);
    QVERIFY(!whole.results->stoppedEarly);
    QVERIFY(walks > 0);
    const std::set<int> answer = documents(*whole.results);
    QVERIFY(!answer.empty());

    qint64 budget = 1;
    if (timeEnds == TimeEnds::InSearch)
        budget = readings / part;
    else if (timeEnds == TimeEnds::InWalks)
        budget = walks / part;
    else
        budget = walks + 2;
    budget = std::max<qint64>(budget, 1);
    const Outcome outcome = search(int(budget), nullptr);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
    QCOMPARE(outcome.status, KC::SearchFinished);
    QVERIFY(outcome.results);
    QVERIFY(outcome.results->stoppedEarly);
    QCOMPARE(outcome.notices.size(), 1);
    QVERIFY2(outcome.notices.front().contains(QStringLiteral("остановлен")), qPrintable(outcome.notices.front()));
    // The budget as it was set, to the millisecond.
    const QString seconds = QLocale().toString(budget / 1000.0, 'g', QLocale::FloatingPointShortest);
    QVERIFY2(outcome.notices.front().contains(QStringLiteral("дольше %1 с").arg(seconds)),
             qPrintable(outcome.notices.front() + QStringLiteral(" / ") + QString::number(budget)));

    const std::set<int> found = documents(*outcome.results);
    const QString wrong = partUpToLastFound(found, answer);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // The count shown is that of the items shown: each counts what the whole search counts for it.
    const std::map<int, int> wholeFreqs = itemFreqs(*whole.results);
    int shownFreq = 0;
    for (const auto &[document, freq] : itemFreqs(*outcome.results)) {
        QVERIFY2(wholeFreqs.count(document) && wholeFreqs.at(document) == freq,
                 qPrintable(QStringLiteral("document %1 counts %2 of %3")
                                .arg(document)
                                .arg(freq)
                                .arg(wholeFreqs.count(document) ? wholeFreqs.at(document) : -1)));
        shownFreq += freq;
    }
    QCOMPARE(int(outcome.results->totalFreq), shownFreq);
    if (!found.empty()) {
        const auto status = std::dynamic_pointer_cast<const FTSearchStatus>(outcome.results->status);
        QVERIFY(status && status->spanQueries);
        QVERIFY(status->spanQueries->fields.count(type.toString()) > 0);
    }
    if (shown == Shown::None) {
        QVERIFY2(found.empty(), qPrintable(QStringLiteral("%1 of %2").arg(found.size()).arg(answer.size())));
    } else if (shown == Shown::Some) {
        QVERIFY2(!found.empty() && found.size() < answer.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(found.size()).arg(answer.size())));
    } else {
        // No fewer than the paragraphs of the answer that the walks found, and with the others all of it.
        const auto status = std::dynamic_pointer_cast<const FTSearchStatus>(outcome.results->status);
        QVERIFY(status && status->spanQueries);
        const auto &walked = status->spanQueries->docSpans;
        const auto walkedAnswer = std::count_if(walked.begin(), walked.end(),
                                                [&answer](const auto &spans) { return answer.count(spans.first) > 0; });
        QVERIFY2(qsizetype(found.size()) >= walkedAnswer,
                 qPrintable(QStringLiteral("%1 shown, %2 walked").arg(found.size()).arg(walkedAnswer)));
        QCOMPARE(found.size(), answer.size());
    }
}

Outcome TestSearchBounds::searchAlone(const std::shared_ptr<const FTSearchSettings> &settings, int budget,
                                      LogWatch &log, qint64 *walkReadings)
{
    ApplicationServices::setSearchTimeBudget(budget);
    FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
    const auto giveBack = qScopeGuard([&] { m_pool->pushSearchThread(searcher); });
    Watch watch(searcher);
    if (walkReadings)
        log.holdAt(QStringLiteral("SpanQueries::init:"));
    const qint64 before = g_readings;
    searcher->search(settings);
    if (walkReadings) {
        if (log.waitHeld())
            *walkReadings = g_readings - before;
        log.open();
    }
    return watch.wait();
}

// What a proximity search is confined to.
enum class Scope { Book, Books, Sections, Category };
Q_DECLARE_METATYPE(Scope)

void TestSearchBounds::proximityWithinAScopeWalksTheScope_data()
{
    QTest::addColumn<Scope>("scope");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("answer");
    // Cut half-way through the walk of the scope; or under a budget that half of the whole index's walk ends,
    // which the scope's walk stays far within.
    QTest::addColumn<bool>("cut");

    const QString near = QStringLiteral("\"agni soma\"@2");
    const QString excluded = QStringLiteral("agni -\"agni soma\"@2");
    const QStringList odd = sectionsOf(g_lastBook, {1, 3, 5, 7, 9, 11});
    const QStringList even = sectionsOf(g_lastBook, {2, 4, 6, 8, 10, 12});
    const QStringList both = QStringList{QStringLiteral("%1-1").arg(g_firstBook)} + odd;
    for (const bool cut : {false, true}) {
        const char *const how = cut ? "cut in its walk" : "whole";
        QTest::addRow("the last book, %s", how) << Scope::Book << near << odd << cut;
        QTest::addRow("the last book, excluded proximity, %s", how) << Scope::Book << excluded << even << cut;
        QTest::addRow("the first and the last books, %s", how) << Scope::Books << near << both << cut;
        // Its sections 1, 2, 3, 5 and 7: the second without a match.
        QTest::addRow("sections of the last book, %s", how)
            << Scope::Sections << near << sectionsOf(g_lastBook, {1, 3, 5, 7}) << cut;
        QTest::addRow("the last book's category, %s", how) << Scope::Category << near << odd << cut;
    }
}

// A proximity search within a book, chosen books, sections or a category walks the matches of its scope only:
// it costs what the scope holds, whatever lies before it in the index, and a cut one shows a part of the
// scope's answer up to where its walk came, which is not empty once the walk has found some.
void TestSearchBounds::proximityWithinAScopeWalksTheScope()
{
    QFETCH(Scope, scope);
    QFETCH(QString, query);
    QFETCH(QStringList, answer);
    QFETCH(bool, cut);

    SearchStop::setClock(readingClock);
    const auto realClock = qScopeGuard([] { SearchStop::setClock(nullptr); });
    LogWatch log;
    const ContentType type(ContentType::A);
    const std::shared_ptr<FTSearchSettings> everywhere = request(KC::Sanskrit, type, query);
    const std::shared_ptr<FTSearchSettings> scoped = request(KC::Sanskrit, type, query);
    switch (scope) {
    case Scope::Book:
        scoped->searchInBook = g_lastBook;
        break;
    case Scope::Books:
        scoped->books = {g_firstBook, g_lastBook};
        break;
    case Scope::Sections:
        scoped->sections = sectionsOf(g_lastBook, {1, 2, 3, 5, 7});
        break;
    case Scope::Category:
        scoped->categories = {g_lastCategory};
        break;
    }

    qint64 walksEverywhere = -1;
    const Outcome all = searchAlone(everywhere, 1000000000, log, &walksEverywhere);
    QCOMPARE(all.status, KC::SearchFinished);
    QVERIFY(walksEverywhere > 0);
    // The last book comes last in the index: a walk from its start meets the hymns' matches first.
    std::set<int> last;
    std::set<int> others;
    for (const auto &item : all.results->items->items) {
        const bool inLast = item->section.lock()->sectionCode.startsWith(QStringLiteral("%1-").arg(g_lastBook));
        (inLast ? last : others).insert(item->docNumber);
    }
    QVERIFY(!last.empty() && !others.empty() && *last.begin() > *others.rbegin());

    qint64 walks = -1;
    const Outcome whole = searchAlone(scoped, 1000000000, log, &walks);
    QCOMPARE(whole.status, KC::SearchFinished);
    QVERIFY(whole.results && !whole.results->stoppedEarly);
    QCOMPARE(sortedSections(*whole.results), answer);
    QVERIFY(walks > 0);
    const std::set<int> scopeAnswer = documents(*whole.results);

    const qint64 budget = std::max<qint64>(cut ? walks / 2 : walksEverywhere / 2, 1);
    const Outcome outcome = searchAlone(scoped, int(budget), log);
    QVERIFY(outcome.ended);
    QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join('\n')));
    QCOMPARE(outcome.status, KC::SearchFinished);
    QVERIFY(outcome.results);
    const std::set<int> found = documents(*outcome.results);
    if (!cut) {
        QVERIFY2(!outcome.results->stoppedEarly,
                 qPrintable(QStringLiteral("cut at %1 readings (the scope's walk took %2, the index's %3): %4 of %5")
                                .arg(budget)
                                .arg(walks)
                                .arg(walksEverywhere)
                                .arg(found.size())
                                .arg(scopeAnswer.size())));
        QVERIFY(outcome.notices.isEmpty());
        QCOMPARE(found, scopeAnswer);
        return;
    }
    QVERIFY(outcome.results->stoppedEarly);
    QCOMPARE(outcome.notices.size(), 1);
    const QString wrong = partUpToLastFound(found, scopeAnswer);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY2(!found.empty() && found.size() < scopeAnswer.size(),
             qPrintable(QStringLiteral("%1 of %2").arg(found.size()).arg(scopeAnswer.size())));
    // Half of the scope's walk lies in the last book, which holds most of its matches.
    QVERIFY2(itemBooks(*outcome.results).count(g_lastBook) > 0, qPrintable(listed(itemBooks(*outcome.results))));
}

// How a tab comes to a search page whose search its time cut short, once more time is allowed.
enum class Again { SameAddress, BackWhileLoading, AnotherTab, AnotherSort };
Q_DECLARE_METATYPE(Again)

void TestSearchBounds::cutAnswerIsSearchedAgain_data()
{
    QTest::addColumn<Again>("again");

    QTest::newRow("the same address opened again, no page of it loading") << Again::SameAddress;
    QTest::newRow("back to it while the page loads, results shown") << Again::BackWhileLoading;
    QTest::newRow("its page in another tab that holds the same search") << Again::AnotherTab;
    QTest::newRow("the same search in another order") << Again::AnotherSort;
}

// A cut answer is never taken for the whole: the page of the same search shows it again only by searching
// again, and then, with the limit lifted, it shows the whole answer.
void TestSearchBounds::cutAnswerIsSearchedAgain()
{
    QFETCH(Again, again);

    SearchStop::setClock(readingClock);
    const auto realClock = qScopeGuard([] { SearchStop::setClock(nullptr); });
    LogWatch log;
    // A phrase the search's own pass walks: half of its readings cut it with half of the paragraphs found.
    const std::shared_ptr<FTSearchSettings> settings =
        request(KC::Russian, ContentType(true, false, false), repeated(g_word, 10));
    const qint64 before = g_readings;
    const Outcome whole = searchAlone(settings, 1000000000, log);
    const qint64 readings = g_readings - before;
    QCOMPARE(whole.status, KC::SearchFinished);
    const std::set<int> answer = documents(*whole.results);
    QVERIFY(answer.size() > 2);

    ResultsPageServices services(&m_library->library().settings(), m_pool.get());
    const QStringList &errors = services.errors;
    QList<int> statuses;
    std::vector<std::unique_ptr<TabStatus>> tabs;
    std::vector<std::unique_ptr<FTSearchPageStatus>> pages;
    const auto newPage = [&](TabStatus *tab) {
        pages.push_back(std::make_unique<FTSearchPageStatus>());
        FTSearchPageStatus *page = pages.back().get();
        page->setTabStatus(tab);
        tab->setPageStatus(page);
        connect(page, &SearchPageStatus::statusChanged, this, [&statuses, page] { statuses << int(page->status()); });
        return page;
    };
    const auto searched = [&statuses] {
        const qsizetype searching = statuses.indexOf(int(KC::Searching));
        return searching >= 0 && statuses.indexOf(int(KC::SearchFinished), searching) >= 0;
    };
    const auto shown = [](const FTSearchPageStatus *page) {
        const auto results = std::dynamic_pointer_cast<const FTSearchResults>(page->searchResults());
        return results ? documents(*results) : std::set<int>();
    };

    tabs.push_back(std::make_unique<TabStatus>());
    TabStatus *tab = tabs.back().get();
    FTSearchPageStatus *page = newPage(tab);
    ApplicationServices::setSearchTimeBudget(int(std::max<qint64>(readings / 2, 1)));
    openSearchPage(*tab, *page, settings);
    QVERIFY(QTest::qWaitFor(searched, 60000));
    QCOMPARE(page->status(), KC::SearchFinished);
    QVERIFY(page->searchResults()->stoppedEarly);
    const std::set<int> cutShown = shown(page);
    QVERIFY(!cutShown.empty() && cutShown.size() < answer.size());
    if (again == Again::BackWhileLoading || again == Again::AnotherTab) {
        for (int i = 0; i < 3; ++i)
            QVERIFY(page->getNextSearchResult().isValid());
    }

    ApplicationServices::setSearchTimeBudget(1000000000);
    statuses.clear();
    std::shared_ptr<FTSearchSettings> next = settings;
    FTSearchPageStatus *target = page;
    switch (again) {
    case Again::SameAddress:
    case Again::BackWhileLoading:
        break;
    case Again::AnotherTab: {
        tabs.push_back(std::make_unique<TabStatus>());
        TabStatus *other = tabs.back().get();
        other->searchDataStorage()->setSearchData(tab->searchDataStorage()->searchData());
        target = newPage(other);
        tab = other;
        break;
    }
    case Again::AnotherSort:
        next = request(KC::Russian, ContentType(true, false, false), repeated(g_word, 10));
        next->searchSort = KC::ByCatalog;
        break;
    }
    openSearchPage(*tab, *target, next, again != Again::SameAddress);
    QVERIFY(!target->resultsPageRestored());
    QVERIFY2(QTest::qWaitFor(searched, 60000), qPrintable(QStringLiteral("statuses %1").arg(statuses.size())));
    QCOMPARE(target->status(), KC::SearchFinished);
    QVERIFY(!target->searchResults()->stoppedEarly);
    QCOMPARE(shown(target), answer);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
}

// Where a searcher is asked to search while its worker still runs a search this thread has not heard of yet.
enum class Busy { HandedOut, NewQueryInTheTab, Destroyed };
Q_DECLARE_METATYPE(Busy)

void TestSearchBounds::searcherTakenOnlyWhenItsWorkerIsFree_data()
{
    QTest::addColumn<Busy>("busy");

    QTest::newRow("the pool's hand-out of a searcher given back") << Busy::HandedOut;
    QTest::newRow("a new query in the tab") << Busy::NewQueryInTheTab;
    QTest::newRow("the searcher destroyed") << Busy::Destroyed;
}

// A searcher is taken for a new search, kept by its page or left running only by what its worker does, not by
// the status its thread has been told so far: the worker is held in its search before that news has come.
void TestSearchBounds::searcherTakenOnlyWhenItsWorkerIsFree()
{
    QFETCH(Busy, busy);

    const auto realClock = walkInReadings();
    LogWatch log;
    const QString searching = QStringLiteral("Query: ");
    const std::shared_ptr<FTSearchSettings> ordinary = request(KC::Sanskrit, ContentType(ContentType::A),
                                                               QStringLiteral("\"ca na\"@10"));

    if (busy == Busy::HandedOut) {
        FTSearchThread *searcher = m_pool->getSearchThread(&m_page);
        Watch first(searcher);
        log.holdAt(searching);
        searcher->search(noMatchPhrase());
        QVERIFY(log.waitHeld());
        QVERIFY(searcher->status() != KC::Searching);
        m_pool->pushSearchThread(searcher);
        FTSearchThread *taken = m_pool->getSearchThread(&m_page);
        const auto giveBack = qScopeGuard([&] { m_pool->pushSearchThread(taken); });
        QVERIFY(taken != searcher);
        Watch second(taken);
        QString refused;
        try {
            taken->search(ordinary);
        } catch (const std::exception &e) {
            refused = QString::fromUtf8(e.what());
        }
        log.open();
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        const Outcome outcome = second.wait();
        QCOMPARE(outcome.status, KC::SearchFinished);
        QCOMPARE(sortedSections(*outcome.results), (QStringList{"310-1", "310-3"}));
        QCOMPARE(first.wait().errors, QStringList{QStringLiteral("Search rejected")});
        return;
    }

    if (busy == Busy::Destroyed) {
        auto *searcher = new FTSearchThread();
        searcher->init();
        // The thread's end is waited for as the searcher goes: the worker goes on as the searcher says so.
        log.holdAt(searching, QStringLiteral("Close SearchThread"));
        searcher->search(noMatchPhrase());
        QVERIFY(log.waitHeld());
        QVERIFY(searcher->status() != KC::Searching);
        const qsizetype mark = log.mark();
        delete searcher;
        QCOMPARE(log.count(QStringLiteral("Search time:"), mark), 0);
        QVERIFY(log.count(QStringLiteral("Search rejected"), mark) > 0);
        return;
    }

    ResultsPageServices services(&m_library->library().settings(), m_pool.get());
    const QStringList &errors = services.errors;
    TabStatus tab;
    FTSearchPageStatus page;
    page.setTabStatus(&tab);
    tab.setPageStatus(&page);
    log.holdAt(searching);
    openSearchPage(tab, page, noMatchPhrase());
    QVERIFY(log.waitHeld());
    openSearchPage(tab, page, ordinary);
    log.open();
    QVERIFY(QTest::qWaitFor(
        [&] {
            const std::shared_ptr<const SearchResults2> results = page.searchResults();
            return !errors.isEmpty() || (page.status() == KC::SearchFinished && results);
        },
        60000));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    const auto results = std::dynamic_pointer_cast<const FTSearchResults>(page.searchResults());
    QVERIFY(results);
    QCOMPARE(results->status->settings->compare(ordinary), 0);
    QCOMPARE(sortedSections(*results), (QStringList{"310-1", "310-3"}));
}

KESTROVA_GUI_TEST_MAIN(TestSearchBounds)

#include "tst_searchbounds.moc"
