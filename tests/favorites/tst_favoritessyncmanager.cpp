// The scheduler of the account sync: when a run starts, what holds it back, and what becomes of a run when
// the user signs out, against the stand-in service in-process.

#include "SyncClient.h"
#include "common/MessageLog.h"
#include "common/TestMain.h"
#include "StandInService.h"

#include "app/Settings.h"
#include "database/LibraryFixture.h"
#include "favorites/FavoritesSyncManager.h"
#include "favorites/FavoritesSyncManagerImpl.h"
#include "update/DatabaseUpdater.h"

#include "SampleAccountLibrary.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace LibraryFixture;
using kestrova::test::SyncClient;
using KC = KestrovaConstants;

namespace {

constexpr int g_readerId = 7;
constexpr int g_maxBackOffMs = 18000000;
const QString g_enabledKey = QStringLiteral("FavoritesSyncEnabled");
const QString g_statusPath = QStringLiteral("/favorites/status/get");

// The intervals the scheduler starts its timer with, read off its own log line, in order: with intervals of a
// few milliseconds the timer fires by itself between two looks at it, and only the log keeps every start.
class TimerStarts
{
public:
    TimerStarts()
    {
        const std::lock_guard lock(s_currentMutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&TimerStarts::handle);
    }
    ~TimerStarts()
    {
        qInstallMessageHandler(m_previous);
        // A thread still in the handler holds the lock: the log goes once it is through.
        const std::lock_guard lock(s_currentMutex);
        s_current = nullptr;
    }
    TimerStarts(const TimerStarts &) = delete;
    TimerStarts &operator=(const TimerStarts &) = delete;

    QList<int> intervals() const
    {
        QMutexLocker locker(&m_mutex);
        return m_intervals;
    }
    int count(const QString &text) const
    {
        QMutexLocker locker(&m_mutex);
        return int(std::count_if(m_texts.begin(), m_texts.end(), [&](const QString &t) { return t == text; }));
    }

private:
    // Any thread may log, the library update's among them, while the test makes or lets go of the log.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            const std::lock_guard currentLock(s_currentMutex);
            if (TimerStarts *log = s_current) {
                static const QRegularExpression start(
                    QStringLiteral("^Запуск таймера для синхронизации избранного с таймаутом (\\d+) мс\\.$"));
                QMutexLocker locker(&log->m_mutex);
                log->m_texts.append(message);
                const QRegularExpressionMatch match = start.match(message);
                if (match.hasMatch())
                    log->m_intervals.append(match.captured(1).toInt());
                previous = log->m_previous;
            }
        }
        if (previous)
            previous(type, context, message);
    }

    static inline std::mutex s_currentMutex;
    static inline TimerStarts *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<int> m_intervals;
    QStringList m_texts;
};

const QString g_loadingBooksText = QStringLiteral(
    "Сработал таймер синхронизации избранного, но в данный момент идёт загрузка книг. Синхронизация избранного "
    "будет выполнена после загрузки книг");

} // namespace

class TestFavoritesSyncManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void switchIsReadAtConstructionAndWrittenOnChange_data();
    void switchIsReadAtConstructionAndWrittenOnChange();
    void signInAndSwitchStartTheTimer_data();
    void signInAndSwitchStartTheTimer();
    void changeIsGatedBySignInAndSwitch_data();
    void changeIsGatedBySignInAndSwitch();
    void changeInsideATransactionWaitsForIt();
    void flagThatCannotBeReadOrWrittenIsReported();
    void isNeedFavoritesSyncAnswersTheFlag_data();
    void isNeedFavoritesSyncAnswersTheFlag();
    void changesLessThanASecondApartGiveOneRun();
    void changeAppliedByTheRunIsNotTheUsers();
    void userChangeDuringARunStartsTheNextRun();
    void libraryUpdatePhaseHoldsTheRunBack_data();
    void libraryUpdatePhaseHoldsTheRunBack();
    void failingRunsBackOff_data();
    void failingRunsBackOff();
    void inactiveWhileAnotherDeviceSynchronises();
    void signOutDropsTheRunAndTheNextRunGoesOn();

