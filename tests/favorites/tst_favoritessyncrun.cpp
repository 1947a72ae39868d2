// One synchronisation run at a time between installations and the stand-in's account.

#include "SyncClient.h"
#include "common/TestMain.h"
#include "StandInService.h"

#include "database/LibraryFixture.h"
#include "favorites/FavoritesSyncApi.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTimer>

#include <functional>
#include <map>

using namespace LibraryFixture;
using kestrova::test::SyncClient;
using KC = KestrovaConstants;
using Run = FavoritesSyncManagerImpl;
using Outcome = SyncClient::Outcome;

namespace {

constexpr int g_account = 7;
const int g_waitMs = 30000;

const KestrovaDB::SelectFavorites g_allColumns = KestrovaDB::SelectFavorites(
    KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

const QString g_abortText = QStringLiteral(
    "Прерывание синхронизации с другого устройства по истечение допустимого для синхронизации времени");

QString plain(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

// Returns once the clock has passed the time, so that the next change is later than it.
void passMillisecond(qint64 time)
{
    while (QDateTime::currentMSecsSinceEpoch() <= time) {
    }
}

QJsonObject serviceItem(const ServiceStore::Item &item)
{
    return QJsonObject{{"uuid", item.uuid}, {"timeOfChange", double(item.timeOfChange)}, {"data", item.data}};
}

// The item uuids with their times of change, to compare both sides.
using Times = std::map<QUuid, qint64>;

Times times(const FavoriteTimeOfChangeInfoMap &map)
{
    Times result;
    for (const auto &[uuid, info] : map)
        result.emplace(uuid, info.timeOfChange());
    return result;
}

Times times(const QList<ServiceStore::Item> &items)
{
    Times result;
    for (const auto &item : items)
        result.emplace(QUuid(item.uuid), item.timeOfChange);
    return result;
}

// Whether walking up from every folder reaches the top level.
bool treeIsSound(KestrovaDB &db)
{
    const auto folders = db.selectFavoriteFolders(std::nullopt);
    for (const auto &folder : folders) {
        QUuid current = folder->parentUuid();
        for (size_t steps = 0; !current.isNull(); ++steps) {
            if (steps > folders.size())
                return false;
            current = db.selectParentFavoriteFolder(current);
        }
    }
    return true;
}

} // namespace

class TestFavoritesSyncRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void favouritesReachTheOtherInstallation();

    void statusDecision_data();
    void statusDecision();
    void completionCarriesTheStatusTimeOnlyWhenNothingChanged_data();
    void completionCarriesTheStatusTimeOnlyWhenNothingChanged();
    void completionWithoutTimeLeadsToAFullPlan();
    void nestedFoldersInOneReply_data();
    void nestedFoldersInOneReply();
    void fetchedFolderWithoutParent_data();
    void fetchedFolderWithoutParent();
    void fetchedFavouriteKeepsItsPositions();
    void favouriteChangedHereInFolderDeletedOnAccount();
    void errorReplyEndsTheRun_data();
    void errorReplyEndsTheRun();

    void changeDuringRunKeepsTheSyncFlag();
    void localChangeDuringRunIsNotOverwritten_data();
    void localChangeDuringRunIsNotOverwritten();
    void itemMovedIntoNewFolderDuringRunWaits_data();
    void itemMovedIntoNewFolderDuringRunWaits();
    void foldersMovedIntoEachOtherOnTwoDevices();

private:
    std::unique_ptr<SyncClient> client(const QByteArray &deviceId);
    // One run to its end, the scheduler's role played by the test: a change of the user sets the library's
    // flag and tells the run. `prepare` may connect to the run before it starts.
    Outcome runWith(SyncClient &installation, const std::function<void(Run &)> &prepare = {});
    // Acts once when the stand-in has served the first request at the path (or under it, for a path ending in
    // "/"), before the client reads the answer.
    void onceServed(QObject *scope, const QString &path, const std::function<void()> &act);
    // Another installation writing to the account straight away, then completing as its run would.
    bool writeToAccount(SyncClient &installation, const std::function<void(FavoritesSyncApi &)> &request);
    std::map<QUuid, std::shared_ptr<FavoriteFolder>> accountFolders() const;
    std::map<QUuid, FavoritePtr> accountFavorites() const;
    QStringList servedPaths() const;
    // Both installations and the account hold the same items at the same times.
    void verifyConverged(SyncClient &installation);

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<LibraryService> m_service;
};

void TestFavoritesSyncRun::initTestCase()
{
    KestrovaText::initTextTables();
    // A favourite is made from a passage of the section's page, which the registered page builder writes.
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template, [](KestrovaDB &db) { db.deleteAllFavorites(); });
}

void TestFavoritesSyncRun::cleanupTestCase()
{
    ApplicationServices::setHtmlCreator(nullptr);
}

void TestFavoritesSyncRun::init()
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    m_service = kestrova::test::startStandIn(std::make_shared<const SampleLibrary>(SampleLibrary::generate(options)),
                                             kestrova::test::twoReaders());
    QVERIFY(m_service);
}

void TestFavoritesSyncRun::cleanup()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

