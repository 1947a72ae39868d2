// What a synchronisation run decides to do with each folder and favourite, before it talks to anyone: the plan
// from both times of change and the journal, and the adjustments that follow the local tree.

#include "common/LogWatch.h"
#include "common/TestMain.h"

#include "app/KestrovaAPI.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "database/LibraryFixture.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesSyncManagerImpl.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <limits>
#include <memory>

using namespace LibraryFixture;
using kestrova::test::LogWatch;
using Plan = FavoritesSyncManagerImpl::ItemsToSync;

namespace {

const KestrovaDB::SelectFavorites g_allColumns = KestrovaDB::SelectFavorites(
    KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

// A side that lacks the item.
constexpr qint64 g_absent = std::numeric_limits<qint64>::min();

QUuid uuidNo(int n)
{
    return QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

FavoriteTimeOfChangeInfoMap timeMap(const std::vector<std::pair<QUuid, qint64>> &entries)
{
    FavoriteTimeOfChangeInfoMap map;
    for (const auto &[uuid, time] : entries)
        map.emplace(uuid, FavoriteTimeOfChangeInfo(uuid, time));
    return map;
}

// The sets holding the uuid, by name.
QStringList setsOf(const Plan &plan, const QUuid &uuid)
{
    QStringList names;
    const std::pair<const char *, const std::set<QUuid> *> sets[] = {
        {"localAdd", &plan.localAdd},   {"localUpdate", &plan.localUpdate},   {"localDelete", &plan.localDelete},
        {"remoteAdd", &plan.remoteAdd}, {"remoteUpdate", &plan.remoteUpdate}, {"remoteDelete", &plan.remoteDelete}};
    for (const auto &[name, set] : sets) {
        if (set->count(uuid) != 0)
            names << QString::fromLatin1(name);
    }
    return names;
}

std::set<QUuid> uuidSet(std::initializer_list<QUuid> uuids)
{
    return std::set<QUuid>(uuids);
}

} // namespace

class TestFavoritesSyncPlan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decisionForOneItem_data();
    void decisionForOneItem();
    void foldersMadeHereInADeletedFolderAreKept_data();
    void foldersMadeHereInADeletedFolderAreKept();
    void loopOfFoldersMadeHereIsRefused_data();
    void loopOfFoldersMadeHereIsRefused();
    void deletedFolderTakesItsWholeSubtree();
    void itemsTheUserDeletedSinceThePlanAreNoObstacle();

private:
    // A folder or favourite as the favourites service records a new one: stored and journalled as added.
    void addFolderHere(const QUuid &uuid, const QUuid &parent, qint64 time = 1000);
    QUuid addFavoriteHere(const QUuid &uuid, const QUuid &folder, bool journalled);
    // Both plans as a run makes them when the account has what this library has, minus the given folders.
    void planWithAccountLacking(const std::set<QUuid> &foldersGone);

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<QTemporaryDir> m_caseDir;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<KestrovaAPI> m_api;
    std::unique_ptr<FavoriteHelper> m_helper;
    std::unique_ptr<FavoritesSyncManagerImpl> m_run;
};

void TestFavoritesSyncPlan::initTestCase()
{
    KestrovaText::initTextTables();
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template);
}

void TestFavoritesSyncPlan::init()
{
    m_caseDir = std::make_unique<QTemporaryDir>();
    const QString path = m_caseDir->filePath(QStringLiteral("library.db"));
    QVERIFY(QFile::copy(m_template, path));
    m_db = std::make_shared<KestrovaDB>();
    m_db->open(path, 60000, QStringLiteral("DELETE"));
    m_db->init();
    // Never asked to send: the plan and its checks talk to nobody.
    m_api = std::make_unique<KestrovaAPI>(nullptr);
    m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    m_run = std::make_unique<FavoritesSyncManagerImpl>(m_api.get(), m_db, m_helper.get(), nullptr);
}

void TestFavoritesSyncPlan::cleanup()
{
    m_run.reset();
    m_helper.reset();
    m_api.reset();
    m_db.reset();
    m_caseDir.reset();
}