private:
    std::unique_ptr<SyncClient> client(const QByteArray &deviceId);
    FavoritesSyncManager &makeManager();
    int statusRequests() const;
    QStringList requestPaths() const;
    // Starts a run as the timer would, after checking the timer is waiting with the interval.
    bool startRunAfter(int intervalMs);
    // Waits for the run under way to report; whether it finished without error.
    bool waitForRunEnd(bool *failed = nullptr);

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<SyncClient> m_client;
    std::unique_ptr<FavoritesSyncManager> m_manager;
};

void TestFavoritesSyncManager::initTestCase()
{
    KestrovaText::initTextTables();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template, [](KestrovaDB &db) { db.deleteAllFavorites(); });
}

void TestFavoritesSyncManager::init()
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    m_service = kestrova::test::startStandIn(std::make_shared<const SampleLibrary>(SampleLibrary::generate(options)),
                                             kestrova::test::twoReaders());
    QVERIFY(m_service);
    m_settings = std::make_unique<Settings>();
    m_settings->remove(g_enabledKey);
    m_client = client("device-a");
    QVERIFY(m_client);
    m_client->db()->setNeedFavoritesSync(false);
}

void TestFavoritesSyncManager::cleanup()
{
    // The manager uses the client's web client and favourites service.
    m_manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_client.reset();
    m_settings.reset();
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

std::unique_ptr<SyncClient> TestFavoritesSyncManager::client(const QByteArray &deviceId)
{
    auto made = std::make_unique<SyncClient>(m_template, deviceId, g_bhagavatamBook, KC::Russian);
    if (!made->isValid() || !made->signIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")))
        return nullptr;
    return made;
}

FavoritesSyncManager &TestFavoritesSyncManager::makeManager()
{
    m_manager = std::make_unique<FavoritesSyncManager>(m_settings.get(), &m_client->api(), m_client->db(),
                                                       &m_client->favorites(), nullptr);
    return *m_manager;
}

int TestFavoritesSyncManager::statusRequests() const
{
    return int(requestPaths().count(g_statusPath));
}

QStringList TestFavoritesSyncManager::requestPaths() const
{
    QStringList paths;
    for (const LibraryService::ReceivedRequest &request : m_service->receivedRequests())
        paths << request.path;
    return paths;
}

bool TestFavoritesSyncManager::startRunAfter(int intervalMs)
{
    const QTimer *timer = m_manager->syncTimer();
    if (!timer->isActive() || timer->interval() != intervalMs || m_manager->run()) {
        qWarning("timer active %d, interval %d, run %p", timer->isActive(), timer->interval(), m_manager->run());
        return false;
    }
    m_manager->onTimerStartSyncTimeout();
    return m_manager->run() && !timer->isActive() && m_manager->active();
}

bool TestFavoritesSyncManager::waitForRunEnd(bool *failed)
{
    QPointer<FavoritesSyncManagerImpl> run = m_manager->run();
    if (!run)
        return false;
    QSignalSpy finished(run.data(), &FavoritesSyncManagerImpl::syncFinished);
    QSignalSpy error(run.data(), &FavoritesSyncManagerImpl::syncError);
    if (!QTest::qWaitFor([&] { return !finished.isEmpty() || !error.isEmpty(); }, 30000))
        return false;
    // The scheduler lets go of it and deletes it.
    if (!QTest::qWaitFor([&] { return run.isNull(); }))
        return false;
    if (failed)
        *failed = !error.isEmpty();
    return failed || (error.isEmpty() && finished.size() == 1);
}

void TestFavoritesSyncManager::switchIsReadAtConstructionAndWrittenOnChange_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("on") << QVariant(true) << true;
    QTest::newRow("off") << QVariant(false) << false;
}

void TestFavoritesSyncManager::switchIsReadAtConstructionAndWrittenOnChange()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);
    if (stored.isValid())
        m_settings->setValue(g_enabledKey, stored);
    if (!enabled)
        QTest::ignoreMessage(QtInfoMsg, "Синхронизация избранного отключена");
    FavoritesSyncManager &manager = makeManager();
    QCOMPARE(manager.enabled(), enabled);
    QCOMPARE(manager.property("enabled").toBool(), enabled);
    QVERIFY(!manager.syncTimer()->isActive());
    QVERIFY(!manager.syncTimer()->isSingleShot());
    QVERIFY(!manager.active());
    QCOMPARE(manager.db(), m_client->db());
    QCOMPARE(manager.favoriteHelper(), &m_client->favorites());

    QSignalSpy changed(&manager, &FavoritesSyncManager::enabledChanged);
    manager.setEnabled(enabled);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_settings->value(g_enabledKey), stored);

    QVERIFY(manager.setProperty("enabled", !enabled));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(manager.enabled(), !enabled);
    QCOMPARE(m_settings->value(g_enabledKey).toBool(), !enabled);
    // Signed out: the switch only stores itself.
    QVERIFY(!manager.syncTimer()->isActive());

    manager.setEnabled(enabled);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(m_settings->value(g_enabledKey).toBool(), enabled);
}

