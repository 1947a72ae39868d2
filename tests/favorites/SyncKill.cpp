// A favourites sync killed at any of its requests, before or after the service applied it, or at a moment in
// between, and started again leaves this installation, the account and another installation with what an
// uninterrupted sync leaves them. The sync runs in a driver program (SyncDriver.cpp) with the real scheduler on
// a library file of its own, killed with SIGKILL while the stand-in in this process holds the request unanswered.
//
// Five test programs are built from this file, so that each stays short on a slow machine. KESTROVA_SYNC_KILL_MOMENT
// chooses their kills: at a request held before the stand-in applies it (0), after it applied it (1), or at the
// seeded moments between the requests (2); for the held requests, KESTROVA_SYNC_KILL_SENDING chooses those that
// fetch (0: the requests before the first that adds, updates or deletes at the account) or those from that one on,
// which send (1). Each first runs the uninterrupted sync, which the killed runs are compared with.

#include "SyncClient.h"
#include "StandInService.h"
#include "common/TestMain.h"

#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "database/LibraryFixture.h"
#include "favorites/FavoritesSyncApi.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using kestrova::test::SyncClient;
using KC = KestrovaConstants;

constexpr int g_account = 7;
const QString g_email = QStringLiteral("reader@example.org");
const QString g_password = QStringLiteral("reader secret");
// The installation the driver runs, and the other one, in this process.
const QByteArray g_driverDevice = QByteArrayLiteral("device-a");
const QByteArray g_otherDevice = QByteArrayLiteral("device-b");
const QString g_syncPaths = QStringLiteral("/favorites/");
// Only a hung driver ever waits this long.
constexpr int g_driverTimeoutMs = 60000;

enum Moment { BeforeApply, AfterApply, Seeded };
constexpr Moment g_moment = Moment(KESTROVA_SYNC_KILL_MOMENT);

// One request of the sync as the stand-in saw it.
struct Served
{
    QString method;
    QString path;
    int status = 0;

    QString text() const { return method + QLatin1Char(' ') + path; }
};

QString uuidText(const QUuid &uuid)
{
    return uuid.isNull() ? QStringLiteral("-") : uuid.toString(QUuid::WithoutBraces);
}

QString describe(const FavoriteFolder &folder)
{
    return QStringLiteral("folder %1 in %2 \"%3\" at %4")
        .arg(uuidText(folder.uuid()), uuidText(folder.parentUuid()), folder.name())
        .arg(folder.timeOfChange());
}

QString describe(const SelectedPosition &position)
{
    return QStringLiteral("%1+%2").arg(position.sectionSlug().value_or(QStringLiteral("?"))).arg(position.offset());
}

QString describe(const Favorite &favorite)
{
    return QStringLiteral("favourite %1 in %2 book %3/%4 \"%5\" note \"%6\" text \"%7\" from %8 to %9 at %10")
        .arg(uuidText(favorite.uuid()), uuidText(favorite.folderUuid()))
        .arg(favorite.bookId())
        .arg(int(favorite.language()))
        .arg(favorite.title().value_or(QStringLiteral("<none>")), favorite.note().value_or(QStringLiteral("<none>")),
             favorite.favoriteText().value_or(QStringLiteral("<none>")), describe(favorite.startSelectedPosition()),
             describe(favorite.endSelectedPosition()))
        .arg(favorite.timeOfChange());
}

// The folders and favourites of a library, one sorted line each.
QStringList describe(KestrovaDB &db)
{
    QStringList lines;
    for (const auto &folder : db.selectFavoriteFolders(std::nullopt))
        lines << describe(*folder);
    const KestrovaDB::SelectFavorites all(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote
                                          | KestrovaDB::SelectFavoriteText);
    for (const auto &favorite : db.selectFavorites(std::optional<QUuid>(), false, all))
        lines << describe(*favorite);
    lines.sort();
    return lines;
}