std::unique_ptr<SyncClient> TestFavoritesSyncRun::client(const QByteArray &deviceId)
{
    auto made = std::make_unique<SyncClient>(m_template, deviceId, g_bhagavatamBook, KC::Russian);
    if (!made->isValid() || !made->signIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")))
        return nullptr;
    return made;
}

Outcome TestFavoritesSyncRun::runWith(SyncClient &installation, const std::function<void(Run &)> &prepare)
{
    Run run(&installation.api(), installation.db(), &installation.favorites(), nullptr);
    const auto userChanged = [&] {
        if (run.emitChangedSignals())
            return;
        installation.db()->setNeedFavoritesSync(true);
        run.userChangedFavorites();
    };
    FavoriteHelper *helper = &installation.favorites();
    connect(helper, &FavoriteHelper::favoritesAdded, &run, userChanged);
    connect(helper, &FavoriteHelper::favoritesChanged, &run, userChanged);
    connect(helper, &FavoriteHelper::favoritesDeleted, &run, userChanged);
    connect(helper, &FavoriteHelper::favoriteFoldersAdded, &run, userChanged);
    connect(helper, &FavoriteHelper::favoriteFoldersChanged, &run, userChanged);
    connect(helper, &FavoriteHelper::favoriteFoldersDeleted, &run, userChanged);
    if (prepare)
        prepare(run);
    QSignalSpy finished(&run, &Run::syncFinished);
    QSignalSpy failed(&run, &Run::syncError);
    run.startSync();
    if (!kestrova::test::waitForEnd(run, g_waitMs))
        return Outcome::Unanswered;
    return finished.isEmpty() ? Outcome::Error : Outcome::Finished;
}

void TestFavoritesSyncRun::onceServed(QObject *scope, const QString &pathPrefix, const std::function<void()> &act)
{
    auto done = std::make_shared<bool>(false);
    connect(m_service.get(), &LibraryService::requestServed, scope,
            [done, pathPrefix, act](const QString &, const QString &path, int) {
                const bool matches = pathPrefix.endsWith(QLatin1Char('/')) ? path.startsWith(pathPrefix)
                                                                            : path == pathPrefix;
                if (*done || !matches)
                    return;
                *done = true;
                act();
            });
}

bool TestFavoritesSyncRun::writeToAccount(SyncClient &installation,
                                          const std::function<void(FavoritesSyncApi &)> &request)
{
    FavoritesSyncApi api(&installation.api(), nullptr);
    const auto answered = [&](const std::function<void()> &send) {
        QSignalSpy finished(&api, &IFavoritesSyncApi::addFoldersFinished);
        QSignalSpy folders(&api, &IFavoritesSyncApi::updateFoldersFinished);
        QSignalSpy deleted(&api, &IFavoritesSyncApi::deleteFoldersFinished);
        QSignalSpy favorite(&api, &IFavoritesSyncApi::updateFavoriteFinished);
        QSignalSpy completed(&api, &IFavoritesSyncApi::completeSynchronizationFinished);
        send();
        return QTest::qWaitFor(
            [&] {
                return finished.size() + folders.size() + deleted.size() + favorite.size() + completed.size() > 0;
            },
            g_waitMs);
    };
    return answered([&] { request(api); }) && answered([&] { api.completeSynchronization(std::nullopt); });
}

std::map<QUuid, std::shared_ptr<FavoriteFolder>> TestFavoritesSyncRun::accountFolders() const
{
    std::map<QUuid, std::shared_ptr<FavoriteFolder>> folders;
    for (const auto &item : m_service->favoriteFolders(g_account)) {
        auto folder = FavoritesSyncApi::folderFromItem(serviceItem(item));
        folders.emplace(folder->uuid(), folder);
    }
    return folders;
}

std::map<QUuid, FavoritePtr> TestFavoritesSyncRun::accountFavorites() const
{
    std::map<QUuid, FavoritePtr> favorites;
    for (const auto &item : m_service->favorites(g_account)) {
        auto favorite = FavoritesSyncApi::favoriteFromItem(serviceItem(item));
        favorites.emplace(favorite->uuid(), favorite);
    }
    return favorites;
}

QStringList TestFavoritesSyncRun::servedPaths() const
{
    QStringList paths;
    for (const auto &request : m_service->receivedRequests())
        paths << request.path;
    return paths;
}

void TestFavoritesSyncRun::verifyConverged(SyncClient &installation)
{
    QCOMPARE(times(installation.db()->selectFavoriteFoldersTimeOfChangeInfo()),
             times(m_service->favoriteFolders(g_account)));
    QCOMPARE(times(installation.db()->selectFavoritesTimeOfChangeInfo()), times(m_service->favorites(g_account)));
    QVERIFY(installation.db()->selectFavoriteFoldersToSync().empty());
    QVERIFY(installation.db()->selectFavoritesToSync().empty());
    for (const auto &[uuid, folder] : accountFolders())
        QCOMPARE(installation.db()->selectFavoriteFolder(uuid)->parentUuid(), folder->parentUuid());
    for (const auto &[uuid, favorite] : accountFavorites())
        QCOMPARE(installation.db()->selectFavoriteFolderUuid(uuid), favorite->folderUuid());
}

void TestFavoritesSyncRun::favouritesReachTheOtherInstallation()
{
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto folder = a->favorites().createFolder(QUuid(), QStringLiteral("Папка"));
    QVERIFY(folder);
    const auto favorite = a->addFavorite(folder->uuid(), QStringLiteral("Заголовок"));
    QVERIFY(favorite);

    QCOMPARE(a->runOnce(), SyncClient::Outcome::Finished);
    QCOMPARE(b->runOnce(), SyncClient::Outcome::Finished);

    const auto folders = b->db()->selectFavoriteFolders(std::nullopt);
    QCOMPARE(folders.size(), size_t(1));
    QCOMPARE(folders.front()->name(), QStringLiteral("Папка"));
    const auto stored = b->db()->selectFavorite(favorite->uuid(), KestrovaDB::SelectTitle);
    QCOMPARE(stored->title(), std::optional(QStringLiteral("Заголовок")));
    QCOMPARE(stored->folderUuid(), folder->uuid());
    QVERIFY(a->db()->selectFavoritesToSync().empty());
    QVERIFY(a->db()->selectFavoriteFoldersToSync().empty());

    // Nothing changed since: one status request only.
    m_service->clearReceivedRequests();
    QCOMPARE(a->runOnce(), SyncClient::Outcome::Finished);
    QCOMPARE(m_service->receivedRequests().size(), 1);
}

// --- agreeing with the account --------------------------------------------------------------------------------

void TestFavoritesSyncRun::statusDecision_data()
{
    QTest::addColumn<QString>("status"); // empty: the account never synchronised
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<int>("age"); // seconds since that run started; -1: no time
    QTest::addColumn<QString>("expected");

    QTest::newRow("no status yet") << QString() << QByteArray() << -1 << "proceeds";
    QTest::newRow("completed by another device") << "completed" << QByteArray("device-b") << 30 << "proceeds";
    QTest::newRow("error on another device") << "error" << QByteArray("device-b") << 30 << "proceeds";
    QTest::newRow("started here, interrupted") << "started" << QByteArray("device-a") << 30 << "proceeds";
    QTest::newRow("started here long ago") << "started" << QByteArray("device-a") << 700 << "proceeds";
    QTest::newRow("another device, 30 s") << "started" << QByteArray("device-b") << 30 << "waits";
    QTest::newRow("another device, 590 s") << "started" << QByteArray("device-b") << 590 << "waits";
    QTest::newRow("another device, no time") << "started" << QByteArray("device-b") << -1 << "waits";
    QTest::newRow("another device, 601 s") << "started" << QByteArray("device-b") << 601 << "aborts";
    QTest::newRow("another device, 700 s") << "started" << QByteArray("device-b") << 700 << "aborts";
    // Nothing to do here: another device's run is no obstacle.
    QTest::newRow("another device, 700 s, nothing to do") << "started" << QByteArray("device-b") << 700 << "idle";
}

void TestFavoritesSyncRun::statusDecision()
{
    QFETCH(QString, status);
    QFETCH(QByteArray, device);
    QFETCH(int, age);
    QFETCH(QString, expected);

    auto a = client("device-a");
    QVERIFY(a);
    const auto favorite = a->addFavorite(QUuid(), QStringLiteral("Заголовок"));
    QVERIFY(favorite);
    if (expected == QLatin1String("idle"))
        QCOMPARE(a->runOnce(), Outcome::Finished);
    if (!status.isEmpty()) {
        ServiceStore::SyncStatus preset;
        preset.status = status;
        preset.deviceId = device;
        if (age >= 0)
            preset.startedTime = QDateTime::currentSecsSinceEpoch() - age;
        preset.completedTime = expected == QLatin1String("idle") ? a->db()->getFavoritesSyncTime() : 1765000000000;
        m_service->setSyncStatus(g_account, preset);
    }

    Run run(&a->api(), a->db(), &a->favorites(), nullptr);
    QSignalSpy finished(&run, &Run::syncFinished);
    QSignalSpy failed(&run, &Run::syncError);
    QSignalSpy restartChanged(&run, &Run::timerRestartActiveChanged);
    // Each restart wait as it begins. The timer is held there, so that a slow machine cannot let it fire
    // before the test has looked; the test fires it itself instead of waiting the seconds out.
    struct Wait
    {
        int interval;
        bool active;
        bool singleShot;
    };
    std::vector<Wait> waits;
    connect(&run, &Run::timerRestartActiveChanged, &run, [&] {
        if (!run.timerRestartActive())
            return;
        auto *timer = run.findChild<QTimer *>();
        waits.push_back({timer ? timer->interval() : -1, timer && timer->isActive(), timer && timer->isSingleShot()});
        if (timer)
            timer->stop();
    });
    const auto fireRestartTimer = [&] {
        QMetaObject::invokeMethod(run.findChild<QTimer *>(), "timeout");
        QVERIFY(!run.timerRestartActive());
    };
    const auto verifyWait = [&](size_t count, int interval) {
        QTRY_COMPARE_WITH_TIMEOUT(waits.size(), count, g_waitMs);
        QCOMPARE(waits.back().interval, interval);
        QVERIFY(waits.back().active);
        QVERIFY(waits.back().singleShot);
        QVERIFY(run.timerRestartActive());
        QVERIFY(finished.isEmpty() && failed.isEmpty());
    };
    m_service->clearReceivedRequests();
    run.startSync();

    if (expected == QLatin1String("waits")) {
        for (const int interval : {1000, 2000, 3000}) {
            verifyWait(size_t(interval / 1000), interval);
            QVERIFY(!servedPaths().contains(QStringLiteral("/favorites/status/started")));
            fireRestartTimer();
        }
        // The other device's run has ended meanwhile; the next status step proceeds.
        verifyWait(4, 4000);
        auto done = *m_service->syncStatus(g_account);
        done.status = QStringLiteral("completed");
        m_service->setSyncStatus(g_account, done);
        fireRestartTimer();
    } else if (expected == QLatin1String("aborts")) {
        verifyWait(1, 1000);
        QCOMPARE(servedPaths(), QStringList({"/favorites/status/get", "/favorites/status/error"}));
        const QJsonObject body = QJsonDocument::fromJson(m_service->receivedRequests().last().body).object();
        QCOMPARE(body.value("message").toString(), g_abortText);
        QCOMPARE(m_service->syncStatus(g_account)->status, QStringLiteral("error"));
        QCOMPARE(m_service->syncStatus(g_account)->message, g_abortText);
        fireRestartTimer();
    }

    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() || !failed.isEmpty(), g_waitMs);
    QCOMPARE(finished.size(), 1);
    QVERIFY(failed.isEmpty());
    if (expected == QLatin1String("idle")) {
        QCOMPARE(servedPaths(), QStringList{"/favorites/status/get"});
        QVERIFY(waits.empty());
        QCOMPARE(m_service->syncStatus(g_account)->status, QStringLiteral("started"));
        return;
    }
    if (expected == QLatin1String("proceeds")) {
        QVERIFY(!run.findChild<QTimer *>());
        QVERIFY(restartChanged.isEmpty());
        QVERIFY(!servedPaths().contains(QStringLiteral("/favorites/status/error")));
    }
    QCOMPARE(servedPaths().count(QStringLiteral("/favorites/status/started")), 1);
    const auto account = m_service->syncStatus(g_account);
    QCOMPARE(account->status, QStringLiteral("completed"));
    QCOMPARE(account->deviceId, QByteArray("device-a"));
    // The time the completion answered is the one kept here.
    QVERIFY(account->completedTime);
    QCOMPARE(a->db()->getFavoritesSyncTime(), *account->completedTime);
    QVERIFY(accountFavorites().count(favorite->uuid()) == 1);
    QVERIFY(a->db()->selectFavoritesToSync().empty());
}