void TestFavoritesSyncManager::signInAndSwitchStartTheTimer_data()
{
    QTest::addColumn<bool>("stored");
    // "in" and "out": setIsAuthorized; "on" and "off": setEnabled.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("interval"); // 0: the timer stays stopped

    QTest::newRow("sign-in while on") << true << QStringList{"in"} << 5000;
    QTest::newRow("sign-in while off") << false << QStringList{"in"} << 0;
    QTest::newRow("switch-on while signed out") << false << QStringList{"on"} << 0;
    QTest::newRow("switch-on, then sign-in") << false << QStringList{"on", "in"} << 5000;
    QTest::newRow("switch-on while signed in") << false << QStringList{"in", "on"} << 1;
    QTest::newRow("switch-off while waiting") << true << QStringList{"in", "off"} << 0;
    QTest::newRow("sign-out while waiting") << true << QStringList{"in", "out"} << 0;
    QTest::newRow("switch-on after sign-out") << false << QStringList{"in", "out", "on"} << 0;
}

// Every row that leaves the timer running ends with a run that finishes.
void TestFavoritesSyncManager::signInAndSwitchStartTheTimer()
{
    QFETCH(bool, stored);
    QFETCH(QStringList, steps);
    QFETCH(int, interval);
    m_settings->setValue(g_enabledKey, stored);
    if (!stored)
        QTest::ignoreMessage(QtInfoMsg, "Синхронизация избранного отключена");
    FavoritesSyncManager &manager = makeManager();
    for (const QString &step : steps) {
        if (step == QLatin1String("in") || step == QLatin1String("out"))
            manager.setIsAuthorized(step == QLatin1String("in"));
        else
            manager.setEnabled(step == QLatin1String("on"));
    }
    QCOMPARE(m_settings->value(g_enabledKey).toBool(), manager.enabled());
    QCOMPARE(manager.syncTimer()->isActive(), interval != 0);
    QCOMPARE(statusRequests(), 0);
    if (interval == 0)
        return;
    QCOMPARE(manager.syncTimer()->interval(), interval);
    QVERIFY(startRunAfter(interval));
    QVERIFY(waitForRunEnd());
    QCOMPARE(statusRequests(), 1);
    // A finished run does not start the timer again.
    QVERIFY(!manager.syncTimer()->isActive());
    QVERIFY(!manager.active());
}

void TestFavoritesSyncManager::changeIsGatedBySignInAndSwitch_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<int>("interval"); // 0: no timer

    QTest::newRow("signed out, on") << false << true << false << 0;
    QTest::newRow("signed out, off") << false << false << false << 0;
    QTest::newRow("signed in, off") << true << false << true << 0;
    QTest::newRow("signed in, on") << true << true << true << 1000;
}