void TestFavoritesSyncPlan::addFolderHere(const QUuid &uuid, const QUuid &parent, qint64 time)
{
    FavoriteFolder folder;
    folder.setUuid(uuid);
    folder.setParentUuid(parent);
    folder.setName(QStringLiteral("Папка ") + uuid.toString(QUuid::WithoutBraces).right(4));
    folder.setTimeOfChange(time);
    m_db->insertFavoriteFolder(folder);
    m_db->upsertFavoriteFolderToSync(FavoriteItemSync(uuid, FavoriteSyncAction::Upsert));
}

QUuid TestFavoritesSyncPlan::addFavoriteHere(const QUuid &uuid, const QUuid &folder, bool journalled)
{
    auto favorite = m_db->selectFavorite(g_favoriteReading, g_allColumns);
    favorite->setUuid(uuid);
    favorite->setFolderUuid(folder);
    favorite->setTitle(QStringLiteral("Избранное ") + uuid.toString(QUuid::WithoutBraces).right(4));
    m_db->insertFavorite(*favorite);
    if (journalled)
        m_db->upsertFavoriteToSync(FavoriteItemSync(uuid, FavoriteSyncAction::Upsert));
    return uuid;
}

void TestFavoritesSyncPlan::planWithAccountLacking(const std::set<QUuid> &foldersGone)
{
    // The account has every item this library had before the journalled additions, at the same times.
    auto remoteFolders = m_db->selectFavoriteFoldersTimeOfChangeInfo();
    auto remoteFavorites = m_db->selectFavoritesTimeOfChangeInfo();
    for (const FavoriteItemSync &entry : m_db->selectFavoriteFoldersToSync())
        remoteFolders.erase(entry.itemUuid());
    for (const FavoriteItemSync &entry : m_db->selectFavoritesToSync())
        remoteFavorites.erase(entry.itemUuid());
    for (const QUuid &uuid : foldersGone)
        remoteFolders.erase(uuid);
    m_run->folders() = m_run->getItemsToSync(m_db->selectFavoriteFoldersTimeOfChangeInfo(), remoteFolders,
                                             m_db->selectFavoriteFoldersToSync());
    m_run->favorites() = m_run->getItemsToSync(m_db->selectFavoritesTimeOfChangeInfo(), remoteFavorites,
                                               m_db->selectFavoritesToSync());
}

// -------------------------------------------------------------------------------------------------------------

void TestFavoritesSyncPlan::decisionForOneItem_data()
{
    QTest::addColumn<qint64>("here");   // time of change here
    QTest::addColumn<qint64>("server"); // time of change in the account
    QTest::addColumn<int>("action");    // journal action for the item, 0: no entry
    QTest::addColumn<bool>("otherUuid"); // the journal entry names another item
    QTest::addColumn<QString>("set");   // empty: nothing to do

    const qint64 t = 1765000000000;
    QTest::newRow("both, equal") << t << t << 0 << false << QString();
    QTest::newRow("both, equal, journalled deleted") << t << t << 2 << false << QString();
    QTest::newRow("both, equal, another item journalled changed") << t << t << 3 << true << QString();
    // Changed here since the account last held this device's version: another device may have stamped its own
    // change of the same version alike. The account's version is fetched; the run writes it only where it differs.
    QTest::newRow("both, equal, journalled changed") << t << t << 3 << false << "localUpdate";
    QTest::newRow("both, equal, journalled added") << t << t << 1 << false << "localUpdate";
    QTest::newRow("both, newer here") << t + 1 << t << 0 << false << "remoteUpdate";
    QTest::newRow("both, newer here, journalled deleted") << t + 1 << t << 2 << false << "remoteUpdate";
    QTest::newRow("both, newer here, journalled changed") << t + 1 << t << 3 << false << "remoteUpdate";
    QTest::newRow("both, newer there") << t << t + 1 << 0 << false << "localUpdate";
    QTest::newRow("both, newer there, journalled added") << t << t + 1 << 1 << false << "localUpdate";
    QTest::newRow("both, newer there, journalled changed") << t << t + 1 << 3 << false << "localUpdate";
    // Times differing only above 32 bits, and times before the epoch: the comparison is of the whole value.
    QTest::newRow("both, newer here by 2^32") << t + (qint64(1) << 32) << t << 0 << false << "remoteUpdate";
    QTest::newRow("both, before the epoch") << qint64(-5) << qint64(3) << 0 << false << "localUpdate";
    QTest::newRow("here only, journalled added") << t << g_absent << 1 << false << "remoteAdd";
    QTest::newRow("here only, no entry") << t << g_absent << 0 << false << "localDelete";
    QTest::newRow("here only, journalled deleted") << t << g_absent << 2 << false << "localDelete";
    // Deleted elsewhere: a change here does not bring it back.
    QTest::newRow("here only, journalled changed") << t << g_absent << 3 << false << "localDelete";
    QTest::newRow("here only, another item journalled added") << t << g_absent << 1 << true << "localDelete";
    QTest::newRow("there only, journalled deleted") << g_absent << t << 2 << false << "remoteDelete";
    // Changed on the server after it was deleted here: deleted all the same.
    QTest::newRow("there only, journalled deleted, changed later") << g_absent << t + 100000 << 2 << false
                                                                   << "remoteDelete";
    QTest::newRow("there only, no entry") << g_absent << t << 0 << false << "localAdd";
    QTest::newRow("there only, journalled added") << g_absent << t << 1 << false << "localAdd";
    QTest::newRow("there only, journalled changed") << g_absent << t << 3 << false << "localAdd";
    QTest::newRow("there only, another item journalled deleted") << g_absent << t << 2 << true << "localAdd";
    QTest::newRow("nowhere, journalled deleted") << g_absent << g_absent << 2 << false << QString();
}

