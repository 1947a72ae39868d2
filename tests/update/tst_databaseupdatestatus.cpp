/*
 * Pins down the binary form of the update record and the number stored as library status for each
 * update status. Records are written with toBlob and read with fromBlob: against exact bytes,
 * through a full round trip, and from damaged input that must be refused. The status mapping is
 * checked by a plain call to databaseStatusOf, with no database behind it. Slots ending in _data
 * fill the rows, and Qt Test runs the slot of the matching name once for each row; the tests share
 * no state.
 */
#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "update/DatabaseUpdateStatus.h"
#include "update/DatabaseUpdaterPrivate.h"

using kestrova::test::MessageLog;

// Lets the booksToLoad column carry a std::set through Qt's metatype system; it has to stand
// outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::set<int>)

class TestDatabaseUpdateStatus : public QObject
{
    Q_OBJECT

private slots:
    void storedLayout_data();
    void storedLayout();
    void fullRecordReadsBack();
    void damagedBlobsStartAfresh_data();
    void damagedBlobsStartAfresh();
    void libraryStatusFollowsTheUpdate_data();
    void libraryStatusFollowsTheUpdate();
};

void TestDatabaseUpdateStatus::storedLayout_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<std::set<int>>("booksToLoad");
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<bool>("completed");

    // Seven flags, two empty lists, time 0, a null checksum and a null level: 31 bytes.
    QTest::newRow("defaults") << QByteArray("00000000000000" "00000000" "00000000" "0000000000000000" "ffffffff"
                                           "ffffffff")
                              << std::set<int>() << QList<int>() << false;
    // The set goes ascending, the vector in its own order.
    QTest::newRow("ids") << QByteArray("00000000000001" "00000002" "00000005" "00000009" "00000002" "00000009"
                                       "00000005" "0000000000000000" "ffffffff" "ffffffff")
                         << std::set<int>{9, 5} << QList<int>{9, 5} << true;
}

void TestDatabaseUpdateStatus::storedLayout()
{
    QFETCH(QByteArray, hex);
    QFETCH(std::set<int>, booksToLoad);
    QFETCH(QList<int>, missing);
    QFETCH(bool, completed);

    DatabaseUpdateStatus status;
    status.booksToLoad = booksToLoad;
    status.missingBookIds.assign(missing.begin(), missing.end());
    status.updateCompleted = completed;
    // Comparing with literal bytes catches a layout change made alike in writer and reader, which
    // a round trip would miss. In the "ids" row the seventh flag is updateCompleted, then come
    // count 2 with 5 and 9, and count 2 with 9 and 5.
    QCOMPARE(status.toBlob().toHex(), hex);

    DatabaseUpdateStatus read;
    QVERIFY(DatabaseUpdateStatus::fromBlob(QByteArray::fromHex(hex), read));
    QCOMPARE(read, status);
}

void TestDatabaseUpdateStatus::fullRecordReadsBack()
{
    DatabaseUpdateStatus status;
    status.categoriesLoaded = true;
    status.archiBooksLoaded = true;
    status.changedIdsProcessed = true;
    // 70000 does not fit in 16 bits, so an id cut to that width would not read back equal.
    status.booksToLoad = {1, 70000, 3};
    status.missingBookIds = {12, 4};
    status.booksUpdateTime = 1765700000;
    status.glossariesMd5 = "0123456789abcdef0123456789abcdef";
    status.subscribeLevel = QStringLiteral("полный");
    DatabaseUpdateStatus read;
    QVERIFY(DatabaseUpdateStatus::fromBlob(status.toBlob(), read));
    QCOMPARE(read, status);
    // Six Cyrillic letters are 12 bytes in UTF-8 but six QString units, so the size shows that the
    // text came back as characters.
    QVERIFY(read.subscribeLevel.size() == 6);
}

void TestDatabaseUpdateStatus::damagedBlobsStartAfresh_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<bool>("countWarned");

    QTest::newRow("empty") << QByteArray() << false;
    // 0x20000000 announces 536870912 ids while four bytes follow; such a count must be refused
    // with a warning.
    QTest::newRow("huge count to load") << QByteArray("00000000000000" "20000000" "00000001") << true;
    QTest::newRow("huge missing count") << QByteArray("00000000000000" "00000000" "20000000") << true;
    QTest::newRow("negative count") << QByteArray("00000000000000" "ffffffff") << true;
    // The count of 3 is plausible, so no warning is due, but the data ends after two ids. The
    // flags already read as set must not survive.
    QTest::newRow("fewer ids than counted") << QByteArray("01010101010101" "00000003" "00000001" "00000002") << false;
    QTest::newRow("cut before the level") << QByteArray("00000000000000" "00000000" "00000000" "0000000000000000"
                                                        "ffffffff")
                                          << false;
}

void TestDatabaseUpdateStatus::damagedBlobsStartAfresh()
{
    QFETCH(QByteArray, hex);
    QFETCH(bool, countWarned);

    MessageLog log;
    DatabaseUpdateStatus read;
    // Filled beforehand so that the comparison with a default record proves that a failed read
    // resets its target.
    read.booksToLoad = {1};
    QVERIFY(!DatabaseUpdateStatus::fromBlob(QByteArray::fromHex(hex), read));
    QCOMPARE(read, DatabaseUpdateStatus());
    QCOMPARE(log.count(QtWarningMsg, "Invalid elements count"), countWarned ? 1 : 0);
}

// What the application reads at start: only a complete library (or one whose update the user stopped)
// spares the update dialog.
void TestDatabaseUpdateStatus::libraryStatusFollowsTheUpdate_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("stored");

    using P = DatabaseUpdaterPrivate;
    // Stored values: 2 for Finished and Rejected, 1 for the five working phases, 0 for the rest,
    // including a number such as 42 that matches no listed status.
    QTest::newRow("not started") << int(P::Invalid) << 0;
    for (const P::Status active : {P::LoadingCatalogs, P::LoadingBooks, P::LoadingGlossaries, P::InstallGlossaries,
                                   P::FinalAction})
        QTest::addRow("active %d", int(active)) << int(active) << 1;
    QTest::newRow("finished") << int(P::Finished) << 2;
    QTest::newRow("failed") << int(P::Failed) << 0;
    QTest::newRow("rejected") << int(P::Rejected) << 2;
    QTest::newRow("unknown") << 42 << 0;
}

void TestDatabaseUpdateStatus::libraryStatusFollowsTheUpdate()
{
    QFETCH(int, status);
    QFETCH(int, stored);
    QCOMPARE(DatabaseUpdaterPrivate::databaseStatusOf(DatabaseUpdaterPrivate::Status(status)), stored);
}

KESTROVA_TEST_MAIN(TestDatabaseUpdateStatus)
#include "tst_databaseupdatestatus.moc"