// The account's folders and favourites, read back as the client reads them.
QStringList describe(const LibraryService &service)
{
    const auto item = [](const ServiceStore::Item &stored) {
        return QJsonObject{{"uuid", stored.uuid}, {"timeOfChange", stored.timeOfChange}, {"data", stored.data}};
    };
    QStringList lines;
    for (const ServiceStore::Item &stored : service.favoriteFolders(g_account))
        lines << describe(*FavoritesSyncApi::folderFromItem(item(stored)));
    for (const ServiceStore::Item &stored : service.favorites(g_account))
        lines << describe(*FavoritesSyncApi::favoriteFromItem(item(stored)));
    lines.sort();
    return lines;
}

// Lets the clock move on, so that the next change has a later time of change than everything before it.
void nextMillisecond()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() == now) {
    }
}

// One run of an installation in this process, as the scheduler makes it.
SyncClient::Outcome runOnce(SyncClient &client)
{
    return client.runOnce(g_driverTimeoutMs);
}

// One start of the driver, read line by line.
class Driver
{
public:
    Driver(const QString &dataDirectory, const QString &token, const QString &baseUrl)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTROVA_API_URL"), baseUrl);
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, &m_loop, [this] { read(); });
        QObject::connect(&m_process, &QProcess::finished, &m_loop, &QEventLoop::quit);
        m_process.start(QStringLiteral(KESTROVA_FAVORITES_SYNC_DRIVER),
                        {dataDirectory, QString::fromLatin1(g_driverDevice), token, QStringLiteral("--now")});
    }
    ~Driver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void read()
    {
        m_pending += m_process.readAll();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            // Every wait here would be one for another device's run, and none is under way: the failure is
            // told at once rather than after the waits add up.
            if (m_lines.last() == QLatin1String("waiting"))
                stop();
        }
    }

    // Runs this process's event loop, in which the stand-in answers the driver at once, until the driver ends or
    // stop() is called; false when neither happened in time.
    bool wait(int timeoutMs)
    {
        if (!m_stopped && running()) {
            QTimer timeout;
            timeout.setSingleShot(true);
            QObject::connect(&timeout, &QTimer::timeout, &m_loop, &QEventLoop::quit);
            timeout.start(timeoutMs);
            m_loop.exec();
        }
        read();
        return m_stopped || !running();
    }
    void stop()
    {
        m_stopped = true;
        m_loop.quit();
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }
    const QStringList &lines() const { return m_lines; }
    QString output() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QEventLoop m_loop;
    bool m_stopped = false;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// What one start of the driver did, to its end.
struct DriverRun
{
    bool ended = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QStringList lines;
    QList<Served> served;

    bool finished() const
    {
        return ended && exitStatus == QProcess::NormalExit && exitCode == 0
               && lines.contains(QLatin1String("finished"));
    }
    QString report() const
    {
        QStringList requests;
        for (const Served &request : served)
            requests << QStringLiteral("  %1 -> %2").arg(request.text()).arg(request.status);
        return QStringLiteral("driver exit %1/%2, said:\n%3\nrequests:\n%4")
            .arg(int(exitStatus))
            .arg(exitCode)
            .arg(lines.join(QLatin1Char('\n')), requests.join(QLatin1Char('\n')));
    }
};

} // namespace

class TestFavoritesSyncKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void uninterruptedSyncConverges();
    void killedSyncConverges_data();
    void killedSyncConverges();

private:
    // A new case: a copy of the account's state at the stand-in and of the driver's library.
    void startCase();
    // After a kill: a request the driver sent just before it died may still wait in the stand-in's buffers, and
    // served while the next start runs it would count among that one's. Closing every connection drops it, as the
    // network may; the account's state stays.
    void reopenService();
    void runDriver(DriverRun &run);
    // Kills the driver while the stand-in holds its request-th sync request, before or after applying it.
    void killAtRequest(Moment moment, int request);
    // Kills the driver a few milliseconds after its request-th sync request was answered, wherever it is then.
    void killAfterRequest(int request, int delayMs);
    // Starts the driver again, lets the other installation sync until it has nothing to do, makes sure the driver
    // has nothing left either, and compares the two libraries and the account. Answers the lines they all hold,
    // and the requests of the driver's first start.
    void converge(QStringList &result, QList<Served> &firstStart);
    // Whether the driver's library still asks for a sync: set before the first run, cleared when one completes.
    bool needsSync() const;

    QTemporaryDir m_dir;
    QString m_driverTemplate;
    QString m_otherTemplate;
    QString m_stateTemplate;
    QString m_token;
    // Folders and favourites deleted on one side before the sync, and those it has to carry.
    std::set<QUuid> m_deleted;
    std::set<QUuid> m_carried;

    int m_caseNumber = 0;
    QString m_case;
    std::unique_ptr<LibraryService> m_service;
    QList<Served> m_served;

    // What the uninterrupted sync left, and the driver's requests in its run.
    QStringList m_expected;
    QList<Served> m_reference;
};