void TestFavoritesSyncPlan::decisionForOneItem()
{
    QFETCH(qint64, here);
    QFETCH(qint64, server);
    QFETCH(int, action);
    QFETCH(bool, otherUuid);
    QFETCH(QString, set);

    const QUuid item = uuidNo(5);
    // Neighbours on both sides in step, so that a decision leaking to another item shows.
    std::vector<std::pair<QUuid, qint64>> local{{uuidNo(1), 10}, {uuidNo(9), 90}};
    std::vector<std::pair<QUuid, qint64>> remote{{uuidNo(1), 10}, {uuidNo(9), 90}};
    if (here != g_absent)
        local.emplace_back(item, here);
    if (server != g_absent)
        remote.emplace_back(item, server);
    // And an entry of an item neither side holds any more.
    std::vector<FavoriteItemSync> journal{FavoriteItemSync(uuidNo(3), FavoriteSyncAction::Upsert)};
    if (action != 0)
        journal.emplace_back(otherUuid ? uuidNo(7) : item, FavoriteSyncAction(action));
    const std::vector<FavoriteItemSync> journalCopy = journal;

    const Plan plan = m_run->getItemsToSync(timeMap(local), timeMap(remote), std::move(journal));

    QCOMPARE(setsOf(plan, item), set.isEmpty() ? QStringList() : QStringList{set});
    QCOMPARE(setsOf(plan, uuidNo(1)), QStringList());
    QCOMPARE(setsOf(plan, uuidNo(9)), QStringList());
    // Every entry read goes with the plan, so that completion removes exactly these.
    QCOMPARE(plan.journal.size(), journalCopy.size());
    for (size_t i = 0; i < journalCopy.size(); ++i) {
        QCOMPARE(plan.journal[i].itemUuid(), journalCopy[i].itemUuid());
        QCOMPARE(plan.journal[i].action(), journalCopy[i].action());
    }
}

// -------------------------------------------------------------------------------------------------------------

void TestFavoritesSyncPlan::foldersMadeHereInADeletedFolderAreKept_data()
{
    QTest::addColumn<QUuid>("y");
    QTest::addColumn<QUuid>("x");
    // Set order decides which one a pass meets first.
    QTest::newRow("child first") << uuidNo(20) << uuidNo(10);
    QTest::newRow("parent first") << uuidNo(10) << uuidNo(20);
}

