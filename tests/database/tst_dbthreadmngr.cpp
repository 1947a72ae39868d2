/*
 * Checks that a DBThreadMngr gives each thread a database connection of its own, hands the same
 * one back on later calls and lets it go when the thread ends. Around each test, init() builds a
 * temporary data directory, settings, locations and a manager that takes the test thread as its
 * startup thread; cleanup() removes them in reverse. Lambdas run on other threads and record into
 * captured locals, which the test thread compares afterwards, so the checks rely on
 * runOnOtherThread() returning after the lambda has run.
 */
#include "common/TestMain.h"

#include "app/ApplicationServices.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/Exception.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWaitCondition>

#include <memory>
#include <thread>

namespace {

int busyTimeoutOf(const std::shared_ptr<KestrovaDB> &db)
{
    QSqlQuery q = db->exec(QStringLiteral("PRAGMA busy_timeout"));
    q.next();
    return q.value(0).toInt();
}

// Must be called on the thread that is to use the connection, since it passes the caller's own id;
// the true asks for an opened connection.
std::shared_ptr<KestrovaDB> connectionHere(DBThreadMngr &manager, int busyTimeoutMs)
{
    return manager.getDatabase(std::this_thread::get_id(), true, busyTimeoutMs);
}

} // namespace

class TestDBThreadMngr : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneConnectionPerThread();
    void startupThreadKeepsItsOwnConnection();
    void unopenedEntry();
    void finishedThreadsLeaveNothingBehind();
    void expiredPoolThreadsLeaveNothingBehind();
    void connectionOnlyForTheCallingThread();
    void threadDBThroughTheRegisteredManager();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<LocationInfo> m_locations;
    std::unique_ptr<DBThreadMngr> m_manager;
};

void TestDBThreadMngr::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = std::make_unique<Settings>();
    m_settings->setValue(QStringLiteral("Locations/Data"), m_dir->path());
    m_locations = std::make_unique<LocationInfo>(m_settings.get(), nullptr);
    ApplicationServices::setLocationInfo(m_locations.get());
    // The manager is passed to the tests directly; only threadDBThroughTheRegisteredManager() also
    // registers it with ApplicationServices.
    m_manager = std::make_unique<DBThreadMngr>(std::this_thread::get_id());
}

void TestDBThreadMngr::cleanup()
{
    // Unregistered before it is destroyed, so ApplicationServices never holds a dangling pointer.
    // For tests that registered nothing this changes nothing.
    ApplicationServices::setDBThreadMngr(nullptr);
    m_manager.reset();
    ApplicationServices::setLocationInfo(nullptr);
    m_locations.reset();
    m_settings.reset();
    m_dir.reset();
    // Retried rather than compared once, because a worker's connection may still be closing while
    // its thread is torn down.
    QTRY_COMPARE(QSqlDatabase::connectionNames(), QStringList());
}

void TestDBThreadMngr::oneConnectionPerThread()
{
    // Held outside the lambdas so that the first object still exists when the second is made;
    // otherwise a reused address could make two connections compare equal.
    std::shared_ptr<KestrovaDB> first, again, other;
    int timeout = 0;
    bool cursorOff = false;
    kestrova::test::runOnOtherThread([&] {
        first = connectionHere(*m_manager, 300000);
        // The second request names 1000 ms, yet the timeout read back is 300000: an open
        // connection keeps the value it was opened with.
        again = connectionHere(*m_manager, 1000);
        timeout = busyTimeoutOf(again);
        cursorOff = !first->autoOverrideCursor();
        // Keep the thread's connection alive past the thread: the copy held here survives it.
    });
    kestrova::test::runOnOtherThread([&] { other = connectionHere(*m_manager, 60000); });
    QCOMPARE(first, again);
    QVERIFY(first != other);
    QCOMPARE(timeout, 300000);
    QVERIFY(cursorOff);
}

void TestDBThreadMngr::startupThreadKeepsItsOwnConnection()
{
    const auto main = connectionHere(*m_manager, 60000);
    QVERIFY(main->isOpen());
    QVERIFY(main->autoOverrideCursor());
    QCOMPARE(connectionHere(*m_manager, 1), main);
    QCOMPARE(busyTimeoutOf(main), 60000);
    QSqlQuery q = main->exec(QStringLiteral("PRAGMA journal_mode"));
    q.next();
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    // The startup thread's connection is not counted among the worker connections.
    QCOMPARE(m_manager->workerConnectionCount(), size_t(0));
}