void TestFavoritesSyncRun::completionCarriesTheStatusTimeOnlyWhenNothingChanged_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("withTime");
    QTest::newRow("nothing to do, account completed") << "flag only" << true;
    QTest::newRow("nothing to do, account in error") << "account error" << false;
    QTest::newRow("a favourite sent") << "favourite added" << false;
    // Fetching leaves the account as it was.
    QTest::newRow("a favourite fetched") << "favourite fetched" << true;
}

void TestFavoritesSyncRun::completionCarriesTheStatusTimeOnlyWhenNothingChanged()
{
    QFETCH(QString, situation);
    QFETCH(bool, withTime);

    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    QVERIFY(a->addFavorite(QUuid(), QStringLiteral("Первое")));
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    a->db()->setNeedFavoritesSync(true);
    if (situation == QLatin1String("account error")) {
        auto status = *m_service->syncStatus(g_account);
        status.status = QStringLiteral("error");
        status.deviceId = "device-b";
        m_service->setSyncStatus(g_account, status);
    } else if (situation == QLatin1String("favourite added")) {
        QVERIFY(a->addFavorite(QUuid(), QStringLiteral("Второе")));
    } else if (situation == QLatin1String("favourite fetched")) {
        // Fetching changes nothing in the account, but another device's completion moved its time.
        QVERIFY(b->addFavorite(QUuid(), QStringLiteral("Третье")));
        QCOMPARE(b->runOnce(), Outcome::Finished);
    }
    const qint64 statusTime = *m_service->syncStatus(g_account)->completedTime;

    m_service->clearReceivedRequests();
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QByteArray body;
    for (const auto &request : m_service->receivedRequests()) {
        if (request.path == QLatin1String("/favorites/status/completed"))
            body = request.body;
    }
    const QJsonValue sent = QJsonDocument::fromJson(body).object().value("completedTime");
    if (withTime) {
        QVERIFY(sent.isDouble());
        QCOMPARE(qint64(sent.toDouble()), statusTime);
        QCOMPARE(*m_service->syncStatus(g_account)->completedTime, statusTime);
    } else {
        QVERIFY2(sent.isNull(), body.constData());
    }
    QCOMPARE(a->db()->getFavoritesSyncTime(), *m_service->syncStatus(g_account)->completedTime);
    QVERIFY(!a->db()->needFavoritesSync());
}

