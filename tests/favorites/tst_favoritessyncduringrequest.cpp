// A user's change made while the installation's run waits for each of its requests in turn reaches the other
// installation, and both converge (SyncConvergence.h).

#include "SyncConvergence.h"
#include "common/TestMain.h"

class TestFavoritesSyncDuringRequest : public SyncConvergenceTest
{
    Q_OBJECT

private slots:
    void initTestCase() { SyncConvergenceTest::initTestCase(); }
    void init() { SyncConvergenceTest::init(); }
    void cleanup() { SyncConvergenceTest::cleanup(); }

    void changeDuringEachRequest_data();
    void changeDuringEachRequest();
};

void TestFavoritesSyncDuringRequest::changeDuringEachRequest_data()
{
    QTest::addColumn<QString>("change");
    for (const char *change : {"adds", "edits", "moves into a new folder", "renames", "deletes"})
        QTest::newRow(change) << change;
}

// While A's run is under way, after each of its requests in turn, A's user changes an item the run is busy with;
// after the following runs B has the change and both equal the account.
void TestFavoritesSyncDuringRequest::changeDuringEachRequest()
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

KESTROVA_TEST_MAIN(TestFavoritesSyncDuringRequest)
#include "tst_favoritessyncduringrequest.moc"