void TestFavoritesSyncKill::initTestCase()
{
    KestrovaText::initTextTables();
    // A favourite is made from a passage of the section's page, which the registered page builder writes.
    ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QVERIFY(m_dir.isValid());
    const QString fixture = m_dir.filePath(QStringLiteral("fixture.db"));
    LibraryFixture::createFile(fixture, [](KestrovaDB &db) { db.deleteAllFavorites(); });
    m_driverTemplate = m_dir.filePath(QStringLiteral("driver.db"));
    m_otherTemplate = m_dir.filePath(QStringLiteral("other.db"));
    m_stateTemplate = m_dir.filePath(QStringLiteral("account.db"));

    // The account's state lives in a file, so that every case starts from a copy of it.
    m_service = std::make_unique<LibraryService>();
    m_service->setAccounts(kestrova::test::twoReaders());
    m_service->setStatePath(m_stateTemplate);
    QVERIFY(m_service->start(0) != 0);
    qputenv("KESTROVA_API_URL", m_service->baseUrl().toUtf8());

    // Both installations hold the same favourites; then each changes them, the other one syncs its changes,
    // and the sync of the driver's installation has work in every step: folders and favourites to fetch new
    // and changed, to delete here, to send new and changed, and to delete at the account.
    SyncClient here(fixture, g_driverDevice, LibraryFixture::g_bhagavatamBook, KC::Russian);
    SyncClient there(fixture, g_otherDevice, LibraryFixture::g_bhagavatamBook, KC::Russian);
    QVERIFY(here.isValid() && there.isValid());
    QVERIFY(here.signIn(g_email, g_password));
    QVERIFY(there.signIn(g_email, g_password));
    m_token = here.api().token();

    FavoriteHelper &helper = here.favorites();
    const auto kept = helper.createFolder(QUuid(), QStringLiteral("Прочитанное"));
    const auto renamedThere = helper.createFolder(QUuid(), QStringLiteral("Имя до правки там"));
    const auto deletedThere = helper.createFolder(QUuid(), QStringLiteral("Удаляется там"));
    QVERIFY(kept && renamedThere && deletedThere);
    const auto renamedHere = helper.createFolder(kept->uuid(), QStringLiteral("Имя до правки здесь"));
    const auto deletedHere = helper.createFolder(QUuid(), QStringLiteral("Удаляется здесь"));
    QVERIFY(renamedHere && deletedHere);
    const auto editedThere = here.addFavorite(kept->uuid(), QStringLiteral("Правится там"));
    const auto goneThere = here.addFavorite(kept->uuid(), QStringLiteral("Удаляется там"));
    const auto editedHere = here.addFavorite(kept->uuid(), QStringLiteral("Правится здесь"));
    const auto goneHere = here.addFavorite(renamedHere->uuid(), QStringLiteral("Удаляется здесь"));
    const auto inDeletedThere = here.addFavorite(deletedThere->uuid(), QStringLiteral("В папке, удаляемой там"));
    const auto inDeletedHere = here.addFavorite(deletedHere->uuid(), QStringLiteral("В папке, удаляемой здесь"));
    const auto untouched = here.addFavorite(renamedThere->uuid(), QStringLiteral("Без правок"));
    QVERIFY(editedThere && goneThere && editedHere && goneHere && inDeletedThere && inDeletedHere && untouched);
    QCOMPARE(runOnce(here), SyncClient::Outcome::Finished);
    QCOMPARE(runOnce(there), SyncClient::Outcome::Finished);
    QCOMPARE(describe(*there.db()), describe(*here.db()));

    nextMillisecond();
    FavoriteHelper &otherHelper = there.favorites();
    const auto newThere = otherHelper.createFolder(QUuid(), QStringLiteral("Новая там"));
    QVERIFY(newThere);
    const auto newThereChild = otherHelper.createFolder(newThere->uuid(), QStringLiteral("Вложенная там"));
    QVERIFY(newThereChild);
    const auto addedThere = there.addFavorite(newThereChild->uuid(), QStringLiteral("Новое там"));
    QVERIFY(addedThere);
    otherHelper.renameFolder(renamedThere->uuid().toString(), QStringLiteral("Исправлена там"));
    otherHelper.removeFolder(deletedThere->uuid());
    otherHelper.updateFavorite(editedThere->uuid().toString(), QStringLiteral("Исправлено там"),
                               QStringLiteral("заметка там"), kept->uuid().toString());
    otherHelper.deleteFavorite(goneThere->uuid().toString());
    // What the scheduler does on every change the user makes.
    there.db()->setNeedFavoritesSync(true);
    QCOMPARE(runOnce(there), SyncClient::Outcome::Finished);
    QVERIFY(!there.db()->needFavoritesSync());

    nextMillisecond();
    const auto newHere = helper.createFolder(QUuid(), QStringLiteral("Новая здесь"));
    QVERIFY(newHere);
    const auto newHereChild = helper.createFolder(newHere->uuid(), QStringLiteral("Вложенная здесь"));
    QVERIFY(newHereChild);
    const auto addedHere = here.addFavorite(newHereChild->uuid(), QStringLiteral("Новое здесь"));
    const auto addedHereLoose = here.addFavorite(QUuid(), QStringLiteral("Новое без папки"));
    QVERIFY(addedHere && addedHereLoose);
    helper.renameFolder(renamedHere->uuid().toString(), QStringLiteral("Исправлена здесь"));
    helper.removeFolder(deletedHere->uuid());
    helper.updateFavorite(editedHere->uuid().toString(), QStringLiteral("Исправлено здесь"),
                          QStringLiteral("заметка здесь"), kept->uuid().toString());
    helper.deleteFavorite(goneHere->uuid().toString());
    // What the scheduler does on every change the user makes.
    here.db()->setNeedFavoritesSync(true);

    m_deleted = {deletedThere->uuid(), goneThere->uuid(),   inDeletedThere->uuid(),
                 deletedHere->uuid(),  goneHere->uuid(),    inDeletedHere->uuid()};
    m_carried = {newThere->uuid(),       newThereChild->uuid(), addedThere->uuid(),  newHere->uuid(),
                 newHereChild->uuid(),   addedHere->uuid(),     addedHereLoose->uuid(), renamedThere->uuid(),
                 renamedHere->uuid(),    editedThere->uuid(),   editedHere->uuid(),  kept->uuid(),
                 untouched->uuid()};

    m_service.reset();
    QVERIFY(QFile::copy(here.db()->sqlDatabase().databaseName(), m_driverTemplate));
    QVERIFY(QFile::copy(there.db()->sqlDatabase().databaseName(), m_otherTemplate));
}

