#include "common/TestMain.h"

#include "search/FTSearchSettings.h"
#include "search/Searcher.h"

#include <QAbstractEventDispatcher>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

using KC = KestrovaConstants;

// A searcher whose counts the test sets, as a running search would raise them.
class CountingSearcher : public Searcher
{
    Q_OBJECT

public:
    KC::SearchType searchType() const override { return KC::FullText; }
    std::shared_ptr<const SearchSettings> settings() const override { return m_settings; }
    std::shared_ptr<const SearchResults2> results() const override { return nullptr; }
    void search(const std::shared_ptr<const SearchSettings> &settings) override
    {
        m_settings = settings;
        setStatus(KC::Searching);
    }
    void getNumberOfResults(int &books, int &items, int &totalFreq) override
    {
        ++reads;
        books = this->books;
        items = this->items;
        // A searcher without a value leaves the seeded one.
        if (freq >= 0)
            totalFreq = freq;
    }

    QList<QAbstractEventDispatcher::TimerInfo> timers()
    {
        return QAbstractEventDispatcher::instance()->registeredTimers(this);
    }

    int books = 0;
    int items = 0;
    int freq = -1;
    int reads = 0;

private:
    std::shared_ptr<const SearchSettings> m_settings;
};

// Takes a request on its own thread, as a search worker does.
class Receiver : public QObject
{
    Q_OBJECT

public:
    std::shared_ptr<const SearchSettings> received;
    QThread *thread = nullptr;
    // Set last, on the receiver's thread: once the test sees it, the two above are written.
    std::atomic<bool> taken = false;

public slots:
    void take(const SearchSettingsConstPtr &settings)
    {
        received = settings;
        thread = QThread::currentThread();
        taken.store(true, std::memory_order_release);
    }
};

} // namespace

// What page states see of a searcher: the status, and the found counts while it runs and at its end.
class TestSearcher : public QObject
{
    Q_OBJECT

private slots:
    void countsArePublishedWhileSearching();
    void finalCountsComeBeforeTheEnd();
    void requestsCrossThreads();
};

void TestSearcher::countsArePublishedWhileSearching()
{
    CountingSearcher searcher;
    QStringList published;
    connect(&searcher, &Searcher::numberBooksFoundChanged, [&](int n) { published << QStringLiteral("books %1").arg(n); });
    connect(&searcher, &Searcher::numberItemsFoundChanged, [&](int n) { published << QStringLiteral("items %1").arg(n); });
    connect(&searcher, &Searcher::totalFreqChanged, [&](int n) { published << QStringLiteral("total %1").arg(n); });
    QSignalSpy status(&searcher, &Searcher::statusChanged);

    searcher.setStatus(KC::Searching);
    searcher.setStatus(KC::Searching);
    QCOMPARE(status.count(), 1);
    QCOMPARE(searcher.timers().size(), 1);
    QCOMPARE(searcher.timers().first().interval, 100);
    QCOMPARE(searcher.timers().first().timerType, Qt::CoarseTimer);
    // Nothing is read when the search starts, only on the ticks.
    QCOMPARE(searcher.reads, 0);

    searcher.books = 1;
    searcher.items = 3;
    searcher.freq = 4;
    QTRY_COMPARE(published, QStringList({"books 1", "items 3", "total 4"}));
    published.clear();
    searcher.items = 5;
    QTRY_COMPARE(published, QStringList({"items 5"}));
    QCOMPARE(searcher.numberItemsFound(), 5);

    // Ticks without news publish nothing; a count the searcher has no value for keeps the last one.
    published.clear();
    searcher.freq = -1;
    const int reads = searcher.reads;
    QTRY_VERIFY(searcher.reads >= reads + 2);
    QCOMPARE(published, QStringList());
    QCOMPARE(searcher.totalFreq(), 4);
}

void TestSearcher::finalCountsComeBeforeTheEnd()
{
    CountingSearcher searcher;
    QStringList order;
    connect(&searcher, &Searcher::numberBooksFoundChanged, [&] { order << "books"; });
    connect(&searcher, &Searcher::numberItemsFoundChanged, [&] { order << "items"; });
    connect(&searcher, &Searcher::totalFreqChanged, [&] { order << "total"; });
    connect(&searcher, &Searcher::statusChanged, [&](KC::SearchStatus s) { order << QString::number(int(s)); });

    searcher.search(std::make_shared<FTSearchSettings>());
    QCOMPARE(searcher.status(), KC::Searching);
    searcher.books = 2;
    searcher.items = 7;
    searcher.freq = 9;
    searcher.setStatus(KC::SearchFinished);
    QCOMPARE(order, QStringList({"1", "books", "items", "total", "2"}));
    QVERIFY(searcher.timers().isEmpty());
    QCOMPARE(searcher.numberBooksFound(), 2);

    // Finished, the counts are no longer read: no tick is registered, and none comes before two ticks of a
    // timer of the ticks' interval started after the end.
    const int reads = searcher.reads;
    QTimer later;
    later.setTimerType(Qt::CoarseTimer);
    QSignalSpy laterTicks(&later, &QTimer::timeout);
    later.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(laterTicks.count() >= 2, 60000);
    QCOMPARE(searcher.reads, reads);
    searcher.setStatus(KC::SearchFinished);
    QCOMPARE(order.size(), 5);
}

void TestSearcher::requestsCrossThreads()
{
    registerSearchSettingsMetaTypes();
    QThread worker;
    Receiver receiver;
    receiver.moveToThread(&worker);
    worker.start();
    const SearchSettingsConstPtr request = std::make_shared<FTSearchSettings>(KC::English, ContentType(), "love");
    // By name, as queued calls through the meta-object system name their argument types.
    QVERIFY(QMetaObject::invokeMethod(&receiver, "take", Qt::QueuedConnection, Q_ARG(SearchSettingsConstPtr, request)));
    QTRY_VERIFY_WITH_TIMEOUT(receiver.taken.load(std::memory_order_acquire), 60000);
    QCOMPARE(receiver.received, request);
    QCOMPARE(receiver.thread, &worker);
    QCOMPARE(QMetaType::fromName("SearchSettingsConstPtr"), QMetaType::fromType<SearchSettingsConstPtr>());
    worker.quit();
    worker.wait();
}

KESTROVA_TEST_MAIN(TestSearcher)

#include "tst_searcher.moc"