void TestFavoritesSyncManager::changeIsGatedBySignInAndSwitch()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, enabled);
    QFETCH(bool, flag);
    QFETCH(int, interval);
    m_settings->setValue(g_enabledKey, enabled);
    if (!enabled)
        QTest::ignoreMessage(QtInfoMsg, "Синхронизация избранного отключена");
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(signedIn);

    if (!signedIn)
        QTest::ignoreMessage(QtWarningMsg, "Было изменено избранное, но пользователь ещё не авторизован");
    if (signedIn && !enabled)
        QTest::ignoreMessage(QtDebugMsg, "Было изменено избранное, но синхронизация избранного отключена");
    QVERIFY(m_client->favorites().createFolder(QUuid(), QStringLiteral("Папка")));
    QCOMPARE(m_client->db()->needFavoritesSync(), flag);
    QCOMPARE(manager.isNeedFavoritesSync(), flag);
    QCOMPARE(manager.syncTimer()->isActive(), interval != 0);
    if (interval != 0)
        QCOMPARE(manager.syncTimer()->interval(), interval);
    QVERIFY(!manager.run());
}

// A change announced while the library has a transaction open is looked at again once the event loop runs,
// after the transaction.
void TestFavoritesSyncManager::changeInsideATransactionWaitsForIt()
{
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    QCOMPARE(manager.syncTimer()->interval(), 5000);
    const std::shared_ptr<KestrovaDB> &db = m_client->db();
    QVERIFY(db->transaction());
    QVERIFY(db->isTransactionActive());
    QTest::ignoreMessage(QtWarningMsg, "FavoritesSyncManager::onFavoritesChanged: active transaction");
    manager.onFavoritesChanged();
    QCOMPARE(manager.syncTimer()->interval(), 5000);
    QVERIFY(db->commit());
    QTRY_COMPARE(manager.syncTimer()->interval(), 1000);
    QVERIFY(manager.syncTimer()->isActive());
    QVERIFY(db->needFavoritesSync());
}

void TestFavoritesSyncManager::flagThatCannotBeReadOrWrittenIsReported()
{
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    m_client->db()->exec(QStringLiteral("ALTER TABLE Settings RENAME TO SettingsAway"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FavoritesSyncManager::isNeedFavoritesSync: error: .+"));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("Msg: Не удалось проверить статус синхронизации избранного$"));
    QVERIFY(!manager.isNeedFavoritesSync());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^FavoritesSyncManager::onFavoritesChanged: error: .+"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Msg: Не удалось синхронизировать избранное!$"));
    manager.onFavoritesChanged();
    // The sign-in wait goes on as it was.
    QCOMPARE(manager.syncTimer()->interval(), 5000);
    QVERIFY(!manager.run());

    m_client->db()->exec(QStringLiteral("ALTER TABLE SettingsAway RENAME TO Settings"));
    QVERIFY(!manager.isNeedFavoritesSync());
}

void TestFavoritesSyncManager::isNeedFavoritesSyncAnswersTheFlag_data()
{
    QTest::addColumn<QVariant>("flag"); // invalid: never written
    QTest::addColumn<bool>("need");
    QTest::newRow("never written") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
}

void TestFavoritesSyncManager::isNeedFavoritesSyncAnswersTheFlag()
{
    QFETCH(QVariant, flag);
    QFETCH(bool, need);
    const std::shared_ptr<KestrovaDB> &db = m_client->db();
    if (flag.isValid())
        db->setNeedFavoritesSync(flag.toBool());
    else
        db->exec(QStringLiteral("DELETE FROM Settings WHERE key='needFavoritesSync'"));
    FavoritesSyncManager &manager = makeManager();
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("needFavoritesSync=%1").arg(int(need))));
    QCOMPARE(manager.isNeedFavoritesSync(), need);
    bool invoked = !need;
    QVERIFY(QMetaObject::invokeMethod(&manager, "isNeedFavoritesSync", Q_RETURN_ARG(bool, invoked)));
    QCOMPARE(invoked, need);
}

