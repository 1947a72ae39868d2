// Seeded sequences of what two users do, with the service's faults, and short sequences of the same kinds written
// out, converge as SyncConvergence.h says.

#include "SyncConvergence.h"
#include "common/TestMain.h"

#include "models/FavoritesDlgCatalogModel.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>

class TestFavoritesSyncConvergence : public SyncConvergenceTest
{
    Q_OBJECT

public:
    TestFavoritesSyncConvergence();

private slots:
    void initTestCase() { SyncConvergenceTest::initTestCase(); }
    void init() { SyncConvergenceTest::init(); }
    void cleanup() { SyncConvergenceTest::cleanup(); }

    void randomSequencesConverge_data();
    void randomSequencesConverge();
    void shortSequences_data();
    void shortSequences();
};

namespace {

constexpr std::array<quint32, 6> g_usualSeeds{11u, 2024u, 77731u, 1003u, 5u, 31337u};

// The usual seeds and, on demand, more for hunting: KESTROVA_SYNC_MORE_SEEDS=N adds the seeds 1000 to
// 1000 + N - 1. The test's limits grow with them (see the constructor); ctest's own limit on the whole program does not, so a
// long hunt runs the program itself, or ctest with a --timeout of its size.
QList<quint32> randomSeeds()
{
    QList<quint32> seeds(g_usualSeeds.cbegin(), g_usualSeeds.cend());
    const int more = qEnvironmentVariableIntValue("KESTROVA_SYNC_MORE_SEEDS");
    for (quint32 seed = 1000; seed < quint32(1000 + std::max(more, 0)); ++seed)
        seeds.append(seed);
    return seeds;
}

} // namespace

// Made before Qt Test starts its watchdog, which times a data-driven function as a whole, all its rows together,
// against one limit it reads as it starts: whatever limit there is (its own five minutes unless the environment sets
// one) is for the usual seeds, and each seed asked for beyond them brings its share.
TestFavoritesSyncConvergence::TestFavoritesSyncConvergence()
{
    const qsizetype seeds = randomSeeds().size();
    if (seeds > qsizetype(g_usualSeeds.size())) {
        bool set = false;
        qint64 limitMs = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &set);
        if (!set || limitMs <= 0)
            limitMs = 5 * 60 * 1000;
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(limitMs * seeds / qsizetype(g_usualSeeds.size())));
    }
}

void TestFavoritesSyncConvergence::randomSequencesConverge_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : randomSeeds())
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

void TestFavoritesSyncConvergence::shortSequences_data()
{
    // Steps "<A|B> <what>": "folder N [in F]", "favourite N [in F]", "move N to F|top", "edit N", "rename N",
    // "delete N", "run", "clock +1h|-1h|+0h"; "hold N" opens the favourite dialog's folder tree on the folder and
    // "rename-held N" renames it there. "nowhere N", "latest N" (everywhere as the last change of a user left it)
    // and "parent N F" are checked once the installations have settled.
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
    // The same when the service names no wait: the run waits the usual one.
    QTest::newRow("favourite added, its answer lost, rate-limited without a wait, deleted elsewhere")
        << QStringList{"B favourite X", "B run losing items/add rate-limited-unnamed", "A run", "A delete X", "A run",
                       "B run", "A run", "nowhere X"};
    QTest::newRow("folder added, its answer lost, rate-limited without a wait, deleted elsewhere")
        << QStringList{"B folder F", "B favourite X in F", "B run losing folders/add rate-limited-unnamed", "A run",
                       "A delete F", "A run", "B run", "A run", "nowhere F", "nowhere X"};

    // A version stamped by a clock ahead, edited on both devices before either runs: both edits are stamped just
    // after it, alike. Every device ends with the version the account took first.
    QTest::newRow("favourite edited on two devices at one stamp, A sending first")
        << QStringList{"A clock +1h", "A favourite X", "A run", "B run", "A clock +0h", "A edit X", "B edit X",
                       "A run", "B run", "A run"};
    QTest::newRow("favourite edited on two devices at one stamp, B sending first")
        << QStringList{"A clock +1h", "A favourite X", "A run", "B run", "A clock +0h", "A edit X", "B edit X",
                       "B run", "A run", "B run"};
    QTest::newRow("folder renamed on two devices at one stamp, A sending first")
        << QStringList{"A clock +1h", "A folder P", "A run", "B run", "A clock +0h", "A rename P", "B rename P",
                       "A run", "B run", "A run"};
    QTest::newRow("folder renamed on two devices at one stamp, B sending first")
        << QStringList{"A clock +1h", "A folder P", "A run", "B run", "A clock +0h", "A rename P", "B rename P",
                       "B run", "A run", "B run"};
    // The account took the edit, its answer was lost: the next run finds the same version on both at one stamp.
    QTest::newRow("favourite edited, the answer to its sending lost")
        << QStringList{"A favourite X", "A run", "B run", "A edit X", "A run losing items/update", "A run", "B run",
                       "latest X"};

    // B's folder tree was read before the run brought A's move; its rename keeps the move.
    QTest::newRow("folder renamed in a tree read before another device moved it")
        << QStringList{"A folder P", "A folder Q", "A run", "B run", "B hold P", "A move P to Q", "A run", "B run",
                       "B rename-held P", "B run", "A run", "parent P Q"};
    QTest::newRow("folder renamed in a tree read before another device renamed it")
        << QStringList{"A folder P", "A run", "B run", "B hold P", "A rename P", "A run", "B run",
                       "B rename-held P", "B run", "A run", "latest P"};
}