void TestFavoritesSyncRun::completionWithoutTimeLeadsToAFullPlan()
{
    auto a = client("device-a");
    QVERIFY(a);
    QVERIFY(a->addFavorite(QUuid(), QStringLiteral("Заголовок")));
    Run run(&a->api(), a->db(), &a->favorites(), nullptr);
    QSignalSpy finished(&run, &Run::syncFinished);
    run.startSync();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, g_waitMs);
    QVERIFY(a->db()->getFavoritesSyncTime() != 0);

    // A completion answer without the account's time.
    run.onCompleteSynchronizationFinished(IFavoritesSyncApi::SyncStatusInfo{IFavoritesSyncApi::Completed,
                                                                          std::nullopt, std::nullopt, "device-a"});
    QCOMPARE(a->db()->getFavoritesSyncTime(), qint64(0));
    QCOMPARE(finished.size(), 2);

    m_service->clearReceivedRequests();
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QVERIFY(servedPaths().contains(QStringLiteral("/favorites/items/get-time-info")));
    QCOMPARE(a->db()->getFavoritesSyncTime(), *m_service->syncStatus(g_account)->completedTime);
}

// --- applying the account's folders and favourites ---------------------------------------------------------

void TestFavoritesSyncRun::nestedFoldersInOneReply_data()
{
    QTest::addColumn<bool>("childrenFirst");
    QTest::newRow("children first in the reply") << true;
    QTest::newRow("parents first in the reply") << false;
}