// Each change waits a second again; the run comes a second after the last one and sends them all at once.
void TestFavoritesSyncManager::changesLessThanASecondApartGiveOneRun()
{
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    const QTimer *timer = manager.syncTimer();
    QCOMPARE(timer->interval(), 5000);
    QElapsedTimer sinceLastChange;
    qint64 runStartedAfter = -1;
    connect(&manager, &FavoritesSyncManager::activeChanged, this, [&] {
        if (manager.active() && runStartedAfter < 0)
            runStartedAfter = sinceLastChange.elapsed();
    });
    // Each start of the timer, as the program logs it.
    const kestrova::test::MessageLog log;
    const QString restart = QStringLiteral("Запуск таймера для синхронизации избранного с таймаутом 1000 мс.");
    for (int i = 0; i < 10; ++i) {
        // Started before the change, so that it holds the whole wait the change starts.
        sinceLastChange.start();
        QVERIFY(m_client->favorites().createFolder(QUuid(), QStringLiteral("Папка %1").arg(i)));
        // The change started the timer's whole second again. No event was let through since the last change, so
        // the timer cannot have fired in between, however slow the machine.
        QCOMPARE(log.count(QtDebugMsg, restart), i + 1);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(!manager.run());
    }
    QCOMPARE(statusRequests(), 0);

    // Here the timer itself starts the run.
    QTRY_VERIFY_WITH_TIMEOUT(runStartedAfter >= 0, 60000);
    // A coarse timer may fire up to a twentieth early.
    QVERIFY2(runStartedAfter >= 900, qPrintable(QString::number(runStartedAfter)));
    QVERIFY(!timer->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!manager.run(), 30000);
    QCOMPARE(m_service->syncStatus(g_readerId)->status, QStringLiteral("completed"));
    QCOMPARE(statusRequests(), 1);
    QCOMPARE(m_service->favoriteFolders(g_readerId).size(), 10);
    QVERIFY(!manager.isNeedFavoritesSync());
    QVERIFY(!timer->isActive());
}

// Folders another device sent arrive through the favourites service's signals, which the scheduler must not
// take for the user's: no flag, no next run.
void TestFavoritesSyncManager::changeAppliedByTheRunIsNotTheUsers()
{
    auto other = client("device-b");
    QVERIFY(other);
    QVERIFY(other->favorites().createFolder(QUuid(), QStringLiteral("С другого устройства")));
    const auto favorite = other->addFavorite(QUuid(), QStringLiteral("Закладка"));
    QVERIFY(favorite);
    QCOMPARE(other->runOnce(), SyncClient::Outcome::Finished);

    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    m_service->clearReceivedRequests();
    struct Seen
    {
        bool flag;
        bool timer;
    };
    QList<Seen> seen;
    const auto record = [&] {
        seen.append({m_client->db()->needFavoritesSync(), manager.syncTimer()->isActive()});
    };
    FavoriteHelper *helper = &m_client->favorites();
    connect(helper, &FavoriteHelper::favoriteFoldersAdded, this, record);
    connect(helper, &FavoriteHelper::favoritesAdded, this, record);

    QVERIFY(startRunAfter(5000));
    QVERIFY(waitForRunEnd());
    QVERIFY(seen.size() >= 2);
    for (const Seen &each : seen) {
        QVERIFY(!each.flag);
        QVERIFY(!each.timer);
    }
    QCOMPARE(m_client->db()->selectFavoriteFolders(std::nullopt).size(), size_t(1));
    QVERIFY(m_client->db()->hasFavorite(favorite->uuid()));
    QVERIFY(!manager.isNeedFavoritesSync());
    QVERIFY(!manager.syncTimer()->isActive());
    QCOMPARE(statusRequests(), 1);
}