void TestFavoritesSyncKill::cleanupTestCase()
{
    ApplicationServices::setHtmlCreator(nullptr);
}

void TestFavoritesSyncKill::cleanup()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

void TestFavoritesSyncKill::startCase()
{
    m_case = m_dir.filePath(QStringLiteral("case%1").arg(++m_caseNumber));
    QVERIFY(QDir().mkpath(m_case));
    QVERIFY(QFile::copy(m_driverTemplate, QDir(m_case).filePath(QStringLiteral("library.db"))));
    const QString state = QDir(m_case).filePath(QStringLiteral("account.db"));
    QVERIFY(QFile::copy(m_stateTemplate, state));
    m_service = std::make_unique<LibraryService>();
    m_service->setAccounts(kestrova::test::twoReaders());
    m_service->setStatePath(state);
    QVERIFY(m_service->start(0) != 0);
    qputenv("KESTROVA_API_URL", m_service->baseUrl().toUtf8());
    connect(m_service.get(), &LibraryService::requestServed, this,
            [this](const QString &method, const QString &path, int status) {
                if (path.startsWith(g_syncPaths))
                    m_served.append({method, path, status});
            });
}

void TestFavoritesSyncKill::reopenService()
{
    QVERIFY(m_service->start(0) != 0);
    qputenv("KESTROVA_API_URL", m_service->baseUrl().toUtf8());
}