void TestFavoritesSyncRun::nestedFoldersInOneReply()
{
    QFETCH(bool, childrenFirst);
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    // The account answers in the order asked, and the run asks in uuid order.
    const auto uuid = [&](int level) {
        const int n = childrenFirst ? level : 10 - level;
        return QUuid(QStringLiteral("{5b0e7c1e-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
    };
    const QUuid z = uuid(3), y = uuid(2), x = uuid(1);
    const std::pair<QUuid, QUuid> links[] = {{z, QUuid()}, {y, z}, {x, y}};
    for (const auto &[folderUuid, parent] : links) {
        FavoriteFolder folder;
        folder.setUuid(folderUuid);
        folder.setParentUuid(parent);
        folder.setName(QStringLiteral("Папка ") + plain(folderUuid).right(2));
        folder.setTimeOfChange(QDateTime::currentMSecsSinceEpoch());
        b->db()->insertFavoriteFolder(folder);
        b->db()->upsertFavoriteFolderToSync(FavoriteItemSync(folderUuid, FavoriteSyncAction::Upsert));
    }
    const auto favorite = b->addFavorite(x, QStringLiteral("В глубине"));
    QVERIFY(favorite);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    QCOMPARE(accountFolders().size(), size_t(3));

    m_service->clearReceivedRequests();
    QSignalSpy added(&a->favorites(), &FavoriteHelper::favoriteFoldersAdded);
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(servedPaths().count(QStringLiteral("/favorites/folders/get")), 1);
    for (const auto &[folderUuid, parent] : links) {
        QVERIFY(a->db()->hasFavoriteFolder(folderUuid));
        QCOMPARE(a->db()->selectParentFavoriteFolder(folderUuid), parent);
    }
    QCOMPARE(a->db()->selectFavoriteFolderUuid(favorite->uuid()), x);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().first().value<FavoriteFolderConstArray>().size(), size_t(3));
    verifyConverged(*a);
}

void TestFavoritesSyncRun::fetchedFolderWithoutParent_data()
{
    QTest::addColumn<bool>("changed");          // the folder is here already and changed in the account
    QTest::addColumn<bool>("parentDeletedHere"); // else the parent exists nowhere
    QTest::newRow("new, parent unknown") << false << false;
    QTest::newRow("new, parent deleted here") << false << true;
    QTest::newRow("changed, parent unknown") << true << false;
    QTest::newRow("changed, parent deleted here") << true << true;
}

void TestFavoritesSyncRun::fetchedFolderWithoutParent()
{
    QFETCH(bool, changed);
    QFETCH(bool, parentDeletedHere);
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto parent = a->favorites().createFolder(QUuid(), QStringLiteral("Родитель"));
    std::shared_ptr<FavoriteFolder> child;
    if (changed)
        child = a->favorites().createFolder(QUuid(), QStringLiteral("Ребёнок"));
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    if (parentDeletedHere)
        a->favorites().removeFolder(parent->uuid());

    if (!child) {
        child = std::make_shared<FavoriteFolder>();
        child->setUuid(QUuid::createUuid());
        child->setName(QStringLiteral("Ребёнок"));
    }
    child->setParentUuid(parentDeletedHere ? parent->uuid() : QUuid::createUuid());
    child->setTimeOfChange(QDateTime::currentMSecsSinceEpoch() + 1000);
    if (parentDeletedHere) {
        // Another device places it in the folder it still has.
        if (changed) {
            auto onB = b->db()->selectFavoriteFolder(child->uuid());
            onB->setParentUuid(parent->uuid());
            b->favorites().updateFavoriteFolder(onB);
        } else {
            child = b->favorites().createFolder(parent->uuid(), QStringLiteral("Ребёнок"));
        }
        b->db()->setNeedFavoritesSync(true);
        QCOMPARE(b->runOnce(), Outcome::Finished);
    } else {
        QVERIFY(writeToAccount(*b, [&](FavoritesSyncApi &api) {
            if (changed)
                api.updateFolders({child});
            else
                api.addFolders({child});
        }));
    }
    QVERIFY(accountFolders().count(child->uuid()) == 1);

    QCOMPARE(a->runOnce(), Outcome::Finished);
    if (changed) {
        // Placed in a folder whose deletion did not take it: kept at the top level, here and on the account.
        QVERIFY(a->db()->hasFavoriteFolder(child->uuid()));
        QCOMPARE(a->db()->selectFavoriteFolder(child->uuid())->parentUuid(), QUuid());
        QCOMPARE(a->db()->selectFavoriteFolder(child->uuid())->name(), QStringLiteral("Ребёнок"));
        QVERIFY(accountFolders().count(child->uuid()) == 1);
        QCOMPARE(accountFolders().at(child->uuid())->parentUuid(), QUuid());
        QCOMPARE(a->runOnce(), Outcome::Finished);
        if (parentDeletedHere)
            QVERIFY(accountFolders().count(parent->uuid()) == 0);
        verifyConverged(*a);
        return;
    }
    // A new one is left on the account for the device that placed it there, which may have moved it out since:
    // that device learns the folder is gone and keeps it at the top level, where this one then gets it.
    QVERIFY(!a->db()->hasFavoriteFolder(child->uuid()));
    QVERIFY(accountFolders().count(child->uuid()) == 1);
    if (!parentDeletedHere)
        return;
    QCOMPARE(b->runOnce(), Outcome::Finished);
    QVERIFY(b->db()->hasFavoriteFolder(child->uuid()));
    QCOMPARE(b->db()->selectFavoriteFolder(child->uuid())->parentUuid(), QUuid());
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(a->db()->selectFavoriteFolder(child->uuid())->parentUuid(), QUuid());
    QVERIFY(accountFolders().count(parent->uuid()) == 0);
    verifyConverged(*a);
}

void TestFavoritesSyncRun::fetchedFavouriteKeepsItsPositions()
{
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto folder = a->favorites().createFolder(QUuid(), QStringLiteral("Папка"));
    const auto made = a->addFavorite(QUuid(), QStringLiteral("Заголовок"), 0, QStringLiteral("Заметка"));
    QVERIFY(made);
    QCOMPARE(a->runOnce(), Outcome::Finished);
    const auto before = a->db()->selectFavorite(made->uuid(), g_allColumns);

    // The account's copy changed everywhere, its positions named another way.
    auto changed = std::make_shared<Favorite>(*before);
    changed->setTitle(QStringLiteral("Новый заголовок"));
    changed->setNote(QStringLiteral("Новая заметка"));
    changed->setFavoriteText(QStringLiteral("Другой текст"));
    changed->setFolderUuid(folder->uuid());
    changed->setTimeOfChange(before->timeOfChange() + 5000);
    for (SelectedPosition *position : {&changed->startSelectedPosition(), &changed->endSelectedPosition()}) {
        position->setSectionSlug(position->sectionSlug().value_or(QString()) + QStringLiteral("-elsewhere"));
        position->setOffset(position->offset() + 2);
    }
    QVERIFY(writeToAccount(*b, [&](FavoritesSyncApi &api) { api.updateFavorite(changed); }));

    QSignalSpy announced(&a->favorites(), &FavoriteHelper::favoritesChanged);
    QCOMPARE(a->runOnce(), Outcome::Finished);
    const auto stored = a->db()->selectFavorite(made->uuid(), g_allColumns);
    QCOMPARE(stored->title(), changed->title());
    QCOMPARE(stored->note(), changed->note());
    QCOMPARE(stored->favoriteText(), changed->favoriteText());
    QCOMPARE(stored->folderUuid(), folder->uuid());
    QCOMPARE(stored->timeOfChange(), changed->timeOfChange());
    const std::pair<const SelectedPosition *, const SelectedPosition *> positions[] = {
        {&stored->startSelectedPosition(), &before->startSelectedPosition()},
        {&stored->endSelectedPosition(), &before->endSelectedPosition()}};
    for (const auto &[now, was] : positions) {
        QCOMPARE(now->sectionSlug(), was->sectionSlug());
        QCOMPARE(now->sectionCode(), was->sectionCode());
        QCOMPARE(now->sectionIndex(), was->sectionIndex());
        QCOMPARE(now->offset(), was->offset());
    }
    QCOMPARE(announced.size(), 1);
    const auto change = announced.first().first().value<ChangedFavorites>();
    QCOMPARE(change.size(), size_t(1));
    QCOMPARE(change.front().before->title(), before->title());
    QCOMPARE(change.front().after->title(), changed->title());
}

void TestFavoritesSyncRun::favouriteChangedHereInFolderDeletedOnAccount()
{
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto folder = a->favorites().createFolder(QUuid(), QStringLiteral("Папка"));
    const auto favorite = a->addFavorite(folder->uuid(), QStringLiteral("Заголовок"));
    QVERIFY(favorite);
    QCOMPARE(a->runOnce(), Outcome::Finished);
    // The folder goes from the account, its favourite stays there.
    QVERIFY(writeToAccount(*b, [&](FavoritesSyncApi &api) { api.deleteFolders({folder->uuid()}); }));
    passMillisecond(favorite->timeOfChange());
    a->favorites().updateFavorite(plain(favorite->uuid()), QStringLiteral("Изменено здесь"), QString(),
                                  plain(folder->uuid()));

    // The folder goes; the favourite, which the account still holds, stays with its edit at the top level,
    // here and on the account, in the same run.
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QVERIFY(!a->db()->hasFavoriteFolder(folder->uuid()));
    QVERIFY(a->db()->hasFavorite(favorite->uuid()));
    const auto kept = a->db()->selectFavorite(favorite->uuid(), g_allColumns);
    QCOMPARE(kept->folderUuid(), QUuid());
    QCOMPARE(kept->title(), std::optional<QString>(QStringLiteral("Изменено здесь")));
    QCOMPARE(accountFavorites().size(), size_t(1));
    QCOMPARE(accountFavorites().at(favorite->uuid())->folderUuid(), QUuid());
    QCOMPARE(accountFavorites().at(favorite->uuid())->timeOfChange(), kept->timeOfChange());
    QCOMPARE(a->runOnce(), Outcome::Finished);
    verifyConverged(*a);
}

void TestFavoritesSyncRun::errorReplyEndsTheRun_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("afterApply");
    QTest::addColumn<bool>("reportFails");
    const char *paths[] = {"/favorites/status/get",          "/favorites/status/started",
                           "/favorites/folders/get-time-info", "/favorites/items/get-time-info",
                           "/favorites/folders/get",          "/favorites/items/get/",
                           "/favorites/folders/add",          "/favorites/folders/update",
                           "/favorites/items/delete",         "/favorites/items/add",
                           "/favorites/items/update",         "/favorites/folders/delete",
                           "/favorites/status/completed"};
    for (const char *path : paths)
        QTest::newRow(path) << QString::fromLatin1(path) << false << false;
    for (const char *path : {"/favorites/folders/add", "/favorites/items/add", "/favorites/status/completed"})
        QTest::newRow(qPrintable(QStringLiteral("%1 after applying").arg(QLatin1String(path))))
            << QString::fromLatin1(path) << true << false;
    QTest::newRow("started, the report failing too") << "/favorites/status/started" << false << true;
}