void TestFavoritesSyncPlan::foldersMadeHereInADeletedFolderAreKept()
{
    QFETCH(QUuid, y);
    QFETCH(QUuid, x);
    // Reading (Z) is deleted in the account; Y was made here inside it and X inside Y.
    addFolderHere(y, g_folderReading);
    addFolderHere(x, y);
    const QUuid elsewhere = uuidNo(30); // made here inside Notes, which stays
    addFolderHere(elsewhere, g_folderNotes);
    const QUuid top = uuidNo(5); // made here at the top level
    addFolderHere(top, QUuid());
    const QUuid inY = addFavoriteHere(uuidNo(40), y, true);
    const QUuid inReading = addFavoriteHere(uuidNo(41), g_folderReading, true);
    const QUuid inNotes = addFavoriteHere(uuidNo(42), g_folderNotes, true);
    const QUuid loose = addFavoriteHere(uuidNo(43), QUuid(), true);
    planWithAccountLacking({g_folderReading});
    QCOMPARE(m_run->folders().remoteAdd, uuidSet({x, y, elsewhere, top}));
    QCOMPARE(m_run->folders().localDelete, uuidSet({g_folderReading}));

    // The device that deleted Reading never knew what was made here inside it: Y goes to the top level with X
    // in it, the favourite made in Reading too; all of them are still sent as new.
    m_run->checkFoldersAddedInDeletedFolders();
    QCOMPARE(m_run->folders().remoteAdd, uuidSet({x, y, elsewhere, top}));
    QCOMPARE(m_run->folders().localDelete, uuidSet({g_folderReading}));
    QCOMPARE(m_db->selectParentFavoriteFolder(y), QUuid());
    QCOMPARE(m_db->selectParentFavoriteFolder(x), y);

    m_run->checkFavoritesAddedInDeletedFolders();
    QCOMPARE(m_run->favorites().remoteAdd, uuidSet({inY, inReading, inNotes, loose}));
    QVERIFY(m_run->favorites().localDelete.empty());
    QCOMPARE(m_db->selectFavoriteFolderUuid(inReading), QUuid());
    QCOMPARE(m_db->selectFavoriteFolderUuid(inY), y);

    // What the account had in Reading goes with it.
    m_run->checkLocalDeleteFoldersChildren();
    QCOMPARE(m_run->folders().localDelete, uuidSet({g_folderReading, g_folderVerses}));
    QCOMPARE(m_run->favorites().localDelete, uuidSet({g_favoriteReading, g_favoriteVersesRange,
                                                      g_favoriteVersesGita}));
    QCOMPARE(m_run->favorites().remoteAdd, uuidSet({inY, inReading, inNotes, loose}));
    QVERIFY(m_run->folders().remoteUpdate.empty());
    QVERIFY(m_run->favorites().remoteUpdate.empty());
    QVERIFY(m_db->needFavoritesSync());
}

void TestFavoritesSyncPlan::loopOfFoldersMadeHereIsRefused_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("own parent") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
}

void TestFavoritesSyncPlan::loopOfFoldersMadeHereIsRefused()
{
    QFETCH(int, length);
    // A sound one beside the loop, so that a pass does settle something before the loop is found.
    addFolderHere(uuidNo(1), g_folderReading);
    for (int i = 0; i < length; ++i)
        addFolderHere(uuidNo(100 + i), uuidNo(100 + (i + 1) % length));
    planWithAccountLacking({g_folderReading});
    QCOMPARE(m_run->folders().remoteAdd.size(), size_t(length + 1));

    QString error;
    try {
        m_run->checkFoldersAddedInDeletedFolders();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, QStringLiteral("ERROR 0xF4A16742"));
}

