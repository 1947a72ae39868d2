// Two installations of one account meet through the stand-in. Whatever their users do, in whatever order the
// runs come and whatever the service does to their answers, both installations and the account end with the
// same folders and favourites: an item lives unless a user deleted it somewhere or it lies under a deleted
// folder, and the latest change of an item wins as a whole. A deletion never comes back.

#include "DemoLibrary.h"
#include "StandInService.h"
#include "SyncClient.h"
#include "common/TestMain.h"

#include "app/ApplicationServices.h"
#include "favorites/FavoritesSyncApi.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using kestrova::test::SyncClient;
using KC = KestrovaConstants;

namespace {

constexpr int g_book = 1001;
constexpr int g_account = 7;
// A stalled answer ends its run this soon; long enough that a loaded machine does not give up on a good one.
constexpr int g_transferTimeoutMs = 1500;
constexpr int g_runTimeoutMs = 30000;

const KestrovaDB::SelectFavorites g_texts =
    KestrovaDB::SelectFavorites(KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

const QString g_favoritesDelete = QStringLiteral("/favorites/items/delete");
const QString g_foldersDelete = QStringLiteral("/favorites/folders/delete");
const QString g_completed = QStringLiteral("/favorites/status/completed");

QString plain(const QUuid &uuid)
{
    return uuid.isNull() ? QStringLiteral("top") : uuid.toString(QUuid::WithoutBraces).left(8);
}

// Times of change are milliseconds: two edits in one millisecond would tie.
void nextMillisecond()
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() == start) {
    }
}

QString folderLine(const FavoriteFolder &folder)
{
    return QStringLiteral("folder %1 in %2 \"%3\" @%4")
        .arg(plain(folder.uuid()), plain(folder.parentUuid()), folder.name())
        .arg(folder.timeOfChange());
}

QString favoriteLine(const Favorite &favorite)
{
    const QString text = favorite.favoriteText().value_or(QString());
    return QStringLiteral("favourite %1 in %2 \"%3\" \"%4\" [%5:%6] @%7")
        .arg(plain(favorite.uuid()), plain(favorite.folderUuid()), favorite.title().value_or(QString()),
             favorite.note().value_or(QString()), QString::number(text.size()), text.left(12))
        .arg(favorite.timeOfChange());
}

QJsonObject itemObject(const ServiceStore::Item &item)
{
    return QJsonObject{{QStringLiteral("uuid"), item.uuid},
                       {QStringLiteral("timeOfChange"), static_cast<double>(item.timeOfChange)},
                       {QStringLiteral("data"), item.data}};
}

// What should exist: every folder and favourite a user made, with its latest version, and whether a user deleted
// it anywhere. Fed with the changes the installations announce as the user's own.
class Expectation
{
public:
    void clear()
    {
        m_folders.clear();
        m_favorites.clear();
        m_problems.clear();
    }

    void folderSeen(const FavoriteFolder &folder)
    {
        Entry<FavoriteFolder> &entry = m_folders[folder.uuid()];
        // Announcements come in the order the writes happened; one millisecond can hold two of them.
        if (!entry.latest || folder.timeOfChange() >= entry.latest->timeOfChange())
            entry.latest = std::make_shared<FavoriteFolder>(folder);
    }

    void favoriteSeen(const Favorite &favorite)
    {
        Entry<Favorite> &entry = m_favorites[favorite.uuid()];
        if (!entry.latest || favorite.timeOfChange() >= entry.latest->timeOfChange())
            entry.latest = std::make_shared<Favorite>(favorite);
    }

    void folderDeleted(const QUuid &uuid) { m_folders[uuid].deleted = true; }
    void favoriteDeleted(const QUuid &uuid) { m_favorites[uuid].deleted = true; }

    QStringList folders() const
    {
        QStringList lines;
        for (const auto &[uuid, entry] : m_folders) {
            if (folderLives(uuid))
                lines << folderLine(*entry.latest);
        }
        lines.sort();
        return lines;
    }

    QStringList favorites() const
    {
        QStringList lines;
        for (const auto &[uuid, entry] : m_favorites) {
            if (entry.latest && !entry.deleted && folderLives(entry.latest->folderUuid()))
                lines << favoriteLine(*entry.latest);
        }
        lines.sort();
        return lines;
    }

    bool isKnown(const QUuid &uuid) const { return m_folders.count(uuid) != 0 || m_favorites.count(uuid) != 0; }
    const QStringList &problems() const { return m_problems; }

private:
    template<typename T>
    struct Entry
    {
        std::shared_ptr<T> latest;
        bool deleted = false;
    };

    bool folderLives(const QUuid &uuid) const
    {
        std::set<QUuid> seen;
        for (QUuid current = uuid; !current.isNull();) {
            const auto found = m_folders.find(current);
            if (found == m_folders.end() || !found->second.latest || found->second.deleted)
                return false;
            if (!seen.insert(current).second) {
                const QString problem = QStringLiteral("the latest versions of the folders make a loop through %1")
                                            .arg(plain(current));
                if (!m_problems.contains(problem))
                    m_problems << problem;
                return false;
            }
            current = found->second.latest->parentUuid();
        }
        return true;
    }

    std::map<QUuid, Entry<FavoriteFolder>> m_folders;
    std::map<QUuid, Entry<Favorite>> m_favorites;
    mutable QStringList m_problems;
};

// One installation and, while one is under way, its run.
struct Installation
{
    QString name;
    QByteArray deviceId;
    std::unique_ptr<SyncClient> client;
    FavoritesSyncManagerImpl *run = nullptr;

    KestrovaDB &db() const { return *client->db(); }
    FavoriteHelper &favorites() const { return client->favorites(); }
};

} // namespace

class TestFavoritesSyncConvergence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void randomSequencesConverge_data();
    void randomSequencesConverge();
    void deletionStaysDeleted_data();
    void deletionStaysDeleted();
    void changeDuringEachRequest_data();
    void changeDuringEachRequest();
    void shortSequences_data();
    void shortSequences();