void TestFavoritesSyncKill::runDriver(DriverRun &run)
{
    m_served.clear();
    Driver driver(m_case, m_token, m_service->baseUrl());
    driver.wait(g_driverTimeoutMs);
    run.ended = !driver.running();
    run.exitStatus = driver.process().exitStatus();
    run.exitCode = driver.process().exitCode();
    run.lines = driver.lines();
    run.served = m_served;
}

void TestFavoritesSyncKill::killAtRequest(Moment moment, int request)
{
    ServiceFault hold;
    hold.kind = ServiceFault::Kind::Silent;
    hold.remaining = 1;
    hold.afterApply = moment == AfterApply;
    // The fault is armed once the request before has been answered; the driver cannot send the next one
    // before this process has handled that answer's announcement.
    int seen = 0;
    bool held = false;
    QString heldRequest;
    std::unique_ptr<Driver> driver;
    const QMetaObject::Connection arming = connect(
        m_service.get(), &LibraryService::requestServed, this,
        [&](const QString &method, const QString &path, int status) {
            if (!path.startsWith(g_syncPaths))
                return;
            ++seen;
            if (seen == request - 1)
                m_service->addFault(hold);
            if (seen == request) {
                held = status == 0;
                heldRequest = method + QLatin1Char(' ') + path;
                driver->stop();
            }
        });
    if (request == 1)
        m_service->addFault(hold);

    driver = std::make_unique<Driver>(m_case, m_token, m_service->baseUrl());
    QVERIFY(driver->wait(g_driverTimeoutMs));
    disconnect(arming);
    QVERIFY2(held && driver->running(), qUtf8Printable(driver->output()));
    QCOMPARE(heldRequest, m_reference.at(request - 1).text());
    driver->process().kill();
    QVERIFY(driver->process().waitForFinished(30000));
    QCOMPARE(driver->process().exitStatus(), QProcess::CrashExit);
    m_service->clearFaults();
    reopenService();
    // The answer never came, so the run cannot have completed here.
    QVERIFY(needsSync());

    // The account keeps this device's start until a run of it completes.
    qsizetype started = 0;
    while (m_reference.at(started).path != QLatin1String("/favorites/status/started"))
        ++started;
    const bool startApplied = request > started + 1 || (request == started + 1 && moment == AfterApply);
    const bool completionApplied = request == m_reference.size() && moment == AfterApply;
    const std::optional<ServiceStore::SyncStatus> status = m_service->syncStatus(g_account);
    QVERIFY(status);
    if (startApplied && !completionApplied) {
        QCOMPARE(status->status, QStringLiteral("started"));
        QCOMPARE(status->deviceId, g_driverDevice);
    } else {
        QCOMPARE(status->status, QStringLiteral("completed"));
    }
}

