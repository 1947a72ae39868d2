// The favourites account sync, first run of a library full of favourites into an empty account and then into a
// second, empty library, beside a bare round trip of the web client and the same local database work alone.
//
//   bench_favoritessync [tiny|demo|large] [seed] [runs]      (default large, seed 1, 3 runs)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too): the library
// is generated and written into a template library file without favourites. 100 folders (20 at the top level,
// four under each) and 2,000 favourites, 20 in each folder, are made on sections of the library whose slug names
// that section alone, spread over its editions; a second template holds them as the favourites service and the
// import leave them: inserted and journalled in one transaction, the library flagged as needing a sync.
//
// Each run has a stand-in service of its own (in-process, on this thread, its account empty) and fresh copies
// of the templates, opened as the program opens its library (WAL); copying, opening and signing in are not
// timed:
//   - client A (the library with the favourites): one FavoritesSyncManagerImpl run, startSync to syncFinished;
//   - client B (the empty library): the same, fetching everything A sent;
//   - the requests each run made (the stand-in's received requests) and the time between one request's answer
//     and the next, by kind of request: the client's work on a reply and the next round trip; for B's fetched
//     favourites that time split where the web client has the answer and where the favourite is announced;
//   - bare round trips through FavoritesSyncApi on B's web client between the syncs and after them, averaged:
//     the status (the goal's unit), one favourite fetched and one favourite sent again;
//   - A's local work alone, on a copy of its own: the plan's inputs (both time-of-change lists and both journals)
//     and the checks' reads (each folder's parent, each favourite's folder), the sends' reads (the folders in one
//     read, each favourite by itself) and the completion's transaction (flag, sync time, journal rows removed);
//   - B's local writes alone, on a copy of its own: the 100 folders inserted one by one in one transaction, the
//     2,000 favourites inserted one by one, each on its own, in the order the run fetches them; besides, not in
//     the goal, the section lookups the run makes for each fetched favourite (also query by query, and the three
//     interleaved per favourite on another copy) and the folder checks.
// Goal for each sync: at most 1.5 x (its requests x a bare status round trip + its local work alone). Every
// figure is the median of `runs` runs after one unmeasured run; the kinds of run take turns at going first.
// Only for comparison, once: the slug query on a copy given an index on (bookId, slug).

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncApi.h"
#include "favorites/FavoritesSyncManagerImpl.h"
#include "favorites/FavoritesValidator.h"
#include "libraryservice/LibraryService.h"
#include "libraryservice/ServiceAccounts.h"

#include "BenchCommon.h"
#include "BenchFavorites.h"
#include "BenchSample.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using KC = KestrovaConstants;
using namespace kestrova::bench;

constexpr int g_topFolders = 20;
constexpr int g_subfoldersEach = 4;
constexpr int g_folderCount = g_topFolders * (1 + g_subfoldersEach);
constexpr int g_favoriteCount = 2000;
constexpr int g_passageLength = 240;
constexpr int g_statusTrips = 200;
constexpr int g_itemTrips = 100;
constexpr int g_syncLimitMs = 30 * 60 * 1000;
constexpr double g_goalRatio = 1.5;
constexpr int g_accountId = 7;
const QString g_email = QStringLiteral("reader@example.org");
const QString g_password = QStringLiteral("reader secret");