private:
    enum class End { Finished, Failed, Blocked, Interrupted, Hung };
    struct RunResult
    {
        End end = End::Hung;
        int requests = 0;
        QString lastPath;
    };
    // Called once the service has answered the run's k-th request (with its path); true interrupts the run there.
    using AtRequest = std::function<bool(int k, const QString &path)>;

    std::unique_ptr<Installation> install(const QString &name);
    void watch(Installation &device);
    RunResult runOnce(Installation &device, const AtRequest &atRequest = {});
    // Starts the runs of all of them at once and waits until each has ended; answers how many finished.
    int runTogether(const std::vector<Installation *> &together);
    // The installations there are: A and B, and C once a case has made it.
    std::vector<Installation *> devices() const;
    // Empty when the account's folders form no loop; otherwise the loop.
    QString accountFolderLoop() const;
    // Runs both until neither has anything to do; false when they do not get there.
    bool settle(int maxRounds = 8);
    void compareEverywhere();
    void checkNowhere(const std::vector<QUuid> &uuids);

    QStringList folderLines(Installation &device) const;
    QStringList favoriteLines(Installation &device) const;
    QStringList accountFolderLines() const;
    QStringList accountFavoriteLines() const;

    // What the users do; each waits for the next millisecond first.
    QString nextName(const QString &prefix) { return prefix + QString::number(++m_names); }
    QUuid makeFolder(Installation &device, const QUuid &parent, const QString &name);
    QUuid makeFavorite(Installation &device, const QUuid &folder, const QString &title);
    void editFavorite(Installation &device, const QUuid &uuid, const QString &title, const QString &note);
    void moveFavorite(Installation &device, const QUuid &uuid, const QUuid &folder);
    void moveFolder(Installation &device, const QUuid &uuid, const QUuid &parent);
    void renameFolder(Installation &device, const QUuid &uuid, const QString &name);
    void deleteFavorite(Installation &device, const QUuid &uuid);
    void deleteFolder(Installation &device, const QUuid &uuid);
    void randomEdit(Installation &device, QRandomGenerator &random);

    void trace(const QString &line) { m_trace << line; }
    static QString endName(End end);

    std::unique_ptr<DemoLibrary> m_demo;
    std::shared_ptr<const SampleLibrary> m_served;
    std::unique_ptr<LibraryService> m_service;
    std::unique_ptr<Installation> m_a;
    std::unique_ptr<Installation> m_b;
    std::unique_ptr<Installation> m_c;
    Expectation m_expected;
    QStringList m_trace;
    QStringList m_errors;
    int m_names = 0;
};