void TestFavoritesSyncPlan::deletedFolderTakesItsWholeSubtree()
{
    // Reading > Verses > L2 > L3, each with favourites; Reading deleted in the account, L3 too. L2 was renamed
    // here since: it goes all the same and stays among the changes to send.
    const QUuid l2 = uuidNo(200);
    const QUuid l3 = uuidNo(300);
    addFolderHere(l2, g_folderVerses, 1000);
    addFolderHere(l3, l2, 1000);
    const QUuid inL2 = addFavoriteHere(uuidNo(201), l2, false);
    const QUuid inL3a = addFavoriteHere(uuidNo(301), l3, false);
    const QUuid inL3b = addFavoriteHere(uuidNo(302), l3, false);
    // Synced earlier: no journal rows.
    m_db->deleteFavoriteFoldersToSync(m_db->selectFavoriteFoldersToSync());
    auto remoteFolders = m_db->selectFavoriteFoldersTimeOfChangeInfo();
    remoteFolders.erase(g_folderReading);
    remoteFolders.erase(l3);
    remoteFolders[l2].setTimeOfChange(999);
    m_run->folders() = m_run->getItemsToSync(m_db->selectFavoriteFoldersTimeOfChangeInfo(), remoteFolders, {});
    const auto favoriteTimes = m_db->selectFavoritesTimeOfChangeInfo();
    m_run->favorites() = m_run->getItemsToSync(favoriteTimes, favoriteTimes, {});
    QCOMPARE(m_run->folders().localDelete, uuidSet({g_folderReading, l3}));
    QCOMPARE(m_run->folders().remoteUpdate, uuidSet({l2}));

    LogWatch log;
    m_run->checkFoldersAddedInDeletedFolders();
    m_run->checkFavoritesAddedInDeletedFolders();
    m_run->checkLocalDeleteFoldersChildren();

    QCOMPARE(m_run->folders().localDelete, uuidSet({g_folderReading, g_folderVerses, l2, l3}));
    QCOMPARE(m_run->favorites().localDelete, uuidSet({g_favoriteReading, g_favoriteVersesRange,
                                                      g_favoriteVersesGita, inL2, inL3a, inL3b}));
    QCOMPARE(m_run->folders().remoteUpdate, uuidSet({l2}));
    const auto braced = [](const QUuid &uuid) { return uuid.toString(QUuid::WithBraces); };
    for (const QUuid &folder : {g_folderVerses, l2})
        QCOMPARE(log.count(QStringLiteral("Папка %1 будет удалена вместе с родительской папкой").arg(braced(folder))),
                 1);
    // Already to be deleted: not taken a second time.
    for (const QUuid &folder : {g_folderReading, l3})
        QCOMPARE(log.count(QStringLiteral("Папка %1 будет удалена").arg(braced(folder))), 0);
    for (const QUuid &favorite : m_run->favorites().localDelete)
        QCOMPARE(log.count(QStringLiteral("Избранное %1 будет удалено вместе с родительской папкой")
                               .arg(braced(favorite))),
                 1);
    QCOMPARE(log.count(QStringLiteral("будет удалено вместе с родительской папкой")), 6);
    QCOMPARE(log.count(QStringLiteral("будет удалена вместе с родительской папкой")), 2);
}

void TestFavoritesSyncPlan::itemsTheUserDeletedSinceThePlanAreNoObstacle()
{
    // Made here and planned to be sent; the user deletes them before the checks run, as he may while the run
    // waits for the account's replies.
    const QUuid folder = uuidNo(50);
    addFolderHere(folder, g_folderNotes);
    const QUuid inFolder = addFavoriteHere(uuidNo(51), folder, true);
    const QUuid loose = addFavoriteHere(uuidNo(52), QUuid(), true);
    const QUuid kept = addFavoriteHere(uuidNo(53), g_folderReading, true);
    planWithAccountLacking({g_folderReading});
    QCOMPARE(m_run->folders().remoteAdd, uuidSet({folder}));
    QCOMPARE(m_run->favorites().remoteAdd, uuidSet({inFolder, loose, kept}));

    m_helper->removeFolder(folder);
    m_helper->deleteFavorite(loose.toString(QUuid::WithoutBraces));
    QVERIFY(!m_db->hasFavorite(inFolder));
    QVERIFY(!m_db->hasFavorite(loose));
    // The folder deleted in the account goes here too before the checks.
    m_helper->removeFolder(g_folderVerses);

    try {
        m_run->checkFoldersAddedInDeletedFolders();
        m_run->checkFavoritesAddedInDeletedFolders();
        m_run->checkLocalDeleteFoldersChildren();
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    // The one made here in the deleted folder stays, at the top level.
    QCOMPARE(m_run->favorites().localDelete, uuidSet({g_favoriteReading}));
    QVERIFY(m_run->favorites().remoteAdd.count(kept) == 1);
    QCOMPARE(m_db->selectFavoriteFolderUuid(kept), QUuid());
}

KESTROVA_TEST_MAIN(TestFavoritesSyncPlan)
#include "tst_favoritessyncplan.moc"