void TestFavoritesSyncKill::killAfterRequest(int request, int delayMs)
{
    int seen = 0;
    Driver driver(m_case, m_token, m_service->baseUrl());
    // A moment chosen by the seed, not a wait for something to happen: the kill lands wherever the driver is
    // then, in a request, in its answer's handling or in its writes to the library.
    QTimer moment;
    moment.setSingleShot(true);
    moment.setTimerType(Qt::PreciseTimer);
    connect(&moment, &QTimer::timeout, this, [&driver] { driver.stop(); });
    const QMetaObject::Connection counting =
        connect(m_service.get(), &LibraryService::requestServed, this,
                [&](const QString &, const QString &path, int) {
                    if (path.startsWith(g_syncPaths) && ++seen == request)
                        moment.start(delayMs);
                });
    QVERIFY(driver.wait(g_driverTimeoutMs));
    disconnect(counting);
    if (!driver.running()) {
        qInfo("The driver ended before the moment:\n%s", qUtf8Printable(driver.output()));
        return;
    }
    driver.process().kill();
    QVERIFY(driver.process().waitForFinished(30000));
    driver.read();
    reopenService();
    const std::optional<ServiceStore::SyncStatus> status = m_service->syncStatus(g_account);
    qInfo("Killed %d ms after request %d (%s) was answered; the driver's last line \"%s\"; account status %s; run "
          "completed here: %s",
          delayMs, request, qUtf8Printable(m_reference.at(request - 1).text()),
          qUtf8Printable(driver.lines().value(driver.lines().size() - 1)),
          status ? qUtf8Printable(status->status) : "none", needsSync() ? "no" : "yes");
}

bool TestFavoritesSyncKill::needsSync() const
{
    auto library = std::make_shared<KestrovaDB>();
    library->open(QDir(m_case).filePath(QStringLiteral("library.db")), 60000, QStringLiteral("WAL"));
    return library->needFavoritesSync();
}

void TestFavoritesSyncKill::converge(QStringList &result, QList<Served> &firstStart)
{
    // Started again, the run goes on at once: a start the account holds is this device's own. Only a run that
    // completed here before the kill leaves nothing to do.
    const bool workLeft = needsSync();
    DriverRun again;
    runDriver(again);
    QVERIFY2(again.finished(), qUtf8Printable(again.report()));
    QVERIFY2(again.lines.contains(QLatin1String("armed 5000")), qUtf8Printable(again.report()));
    QVERIFY2(!again.lines.contains(QLatin1String("waiting")), qUtf8Printable(again.report()));
    if (workLeft) {
        QVERIFY2(again.served.size() >= 2 && again.served.at(0).text() == QLatin1String("GET /favorites/status/get")
                     && again.served.at(1).text() == QLatin1String("POST /favorites/status/started"),
                 qUtf8Printable(again.report()));
    } else {
        QVERIFY2(again.served.size() == 1, qUtf8Printable(again.report()));
    }
    firstStart = again.served;

    // The other installation takes what the driver carried, until it has nothing more to do.
    SyncClient other(m_otherTemplate, g_otherDevice, LibraryFixture::g_bhagavatamBook, KC::Russian);
    QVERIFY(other.isValid());
    QVERIFY(other.signIn(g_email, g_password));
    m_served.clear();
    QCOMPARE(runOnce(other), SyncClient::Outcome::Finished);
    for (int start = 0; start < 3 && m_served.size() > 1; ++start) {
        m_served.clear();
        QCOMPARE(runOnce(other), SyncClient::Outcome::Finished);
    }
    QCOMPARE(m_served.size(), 1);

    // The driver has nothing left to do: its run carried everything, and the other installation brought nothing
    // new. One status request.
    runDriver(again);
    QVERIFY2(again.finished() && again.served.size() == 1, qUtf8Printable(again.report()));

    const QStringList account = describe(*m_service);
    auto library = std::make_shared<KestrovaDB>();
    library->open(QDir(m_case).filePath(QStringLiteral("library.db")), 60000, QStringLiteral("WAL"));
    QCOMPARE(describe(*library), account);
    QCOMPARE(describe(*other.db()), account);
    for (KestrovaDB *db : {library.get(), other.db().get()}) {
        QVERIFY(db->selectFavoriteFoldersToSync().empty());
        QVERIFY(db->selectFavoritesToSync().empty());
        QVERIFY(!db->needFavoritesSync());
    }
    result = account;
}