void TestFavoritesSyncConvergence::initTestCase()
{
    // Hundreds of runs: their step-by-step log would bury a failure's own lines. QT_LOGGING_RULES still wins.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_demo = std::make_unique<DemoLibrary>();
    // The page builder, which the favourites quote from, reads the copy registered for the thread; every
    // installation's own copy holds the same books.
    QVERIFY(m_demo->freshCopy());
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    m_served = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

void TestFavoritesSyncConvergence::init()
{
    m_service = kestrova::test::startStandIn(m_served, kestrova::test::twoReaders());
    QVERIFY(m_service);
    m_expected.clear();
    m_trace.clear();
    m_errors.clear();
    m_a = install(QStringLiteral("A"));
    m_b = install(QStringLiteral("B"));
    QVERIFY(m_a && m_b);
}

void TestFavoritesSyncConvergence::cleanup()
{
    // The last steps before a failure, to replay it by hand; KESTROVA_SYNC_TRACE shows every step of every case.
    const bool everything = qEnvironmentVariableIsSet("KESTROVA_SYNC_TRACE");
    if (QTest::currentTestFailed() || everything) {
        const qsizetype from = everything ? 0 : std::max<qsizetype>(0, m_trace.size() - 150);
        for (qsizetype i = from; i < m_trace.size(); ++i)
            qWarning("trace %lld: %s", static_cast<long long>(i), qPrintable(m_trace[i]));
    }
    for (Installation *device : devices()) {
        if (device->run) {
            delete device->run;
            device->run = nullptr;
        }
    }
    m_a.reset();
    m_b.reset();
    m_c.reset();
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

QString TestFavoritesSyncConvergence::endName(End end)
{
    switch (end) {
    case End::Finished:
        return QStringLiteral("finished");
    case End::Failed:
        return QStringLiteral("failed");
    case End::Blocked:
        return QStringLiteral("waits for the other");
    case End::Interrupted:
        return QStringLiteral("interrupted");
    case End::Hung:
        break;
    }
    return QStringLiteral("hung");
}

std::unique_ptr<Installation> TestFavoritesSyncConvergence::install(const QString &name)
{
    auto device = std::make_unique<Installation>();
    device->name = name;
    device->deviceId = "device-" + name.toLatin1();
    device->client = std::make_unique<SyncClient>(m_demo->templatePath(), device->deviceId, g_book, KC::English,
                                                  g_transferTimeoutMs);
    if (!device->client->isValid()
        || !device->client->signIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")))
        return nullptr;
    watch(*device);
    return device;
}

// Stands in for the scheduler, which the test replaces to decide itself when each run starts and ends: a change
// that is not the run's own marks the library as needing a run and tells the run under way. The same changes
// feed the expectation.
void TestFavoritesSyncConvergence::watch(Installation &device)
{
    FavoriteHelper *helper = &device.favorites();
    Installation *d = &device;
    const auto userChange = [d] {
        if (d->run && d->run->emitChangedSignals())
            return false;
        d->db().setNeedFavoritesSync(true);
        if (d->run)
            d->run->userChangedFavorites();
        return true;
    };
    connect(helper, &FavoriteHelper::favoritesAdded, helper, [this, userChange](const FavoriteConstArray &added) {
        if (userChange()) {
            for (const auto &favorite : added)
                m_expected.favoriteSeen(*favorite);
        }
    });
    connect(helper, &FavoriteHelper::favoritesChanged, helper, [this, d, userChange](const ChangedFavorites &changed) {
        if (userChange()) {
            // The announced copy keeps the old time of change: the stored one is the edit.
            for (const ChangedFavorite &change : changed)
                m_expected.favoriteSeen(*d->db().selectFavorite(change.after->uuid(), g_texts));
        }
    });
    connect(helper, &FavoriteHelper::favoritesDeleted, helper, [this, userChange](const FavoriteConstArray &deleted) {
        if (userChange()) {
            for (const auto &favorite : deleted)
                m_expected.favoriteDeleted(favorite->uuid());
        }
    });
    const auto foldersSeen = [this, userChange](const FavoriteFolderConstArray &folders) {
        if (userChange()) {
            for (const auto &folder : folders)
                m_expected.folderSeen(*folder);
        }
    };
    connect(helper, &FavoriteHelper::favoriteFoldersAdded, helper, foldersSeen);
    connect(helper, &FavoriteHelper::favoriteFoldersChanged, helper,
            [this, d, foldersSeen](const FavoriteFolderConstArray &folders) {
                // During a run and not applied from the account: the user, or the run opening a loop of folders.
                if (d->run && !d->run->emitChangedSignals() && !folders.empty())
                    trace(QStringLiteral("%1: during the run %2").arg(d->name, folderLine(*folders.front())));
                foldersSeen(folders);
            });
    connect(helper, &FavoriteHelper::favoriteFoldersDeleted, helper,
            [this, userChange](const FavoriteFolderConstArray &deleted) {
                if (userChange()) {
                    for (const auto &folder : deleted)
                        m_expected.folderDeleted(folder->uuid());
                }
            });
}

TestFavoritesSyncConvergence::RunResult TestFavoritesSyncConvergence::runOnce(Installation &device,
                                                                              const AtRequest &atRequest)
{
    nextMillisecond();
    QElapsedTimer clock;
    clock.start();
    RunResult result;
    auto *impl = new FavoritesSyncManagerImpl(&device.client->api(), device.client->db(), &device.favorites(),
                                              nullptr);
    QPointer<FavoritesSyncManagerImpl> run(impl);
    device.run = impl;
    // Waits on the run's own signals: a polling wait would add its period to every request.
    QEventLoop loop;
    bool finished = false;
    bool failed = false;
    bool blocked = false;
    bool interrupted = false;
    connect(impl, &FavoritesSyncManagerImpl::syncFinished, impl, [&] {
        finished = true;
        loop.quit();
    });
    connect(impl, &FavoritesSyncManagerImpl::syncError, impl, [&] {
        failed = true;
        loop.quit();
    });
    connect(impl, &FavoritesSyncManagerImpl::timerRestartActiveChanged, impl, [&] {
        if (impl->timerRestartActive()) {
            blocked = true;
            loop.quit();
        }
    });
    const QByteArray deviceId = device.deviceId;
    const QMetaObject::Connection served = connect(
        m_service.get(), &LibraryService::requestServed, this,
        [&, deviceId](const QString &, const QString &path, int) {
            const auto received = m_service->receivedRequests();
            if (!run || received.isEmpty() || received.last().deviceId != deviceId)
                return;
            ++result.requests;
            result.lastPath = path;
            if (atRequest && atRequest(result.requests, path)) {
                // As a sign-out or an exit does: the run goes at once, its answer still on the way.
                interrupted = true;
                device.run = nullptr;
                delete run.data();
                loop.quit();
            }
        });
    QTimer::singleShot(g_runTimeoutMs, &loop, &QEventLoop::quit);
    impl->startSync();
    if (!finished && !failed && !blocked && !interrupted)
        loop.exec();
    disconnect(served);
    if (run) {
        device.run = nullptr;
        delete run.data();
    }
    result.end = interrupted ? End::Interrupted
                 : finished  ? End::Finished
                 : failed    ? End::Failed
                 : blocked   ? End::Blocked
                             : End::Hung;
    trace(QStringLiteral("%1 run: %2 after %3 request(s) in %4 ms, the last %5")
              .arg(device.name, endName(result.end))
              .arg(result.requests)
              .arg(clock.elapsed())
              .arg(result.lastPath));
    return result;
}

bool TestFavoritesSyncConvergence::settle(int maxRounds)
{
    m_service->clearFaults();
    for (int round = 0; round < maxRounds; ++round) {
        bool idle = true;
        for (Installation *device : devices()) {
            const RunResult result = runOnce(*device);
            if (result.end == End::Hung)
                return false;
            // A single request: the status said there was nothing to do.
            idle = idle && result.end == End::Finished && result.requests == 1;
        }
        if (idle)
            return true;
    }
    return false;
}

std::vector<Installation *> TestFavoritesSyncConvergence::devices() const
{
    std::vector<Installation *> present;
    for (Installation *device : {m_a.get(), m_b.get(), m_c.get()}) {
        if (device)
            present.push_back(device);
    }
    return present;
}

int TestFavoritesSyncConvergence::runTogether(const std::vector<Installation *> &together)
{
    nextMillisecond();
    QEventLoop loop;
    std::map<Installation *, QString> ends;
    std::vector<QPointer<FavoritesSyncManagerImpl>> runs;
    const auto ended = [&](Installation *device, const QString &how) {
        if (ends.count(device) == 0)
            ends[device] = how;
        if (ends.size() == together.size())
            loop.quit();
    };
    for (Installation *device : together) {
        auto *impl = new FavoritesSyncManagerImpl(&device->client->api(), device->client->db(),
                                                  &device->favorites(), nullptr);
        device->run = impl;
        runs.emplace_back(impl);
        connect(impl, &FavoritesSyncManagerImpl::syncFinished, impl,
                [&, device] { ended(device, endName(End::Finished)); });
        connect(impl, &FavoritesSyncManagerImpl::syncError, impl,
                [&, device] { ended(device, endName(End::Failed)); });
        connect(impl, &FavoritesSyncManagerImpl::timerRestartActiveChanged, impl, [&, device, impl] {
            if (impl->timerRestartActive())
                ended(device, endName(End::Blocked));
        });
    }
    QTimer::singleShot(g_runTimeoutMs, &loop, &QEventLoop::quit);
    // Each sends its status request before any answer comes back.
    for (const auto &run : runs)
        run->startSync();
    if (ends.size() != together.size())
        loop.exec();
    int finished = 0;
    for (std::size_t i = 0; i < together.size(); ++i) {
        together[i]->run = nullptr;
        delete runs[i].data();
        const auto end = ends.find(together[i]);
        trace(QStringLiteral("%1 run together with the others: %2")
                  .arg(together[i]->name, end == ends.end() ? endName(End::Hung) : end->second));
        if (end != ends.end() && end->second == endName(End::Finished))
            ++finished;
    }
    return finished;
}

QString TestFavoritesSyncConvergence::accountFolderLoop() const
{
    std::map<QUuid, QUuid> parents;
    for (const ServiceStore::Item &item : m_service->favoriteFolders(g_account)) {
        try {
            const auto folder = FavoritesSyncApi::folderFromItem(itemObject(item));
            parents[folder->uuid()] = folder->parentUuid();
        } catch (const std::exception &) {
        }
    }
    for (const auto &entry : parents) {
        std::set<QUuid> seen;
        QStringList walk;
        for (QUuid current = entry.first; !current.isNull() && parents.count(current) != 0;
             current = parents[current]) {
            walk << plain(current);
            if (!seen.insert(current).second)
                return walk.join(QStringLiteral(" in "));
        }
    }
    return QString();
}

QStringList TestFavoritesSyncConvergence::folderLines(Installation &device) const
{
    QStringList lines;
    for (const auto &folder : device.db().selectFavoriteFolders(std::nullopt))
        lines << folderLine(*folder);
    lines.sort();
    return lines;
}

QStringList TestFavoritesSyncConvergence::favoriteLines(Installation &device) const
{
    QStringList lines;
    for (const auto &favorite : device.db().selectFavorites(std::nullopt, false, g_texts))
        lines << favoriteLine(*favorite);
    lines.sort();
    return lines;
}

QStringList TestFavoritesSyncConvergence::accountFolderLines() const
{
    QStringList lines;
    for (const ServiceStore::Item &item : m_service->favoriteFolders(g_account)) {
        try {
            lines << folderLine(*FavoritesSyncApi::folderFromItem(itemObject(item)));
        } catch (const std::exception &e) {
            lines << QStringLiteral("unreadable folder %1: %2").arg(item.uuid, QString::fromUtf8(e.what()));
        }
    }
    lines.sort();
    return lines;
}

QStringList TestFavoritesSyncConvergence::accountFavoriteLines() const
{
    QStringList lines;
    for (const ServiceStore::Item &item : m_service->favorites(g_account)) {
        try {
            lines << favoriteLine(*FavoritesSyncApi::favoriteFromItem(itemObject(item)));
        } catch (const std::exception &e) {
            lines << QStringLiteral("unreadable favourite %1: %2").arg(item.uuid, QString::fromUtf8(e.what()));
        }
    }
    lines.sort();
    return lines;
}

namespace {

// Empty when equal; otherwise what is missing and what is too much.
QString difference(const QString &where, const QStringList &actual, const QStringList &expected)
{
    QStringList missing;
    QStringList extra;
    for (const QString &line : expected) {
        if (!actual.contains(line))
            missing << line;
    }
    for (const QString &line : actual) {
        if (!expected.contains(line))
            extra << line;
    }
    if (missing.isEmpty() && extra.isEmpty())
        return QString();
    return QStringLiteral("%1:\n  missing: %2\n  not expected: %3")
        .arg(where, missing.join(QStringLiteral("\n           ")), extra.join(QStringLiteral("\n           ")));
}

} // namespace

void TestFavoritesSyncConvergence::compareEverywhere()
{
    const QStringList folders = m_expected.folders();
    const QStringList favorites = m_expected.favorites();
    QVERIFY2(m_expected.problems().isEmpty(), qPrintable(m_expected.problems().join(u'\n')));
    QStringList differences;
    for (Installation *device : devices()) {
        differences << difference(device->name + QStringLiteral(" folders"), folderLines(*device), folders)
                    << difference(device->name + QStringLiteral(" favourites"), favoriteLines(*device), favorites);
    }
    differences << difference(QStringLiteral("account folders"), accountFolderLines(), folders)
                << difference(QStringLiteral("account favourites"), accountFavoriteLines(), favorites);
    differences.removeAll(QString());
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    for (Installation *device : devices()) {
        QVERIFY2(device->db().selectFavoriteFoldersToSync().empty(), qPrintable(device->name));
        QVERIFY2(device->db().selectFavoritesToSync().empty(), qPrintable(device->name));
        QVERIFY2(!device->db().needFavoritesSync(), qPrintable(device->name));
    }
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

void TestFavoritesSyncConvergence::checkNowhere(const std::vector<QUuid> &uuids)
{
    QStringList found;
    for (const QUuid &uuid : uuids) {
        for (Installation *device : devices()) {
            if (device->db().hasFavorite(uuid) || device->db().hasFavoriteFolder(uuid))
                found << QStringLiteral("%1 on %2").arg(plain(uuid), device->name);
        }
        const QString text = uuid.toString(QUuid::WithoutBraces);
        for (const auto &item : m_service->favorites(g_account) + m_service->favoriteFolders(g_account)) {
            if (item.uuid == text)
                found << QStringLiteral("%1 on the account").arg(plain(uuid));
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("deleted, yet back: ") + found.join(QStringLiteral(", "))));
}

// --- what the users do -----------------------------------------------------------------------------------------

QUuid TestFavoritesSyncConvergence::makeFolder(Installation &device, const QUuid &parent, const QString &name)
{
    nextMillisecond();
    const auto folder = device.favorites().createFolder(parent, name);
    trace(QStringLiteral("%1: new folder %2 \"%3\" in %4")
              .arg(device.name, plain(folder->uuid()), name, plain(parent)));
    return folder->uuid();
}

QUuid TestFavoritesSyncConvergence::makeFavorite(Installation &device, const QUuid &folder, const QString &title)
{
    nextMillisecond();
    // A few sections, so that the favourites quote different passages.
    const auto favorite =
        device.client->addFavorite(folder, title, 1 + m_names % 4, QStringLiteral("note of ") + title);
    if (!favorite) {
        m_errors << QStringLiteral("%1 could not add the favourite %2").arg(device.name, title);
        return QUuid();
    }
    trace(QStringLiteral("%1: new favourite %2 \"%3\" in %4")
              .arg(device.name, plain(favorite->uuid()), title, plain(folder)));
    return favorite->uuid();
}

void TestFavoritesSyncConvergence::editFavorite(Installation &device, const QUuid &uuid, const QString &title,
                                                const QString &note)
{
    nextMillisecond();
    const auto stored = device.db().selectFavorite(uuid, g_texts);
    trace(QStringLiteral("%1: favourite %2 now \"%3\" \"%4\"").arg(device.name, plain(uuid), title, note));
    device.favorites().updateFavorite(uuid.toString(QUuid::WithoutBraces), title, note,
                                      stored->folderUuid().isNull()
                                          ? QString()
                                          : stored->folderUuid().toString(QUuid::WithoutBraces));
}

void TestFavoritesSyncConvergence::moveFavorite(Installation &device, const QUuid &uuid, const QUuid &folder)
{
    nextMillisecond();
    const auto stored = device.db().selectFavorite(uuid, g_texts);
    trace(QStringLiteral("%1: favourite %2 moved to %3").arg(device.name, plain(uuid), plain(folder)));
    device.favorites().updateFavorite(uuid.toString(QUuid::WithoutBraces), stored->title().value_or(QString()),
                                      stored->note().value_or(QString()),
                                      folder.isNull() ? QString() : folder.toString(QUuid::WithoutBraces));
}

void TestFavoritesSyncConvergence::moveFolder(Installation &device, const QUuid &uuid, const QUuid &parent)
{
    nextMillisecond();
    const auto folder = device.db().selectFavoriteFolder(uuid);
    folder->setParentUuid(parent);
    trace(QStringLiteral("%1: folder %2 moved to %3").arg(device.name, plain(uuid), plain(parent)));
    device.favorites().updateFavoriteFolder(folder);
}

void TestFavoritesSyncConvergence::renameFolder(Installation &device, const QUuid &uuid, const QString &name)
{
    nextMillisecond();
    trace(QStringLiteral("%1: folder %2 renamed \"%3\"").arg(device.name, plain(uuid), name));
    device.favorites().renameFolder(uuid.toString(QUuid::WithoutBraces), name);
}

void TestFavoritesSyncConvergence::deleteFavorite(Installation &device, const QUuid &uuid)
{
    nextMillisecond();
    trace(QStringLiteral("%1: favourite %2 deleted").arg(device.name, plain(uuid)));
    device.favorites().deleteFavorite(uuid.toString(QUuid::WithoutBraces));
}

void TestFavoritesSyncConvergence::deleteFolder(Installation &device, const QUuid &uuid)
{
    nextMillisecond();
    trace(QStringLiteral("%1: folder %2 deleted with its tree").arg(device.name, plain(uuid)));
    device.favorites().removeFolder(uuid);
}

void TestFavoritesSyncConvergence::randomEdit(Installation &device, QRandomGenerator &random)
{
    // In the order of their names, which the seed decides, unlike the uuids and so the order of the tables.
    auto folders = device.db().selectFavoriteFolders(std::nullopt);
    std::sort(folders.begin(), folders.end(), [](const auto &one, const auto &other) {
        return one->name() < other->name();
    });
    auto favorites = device.db().selectFavorites(std::nullopt, false, g_texts);
    std::sort(favorites.begin(), favorites.end(), [](const auto &one, const auto &other) {
        return one->title() < other->title();
    });
    const auto anyFolder = [&]() {
        if (folders.empty() || random.bounded(4) == 0)
            return QUuid();
        return folders[random.bounded(int(folders.size()))]->uuid();
    };
    int kind = random.bounded(100);
    if (folders.empty() && kind >= 60)
        kind = random.bounded(34);
    if (favorites.empty() && kind >= 14 && kind < 60)
        kind = random.bounded(34);

    if (kind < 14) {
        makeFolder(device, anyFolder(), nextName(device.name + QStringLiteral("-folder-")));
    } else if (kind < 34) {
        makeFavorite(device, anyFolder(), nextName(device.name + QStringLiteral("-fav-")));
    } else if (kind < 44) {
        const auto &favorite = favorites[random.bounded(int(favorites.size()))];
        editFavorite(device, favorite->uuid(), nextName(device.name + QStringLiteral("-title-")),
                     favorite->note().value_or(QString()));
    } else if (kind < 50) {
        const auto &favorite = favorites[random.bounded(int(favorites.size()))];
        editFavorite(device, favorite->uuid(), favorite->title().value_or(QString()),
                     nextName(device.name + QStringLiteral("-note-")));
    } else if (kind < 60) {
        const auto &favorite = favorites[random.bounded(int(favorites.size()))];
        QUuid target = anyFolder();
        if (target == favorite->folderUuid())
            target = QUuid();
        if (target == favorite->folderUuid())
            return;
        moveFavorite(device, favorite->uuid(), target);
    } else if (kind < 72) {
        // Under any folder but itself and those below it: a loop can only come from two installations.
        const auto &folder = folders[random.bounded(int(folders.size()))];
        std::map<QUuid, QUuid> parents;
        for (const auto &each : folders)
            parents[each->uuid()] = each->parentUuid();
        std::vector<QUuid> candidates{QUuid()};
        for (const auto &each : folders) {
            bool below = false;
            for (QUuid up = each->uuid(); !up.isNull() && !below; up = parents[up])
                below = up == folder->uuid();
            if (!below)
                candidates.push_back(each->uuid());
        }
        std::erase(candidates, folder->parentUuid());
        if (candidates.empty())
            return;
        moveFolder(device, folder->uuid(), candidates[random.bounded(int(candidates.size()))]);
    } else if (kind < 80) {
        const auto &folder = folders[random.bounded(int(folders.size()))];
        renameFolder(device, folder->uuid(), nextName(device.name + QStringLiteral("-renamed-")));
    } else if (kind < 92) {
        if (favorites.empty())
            return;
        deleteFavorite(device, favorites[random.bounded(int(favorites.size()))]->uuid());
    } else {
        deleteFolder(device, folders[random.bounded(int(folders.size()))]->uuid());
    }
}

// --- the tests -------------------------------------------------------------------------------------------------

void TestFavoritesSyncConvergence::randomSequencesConverge_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {11u, 2024u, 77731u, 1003u, 5u, 31337u})
        QTest::addRow("seed %u", seed) << seed;
    // More seeds on demand, for hunting: KESTROVA_SYNC_MORE_SEEDS=N adds the seeds 1000 to 1000 + N - 1.
    const int more = qEnvironmentVariableIntValue("KESTROVA_SYNC_MORE_SEEDS");
    for (quint32 seed = 1000; seed < quint32(1000 + more); ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

// Seeded sequences of edits on both installations and runs between them, the first part of the runs meeting the
// service's faults at a random request, end where the expectation says once both have run until nothing is left.
void TestFavoritesSyncConvergence::randomSequencesConverge()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    constexpr int steps = 200;
    constexpr int faultySteps = 130;
    // Each form once in a while; the rate limits stay until cleared, the others answer one request.
    const QStringList faults{
        QStringLiteral("ratelimit=1,retry-after=seconds"), QStringLiteral("ratelimit=1,retry-after=date"),
        QStringLiteral("ratelimit=1,retry-after=http-date"), QStringLiteral("ratelimit=1,retry-after=none"),
        QStringLiteral("status=500,count=1"), QStringLiteral("status=501,count=1"),
        QStringLiteral("status=502,count=1"), QStringLiteral("status=503,count=1"),
        QStringLiteral("status=504,count=1"), QStringLiteral("envelope,count=1"), QStringLiteral("cut,count=1"),
        QStringLiteral("truncate,count=1"), QStringLiteral("garble,count=1"), QStringLiteral("stall,count=1"),
        QStringLiteral("drop,count=1"), QStringLiteral("status=500,afterApply=1,count=1"),
        QStringLiteral("status=503,afterApply=1,count=1"), QStringLiteral("envelope,afterApply=1,count=1"),
        QStringLiteral("drop,afterApply=1,count=1")};

    trace(QStringLiteral("seed %1").arg(seed));
    for (int i = 0; i < 3; ++i)
        randomEdit(*m_a, random);
    for (int i = 0; i < 3; ++i)
        randomEdit(*m_b, random);

    for (int step = 0; step < steps; ++step) {
        const int what = random.bounded(100);
        if (what < 36) {
            randomEdit(*m_a, random);
        } else if (what < 72) {
            randomEdit(*m_b, random);
        } else {
            Installation &device = what < 86 ? *m_a : *m_b;
            AtRequest arm;
            if (step < faultySteps && random.bounded(3) != 0) {
                const QString fault = faults[random.bounded(int(faults.size()))];
                const int at = 1 + random.bounded(10);
                trace(QStringLiteral("fault %1 at request %2").arg(fault).arg(at));
                if (at == 1)
                    m_service->addFault(fault);
                else
                    arm = [this, fault, at](int k, const QString &) {
                        if (k == at - 1)
                            m_service->addFault(fault);
                        return false;
                    };
            }
            const RunResult result = runOnce(device, arm);
            QVERIFY2(result.end != End::Hung, qPrintable(QStringLiteral("seed %1: a run hung").arg(seed)));
            m_service->clearFaults();
        }
        QVERIFY2(m_errors.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(m_errors.join(u'\n'))));
    }

    QVERIFY2(settle(), qPrintable(QStringLiteral("seed %1: the installations keep finding work").arg(seed)));
    compareEverywhere();
    if (QTest::currentTestFailed())
        qWarning("seed %u failed", seed);
}

void TestFavoritesSyncConvergence::deletionStaysDeleted_data()
{
    QTest::addColumn<bool>("tree");
    // What B does with the deleted items: "keeps", "edits" or "moves" them before and after A's deletion reaches
    // the account, is "offline" while A runs on, or "made" them itself in a run that failed after sending them.
    QTest::addColumn<QString>("other");
    // How A's deletion travels: "plain", its answer lost after the account applied it ("lost 500", "lost drop"),
    // or "interrupted": A's run goes away after each of its requests in turn and a later run carries on.
    QTest::addColumn<QString>("delivery");

    for (const bool tree : {false, true}) {
        const char *target = tree ? "folder tree" : "favourite";
        for (const char *other : {"keeps", "edits", "moves", "offline"}) {
            for (const char *delivery : {"plain", "lost 500", "lost drop", "interrupted"})
                QTest::addRow("%s, B %s, %s", target, other, delivery) << tree << other << delivery;
        }
        QTest::addRow("%s, B made it, its run's completion lost", target) << tree << "made" << "plain";
    }
}

// A favourite, or a folder with its sub-folder and favourites, deleted on A ends nowhere, whatever B did with it
// and however A's deletion reached the account.
void TestFavoritesSyncConvergence::deletionStaysDeleted()
{
    QFETCH(bool, tree);
    QFETCH(QString, other);
    QFETCH(QString, delivery);

    // The other installation's folder for moves, there from the start.
    const QUuid shelf = makeFolder(*m_b, QUuid(), QStringLiteral("shelf"));
    for (int k = 1;; ++k) {
        trace(QStringLiteral("--- round %1").arg(k));
        // What A will delete: x alone, or f with its sub-folder g holding y, and z in f itself.
        if (other == QLatin1String("made"))
            m_service->addFault(QStringLiteral("status=500,afterApply=1,count=1,path=") + g_completed);
        const QUuid x = makeFavorite(*m_b, QUuid(), nextName(QStringLiteral("x")));
        const QUuid f = makeFolder(*m_b, QUuid(), nextName(QStringLiteral("f")));
        const QUuid g = makeFolder(*m_b, f, nextName(QStringLiteral("g")));
        const QUuid y = makeFavorite(*m_b, g, nextName(QStringLiteral("y")));
        const QUuid z = makeFavorite(*m_b, f, nextName(QStringLiteral("z")));
        QVERIFY(!x.isNull() && !y.isNull() && !z.isNull());
        runOnce(*m_b);
        m_service->clearFaults();
        runOnce(*m_a);
        if (tree) {
            QVERIFY(m_a->db().hasFavoriteFolder(f));
            deleteFolder(*m_a, f);
        } else {
            QVERIFY(m_a->db().hasFavorite(x));
            deleteFavorite(*m_a, x);
        }

        // B before the deletion reaches the account.
        if (other == QLatin1String("edits")) {
            editFavorite(*m_b, tree ? y : x, nextName(QStringLiteral("edited-")), QStringLiteral("newer"));
            if (tree)
                renameFolder(*m_b, g, nextName(QStringLiteral("g-renamed-")));
            runOnce(*m_b);
        } else if (other == QLatin1String("moves")) {
            if (tree) {
                moveFolder(*m_b, g, shelf);
                moveFavorite(*m_b, z, shelf);
            } else {
                moveFavorite(*m_b, x, shelf);
            }
            runOnce(*m_b);
        }

        bool last = true;
        if (delivery == QLatin1String("interrupted")) {
            const RunResult result = runOnce(*m_a, [k](int request, const QString &) { return request == k; });
            // Later rounds interrupt later; once the run ends before it or is cut after its completion, done.
            last = result.end != End::Interrupted || result.lastPath == g_completed;
        } else {
            if (delivery != QLatin1String("plain")) {
                const QString form =
                    delivery == QLatin1String("lost 500") ? QStringLiteral("status=500") : QStringLiteral("drop");
                for (const QString &path : {g_favoritesDelete, g_foldersDelete})
                    m_service->addFault(QStringLiteral("%1,afterApply=1,count=1,path=%2").arg(form, path));
            }
            runOnce(*m_a);
            m_service->clearFaults();
        }

        // B after it: the account may still hold the items, or have them deleted already.
        if (other == QLatin1String("offline")) {
            makeFavorite(*m_a, QUuid(), nextName(QStringLiteral("meanwhile-")));
            runOnce(*m_a);
            runOnce(*m_a);
            editFavorite(*m_b, tree ? y : x, nextName(QStringLiteral("offline-")), QStringLiteral("offline"));
            if (tree)
                renameFolder(*m_b, f, nextName(QStringLiteral("f-offline-")));
        } else if (other == QLatin1String("edits")) {
            editFavorite(*m_b, tree ? z : x, nextName(QStringLiteral("later-")), QStringLiteral("later"));
            if (tree)
                renameFolder(*m_b, f, nextName(QStringLiteral("f-later-")));
        } else if (other == QLatin1String("moves")) {
            moveFavorite(*m_b, tree ? y : x, QUuid());
            if (tree)
                moveFolder(*m_b, f, shelf);
        }
        runOnce(*m_b);

        QVERIFY2(settle(), "the installations keep finding work");
        if (tree)
            checkNowhere({f, g, y, z});
        else
            checkNowhere({x});
        if (QTest::currentTestFailed())
            return;
        compareEverywhere();
        if (QTest::currentTestFailed() || last)
            return;
    }
}

void TestFavoritesSyncConvergence::changeDuringEachRequest_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"adds", "edits", "moves into a new folder", "renames", "deletes"})
        QTest::newRow(change) << change;
}