// A change of the user made after the run planned is not in what it sends: the flag outlives the run and the
// timer, restarted by the change, brings the next run, which sends it.
void TestFavoritesSyncManager::userChangeDuringARunStartsTheNextRun()
{
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    QVERIFY(m_client->favorites().createFolder(QUuid(), QStringLiteral("До синхронизации")));
    bool changed = false;
    bool timerDuring = false;
    int intervalDuring = 0;
    // While the run sends the folder it planned.
    connect(m_service.get(), &LibraryService::requestServed, this, [&](const QString &, const QString &path) {
        if (path != QLatin1String("/favorites/folders/add") || changed)
            return;
        changed = bool(m_client->favorites().createFolder(QUuid(), QStringLiteral("Во время синхронизации")));
        timerDuring = manager.syncTimer()->isActive();
        intervalDuring = manager.syncTimer()->interval();
    });
    QVERIFY(startRunAfter(1000));
    QVERIFY(waitForRunEnd());
    QVERIFY(changed);
    QVERIFY(timerDuring);
    QCOMPARE(intervalDuring, 1000);
    QVERIFY(manager.isNeedFavoritesSync());
    QCOMPARE(m_service->favoriteFolders(g_readerId).size(), 1);

    // The timer may have fired while the run was under way; it keeps running and starts the next one itself.
    if (!manager.run() && statusRequests() == 1)
        QVERIFY(startRunAfter(1000));
    if (manager.run())
        QVERIFY(waitForRunEnd());
    QCOMPARE(statusRequests(), 2);
    QCOMPARE(m_service->favoriteFolders(g_readerId).size(), 2);
    QVERIFY(!manager.isNeedFavoritesSync());
    QVERIFY(!manager.syncTimer()->isActive());
}

void TestFavoritesSyncManager::libraryUpdatePhaseHoldsTheRunBack_data()
{
    QTest::addColumn<QString>("silentPath");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("holds");
    QTest::newRow("loading books") << "/books/download/" << int(DatabaseUpdater::LoadingBooks) << true;
    QTest::newRow("loading catalogues") << "/base/" << int(DatabaseUpdater::LoadingCatalogs) << false;
}

void TestFavoritesSyncManager::libraryUpdatePhaseHoldsTheRunBack()
{
    QFETCH(QString, silentPath);
    QFETCH(int, phase);
    QFETCH(bool, holds);

    // An update of another library of the account, held in its phase by a request that is never answered.
    QTemporaryDir updateDir;
    SampleAccountLibrary account(updateDir.path());
    m_service->addFault(QStringLiteral("silent,path=%1").arg(silentPath));
    DatabaseUpdater updater;
    updater.setAccount(m_client->api().token(), SampleLibrary::subscribeLevels().last());
    updater.updateBase();
    QTRY_VERIFY_WITH_TIMEOUT(updater.status() == phase, 60000);
    const auto endUpdate = qScopeGuard([&] {
        if (updater.status() < DatabaseUpdater::Finished) {
            updater.reject();
            if (!QTest::qWaitFor([&] { return updater.status() >= DatabaseUpdater::Finished; }, 60000))
                qWarning("the update did not end");
        }
    });
    QVERIFY(DatabaseUpdater::isUpdateInStatus(DatabaseUpdater::Status(phase)));

    TimerStarts log;
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    QVERIFY(m_client->favorites().createFolder(QUuid(), QStringLiteral("Папка")));
    const QTimer *timer = manager.syncTimer();
    QCOMPARE(timer->interval(), 1000);
    m_service->clearReceivedRequests();
    manager.onTimerStartSyncTimeout();
    if (!holds) {
        QVERIFY(manager.run());
        QVERIFY(waitForRunEnd());
        QCOMPARE(statusRequests(), 1);
        QCOMPARE(log.count(g_loadingBooksText), 0);
        return;
    }

    // The wait is told once, however often the timer fires during it.
    for (int timeout = 0; timeout < 3; ++timeout) {
        if (timeout > 0)
            manager.onTimerStartSyncTimeout();
        QVERIFY(!manager.run());
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 9876);
        QCOMPARE(log.count(g_loadingBooksText), 1);
    }
    QCOMPARE(log.intervals(), QList<int>({5000, 1000, 9876, 9876, 9876}));
    QCOMPARE(statusRequests(), 0);

    updater.reject();
    QTRY_VERIFY_WITH_TIMEOUT(updater.status() >= DatabaseUpdater::Finished, 60000);
    // The timer may have fired by itself meanwhile.
    if (!manager.run() && statusRequests() == 0)
        QVERIFY(startRunAfter(9876));
    if (manager.run())
        QVERIFY(waitForRunEnd());
    QCOMPARE(statusRequests(), 1);
    QCOMPARE(m_service->favoriteFolders(g_readerId).size(), 1);
}

