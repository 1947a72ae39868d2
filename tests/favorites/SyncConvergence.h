#pragma once

// Two installations of one account meet through the stand-in. Whatever their users do, in whatever order the
// runs come and whatever the service does to their answers, both installations and the account end with the
// same folders and favourites: an item lives unless a user deleted it somewhere or it lies under a deleted
// folder, and the latest change of an item wins as a whole; of two changes stamped alike, the one the account
// took first. A deletion never comes back.
//
// What the tests of that share: the installations, the expectation fed by what their users do, the runs, and
// the comparison of everything once they have settled. Each test program checks one concern with it.

#include "DemoLibrary.h"
#include "StandInService.h"
#include "SyncClient.h"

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
// A stalled answer ends its run this soon; long enough that a loaded machine does not give up on a good one (on
// two cores beside busy loops, a plain status answer took longer than one and a half seconds).
constexpr int g_transferTimeoutMs = 5000;
constexpr int g_runTimeoutMs = 30000;
// The wait of a refusal that names none; the rate limits the written-out sequences set last five seconds.
constexpr int g_usualWaitMs = 6000;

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

// The lines of what the account holds, sorted; an item the program cannot read stays in the picture as such.
template <typename Items, typename Line>
QStringList accountLines(const Items &items, const QString &kind, Line line)
{
    QStringList lines;
    for (const ServiceStore::Item &item : items) {
        try {
            lines << line(itemObject(item));
        } catch (const std::exception &e) {
            lines << QStringLiteral("unreadable %1 %2: %3").arg(kind, item.uuid, QString::fromUtf8(e.what()));
        }
    }
    lines.sort();
    return lines;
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
        m_preferred.clear();
        m_problems.clear();
    }

    void folderSeen(const FavoriteFolder &folder) { seen(m_folders[folder.uuid()], folder); }
    void favoriteSeen(const Favorite &favorite) { seen(m_favorites[favorite.uuid()], favorite); }

    // Of versions stamped alike, the one whose line is among these (what the account holds) is the latest.
    void preferOnTies(const QStringList &lines) { m_preferred = lines; }

    void folderDeleted(const QUuid &uuid) { m_folders[uuid].deleted = true; }
    void favoriteDeleted(const QUuid &uuid) { m_favorites[uuid].deleted = true; }

    QStringList folders() const
    {
        QStringList lines;
        for (const auto &[uuid, entry] : m_folders) {
            if (folderLives(uuid))
                lines << folderLine(*latest(entry, folderLine));
        }
        lines.sort();
        return lines;
    }

    QStringList favorites() const
    {
        QStringList lines;
        for (const auto &[uuid, entry] : m_favorites) {
            if (entry.latest.empty() || entry.deleted)
                continue;
            const auto version = latest(entry, favoriteLine);
            if (folderLives(version->folderUuid()))
                lines << favoriteLine(*version);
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
        // The versions stamped with the latest time, in the order they were announced: more than one where
        // devices stamped their changes alike, or one device made two in one millisecond.
        std::vector<std::shared_ptr<T>> latest;
        bool deleted = false;
    };

    template<typename T>
    static void seen(Entry<T> &entry, const T &version)
    {
        if (!entry.latest.empty() && version.timeOfChange() < entry.latest.front()->timeOfChange())
            return;
        if (!entry.latest.empty() && version.timeOfChange() > entry.latest.front()->timeOfChange())
            entry.latest.clear();
        entry.latest.push_back(std::make_shared<T>(version));
    }

    // The tied version preferred, else the last announced.
    template<typename T, typename Line>
    std::shared_ptr<T> latest(const Entry<T> &entry, Line line) const
    {
        for (auto version = entry.latest.rbegin(); version != entry.latest.rend(); ++version) {
            if (m_preferred.contains(line(**version)))
                return *version;
        }
        return entry.latest.back();
    }

    bool folderLives(const QUuid &uuid) const
    {
        std::set<QUuid> seen;
        for (QUuid current = uuid; !current.isNull();) {
            const auto found = m_folders.find(current);
            if (found == m_folders.end() || found->second.latest.empty() || found->second.deleted)
                return false;
            if (!seen.insert(current).second) {
                const QString problem = QStringLiteral("the latest versions of the folders make a loop through %1")
                                            .arg(plain(current));
                if (!m_problems.contains(problem))
                    m_problems << problem;
                return false;
            }
            current = latest(found->second, folderLine)->parentUuid();
        }
        return true;
    }

    std::map<QUuid, Entry<FavoriteFolder>> m_folders;
    std::map<QUuid, Entry<Favorite>> m_favorites;
    QStringList m_preferred;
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


class SyncConvergenceTest : public QObject
{
public:
    // What the test's slots of the same names do.
    void initTestCase();
    void init();
    void cleanup();

protected:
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
    // A run of the installation as the scheduler makes it.
    FavoritesSyncManagerImpl *newRun(Installation &device);
    RunResult runOnce(Installation &device, const AtRequest &atRequest = {});
    // Starts the runs of all of them at once and waits until each has ended; answers the most of the runs that
    // finished that were under way at the service at the same time. Started together is not served together: on
    // a busy machine one run can reach the service only after another has completed, and then both finish.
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

inline void SyncConvergenceTest::initTestCase()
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

inline void SyncConvergenceTest::init()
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

inline void SyncConvergenceTest::cleanup()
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

inline QString SyncConvergenceTest::endName(End end)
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

inline std::unique_ptr<Installation> SyncConvergenceTest::install(const QString &name)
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
inline void SyncConvergenceTest::watch(Installation &device)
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

inline FavoritesSyncManagerImpl *SyncConvergenceTest::newRun(Installation &device)
{
    auto *run = new FavoritesSyncManagerImpl(&device.client->api(), device.client->db(), &device.favorites(), nullptr);
    // A refusal that names no wait waits a minute in the program; here a little longer than the rate limits of
    // the written-out sequences last.
    run->syncApi().setRetryAfterFallback(std::chrono::milliseconds(g_usualWaitMs));
    return run;
}

inline SyncConvergenceTest::RunResult SyncConvergenceTest::runOnce(Installation &device,
                                                                              const AtRequest &atRequest)
{
    nextMillisecond();
    QElapsedTimer clock;
    clock.start();
    RunResult result;
    FavoritesSyncManagerImpl *impl = newRun(device);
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

inline bool SyncConvergenceTest::settle(int maxRounds)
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

inline std::vector<Installation *> SyncConvergenceTest::devices() const
{
    std::vector<Installation *> present;
    for (Installation *device : {m_a.get(), m_b.get(), m_c.get()}) {
        if (device)
            present.push_back(device);
    }
    return present;
}

inline int SyncConvergenceTest::runTogether(const std::vector<Installation *> &together)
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
        FavoritesSyncManagerImpl *impl = newRun(*device);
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
    m_service->clearReceivedRequests();
    // Each sends its status request before any answer comes back.
    for (const auto &run : runs)
        run->startSync();
    if (ends.size() != together.size())
        loop.exec();
    const QList<LibraryService::ReceivedRequest> received = m_service->receivedRequests();
    // Where each finished run lay at the service: from the start it was let through with to its completion.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (std::size_t i = 0; i < together.size(); ++i) {
        together[i]->run = nullptr;
        delete runs[i].data();
        const auto end = ends.find(together[i]);
        trace(QStringLiteral("%1 run together with the others: %2")
                  .arg(together[i]->name, end == ends.end() ? endName(End::Hung) : end->second));
        if (end == ends.end() || end->second != endName(End::Finished))
            continue;
        // Unknown until found: as wide as all that was received, so that it counts as under way with every other.
        std::pair<qsizetype, qsizetype> span{0, received.size()};
        for (qsizetype k = received.size() - 1; k >= 0; --k) {
            const LibraryService::ReceivedRequest &request = received.at(k);
            if (request.deviceId != together[i]->deviceId)
                continue;
            if (request.path == QLatin1String("/favorites/status/completed") && span.second == received.size())
                span.second = k;
            else if (request.path == QLatin1String("/favorites/status/started") && span.second != received.size()) {
                span.first = k;
                break;
            }
        }
        trace(QStringLiteral("%1 run at the service from request %2 to %3")
                  .arg(together[i]->name).arg(span.first).arg(span.second));
        spans.push_back(span);
    }
    int most = 0;
    for (const auto &span : spans) {
        const auto underWay = std::count_if(spans.begin(), spans.end(), [&](const auto &other) {
            return other.first <= span.first && span.first <= other.second;
        });
        most = std::max(most, int(underWay));
    }
    return most;
}

inline QString SyncConvergenceTest::accountFolderLoop() const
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

inline QStringList SyncConvergenceTest::folderLines(Installation &device) const
{
    QStringList lines;
    for (const auto &folder : device.db().selectFavoriteFolders(std::nullopt))
        lines << folderLine(*folder);
    lines.sort();
    return lines;
}

inline QStringList SyncConvergenceTest::favoriteLines(Installation &device) const
{
    QStringList lines;
    for (const auto &favorite : device.db().selectFavorites(std::nullopt, false, g_texts))
        lines << favoriteLine(*favorite);
    lines.sort();
    return lines;
}

inline QStringList SyncConvergenceTest::accountFolderLines() const
{
    return accountLines(m_service->favoriteFolders(g_account), QStringLiteral("folder"), [](const QJsonObject &item) {
        return folderLine(*FavoritesSyncApi::folderFromItem(item));
    });
}

inline QStringList SyncConvergenceTest::accountFavoriteLines() const
{
    return accountLines(m_service->favorites(g_account), QStringLiteral("favourite"), [](const QJsonObject &item) {
        return favoriteLine(*FavoritesSyncApi::favoriteFromItem(item));
    });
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

inline void SyncConvergenceTest::compareEverywhere()
{
    m_expected.preferOnTies(accountFolderLines() + accountFavoriteLines());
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

inline void SyncConvergenceTest::checkNowhere(const std::vector<QUuid> &uuids)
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

inline QUuid SyncConvergenceTest::makeFolder(Installation &device, const QUuid &parent, const QString &name)
{
    nextMillisecond();
    const auto folder = device.favorites().createFolder(parent, name);
    trace(QStringLiteral("%1: new folder %2 \"%3\" in %4")
              .arg(device.name, plain(folder->uuid()), name, plain(parent)));
    return folder->uuid();
}

inline QUuid SyncConvergenceTest::makeFavorite(Installation &device, const QUuid &folder, const QString &title)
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

inline void SyncConvergenceTest::editFavorite(Installation &device, const QUuid &uuid, const QString &title,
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

inline void SyncConvergenceTest::moveFavorite(Installation &device, const QUuid &uuid, const QUuid &folder)
{
    nextMillisecond();
    const auto stored = device.db().selectFavorite(uuid, g_texts);
    trace(QStringLiteral("%1: favourite %2 moved to %3").arg(device.name, plain(uuid), plain(folder)));
    device.favorites().updateFavorite(uuid.toString(QUuid::WithoutBraces), stored->title().value_or(QString()),
                                      stored->note().value_or(QString()),
                                      folder.isNull() ? QString() : folder.toString(QUuid::WithoutBraces));
}

inline void SyncConvergenceTest::moveFolder(Installation &device, const QUuid &uuid, const QUuid &parent)
{
    nextMillisecond();
    const auto folder = device.db().selectFavoriteFolder(uuid);
    folder->setParentUuid(parent);
    trace(QStringLiteral("%1: folder %2 moved to %3").arg(device.name, plain(uuid), plain(parent)));
    device.favorites().updateFavoriteFolder(folder);
}

inline void SyncConvergenceTest::renameFolder(Installation &device, const QUuid &uuid, const QString &name)
{
    nextMillisecond();
    trace(QStringLiteral("%1: folder %2 renamed \"%3\"").arg(device.name, plain(uuid), name));
    device.favorites().renameFolder(uuid.toString(QUuid::WithoutBraces), name);
}

inline void SyncConvergenceTest::deleteFavorite(Installation &device, const QUuid &uuid)
{
    nextMillisecond();
    trace(QStringLiteral("%1: favourite %2 deleted").arg(device.name, plain(uuid)));
    device.favorites().deleteFavorite(uuid.toString(QUuid::WithoutBraces));
}

inline void SyncConvergenceTest::deleteFolder(Installation &device, const QUuid &uuid)
{
    nextMillisecond();
    trace(QStringLiteral("%1: folder %2 deleted with its tree").arg(device.name, plain(uuid)));
    device.favorites().removeFolder(uuid);
}

inline void SyncConvergenceTest::randomEdit(Installation &device, QRandomGenerator &random)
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