// While A's run is under way, after each of its requests in turn, A's user changes an item the run is busy with;
// after the following runs B has the change and both equal the account.
void TestFavoritesSyncConvergence::changeDuringEachRequest()
{
    QFETCH(QString, change);

    for (int k = 1;; ++k) {
        trace(QStringLiteral("--- request %1").arg(k));
        // Made on A and known to both: p with p1 to p4, and d, which A deletes.
        const QUuid p = makeFolder(*m_a, QUuid(), nextName(QStringLiteral("p")));
        const QUuid d = makeFolder(*m_a, QUuid(), nextName(QStringLiteral("d")));
        std::vector<QUuid> ps;
        for (int i = 0; i < 4; ++i)
            ps.push_back(makeFavorite(*m_a, p, nextName(QStringLiteral("p"))));
        runOnce(*m_a);
        runOnce(*m_b);
        // B's side of the run to come: a renamed folder, an edited and a deleted favourite, a new folder with a
        // favourite in it.
        renameFolder(*m_b, p, nextName(QStringLiteral("p-by-B-")));
        editFavorite(*m_b, ps[0], nextName(QStringLiteral("by-B-")), QStringLiteral("B's note"));
        deleteFavorite(*m_b, ps[2]);
        const QUuid q = makeFolder(*m_b, QUuid(), nextName(QStringLiteral("q")));
        makeFavorite(*m_b, q, nextName(QStringLiteral("q")));
        runOnce(*m_b);
        // A's own side: a new folder and favourite, an edit, deletions.
        const QUuid r = makeFolder(*m_a, p, nextName(QStringLiteral("r")));
        makeFavorite(*m_a, r, nextName(QStringLiteral("r")));
        editFavorite(*m_a, ps[1], nextName(QStringLiteral("by-A-")), QStringLiteral("A's note"));
        deleteFavorite(*m_a, ps[3]);
        deleteFolder(*m_a, d);

        QUuid changed;
        QString expected;
        bool done = false;
        const auto userChange = [&](int request, const QString &) {
            if (request != k)
                return false;
            done = true;
            if (change == QLatin1String("adds")) {
                changed = makeFavorite(*m_a, p, nextName(QStringLiteral("during-")));
            } else if (change == QLatin1String("edits")) {
                changed = ps[0];
                editFavorite(*m_a, changed, nextName(QStringLiteral("during-")), QStringLiteral("A's later note"));
            } else if (change == QLatin1String("moves into a new folder")) {
                const QUuid folder = makeFolder(*m_a, p, nextName(QStringLiteral("new-")));
                changed = ps[0];
                moveFavorite(*m_a, changed, folder);
            } else if (change == QLatin1String("renames")) {
                changed = p;
                renameFolder(*m_a, changed, nextName(QStringLiteral("p-during-")));
            } else {
                changed = ps[0];
                deleteFavorite(*m_a, changed);
            }
            if (m_a->db().hasFavorite(changed))
                expected = favoriteLine(*m_a->db().selectFavorite(changed, g_texts));
            else if (m_a->db().hasFavoriteFolder(changed))
                expected = folderLine(*m_a->db().selectFavoriteFolder(changed));
            return false;
        };
        runOnce(*m_a, userChange);

        QVERIFY2(settle(), "the installations keep finding work");
        if (done) {
            if (expected.isEmpty()) {
                QVERIFY2(!m_b->db().hasFavorite(changed), "B keeps what A deleted during its run");
            } else {
                const QStringList onB = folderLines(*m_b) + favoriteLines(*m_b);
                QVERIFY2(onB.contains(expected), qPrintable(QStringLiteral("B lacks %1").arg(expected)));
            }
        }
        compareEverywhere();
        if (QTest::currentTestFailed() || !done)
            return;
    }
}