void TestFavoritesSyncRun::errorReplyEndsTheRun()
{
    QFETCH(QString, path);
    QFETCH(bool, afterApply);
    QFETCH(bool, reportFails);
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    // A run that sends every kind of request: folders and favourites to fetch, add, change and delete on both
    // sides.
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    std::vector<std::shared_ptr<const Favorite>> favorites;
    for (int i = 1; i <= 3; ++i) {
        folders.push_back(a->favorites().createFolder(QUuid(), QStringLiteral("Папка %1").arg(i)));
        favorites.push_back(a->addFavorite(QUuid(), QStringLiteral("Избранное %1").arg(i)));
        QVERIFY(favorites.back());
    }
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    passMillisecond(favorites.back()->timeOfChange());
    b->favorites().renameFolder(plain(folders[0]->uuid()), QStringLiteral("Переименована там"));
    b->favorites().createFolder(QUuid(), QStringLiteral("Новая там"));
    b->favorites().updateFavorite(plain(favorites[0]->uuid()), QStringLiteral("Изменено там"), QString(), QString());
    QVERIFY(b->addFavorite(QUuid(), QStringLiteral("Новое там")));
    b->db()->setNeedFavoritesSync(true);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    a->favorites().renameFolder(plain(folders[1]->uuid()), QStringLiteral("Переименована здесь"));
    a->favorites().createFolder(QUuid(), QStringLiteral("Новая здесь"));
    a->favorites().deleteFavorite(plain(favorites[1]->uuid()));
    a->favorites().updateFavorite(plain(favorites[2]->uuid()), QStringLiteral("Изменено здесь"), QString(),
                                  QString());
    QVERIFY(a->addFavorite(QUuid(), QStringLiteral("Новое здесь")));
    a->favorites().removeFolder(folders[2]->uuid());
    a->db()->setNeedFavoritesSync(true);

    ServiceFault fault;
    fault.kind = ServiceFault::Kind::Status;
    fault.status = 500;
    fault.path = path;
    // An add whose answer fails is sent again within the run (the account may have stored it): only one that
    // keeps failing ends the run.
    const bool adding = path.endsWith(QLatin1String("/add"));
    fault.remaining = adding ? 10 : 1;
    fault.message = QStringLiteral("Сбой на сервере");
    fault.afterApply = afterApply;
    m_service->addFault(fault);
    if (reportFails) {
        ServiceFault report = fault;
        report.path = QStringLiteral("/favorites/status/error");
        report.afterApply = false;
        m_service->addFault(report);
    }
    const auto before = m_service->syncStatus(g_account);

    QStringList events;
    QObject scope;
    connect(m_service.get(), &LibraryService::requestServed, &scope,
            [&](const QString &, const QString &served, int status) {
                events << (status == 200 ? served : QStringLiteral("%1 %2").arg(served).arg(status));
            });
    QCOMPARE(runWith(*a, [&](Run &run) { connect(&run, &Run::syncError, &scope, [&] { events << "syncError"; }); }),
             Outcome::Error);
    m_service->clearFaults();
    // The failed request (an add: sent four times in all), then only the report, then the end.
    const auto failed = [&](const QString &event) {
        return event.startsWith(path) && event.endsWith(QLatin1String(" 500"));
    };
    QCOMPARE(int(std::count_if(events.begin(), events.end(), failed)), adding ? 4 : 1);
    const auto failedAt = std::find_if(events.rbegin(), events.rend(), failed).base() - 1;
    QCOMPARE(QStringList(failedAt + 1, events.end()),
             QStringList({reportFails ? "/favorites/status/error 500" : "/favorites/status/error", "syncError"}));
    if (reportFails) {
        QCOMPARE(m_service->syncStatus(g_account)->status, before->status);
    } else {
        QCOMPARE(m_service->syncStatus(g_account)->status, QStringLiteral("error"));
        // The report carries the error as the run was told it.
        QCOMPARE(m_service->syncStatus(g_account)->message, QStringLiteral("Response error: ") + fault.message);
    }

    // The next runs bring everything together.
    a->db()->setNeedFavoritesSync(true);
    QCOMPARE(a->runOnce(), Outcome::Finished);
    verifyConverged(*a);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    verifyConverged(*b);
    QCOMPARE(accountFolders().size(), size_t(4));
    QCOMPARE(accountFavorites().size(), size_t(4));
}