// Short sequences of the kinds the seeded ones meet, written out so that each shows alone.
void TestFavoritesSyncConvergence::shortSequences()
{
    QFETCH(QStringList, steps);
    // The favourite dialog's folder tree, read by one installation and kept open.
    std::unique_ptr<FavoritesDlgCatalogModel> tree;
    const auto closeTree = qScopeGuard([&tree] {
        tree.reset();
        ApplicationServices::setFavoriteHelper(nullptr);
    });
    std::vector<std::pair<QString, QString>> parents;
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
        if (words[0] == QLatin1String("parent")) {
            parents.emplace_back(words[1], words[2]);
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
            // "... rate-limited-unnamed": the same, answered without a "Retry-After".
            if (words.size() > 4 && words[4] == QLatin1String("rate-limited-unnamed"))
                m_service->addFault(QStringLiteral("ratelimit=1,window=5,retry-after=none,path=/favorites/")
                                    + words[3]);
            runOnce(device);
            m_service->clearFaults();
        } else if (what == QLatin1String("clock")) {
            // "clock -1h": the installation's wall clock that many hours off.
            const qint64 offset = words[2].chopped(1).toLongLong() * 3600000;
            device.favorites().setWallClock([offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
            trace(QStringLiteral("%1: clock %2").arg(device.name, words[2]));
        } else if (what == QLatin1String("edit")) {
            editFavorite(device, uuidOf(words[2]), nextName(QStringLiteral("edited-")), QStringLiteral("edited"));
        } else if (what == QLatin1String("rename")) {
            renameFolder(device, uuidOf(words[2]), nextName(QStringLiteral("renamed-")));
        } else if (what == QLatin1String("hold")) {
            // As the favourite dialog opens its tree: the program's one favourites service is this device's.
            ApplicationServices::setFavoriteHelper(&device.favorites());
            tree = std::make_unique<FavoritesDlgCatalogModel>(device.client->db(), nullptr);
            tree->init();
            trace(QStringLiteral("%1: folder tree read").arg(device.name));
        } else if (what == QLatin1String("rename-held")) {
            QVERIFY2(tree, "no folder tree is held");
            const QString id = uuidOf(words[2]).toString(QUuid::WithoutBraces);
            const QModelIndexList rows = tree->match(tree->index(0, 0), FavoritesDlgCatalogModel::Id, id, 1,
                                                     Qt::MatchExactly | Qt::MatchRecursive);
            QVERIFY2(!rows.isEmpty(), qPrintable(QStringLiteral("the tree shows no folder ") + words[2]));
            nextMillisecond();
            const QString name = nextName(QStringLiteral("renamed-in-tree-"));
            trace(QStringLiteral("%1: folder %2 renamed \"%3\" in the tree")
                      .arg(device.name, plain(uuidOf(words[2])), name));
            QVERIFY(tree->setData(rows.first(), name, FavoritesDlgCatalogModel::Display));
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
        if (what != QLatin1String("run") && what != QLatin1String("clock") && what != QLatin1String("delete")
            && what != QLatin1String("hold")) {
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
    for (const auto &[folder, parent] : parents) {
        const QUuid uuid = uuidOf(folder);
        const QUuid expected = uuidOf(parent);
        for (Installation *device : devices())
            QVERIFY2(device->db().selectFavoriteFolder(uuid)->parentUuid() == expected,
                     qPrintable(QStringLiteral("%1 holds %2 elsewhere than in %3").arg(device->name, folder, parent)));
        bool onAccount = false;
        for (const ServiceStore::Item &item : m_service->favoriteFolders(g_account)) {
            const auto stored = FavoritesSyncApi::folderFromItem(itemObject(item));
            if (stored->uuid() == uuid) {
                onAccount = true;
                QVERIFY2(stored->parentUuid() == expected,
                         qPrintable(QStringLiteral("the account holds %1 elsewhere than in %2").arg(folder, parent)));
            }
        }
        QVERIFY2(onAccount, qPrintable(QStringLiteral("the account lacks ") + folder));
    }
    compareEverywhere();
}

KESTROVA_TEST_MAIN(TestFavoritesSyncConvergence)

#include "tst_favoritessyncconvergence.moc"