void TestFavoritesSyncConvergence::shortSequences_data()
{
    // Steps "<A|B> <what>": "folder N [in F]", "favourite N [in F]", "move N to F|top", "delete N", "run",
    // "clock +1h|-1h"; "nowhere N" and "latest N" (everywhere as the last change of a user left it) are checked
    // once the installations have settled.
    QTest::addColumn<QStringList>("steps");

    // Each installation learns of the other's change before its own goes out.
    QTest::newRow("folders moved into each other")
        << QStringList{"A folder P", "A folder Q", "A run", "B run", "A move P to Q", "B move Q to P", "A run",
                       "B run"};
    QTest::newRow("favourite moved into a folder deleted elsewhere")
        << QStringList{"A folder P", "A favourite X", "A run", "B run", "A delete P", "B move X to P", "A run",
                       "B run"};
    QTest::newRow("folder moved into a folder deleted elsewhere")
        << QStringList{"A folder P", "A folder C", "A run", "B run", "A delete P", "B move C to P", "A run",
                       "B run"};
    QTest::newRow("favourite moved out of a folder deleted elsewhere")
        << QStringList{"A folder F", "A run", "B run", "B delete F", "A favourite X in F", "A run",
                       "A move X to top", "B run", "A run"};
    QTest::newRow("folder moved out of a folder deleted elsewhere")
        << QStringList{"A folder F", "A run", "B run", "B delete F", "A folder C in F", "A run", "A move C to top",
                       "B run", "A run"};
    // B's add reaches the account, its answer does not; A deletes the item before B runs again.
    QTest::newRow("favourite added, its answer lost, deleted elsewhere")
        << QStringList{"B favourite X", "B run losing items/add", "A run", "A delete X", "A run", "B run", "A run",
                       "nowhere X"};
    QTest::newRow("folder added, its answer lost, deleted elsewhere")
        << QStringList{"B folder F", "B favourite X in F", "B run losing folders/add", "A run", "A delete F",
                       "A run", "B run", "A run", "nowhere F", "nowhere X"};
    // Both runs start at once; one of them must wait, or the account ends with P in Q and Q in P.
    QTest::newRow("two runs started together, folders moved into each other")
        << QStringList{"A folder P", "A folder Q", "A run", "B run", "A move P to Q", "B move Q to P", "A+B run"};
    // A moves X into F after B deleted F on the account; B's later edit of X must not be lost.
    QTest::newRow("favourite moved into a folder deleted elsewhere, then edited there")
        << QStringList{"A folder F", "A favourite X", "A run", "B run", "B delete F", "B run", "A move X to F",
                       "A run", "B edit X", "B run"};
    // What clients that ran at once left on the account: a new installation meets a loop of folders.
    QTest::newRow("folder loop received from the account by a new installation")
        << QStringList{"A folder P", "A folder Q", "A folder R in Q", "A favourite X in P", "A run",
                       "account loop P Q", "C run", "C folder S in P", "C run"};

    // An edit made over the version a device received wins over that version, whatever its clock says.
    QTest::newRow("favourite edited on a device whose clock is behind")
        << QStringList{"A favourite X", "A run", "B run", "A edit X", "A run", "B run", "B clock -1h", "B edit X",
                       "B run", "A run", "latest X"};
    QTest::newRow("favourite edited after an edit on a device whose clock is ahead")
        << QStringList{"A clock +1h", "A favourite X", "A run", "B run", "A edit X", "A run", "B run", "B edit X",
                       "B run", "A run", "latest X"};
    QTest::newRow("folder moved on a device whose clock is behind")
        << QStringList{"A folder P", "A folder Q", "A run", "B run", "A move P to Q", "A run", "B run",
                       "B clock -1h", "B move P to top", "B run", "A run", "latest P"};
    // B's add reaches the account, its answer does not, and the service turns its next sendings away for a while.
    QTest::newRow("favourite added, its answer lost, rate-limited, deleted elsewhere")
        << QStringList{"B favourite X", "B run losing items/add rate-limited", "A run", "A delete X", "A run",
                       "B run", "A run", "nowhere X"};
    QTest::newRow("folder added, its answer lost, rate-limited, deleted elsewhere")
        << QStringList{"B folder F", "B favourite X in F", "B run losing folders/add rate-limited", "A run",
                       "A delete F", "A run", "B run", "A run", "nowhere F", "nowhere X"};
}