// --- the user's changes during a run ------------------------------------------------------------------------

// A change made while a run is under way, after it read the flag, must survive the run's completion: the run
// did not carry it, so the next one has to.
void TestFavoritesSyncRun::changeDuringRunKeepsTheSyncFlag()
{
    auto a = client("device-a");
    QVERIFY(a);
    QVERIFY(a->addFavorite(QUuid(), QStringLiteral("Первое")));
    a->db()->setNeedFavoritesSync(true);
    std::shared_ptr<const Favorite> late;
    QObject scope;
    onceServed(&scope, QStringLiteral("/favorites/items/add"),
               [&] { late = a->addFavorite(QUuid(), QStringLiteral("Во время синхронизации")); });
    QCOMPARE(runWith(*a), Outcome::Finished);
    QVERIFY(late);
    QVERIFY(accountFavorites().count(late->uuid()) == 0);
    QVERIFY(a->db()->needFavoritesSync());

    QCOMPARE(runWith(*a), Outcome::Finished);
    QVERIFY(accountFavorites().count(late->uuid()) == 1);
    QVERIFY(!a->db()->needFavoritesSync());
    verifyConverged(*a);
}

void TestFavoritesSyncRun::localChangeDuringRunIsNotOverwritten_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("favourite edited") << false << false;
    QTest::newRow("favourite deleted") << false << true;
    QTest::newRow("folder renamed") << true << false;
    QTest::newRow("folder deleted") << true << true;
}

// The account's copy fetched for an update may be older than what the user did here after the plan was
// made; the later change wins and goes to the account with the next run.
void TestFavoritesSyncRun::localChangeDuringRunIsNotOverwritten()
{
    QFETCH(bool, folder);
    QFETCH(bool, deleted);
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto madeFolder = a->favorites().createFolder(QUuid(), QStringLiteral("Папка"));
    const auto favorite = a->addFavorite(QUuid(), QStringLiteral("Заголовок"));
    QVERIFY(favorite);
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    passMillisecond(favorite->timeOfChange());
    if (folder)
        b->favorites().renameFolder(plain(madeFolder->uuid()), QStringLiteral("Там"));
    else
        b->favorites().updateFavorite(plain(favorite->uuid()), QStringLiteral("Там"), QString(), QString());
    const qint64 changedThere = QDateTime::currentMSecsSinceEpoch();
    b->db()->setNeedFavoritesSync(true);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    passMillisecond(changedThere);

    QObject scope;
    const auto userActs = [&] {
        if (folder && deleted)
            a->favorites().removeFolder(madeFolder->uuid());
        else if (folder)
            a->favorites().renameFolder(plain(madeFolder->uuid()), QStringLiteral("Здесь"));
        else if (deleted)
            a->favorites().deleteFavorite(plain(favorite->uuid()));
        else
            a->favorites().updateFavorite(plain(favorite->uuid()), QStringLiteral("Здесь"), QString(), QString());
    };
    onceServed(&scope, folder ? QStringLiteral("/favorites/folders/get") : QStringLiteral("/favorites/items/get/"),
               userActs);
    QCOMPARE(runWith(*a), Outcome::Finished);
    const auto localName = [&]() -> std::optional<QString> {
        if (folder)
            return a->db()->hasFavoriteFolder(madeFolder->uuid())
                       ? std::optional(a->db()->selectFavoriteFolder(madeFolder->uuid())->name())
                       : std::nullopt;
        return a->db()->hasFavorite(favorite->uuid())
                   ? a->db()->selectFavorite(favorite->uuid(), KestrovaDB::SelectTitle)->title()
                   : std::nullopt;
    };
    QCOMPARE(localName(), deleted ? std::nullopt : std::optional(QStringLiteral("Здесь")));
    QVERIFY(a->db()->needFavoritesSync());

    QCOMPARE(runWith(*a), Outcome::Finished);
    verifyConverged(*a);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    verifyConverged(*b);
    const QUuid item = folder ? madeFolder->uuid() : favorite->uuid();
    if (deleted) {
        QVERIFY(accountFolders().count(item) == 0 && accountFavorites().count(item) == 0);
    } else if (folder) {
        QCOMPARE(b->db()->selectFavoriteFolder(item)->name(), QStringLiteral("Здесь"));
    } else {
        QCOMPARE(b->db()->selectFavorite(item, KestrovaDB::SelectTitle)->title(),
                 std::optional(QStringLiteral("Здесь")));
    }
}

