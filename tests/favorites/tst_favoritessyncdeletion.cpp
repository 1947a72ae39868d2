// A deletion on one installation never comes back, whatever the other one did with the items and however the
// deletion reached the account (SyncConvergence.h).

#include "SyncConvergence.h"
#include "common/TestMain.h"

class TestFavoritesSyncDeletion : public SyncConvergenceTest
{
    Q_OBJECT

private slots:
    void initTestCase() { SyncConvergenceTest::initTestCase(); }
    void init() { SyncConvergenceTest::init(); }
    void cleanup() { SyncConvergenceTest::cleanup(); }

    void deletionStaysDeleted_data();
    void deletionStaysDeleted();
};

void TestFavoritesSyncDeletion::deletionStaysDeleted_data()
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
void TestFavoritesSyncDeletion::deletionStaysDeleted()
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

KESTROVA_TEST_MAIN(TestFavoritesSyncDeletion)
#include "tst_favoritessyncdeletion.moc"