// Short sequences of the kinds the seeded ones meet, written out so that each shows alone.
void TestFavoritesSyncConvergence::shortSequences()
{
    QFETCH(QStringList, steps);
    std::map<QString, QUuid> named;
    std::vector<QUuid> nowhere;
    // Each item as the last change of a user left it, and those that must end so everywhere.
    std::map<QString, QString> lastChange;
    QStringList latest;
    const auto uuidOf = [&](const QString &name) {
        return name == QLatin1String("top") ? QUuid() : named[name];
    };
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ');
        if (words[0] == QLatin1String("nowhere")) {
            nowhere.push_back(uuidOf(words[1]));
            continue;
        }
        if (words[0] == QLatin1String("latest")) {
            latest << lastChange[words[1]];
            continue;
        }
        if (words[0] == QLatin1String("A+B")) {
            // One run per account: the other one waits, or fails and comes again later.
            QVERIFY2(runTogether({m_a.get(), m_b.get()}) <= 1, "two runs went through at once");
            const QString loop = accountFolderLoop();
            QVERIFY2(loop.isEmpty(), qPrintable(QStringLiteral("the account holds a loop: ") + loop));
            continue;
        }
        if (words[0] == QLatin1String("account")) {
            // "account loop P Q": P in Q and Q in P, newer than what the installations hold.
            std::vector<std::shared_ptr<FavoriteFolder>> loop;
            for (int i : {2, 3}) {
                nextMillisecond();
                auto folder = m_a->db().selectFavoriteFolder(uuidOf(words[i]));
                folder->setParentUuid(uuidOf(words[i == 2 ? 3 : 2]));
                folder->setTimeOfChange(QDateTime::currentMSecsSinceEpoch());
                loop.push_back(folder);
            }
            QList<ServiceStore::Item> items;
            for (const auto &folder : loop) {
                const QJsonObject item = FavoritesSyncApi::toItem(*folder);
                items.append({item.value("uuid").toString(), qint64(item.value("timeOfChange").toDouble()),
                              item.value("data").toString()});
                m_expected.folderSeen(*folder);
                trace(QStringLiteral("account: %1").arg(folderLine(*folder)));
            }
            m_service->putFavoriteFolders(g_account, items);
            ServiceStore::SyncStatus status = m_service->syncStatus(g_account).value_or(ServiceStore::SyncStatus());
            status.status = QStringLiteral("completed");
            status.completedTime = QDateTime::currentMSecsSinceEpoch();
            m_service->setSyncStatus(g_account, status);
            continue;
        }
        if (words[0] == QLatin1String("C") && !m_c) {
            m_c = install(QStringLiteral("C"));
            QVERIFY(m_c);
        }
        Installation &device = words[0] == QLatin1String("A")   ? *m_a
                               : words[0] == QLatin1String("B") ? *m_b
                                                                : *m_c;
        const QString &what = words[1];
        if (what == QLatin1String("run")) {
            // "run losing items/add": the account applies the add, its answer is a 500.
            if (words.size() > 3)
                m_service->addFault(QStringLiteral("status=500,afterApply=1,count=1,path=/favorites/") + words[3]);
            // "... rate-limited": the add is the one request the service takes in five seconds; the others are
            // answered 429 with the wait left.
            if (words.size() > 4 && words[4] == QLatin1String("rate-limited"))
                m_service->addFault(QStringLiteral("ratelimit=1,window=5,path=/favorites/") + words[3]);
            runOnce(device);
            m_service->clearFaults();
        } else if (what == QLatin1String("clock")) {
            // "clock -1h": the installation's wall clock that many hours off.
            const qint64 offset = words[2].chopped(1).toLongLong() * 3600000;
            device.favorites().setWallClock([offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
            trace(QStringLiteral("%1: clock %2").arg(device.name, words[2]));
        } else if (what == QLatin1String("edit")) {
            editFavorite(device, uuidOf(words[2]), nextName(QStringLiteral("edited-")), QStringLiteral("edited"));
        } else if (what == QLatin1String("folder")) {
            named[words[2]] = makeFolder(device, words.size() > 4 ? uuidOf(words[4]) : QUuid(), words[2]);
        } else if (what == QLatin1String("favourite")) {
            named[words[2]] = makeFavorite(device, words.size() > 4 ? uuidOf(words[4]) : QUuid(), words[2]);
        } else if (what == QLatin1String("move")) {
            const QUuid uuid = uuidOf(words[2]);
            if (device.db().hasFavoriteFolder(uuid))
                moveFolder(device, uuid, uuidOf(words[4]));
            else
                moveFavorite(device, uuid, uuidOf(words[4]));
        } else if (what == QLatin1String("delete")) {
            const QUuid uuid = uuidOf(words[2]);
            if (device.db().hasFavoriteFolder(uuid))
                deleteFolder(device, uuid);
            else
                deleteFavorite(device, uuid);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        if (what != QLatin1String("run") && what != QLatin1String("clock") && what != QLatin1String("delete")) {
            const QUuid uuid = uuidOf(words[2]);
            if (device.db().hasFavoriteFolder(uuid))
                lastChange[words[2]] = folderLine(*device.db().selectFavoriteFolder(uuid));
            else if (device.db().hasFavorite(uuid))
                lastChange[words[2]] = favoriteLine(*device.db().selectFavorite(uuid, g_texts));
        }
    }
    QVERIFY2(settle(), "the installations keep finding work");
    checkNowhere(nowhere);
    for (const QString &line : std::as_const(latest)) {
        for (Installation *device : devices())
            QVERIFY2((folderLines(*device) + favoriteLines(*device)).contains(line),
                     qPrintable(QStringLiteral("%1 lacks %2").arg(device->name, line)));
        QVERIFY2((accountFolderLines() + accountFavoriteLines()).contains(line),
                 qPrintable(QStringLiteral("the account lacks ") + line));
    }
    compareEverywhere();
}

KESTROVA_TEST_MAIN(TestFavoritesSyncConvergence)
#include "tst_favoritessyncconvergence.moc"