void TestFavoritesSyncRun::itemMovedIntoNewFolderDuringRunWaits_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("favourite") << false;
    QTest::newRow("folder") << true;
}

// An item is sent only under a folder the account has or gets in the same run: one the user moved into a
// folder made after the plan would otherwise reach the account without its folder, and the other devices
// would drop it.
void TestFavoritesSyncRun::itemMovedIntoNewFolderDuringRunWaits()
{
    QFETCH(bool, folder);
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto shared = a->favorites().createFolder(QUuid(), QStringLiteral("Общая"));
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    // Something for the run to fetch first: the moment the user acts.
    passMillisecond(shared->timeOfChange());
    b->favorites().renameFolder(plain(shared->uuid()), QStringLiteral("Общая, переименована"));
    b->db()->setNeedFavoritesSync(true);
    QCOMPARE(b->runOnce(), Outcome::Finished);

    // Made here, not sent yet.
    QUuid item;
    std::shared_ptr<FavoriteFolder> madeFolder;
    if (folder) {
        madeFolder = a->favorites().createFolder(QUuid(), QStringLiteral("Новая здесь"));
        item = madeFolder->uuid();
    } else {
        const auto favorite = a->addFavorite(QUuid(), QStringLiteral("Новое здесь"));
        QVERIFY(favorite);
        item = favorite->uuid();
    }
    a->db()->setNeedFavoritesSync(true);

    QUuid target;
    QObject scope;
    onceServed(&scope, QStringLiteral("/favorites/folders/get"), [&] {
        target = a->favorites().createFolder(QUuid(), QStringLiteral("Сделана во время"))->uuid();
        if (folder) {
            madeFolder->setParentUuid(target);
            a->favorites().updateFavoriteFolder(madeFolder);
        } else {
            a->favorites().updateFavorite(plain(item), QStringLiteral("Новое здесь"), QString(), plain(target));
        }
    });
    QCOMPARE(runWith(*a), Outcome::Finished);
    QVERIFY(!target.isNull());
    QVERIFY(accountFolders().count(item) == 0 && accountFavorites().count(item) == 0);
    const auto journal = folder ? a->db()->selectFavoriteFoldersToSync() : a->db()->selectFavoritesToSync();
    QVERIFY(std::any_of(journal.begin(), journal.end(), [&](const FavoriteItemSync &entry) {
        return entry.itemUuid() == item && entry.action() == FavoriteSyncAction::Upsert;
    }));
    QVERIFY(a->db()->needFavoritesSync());

    QCOMPARE(runWith(*a), Outcome::Finished);
    verifyConverged(*a);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    verifyConverged(*b);
    if (folder)
        QCOMPARE(b->db()->selectParentFavoriteFolder(item), target);
    else
        QCOMPARE(b->db()->selectFavoriteFolderUuid(item), target);
}

// Two devices each moved one folder into the other: applying the account's move closes a loop here, which
// would leave both folders out of the tree. The local move gives way and the change is announced as the
// user's, so that it reaches the account.
void TestFavoritesSyncRun::foldersMovedIntoEachOtherOnTwoDevices()
{
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto p = a->favorites().createFolder(QUuid(), QStringLiteral("P"));
    const auto q = a->favorites().createFolder(QUuid(), QStringLiteral("Q"));
    QVERIFY(a->addFavorite(q->uuid(), QStringLiteral("В Q")));
    QCOMPARE(a->runOnce(), Outcome::Finished);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    passMillisecond(q->timeOfChange());
    p->setParentUuid(q->uuid());
    a->favorites().updateFavoriteFolder(p);
    auto qOnB = b->db()->selectFavoriteFolder(q->uuid());
    qOnB->setParentUuid(p->uuid());
    b->favorites().updateFavoriteFolder(qOnB);
    b->db()->setNeedFavoritesSync(true);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    a->db()->setNeedFavoritesSync(true);

    // The announcements the run makes, and whether each was marked as the run's own.
    std::vector<std::pair<bool, FavoriteFolderConstArray>> announced;
    QCOMPARE(runWith(*a,
                     [&](Run &run) {
                         connect(&a->favorites(), &FavoriteHelper::favoriteFoldersChanged, &run,
                                 [&](const FavoriteFolderConstArray &changed) {
                                     announced.emplace_back(run.emitChangedSignals(), changed);
                                 });
                     }),
             Outcome::Finished);
    QVERIFY(treeIsSound(*a->db()));
    QCOMPARE(a->db()->selectParentFavoriteFolder(q->uuid()), p->uuid());
    QCOMPARE(a->db()->selectParentFavoriteFolder(p->uuid()), QUuid());
    QVERIFY(a->db()->needFavoritesSync());
    const auto asUser = std::find_if(announced.begin(), announced.end(), [&](const auto &entry) {
        return !entry.first && entry.second.size() == 1 && entry.second.front()->uuid() == p->uuid();
    });
    QVERIFY(asUser != announced.end());
    QVERIFY(asUser->second.front()->parentUuid().isNull());

    QCOMPARE(runWith(*a), Outcome::Finished);
    verifyConverged(*a);
    QCOMPARE(b->runOnce(), Outcome::Finished);
    verifyConverged(*b);
    QVERIFY(treeIsSound(*b->db()));
    QCOMPARE(b->db()->selectParentFavoriteFolder(q->uuid()), p->uuid());
    QCOMPARE(b->db()->selectParentFavoriteFolder(p->uuid()), QUuid());
}

KESTROVA_TEST_MAIN(TestFavoritesSyncRun)
#include "tst_favoritessyncrun.moc"