void TestFavoritesSyncManager::failingRunsBackOff_data()
{
    QTest::addColumn<QString>("start"); // how the first run is scheduled
    QTest::addColumn<QList<int>>("intervals"); // every start of the timer, in order

    const auto doubling = [](int first) {
        QList<int> intervals{first};
        // Up to the cap, and once more at the cap.
        while (intervals.size() < 2 || intervals.last() != g_maxBackOffMs
               || intervals.at(intervals.size() - 2) != g_maxBackOffMs)
            intervals.append(std::min(2 * intervals.last(), g_maxBackOffMs));
        return intervals;
    };
    QTest::newRow("after sign-in") << "sign-in" << doubling(5000);
    QTest::newRow("after switch-on") << "switch-on" << doubling(1);
    // A run that fails after sync was switched off still leads to one more.
    QTest::newRow("switched off during the run") << "switch-off during the run" << QList<int>{5000, 10000};
}

void TestFavoritesSyncManager::failingRunsBackOff()
{
    QFETCH(QString, start);
    QFETCH(QList<int>, intervals);
    m_service->addFault(QStringLiteral("status=500,path=/favorites/"));
    const bool switchOn = start == QLatin1String("switch-on");
    m_settings->setValue(g_enabledKey, !switchOn);
    if (switchOn)
        QTest::ignoreMessage(QtInfoMsg, "Синхронизация избранного отключена");
    FavoritesSyncManager &manager = makeManager();
    TimerStarts log;
    manager.setIsAuthorized(true);
    if (switchOn)
        manager.setEnabled(true);
    const QTimer *timer = manager.syncTimer();
    QCOMPARE(timer->interval(), intervals.first());

    if (start == QLatin1String("switch-off during the run")) {
        QVERIFY(startRunAfter(5000));
        manager.setEnabled(false);
        bool failed = false;
        QVERIFY(waitForRunEnd(&failed));
        QVERIFY(failed);
    }
    // The timer fires by itself while the intervals are short; a run is started here only when it waits.
    for (int round = 0; log.intervals().size() < intervals.size(); ++round) {
        QVERIFY2(round < intervals.size(), qPrintable(QStringLiteral("%1 starts").arg(log.intervals().size())));
        if (!manager.run()) {
            QVERIFY(timer->isActive());
            manager.onTimerStartSyncTimeout();
        }
        QVERIFY(manager.run());
        QTRY_VERIFY_WITH_TIMEOUT(!manager.run(), 30000);
    }
    QTRY_VERIFY(!manager.run());
    QCOMPARE(log.intervals(), intervals);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), intervals.last());
    QVERIFY(!manager.active());
}