const KestrovaDB::SelectFavorites g_allColumns = KestrovaDB::SelectFavorites(
    KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

QString ms(double value)
{
    return kestrova::bench::ms(value, 3);
}

ServiceAccounts oneReader()
{
    const char *config = R"({
      "accounts": [
        {"id": 7, "email": "reader@example.org", "password": "reader secret", "name": "Ann", "last_name": "Lee",
         "spiritual_name": "", "subscribe_level": "%1", "ai_access": false}
      ]
    })";
    return ServiceAccounts::fromJson(QString::fromUtf8(config).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

// A library file opened as the program opens its own, with a favourites service on it.
class Library
{
public:
    Library(const QString &path, const QString &journalMode = QStringLiteral("WAL"))
    {
        m_db = std::make_shared<KestrovaDB>();
        m_db->open(path, 60000, journalMode);
        m_db->init();
        m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    }

    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    FavoriteHelper *helper() const { return m_helper.get(); }

    int count(const QString &table) const { return rowCount(m_db, table); }

private:
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
};

// A fresh copy of a template, in a folder removed with it.
class LibraryCopy
{
public:
    explicit LibraryCopy(const QString &templatePath)
    {
        const QString path = m_dir.filePath(QStringLiteral("library.db"));
        if (QFile::copy(templatePath, path))
            m_library = std::make_unique<Library>(path);
    }

    bool ok() const { return m_library && m_library->db(); }
    Library &library() const { return *m_library; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Library> m_library;
};

// Waits on the event loop, the stand-in answering on it, until `done` or the limit.
bool waitUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// One installation: a copy of a library and a web client made after its device id was set, as the program
// reads it, signed in.
class Client
{
public:
    Client(const QString &templatePath, const QByteArray &deviceId)
        : m_copy(templatePath)
    {
        QSettings().setValue(QStringLiteral("deviceId"), deviceId);
        m_api = std::make_unique<KestrovaAPI>(nullptr);
        if (!m_copy.ok() || m_api->deviceId() != deviceId)
            return;
        const int id = m_api->postMultiPart(QStringLiteral("/auth/login"),
                                            QVariantMap{{"email", g_email}, {"password", g_password}});
        waitUntil([&] { return m_api->getResult(id) != nullptr; }, 20000);
        KestrovaAPIResult *result = m_api->getResult(id);
        if (!result || !result->isSuccess())
            return;
        m_api->setToken(result->getToken());
        m_api->removeResult(id);
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    Library &library() const { return m_copy.library(); }
    KestrovaAPI &api() const { return *m_api; }

private:
    LibraryCopy m_copy;
    std::unique_ptr<KestrovaAPI> m_api;
    bool m_ok = false;
};

// What A stores: the folders parents first, the favourites with their sections as the library places them.
struct Favourites
{
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    std::vector<std::shared_ptr<Favorite>> favorites;
    int editions = 0;
    int sections = 0;
};

struct Candidate
{
    int bookId = 0;
    KC::Language language = KC::Language(0);
    QString slug;
};

Favourites makeFavourites(const std::shared_ptr<KestrovaDB> &db)
{
    Favourites made;
    // Sections whose slug names them alone in their edition: the fetching side finds them by it.
    std::vector<Candidate> candidates;
    for (const KC::Language language : KC::getAllLanguages()) {
        for (const int bookId : kestrova::bench::bookIds(*db, language)) {
            const auto codesAndSlugs = db->selectBookSectionCodesAndSlugs(bookId, language);
            std::map<QString, int> uses;
            for (const auto &entry : codesAndSlugs)
                ++uses[entry.second];
            for (const auto &entry : codesAndSlugs) {
                if (!entry.second.isEmpty() && uses[entry.second] == 1)
                    candidates.push_back({bookId, language, entry.second});
            }
        }
    }
    if (candidates.empty())
        return made;

    const qint64 base = QDateTime::currentMSecsSinceEpoch() - 24 * 3600 * 1000;
    for (int top = 0; top < g_topFolders; ++top) {
        auto folder = std::make_shared<FavoriteFolder>();
        folder->setUuid(QUuid::createUuid());
        folder->setName(QStringLiteral("Folder %1").arg(top + 1));
        folder->setTimeOfChange(base + qint64(made.folders.size()));
        const QUuid parent = folder->uuid();
        made.folders.push_back(folder);
        for (int sub = 0; sub < g_subfoldersEach; ++sub) {
            auto child = std::make_shared<FavoriteFolder>();
            child->setUuid(QUuid::createUuid());
            child->setParentUuid(parent);
            child->setName(QStringLiteral("Folder %1.%2").arg(top + 1).arg(sub + 1));
            child->setTimeOfChange(base + qint64(made.folders.size()));
            made.folders.push_back(child);
        }
    }

    const QString filler = QStringLiteral(" the passage quoted as the reader shows it, long enough to stand for a "
                                          "paragraph or two of a book's text;");
    // Spread over the candidates: each edition gets its share, and sections are used again only when the
    // library has fewer than the favourites.
    const double stride = double(candidates.size()) / g_favoriteCount;
    std::map<std::pair<int, int>, bool> editionsUsed;
    std::map<size_t, bool> sectionsUsed;
    for (int i = 0; i < g_favoriteCount; ++i) {
        const size_t at = size_t(double(i) * stride) % candidates.size();
        const Candidate &candidate = candidates[at];
        editionsUsed[{candidate.bookId, int(candidate.language)}] = true;
        sectionsUsed[at] = true;
        auto favorite = std::make_shared<Favorite>();
        favorite->setUuid(QUuid::createUuid());
        favorite->setFolderUuid(made.folders[size_t(i % g_folderCount)]->uuid());
        favorite->setBookId(candidate.bookId);
        favorite->setLanguage(candidate.language);
        const int start = 10 + (i % 7) * 3;
        favorite->startSelectedPosition().setSectionSlug(candidate.slug);
        favorite->startSelectedPosition().setOffset(start);
        favorite->endSelectedPosition().setSectionSlug(candidate.slug);
        favorite->endSelectedPosition().setOffset(start + g_passageLength);
        QString text = QStringLiteral("Passage %1:").arg(i + 1);
        while (text.size() < g_passageLength)
            text += filler;
        favorite->setFavoriteText(text.left(g_passageLength));
        favorite->setTitle(QStringLiteral("Favourite %1").arg(i + 1));
        favorite->setNote(i % 3 == 0 ? QStringLiteral("") : QStringLiteral("A note on favourite %1").arg(i + 1));
        favorite->setTimeOfChange(base + 1000 + i);
        FavoritesValidator::restoreFavoriteSection(db, *favorite);
        made.favorites.push_back(std::move(favorite));
    }
    made.editions = int(editionsUsed.size());
    made.sections = int(sectionsUsed.size());
    return made;
}

// The library with the favourites as the favourites service and the import leave them.
void storeAsJournalled(const std::shared_ptr<KestrovaDB> &db, const Favourites &made)
{
    const FavoriteFolderConstArray folders(made.folders.begin(), made.folders.end());
    const FavoriteConstArray favorites(made.favorites.begin(), made.favorites.end());
    storeJournalled(db, made.folders, made.favorites, folders, favorites, true);
}

// The time between one request's answer and the next one's, by kind of request, over one sync.
class RequestGaps
{
public:
    explicit RequestGaps(LibraryService &service)
    {
        m_connection = QObject::connect(&service, &LibraryService::requestServed,
                                        [this](const QString &, const QString &path, int) { served(path); });
    }
    ~RequestGaps() { QObject::disconnect(m_connection); }

    void start() { m_clock.start(); }

    // The web client has an answer, before the run reads it.
    void received()
    {
        if (m_clock.isValid())
            m_receivedClock.start();
    }

    // A fetched item stored and announced: splits the gap it falls in.
    void applied()
    {
        if (!m_clock.isValid())
            return;
        ++m_applied;
        if (m_receivedClock.isValid()) {
            m_answerToReceived += elapsedMs(m_clock) - elapsedMs(m_receivedClock);
            m_receivedToApplied += elapsedMs(m_receivedClock);
        }
        m_appliedClock.start();
    }

    struct Kind
    {
        int count = 0;
        double ms = 0;
    };
    const std::map<QString, Kind> &kinds() const { return m_kinds; }
    // From the last answer to the end of the run: the completion's local work.
    double tail() const { return m_clock.isValid() ? elapsedMs(m_clock) : 0; }
    int appliedCount() const { return m_applied; }
    double answerToReceived() const { return m_answerToReceived; }
    double receivedToApplied() const { return m_receivedToApplied; }
    double appliedToAnswer() const { return m_appliedToAnswer; }

private:
    void served(const QString &path)
    {
        if (!m_clock.isValid())
            return;
        QString kind = path;
        if (kind.startsWith(QStringLiteral("/favorites/items/get/")))
            kind = QStringLiteral("/favorites/items/get/<uuid>");
        if (m_appliedClock.isValid()) {
            m_appliedToAnswer += elapsedMs(m_appliedClock);
            m_appliedClock.invalidate();
        }
        Kind &entry = m_kinds[kind];
        ++entry.count;
        entry.ms += elapsedMs(m_clock);
        m_clock.start();
    }

    QMetaObject::Connection m_connection;
    QElapsedTimer m_clock;
    QElapsedTimer m_appliedClock;
    QElapsedTimer m_receivedClock;
    std::map<QString, Kind> m_kinds;
    int m_applied = 0;
    double m_answerToReceived = 0;
    double m_receivedToApplied = 0;
    double m_appliedToAnswer = 0;
};

struct Sync
{
    double ms = 0;
    int requests = 0;
    bool ok = false;
    std::map<QString, RequestGaps::Kind> kinds;
    double tail = 0;
    int applied = 0;
    double answerToReceived = 0;
    double receivedToApplied = 0;
    double appliedToAnswer = 0;
};

Sync syncOnce(LibraryService &service, Client &client)
{
    Sync sync;
    service.clearReceivedRequests();
    RequestGaps gaps(service);
    // Before the run's own connection: told first.
    const QMetaObject::Connection received =
        QObject::connect(&client.api(), &KestrovaAPI::received, [&] { gaps.received(); });
    FavoritesSyncManagerImpl run(&client.api(), client.library().db(), client.library().helper(), nullptr);
    bool finished = false;
    bool failed = false;
    QObject::connect(&run, &FavoritesSyncManagerImpl::syncFinished, [&] { finished = true; });
    QObject::connect(&run, &FavoritesSyncManagerImpl::syncError, [&] { failed = true; });
    const QMetaObject::Connection applied =
        QObject::connect(client.library().helper(), &FavoriteHelper::favoritesAdded, [&] { gaps.applied(); });
    QElapsedTimer clock;
    clock.start();
    gaps.start();
    run.startSync();
    waitUntil([&] { return finished || failed; }, g_syncLimitMs);
    sync.ms = elapsedMs(clock);
    sync.tail = gaps.tail();
    sync.ok = finished && !failed;
    sync.requests = int(service.receivedRequests().size());
    sync.kinds = gaps.kinds();
    sync.applied = gaps.appliedCount();
    sync.answerToReceived = gaps.answerToReceived();
    sync.receivedToApplied = gaps.receivedToApplied();
    QObject::disconnect(received);
    QObject::disconnect(applied);
    sync.appliedToAnswer = gaps.appliedToAnswer();
    return sync;
}

// Bare round trips through the sync's own request layer, on a client already used: its connection is open.
struct RoundTrips
{
    double status = 0;
    double getFavorite = 0;
    double addFavorite = 0;
    bool ok = false;
};

RoundTrips roundTrips(Client &client, const std::shared_ptr<const Favorite> &favorite)
{
    RoundTrips trips;
    FavoritesSyncApi api(&client.api(), nullptr);
    int answers = 0;
    int errors = 0;
    QObject::connect(&api, &IFavoritesSyncApi::getFavoritesSyncStatusFinished, [&] { ++answers; });
    QObject::connect(&api, &IFavoritesSyncApi::getFavoriteFinished, [&] { ++answers; });
    QObject::connect(&api, &IFavoritesSyncApi::addFavoriteFinished, [&] { ++answers; });
    QObject::connect(&api, &IFavoritesSyncApi::getFavoritesSyncStatusError, [&] { ++errors; });
    QObject::connect(&api, &IFavoritesSyncApi::getFavoriteError, [&] { ++errors; });
    QObject::connect(&api, &IFavoritesSyncApi::addFavoriteError, [&] { ++errors; });
    QObject::connect(&api, &IFavoritesSyncApi::unknownError, [&] { ++errors; });
    const auto average = [&](int count, const std::function<void()> &send) {
        // A few first, unmeasured.
        QElapsedTimer clock;
        for (int i = -5; i < count; ++i) {
            if (i == 0)
                clock.start();
            const int before = answers + errors;
            send();
            if (!waitUntil([&] { return answers + errors > before; }, 20000))
                return -1.0;
        }
        return elapsedMs(clock) / count;
    };
    trips.status = average(g_statusTrips, [&] { api.getFavoritesSyncStatus(); });
    trips.getFavorite = average(g_itemTrips, [&] { api.getFavorite(favorite->uuid()); });
    // The same favourite again: the account already holds it, nothing changes.
    trips.addFavorite = average(g_itemTrips, [&] { api.addFavorite(favorite); });
    trips.ok = errors == 0 && trips.status > 0 && trips.getFavorite > 0 && trips.addFavorite > 0;
    return trips;
}

// A's local work alone, as the run does it.
struct SenderWork
{
    double planInputs = 0;  // both time-of-change lists and both journals
    double checkReads = 0;  // each folder's parent, each favourite's folder
    double sendReads = 0;   // the folders in one read, each favourite by itself
    double completion = 0;  // flag, sync time and journal rows in one transaction
    double planCompute = 0; // not in the goal: the plan made from the lists, on the run's own code
    bool ok = false;

    double total() const { return planInputs + checkReads + sendReads + completion; }
};

SenderWork senderWorkOnce(const QString &senderTemplate, KestrovaAPI &api)
{
    SenderWork work;
    const LibraryCopy copy(senderTemplate);
    if (!copy.ok())
        return work;
    const std::shared_ptr<KestrovaDB> &db = copy.library().db();
    QElapsedTimer clock;

    clock.start();
    FavoriteTimeOfChangeInfoMap folderTimes = db->selectFavoriteFoldersTimeOfChangeInfo();
    std::vector<FavoriteItemSync> folderJournal = db->selectFavoriteFoldersToSync();
    FavoriteTimeOfChangeInfoMap favoriteTimes = db->selectFavoritesTimeOfChangeInfo();
    std::vector<FavoriteItemSync> favoriteJournal = db->selectFavoritesToSync();
    work.planInputs = elapsedMs(clock);

    std::vector<QUuid> folderUuids;
    for (const auto &entry : folderTimes)
        folderUuids.push_back(entry.first);
    std::vector<QUuid> favoriteUuids;
    for (const auto &entry : favoriteTimes)
        favoriteUuids.push_back(entry.first);

    {
        FavoritesSyncManagerImpl run(&api, db, copy.library().helper(), nullptr);
        clock.start();
        const auto folders = run.getItemsToSync(folderTimes, {}, std::move(folderJournal));
        const auto favorites = run.getItemsToSync(favoriteTimes, {}, std::move(favoriteJournal));
        work.planCompute = elapsedMs(clock);
        folderJournal = folders.journal;
        favoriteJournal = favorites.journal;
        work.ok = folders.remoteAdd.size() == folderUuids.size() && favorites.remoteAdd.size() == favoriteUuids.size();
    }

    clock.start();
    int found = 0;
    for (const QUuid &uuid : folderUuids)
        found += db->selectParentFavoriteFolder(uuid).isNull() ? 0 : 1;
    for (const QUuid &uuid : favoriteUuids)
        found += db->selectFavoriteFolderUuid(uuid).isNull() ? 0 : 1;
    work.checkReads = elapsedMs(clock);

    clock.start();
    const auto folders = db->selectFavoriteFolders(std::optional(folderUuids));
    size_t characters = 0;
    for (const QUuid &uuid : favoriteUuids)
        characters += size_t(db->selectFavorite(uuid, g_allColumns)->favoriteText().value_or(QString()).size());
    work.sendReads = elapsedMs(clock);

    clock.start();
    {
        DBTransaction transaction(db);
        db->setNeedFavoritesSync(false);
        db->setFavoritesSyncTime(QDateTime::currentMSecsSinceEpoch());
        db->deleteFavoriteFoldersToSync(folderJournal);
        db->deleteFavoritesToSync(favoriteJournal);
        transaction.commit();
    }
    work.completion = elapsedMs(clock);
    work.ok = work.ok && found > 0 && folders.size() == folderUuids.size() && characters > 0
              && copy.library().count(QStringLiteral("FavoritesToSync")) == 0;
    return work;
}

// B's local writes alone, as the run makes them; and, apart, the reads it makes beside them.
struct ReceiverWork
{
    double folderInserts = 0;   // one transaction
    double favoriteInserts = 0; // one by one, each on its own
    double sectionLookups = 0;  // not in the goal: the fetched favourites' sections found by slug
    double folderChecks = 0;    // not in the goal: whether each item's folder is stored
    double interleaved = 0;     // not in the goal: per favourite its check, lookup and insert, on a copy of its own
    bool ok = false;

    double total() const { return folderInserts + favoriteInserts; }
};

// The favourites as they come from the account, in the order the run fetches them (its plan's set of uuids):
// slugs and offsets, no section codes.
std::vector<std::shared_ptr<Favorite>> asFetched(const Favourites &made)
{
    std::map<QUuid, std::shared_ptr<Favorite>> ordered;
    for (const std::shared_ptr<Favorite> &favorite : made.favorites) {
        auto copied = std::make_shared<Favorite>(*favorite);
        copied->startSelectedPosition().setSectionCode(QString());
        copied->startSelectedPosition().setSectionIndex(std::nullopt);
        copied->endSelectedPosition().setSectionCode(QString());
        copied->endSelectedPosition().setSectionIndex(std::nullopt);
        ordered.emplace(copied->uuid(), std::move(copied));
    }
    std::vector<std::shared_ptr<Favorite>> fetched;
    for (auto &entry : ordered)
        fetched.push_back(std::move(entry.second));
    return fetched;
}

// B's work per favourite as the run interleaves it: the folder check, the section lookup and the insert.
double receiverInterleavedOnce(const QString &emptyTemplate, const Favourites &made)
{
    const LibraryCopy copy(emptyTemplate);
    if (!copy.ok())
        return -1;
    const std::shared_ptr<KestrovaDB> &db = copy.library().db();
    const std::vector<std::shared_ptr<Favorite>> fetched = asFetched(made);
    {
        DBTransaction transaction(db);
        for (const std::shared_ptr<FavoriteFolder> &folder : made.folders)
            db->insertFavoriteFolder(*folder);
        transaction.commit();
    }
    QElapsedTimer clock;
    clock.start();
    for (const std::shared_ptr<Favorite> &favorite : fetched) {
        if (!db->hasFavoriteFolder(favorite->folderUuid()))
            return -1;
        FavoritesValidator::restoreFavoriteSection(db, *favorite);
        db->insertFavorite(*favorite);
    }
    const double total = elapsedMs(clock);
    return copy.library().count(QStringLiteral("Favorites")) == int(fetched.size()) ? total : -1;
}

// The section lookup of restoreFavoriteSection taken apart, query by query, in the run's order.
struct Lookups
{
    SectionLookups queries;
    bool ok = false;
};

Lookups lookupsOnce(const QString &emptyTemplate, const Favourites &made)
{
    Lookups lookups;
    const LibraryCopy copy(emptyTemplate);
    if (!copy.ok())
        return lookups;
    lookups.queries = timeSectionLookups(copy.library().db(), asFetched(made));
    lookups.ok = lookups.queries.found == int(made.favorites.size());
    return lookups;
}

// Only for comparison: the slug query on a copy given an index on (bookId, slug), which the library's schema
// does not have; made on a connection of its own before the clock.
double codesWithBookSlugIndex(const QString &emptyTemplate, const Favourites &made)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db"));
    if (!QFile::copy(emptyTemplate, path))
        return -1;
    {
        const Library indexing(path, QStringLiteral("DELETE"));
        addBookSlugIndexes(*indexing.db());
    }
    const Library library(path);
    return timeCodesBySlug(library.db(), asFetched(made));
}

// How the library answers the slug query.
QString slugQueryPlan(const QString &emptyTemplate, const Favorite &favorite)
{
    const LibraryCopy copy(emptyTemplate);
    if (!copy.ok())
        return QString();
    return kestrova::bench::slugQueryPlan(copy.library().db(), favorite);
}

ReceiverWork receiverWorkOnce(const QString &emptyTemplate, const Favourites &made)
{
    ReceiverWork work;
    const LibraryCopy copy(emptyTemplate);
    if (!copy.ok())
        return work;
    const std::shared_ptr<KestrovaDB> &db = copy.library().db();
    std::vector<std::shared_ptr<Favorite>> fetched = asFetched(made);
    QElapsedTimer clock;

    clock.start();
    {
        DBTransaction transaction(db);
        for (const std::shared_ptr<FavoriteFolder> &folder : made.folders)
            db->insertFavoriteFolder(*folder);
        transaction.commit();
    }
    work.folderInserts = elapsedMs(clock);

    clock.start();
    int stored = 0;
    int checked = 0;
    // A top-level folder needs no look-up.
    for (const std::shared_ptr<FavoriteFolder> &folder : made.folders) {
        if (folder->parentUuid().isNull())
            continue;
        ++checked;
        stored += db->hasFavoriteFolder(folder->parentUuid()) ? 1 : 0;
    }
    for (const std::shared_ptr<Favorite> &favorite : fetched) {
        ++checked;
        stored += db->hasFavoriteFolder(favorite->folderUuid()) ? 1 : 0;
    }
    work.folderChecks = elapsedMs(clock);

    clock.start();
    for (const std::shared_ptr<Favorite> &favorite : fetched)
        FavoritesValidator::restoreFavoriteSection(db, *favorite);
    work.sectionLookups = elapsedMs(clock);

    clock.start();
    for (const std::shared_ptr<Favorite> &favorite : fetched)
        db->insertFavorite(*favorite);
    work.favoriteInserts = elapsedMs(clock);

    work.ok = stored == checked
              && copy.library().count(QStringLiteral("Favorites")) == int(fetched.size())
              && copy.library().count(QStringLiteral("FavoritesCatalog")) == int(made.folders.size());
    return work;
}

// One run of both syncs on a stand-in of its own, with the round trips after them.
struct SyncPair
{
    Sync sender;
    Sync receiver;
    RoundTrips trips;
    QStringList failures;
};

SyncPair syncPairOnce(const QString &senderTemplate, const QString &emptyTemplate,
                      const std::shared_ptr<const SampleLibrary> &sample, const Favourites &made)
{
    SyncPair pair;
    LibraryService service;
    service.setAccounts(oneReader());
    service.setLibrary(sample);
    if (service.start(0) == 0) {
        pair.failures << QStringLiteral("the stand-in cannot listen");
        return pair;
    }
    qputenv("KESTROVA_API_URL", service.baseUrl().toUtf8());
    Client sender(senderTemplate, "device-a");
    Client receiver(emptyTemplate, "device-b");
    if (!sender.ok() || !receiver.ok()) {
        pair.failures << QStringLiteral("a client could not open its library or sign in");
        return pair;
    }

    pair.sender = syncOnce(service, sender);
    const int folders = int(service.favoriteFolders(g_accountId).size());
    const int favorites = int(service.favorites(g_accountId).size());
    if (!pair.sender.ok || folders != g_folderCount || favorites != g_favoriteCount
        || sender.library().count(QStringLiteral("FavoritesToSync")) != 0)
        pair.failures << QStringLiteral("A's sync: %1; the account holds %2 folders, %3 favourites")
                             .arg(pair.sender.ok ? QStringLiteral("finished") : QStringLiteral("failed"))
                             .arg(folders)
                             .arg(favorites);

    // The round trips are measured between the syncs and after them, so that a change of the machine's load
    // weighs on both sides of the ratio alike.
    const RoundTrips between = roundTrips(receiver, made.favorites.front());
    pair.receiver = syncOnce(service, receiver);
    const int storedFolders = receiver.library().count(QStringLiteral("FavoritesCatalog"));
    const int storedFavorites = receiver.library().count(QStringLiteral("Favorites"));
    if (!pair.receiver.ok || storedFolders != g_folderCount || storedFavorites != g_favoriteCount)
        pair.failures << QStringLiteral("B's sync: %1; B holds %2 folders, %3 favourites")
                             .arg(pair.receiver.ok ? QStringLiteral("finished") : QStringLiteral("failed"))
                             .arg(storedFolders)
                             .arg(storedFavorites);

    const RoundTrips after = roundTrips(receiver, made.favorites.front());
    pair.trips.status = (between.status + after.status) / 2;
    pair.trips.getFavorite = (between.getFavorite + after.getFavorite) / 2;
    pair.trips.addFavorite = (between.addFavorite + after.addFavorite) / 2;
    pair.trips.ok = between.ok && after.ok;
    if (!pair.trips.ok)
        pair.failures << QStringLiteral("a bare round trip failed");
    qunsetenv("KESTROVA_API_URL");
    return pair;
}

void reportGaps(const std::vector<SyncPair> &pairs, Sync SyncPair::*which)
{
    std::map<QString, RequestGaps::Kind> kinds;
    std::vector<double> tails;
    for (const SyncPair &pair : pairs) {
        for (const auto &[kind, entry] : (pair.*which).kinds) {
            kinds[kind].count += entry.count;
            kinds[kind].ms += entry.ms;
        }
        tails.push_back((pair.*which).tail);
    }
    for (const auto &[kind, entry] : kinds) {
        say(QStringLiteral("    %1: %2 a run, %3 in all a run, %4 each")
                .arg(kind, -36)
                .arg(double(entry.count) / double(pairs.size()), 0, 'f', 0)
                .arg(ms(entry.ms / double(pairs.size())))
                .arg(ms(entry.count ? entry.ms / entry.count : 0)));
    }
    say(QStringLiteral("    after the last answer (the completion's local work): %1").arg(ms(median(tails))));
    if (pairs.empty())
        return;
    const SyncPair &last = pairs.back();
    const Sync &sync = last.*which;
    if (sync.applied > 0) {
        say(QStringLiteral("    a fetched favourite's round, each (last run, %1 favourites): from the stand-in's "
                           "answer to the web client's result %2, from there to the favourite stored and announced "
                           "%3, from there to the next answer (the next request sent and served) %4")
                .arg(sync.applied)
                .arg(ms(sync.answerToReceived / sync.applied), ms(sync.receivedToApplied / sync.applied),
                     ms(sync.appliedToAnswer / sync.applied)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    prepareGuiProcess();
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova bench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_favoritessync"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();
    IFavoritesSyncApi::registerMetaTypes();
    FavoriteHelper::registerMetaTypes();

    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_favoritessync [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    const SampleLibraryOptions &options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments, 3);

    // The first empty account answers "not found" to the status and both lists: kinds apart by their code.
    WarningLog::install([](const QString &message) { return message.left(80); });
    const kestrova::bench::ScratchDir scratch;
    const QString emptyTemplate = scratch.filePath(QStringLiteral("empty.db"));
    const QString senderTemplate = scratch.filePath(QStringLiteral("sender.db"));

    QElapsedTimer preparing;
    preparing.start();
    auto sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    {
        auto db = std::make_shared<KestrovaDB>();
        // One file and no journal beside it: the templates are copied whole for every run.
        db->open(emptyTemplate, 60000, QStringLiteral("DELETE"));
        db->init();
        sample->writeLibrary(*db);
        db->deleteAllFavorites();
    }
    const double generatedS = preparing.elapsed() / 1000.0;
    if (!QFile::copy(emptyTemplate, senderTemplate)) {
        say(QStringLiteral("FAILED: the library file could not be copied"));
        return 1;
    }
    Favourites made;
    {
        const Library sender(senderTemplate, QStringLiteral("DELETE"));
        made = makeFavourites(sender.db());
        if (int(made.favorites.size()) != g_favoriteCount) {
            say(QStringLiteral("FAILED: the library has no section to hang favourites on"));
            return 1;
        }
        storeAsJournalled(sender.db(), made);
    }
    const double preparedS = preparing.elapsed() / 1000.0;

    say(QStringLiteral("bench_favoritessync: sample library \"%1\" (seed %2), %3 books, library file %4 MB; prepared "
                       "in %5 s, not timed (generated and written %6 s); medians of %7 runs after one unmeasured "
                       "run, each on a stand-in of its own and fresh copies; %8 logical processors; load average %9")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(sample->stats().books)
            .arg(fixed(QFileInfo(emptyTemplate).size() / 1e6, 1))
            .arg(fixed(preparedS, 1))
            .arg(fixed(generatedS, 1))
            .arg(runs)
            .arg(QThread::idealThreadCount())
            .arg(loadAverage()));
    say(QStringLiteral("favourites: %1 in %2 folders (%3 at the top level, %4 under each), on %5 sections of %6 "
                       "editions; quoted text %7 characters each")
            .arg(made.favorites.size())
            .arg(made.folders.size())
            .arg(g_topFolders)
            .arg(g_subfoldersEach)
            .arg(made.sections)
            .arg(made.editions)
            .arg(g_passageLength));
    WarningLog::report(QStringLiteral("while the library was written and the favourites made"));

    std::vector<SyncPair> pairs;
    std::vector<SenderWork> senderWorks;
    std::vector<ReceiverWork> receiverWorks;
    std::vector<Lookups> lookupRuns;
    QStringList failures;
    // A web client for the plan's own code, which needs one to be made; it sends nothing.
    KestrovaAPI idleApi(nullptr);
    for (int i = 0; i <= runs; ++i) {
        SyncPair pair;
        SenderWork senderWork;
        ReceiverWork receiverWork;
        double interleaved = -1;
        Lookups lookups;
        const std::vector<std::function<void()>> kinds{
            [&] { pair = syncPairOnce(senderTemplate, emptyTemplate, sample, made); },
            [&] { senderWork = senderWorkOnce(senderTemplate, idleApi); },
            [&] { receiverWork = receiverWorkOnce(emptyTemplate, made); },
            [&] { interleaved = receiverInterleavedOnce(emptyTemplate, made); },
            [&] { lookups = lookupsOnce(emptyTemplate, made); },
        };
        for (size_t k = 0; k < kinds.size(); ++k)
            kinds[(size_t(i) + k) % kinds.size()]();
        for (const QString &failure : std::as_const(pair.failures))
            failures << QStringLiteral("run %1: %2").arg(i).arg(failure);
        if (!senderWork.ok)
            failures << QStringLiteral("run %1: A's local work alone did not read or clear what it should").arg(i);
        if (!receiverWork.ok || interleaved < 0 || !lookups.ok)
            failures << QStringLiteral("run %1: B's local writes alone did not store the favourites").arg(i);
        receiverWork.interleaved = interleaved;
        if (i == 0)
            continue;
        pairs.push_back(pair);
        senderWorks.push_back(senderWork);
        receiverWorks.push_back(receiverWork);
        lookupRuns.push_back(lookups);
    }

    const double statusMs = medianOf(pairs, [](const SyncPair &p) { return p.trips.status; });
    const double getMs = medianOf(pairs, [](const SyncPair &p) { return p.trips.getFavorite; });
    const double addMs = medianOf(pairs, [](const SyncPair &p) { return p.trips.addFavorite; });
    const double aMs = medianOf(pairs, [](const SyncPair &p) { return p.sender.ms; });
    const double bMs = medianOf(pairs, [](const SyncPair &p) { return p.receiver.ms; });
    const int aRequests = pairs.empty() ? 0 : pairs.back().sender.requests;
    const int bRequests = pairs.empty() ? 0 : pairs.back().receiver.requests;
    const double aLocal = medianOf(senderWorks, [](const SenderWork &w) { return w.total(); });
    const double bLocal = medianOf(receiverWorks, [](const ReceiverWork &w) { return w.total(); });
    const double aAnchor = aRequests * statusMs + aLocal;
    const double bAnchor = bRequests * statusMs + bLocal;
    const double aRatio = aAnchor > 0 ? aMs / aAnchor : 0;
    const double bRatio = bAnchor > 0 ? bMs / bAnchor : 0;

    say(QString());
    say(QStringLiteral("bare round trips through FavoritesSyncApi, averaged, between the syncs and after them: "
                       "status %1 (%2 trips), one favourite fetched %3, one favourite sent %4 (%5 trips each)")
            .arg(ms(statusMs))
            .arg(g_statusTrips)
            .arg(ms(getMs))
            .arg(ms(addMs))
            .arg(g_itemTrips));
    const auto syncLine = [&](const QString &name, double syncMs, int requests, double local, double anchor,
                              double ratio) {
        say(QStringLiteral("%1: %2, %3 requests; anchor %4 = %3 x %5 + local work alone %6; sync / anchor = %7x "
                           "(goal at most %8x)")
                .arg(name, ms(syncMs))
                .arg(requests)
                .arg(ms(anchor), ms(statusMs), ms(local))
                .arg(fixed(ratio, 2))
                .arg(fixed(g_goalRatio, 1)));
    };
    syncLine(QStringLiteral("A, first sync of %1 favourites in %2 folders into the empty account")
                 .arg(g_favoriteCount)
                 .arg(g_folderCount),
             aMs, aRequests, aLocal, aAnchor, aRatio);
    say(QStringLiteral("  A's local work alone: plan inputs %1, checks' reads %2, sends' reads %3, completion %4; "
                       "not in the goal: the plan made from them %5")
            .arg(ms(medianOf(senderWorks, [](const SenderWork &w) { return w.planInputs; })))
            .arg(ms(medianOf(senderWorks, [](const SenderWork &w) { return w.checkReads; })))
            .arg(ms(medianOf(senderWorks, [](const SenderWork &w) { return w.sendReads; })))
            .arg(ms(medianOf(senderWorks, [](const SenderWork &w) { return w.completion; })))
            .arg(ms(medianOf(senderWorks, [](const SenderWork &w) { return w.planCompute; }))));
    say(QStringLiteral("  A's time from one answer to the next, by the next request (all runs averaged):"));
    reportGaps(pairs, &SyncPair::sender);

    syncLine(QStringLiteral("B, first sync of the empty library: fetching them all"), bMs, bRequests, bLocal,
             bAnchor, bRatio);
    say(QStringLiteral("  B's local writes alone: %1 folders in one transaction %2, %3 favourites one by one %4; "
                       "not in the goal: section lookups by slug %5, folder checks %6; the three interleaved per "
                       "favourite as the run does them %7")
            .arg(g_folderCount)
            .arg(ms(medianOf(receiverWorks, [](const ReceiverWork &w) { return w.folderInserts; })))
            .arg(g_favoriteCount)
            .arg(ms(medianOf(receiverWorks, [](const ReceiverWork &w) { return w.favoriteInserts; })))
            .arg(ms(medianOf(receiverWorks, [](const ReceiverWork &w) { return w.sectionLookups; })))
            .arg(ms(medianOf(receiverWorks, [](const ReceiverWork &w) { return w.folderChecks; })))
            .arg(ms(medianOf(receiverWorks, [](const ReceiverWork &w) { return w.interleaved; }))));
    say(QStringLiteral("  the section lookups apart, query by query on a copy of their own: codes by slug %1, "
                       "section record %2, book order list %3 (%4 times); plan of the slug query: %5")
            .arg(ms(medianOf(lookupRuns, [](const Lookups &l) { return l.queries.codesBySlug; })))
            .arg(ms(medianOf(lookupRuns, [](const Lookups &l) { return l.queries.sectionRecord; })))
            .arg(ms(medianOf(lookupRuns, [](const Lookups &l) { return l.queries.orderList; })))
            .arg(lookupRuns.empty() ? 0 : lookupRuns.back().queries.orderLists)
            .arg(slugQueryPlan(emptyTemplate, *made.favorites.front())));
    say(QStringLiteral("  for comparison only, codes by slug on a copy given an index on (bookId, slug): %1 (once)")
            .arg(ms(codesWithBookSlugIndex(emptyTemplate, made))));
    say(QStringLiteral("  B's time from one answer to the next, by the next request (all runs averaged):"));
    reportGaps(pairs, &SyncPair::receiver);

    QStringList aTimes;
    QStringList bTimes;
    for (const SyncPair &pair : pairs) {
        aTimes << fixed(pair.sender.ms, 0);
        bTimes << fixed(pair.receiver.ms, 0);
    }
    say(QStringLiteral("  run by run (ms): A %1; B %2")
            .arg(aTimes.join(QStringLiteral(", ")), bTimes.join(QStringLiteral(", "))));
    WarningLog::report(QStringLiteral("during the runs"));
    for (const QString &failure : std::as_const(failures))
        say(QStringLiteral("FAILED: %1").arg(failure));

    kestrova::bench::Verdicts verdicts;
    verdicts.check(failures.isEmpty() && aRatio > 0 && aRatio <= g_goalRatio,
                   QStringLiteral("A's first sync %1 <= %2 x (%3 requests x %4 + %5) (%6x)")
                       .arg(ms(aMs), fixed(g_goalRatio, 1))
                       .arg(aRequests)
                       .arg(ms(statusMs), ms(aLocal), fixed(aRatio, 2)));
    verdicts.check(failures.isEmpty() && bRatio > 0 && bRatio <= g_goalRatio,
                   QStringLiteral("B's first sync %1 <= %2 x (%3 requests x %4 + %5) (%6x)")
                       .arg(ms(bMs), fixed(g_goalRatio, 1))
                       .arg(bRequests)
                       .arg(ms(statusMs), ms(bLocal), fixed(bRatio, 2)));
    verdicts.report();
    say(QStringLiteral("load average at the end %1").arg(loadAverage()));
    return verdicts.missed.isEmpty() ? 0 : 1;
}