void TestFavoritesSyncKill::uninterruptedSyncConverges()
{
    startCase();
    QStringList result;
    QList<Served> run;
    converge(result, run);
    if (QTest::currentTestFailed())
        return;

    // The run has work in every step, so that the killed runs are held in each.
    QStringList kinds;
    for (const Served &request : run) {
        QVERIFY2(request.status == 200, qUtf8Printable(request.text()));
        kinds << request.text().section(QLatin1Char('/'), 0, 3);
    }
    kinds.removeDuplicates();
    QCOMPARE(kinds, QStringList({"GET /favorites/status/get", "POST /favorites/status/started",
                                 "GET /favorites/folders/get-time-info", "GET /favorites/items/get-time-info",
                                 "POST /favorites/folders/get", "GET /favorites/items/get",
                                 "POST /favorites/folders/add", "POST /favorites/folders/update",
                                 "DELETE /favorites/items/delete", "POST /favorites/items/add",
                                 "POST /favorites/items/update", "DELETE /favorites/folders/delete",
                                 "POST /favorites/status/completed"}));

    // What both sides changed is in the account, and nothing deleted on either side came back.
    const QString all = result.join(QLatin1Char('\n'));
    for (const QUuid &uuid : m_deleted)
        QVERIFY2(!all.contains(uuidText(uuid)), qUtf8Printable(uuidText(uuid)));
    for (const QUuid &uuid : m_carried)
        QVERIFY2(all.contains(uuidText(uuid)), qUtf8Printable(uuidText(uuid)));
    for (const char *name : {"Исправлена там", "Исправлена здесь", "Исправлено там", "заметка там", "Исправлено здесь",
                             "заметка здесь", "Новое без папки"})
        QVERIFY2(all.contains(QString::fromUtf8(name)), name);
    QCOMPARE(result.size(), qsizetype(m_carried.size()));
    m_expected = result;
    m_reference = run;
}

void TestFavoritesSyncKill::killedSyncConverges_data()
{
    QTest::addColumn<int>("moment");
    QTest::addColumn<int>("request");
    QTest::addColumn<int>("delayMs");
    if (g_moment != Seeded) {
        const QRegularExpression sends(QStringLiteral("/(add|update|delete)$"));
        qsizetype firstSending = 0;
        while (firstSending < m_reference.size() && !m_reference.at(firstSending).path.contains(sends))
            ++firstSending;
        const qsizetype from = KESTROVA_SYNC_KILL_SENDING ? firstSending + 1 : 1;
        const qsizetype to = KESTROVA_SYNC_KILL_SENDING ? m_reference.size() : firstSending;
        for (qsizetype request = from; request <= to; ++request) {
            QTest::addRow("%s %02d %s", g_moment == BeforeApply ? "before" : "after", int(request),
                          qUtf8Printable(m_reference.at(request - 1).path.section(QLatin1Char('/'), 2, 3)))
                << int(g_moment) << int(request) << 0;
        }
        return;
    }
    // Moments between the requests: in the handling of an answer, in the writes to the library. Seeded, each a
    // different request.
    QList<int> requests;
    for (int request = 1; request <= m_reference.size(); ++request)
        requests << request;
    QRandomGenerator random{20261215};
    std::shuffle(requests.begin(), requests.end(), random);
    for (const int request : requests.mid(0, 5)) {
        const int delayMs = int(random.bounded(0, 5));
        QTest::addRow("%d ms after %02d", delayMs, request) << int(Seeded) << request << delayMs;
    }
}

void TestFavoritesSyncKill::killedSyncConverges()
{
    QFETCH(int, moment);
    QFETCH(int, request);
    QFETCH(int, delayMs);
    QVERIFY2(!m_expected.isEmpty() && !m_reference.isEmpty(), "the uninterrupted sync did not pass");

    startCase();
    if (moment == Seeded)
        killAfterRequest(request, delayMs);
    else
        killAtRequest(Moment(moment), request);
    if (QTest::currentTestFailed())
        return;
    QStringList result;
    QList<Served> restarted;
    converge(result, restarted);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(result, m_expected);
}

KESTROVA_TEST_MAIN(TestFavoritesSyncKill)
#include "SyncKill.moc"