// While another device's run holds the account the run waits on its own timer and the scheduler reports
// itself inactive, so the favourites page may reload; when the other device is done the run goes on.
void TestFavoritesSyncManager::inactiveWhileAnotherDeviceSynchronises()
{
    ServiceStore::SyncStatus other;
    other.status = QStringLiteral("started");
    other.deviceId = "device-b";
    other.startedTime = QDateTime::currentSecsSinceEpoch() - 30;
    m_service->setSyncStatus(g_readerId, other);
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    QVERIFY(m_client->favorites().createFolder(QUuid(), QStringLiteral("Папка")));
    QList<bool> states;
    connect(&manager, &FavoritesSyncManager::activeChanged, this, [&] {
        states.append(manager.active());
        if (!manager.active() && manager.run()) {
            // The other device completes meanwhile.
            ServiceStore::SyncStatus done = other;
            done.status = QStringLiteral("completed");
            done.completedTime = QDateTime::currentMSecsSinceEpoch();
            m_service->setSyncStatus(g_readerId, done);
        }
    });
    QVERIFY(startRunAfter(1000));
    QTRY_COMPARE(states, QList<bool>({true, false}));
    QVERIFY(manager.run());
    QVERIFY(manager.run()->timerRestartActive());
    QCOMPARE(statusRequests(), 1);
    // Its restart is the run's own; the scheduler's timer stays stopped.
    QVERIFY(!manager.syncTimer()->isActive());

    QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 4, 10000);
    QCOMPARE(states, QList<bool>({true, false, true, false}));
    QVERIFY(!manager.run());
    QCOMPARE(statusRequests(), 2);
    QCOMPARE(m_service->favoriteFolders(g_readerId).size(), 1);
    QCOMPARE(m_service->syncStatus(g_readerId)->deviceId, QByteArray("device-a"));
}

// The dropped run never tells the service; the account keeps this device's start, and the device's next run
// after the next sign-in goes on from it without waiting or raising an error.
void TestFavoritesSyncManager::signOutDropsTheRunAndTheNextRunGoesOn()
{
    FavoritesSyncManager &manager = makeManager();
    manager.setIsAuthorized(true);
    QVERIFY(m_client->favorites().createFolder(QUuid(), QStringLiteral("Папка")));
    QPointer<FavoritesSyncManagerImpl> dropped;
    connect(m_service.get(), &LibraryService::requestServed, this, [&](const QString &, const QString &path) {
        if (path == QLatin1String("/favorites/status/started") && !dropped) {
            dropped = manager.run();
            manager.setIsAuthorized(false);
        }
    });
    QSignalSpy activeChanged(&manager, &FavoritesSyncManager::activeChanged);
    QTest::ignoreMessage(QtWarningMsg, "Прерывание синхронизации избранного после logout'а");
    QVERIFY(startRunAfter(1000));
    QTRY_VERIFY(!manager.run());
    QVERIFY(!manager.active());
    QCOMPARE(activeChanged.size(), 2);
    QVERIFY(!manager.syncTimer()->isActive());
    QTRY_VERIFY(dropped.isNull());
    const QStringList firstRun = requestPaths();
    QCOMPARE(firstRun.mid(firstRun.size() - 2), QStringList({g_statusPath, "/favorites/status/started"}));
    QCOMPARE(m_service->syncStatus(g_readerId)->status, QStringLiteral("started"));
    QCOMPARE(m_service->syncStatus(g_readerId)->deviceId, QByteArray("device-a"));
    QVERIFY(manager.isNeedFavoritesSync());

    disconnect(m_service.get(), &LibraryService::requestServed, this, nullptr);
    manager.setIsAuthorized(true);
    QList<bool> states;
    connect(&manager, &FavoritesSyncManager::activeChanged, this, [&] { states.append(manager.active()); });
    QVERIFY(startRunAfter(5000));
    QVERIFY(waitForRunEnd());
    // Nothing of the dropped run came in between.
    const QStringList all = requestPaths();
    QCOMPARE(all.mid(0, firstRun.size()), firstRun);
    QCOMPARE(all.mid(firstRun.size(), 2), QStringList({g_statusPath, "/favorites/status/started"}));
    QVERIFY(!all.contains(QStringLiteral("/favorites/status/error")));
    QCOMPARE(states, QList<bool>({true, false}));
    QCOMPARE(m_service->syncStatus(g_readerId)->status, QStringLiteral("completed"));
    QCOMPARE(m_service->favoriteFolders(g_readerId).size(), 1);
    QVERIFY(!manager.isNeedFavoritesSync());
}

KESTROVA_TEST_MAIN(TestFavoritesSyncManager)
#include "tst_favoritessyncmanager.moc"