void TestDBThreadMngr::unopenedEntry()
{
    bool open = true;
    bool cursorOff = false;
    size_t during = 0;
    kestrova::test::runOnOtherThread([&] {
        // With false the thread gets an entry that is counted and set up but not opened.
        auto db = m_manager->getDatabase(std::this_thread::get_id(), false, 60000);
        open = db->isOpen();
        cursorOff = !db->autoOverrideCursor();
        during = m_manager->workerConnectionCount();
    });
    QVERIFY(!open);
    QVERIFY(cursorOff);
    QCOMPARE(during, size_t(1));
}

void TestDBThreadMngr::finishedThreadsLeaveNothingBehind()
{
    size_t during = 0;
    for (int i = 0; i < 5; ++i) {
        kestrova::test::runOnOtherThread([&] {
            // The returned pointer dies with this statement, so the count of 1 on the next line
            // shows that the connection is kept for the thread itself.
            connectionHere(*m_manager, 60000)->exec(QStringLiteral("SELECT 1"));
            during = m_manager->workerConnectionCount();
        });
        // A connection left from an earlier round would make this 2.
        QCOMPARE(during, size_t(1));
        // The connection goes as the thread's own storage is torn down, just after the thread reports finished.
        QTRY_COMPARE(m_manager->workerConnectionCount(), size_t(0));
    }
    QTRY_COMPARE(QSqlDatabase::connectionNames().size(), 0);
}

void TestDBThreadMngr::expiredPoolThreadsLeaveNothingBehind()
{
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    // Idle threads end after 30 ms, which lets the test see their connections go.
    pool.setExpiryTimeout(30);
    QMutex mutex;
    QWaitCondition allThreeRun;
    int started = 0;
    QAtomicInt done = 0;
    for (int i = 0; i < 6; ++i) {
        pool.start([&] {
            connectionHere(*m_manager, 60000)->exec(QStringLiteral("SELECT 1"));
            // The first three hold their threads until all three run, so the pool uses each of its threads.
            {
                QMutexLocker lock(&mutex);
                // The mutex guards the counter. Tasks four to six find it already at 3 or more and
                // pass straight through.
                if (++started == 3)
                    allThreeRun.wakeAll();
                const QDeadlineTimer deadline(60000);
                while (started < 3 && allThreeRun.wait(&mutex, deadline)) {
                }
            }
            ++done;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.loadRelaxed(), 6, 60000);
    // Six tasks on three threads may leave at most three connections, and fewer if a thread has
    // already expired.
    QVERIFY(m_manager->workerConnectionCount() <= 3);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->workerConnectionCount(), size_t(0), 60000);
}

void TestDBThreadMngr::connectionOnlyForTheCallingThread()
{
    const std::thread::id mainId = std::this_thread::get_id();
    bool refused = false;
    kestrova::test::runOnOtherThread([&] {
        try {
            // Asks from a worker for the test thread's connection, which must throw instead of
            // sharing it.
            m_manager->getDatabase(mainId, true, 60000);
        } catch (const Exception &) {
            refused = true;
        }
    });
    QVERIFY(refused);
}

void TestDBThreadMngr::threadDBThroughTheRegisteredManager()
{
    ApplicationServices::setDBThreadMngr(m_manager.get());
    const auto here = KestrovaDB::getThreadDB();
    QCOMPARE(KestrovaDB::getThreadDB(), here);
    std::shared_ptr<KestrovaDB> there;
    int timeout = 0;
    kestrova::test::runOnOtherThread([&] {
        there = KestrovaDB::getThreadDB();
        timeout = busyTimeoutOf(there);
        // Releases the outer copy while the thread still runs, so it does not prolong the
        // connection's life.
        there.reset();
    });
    QVERIFY(here->isOpen());
    QCOMPARE(timeout, 60000);
}

KESTROVA_TEST_MAIN(TestDBThreadMngr)
#include "tst_dbthreadmngr.moc"
