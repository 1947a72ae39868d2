// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "StandInService.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "app/Settings.h"
#include "core/KestrovaText.h"
#include "core/SectionsCatalogPositions.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/WordByWordIndex.h"
#include "update/DatabaseUpdateStatus.h"
#include "update/DatabaseUpdater.h"
#include "update/DatabaseUpdaterPrivate.h"

#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <QNetworkProxy>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <set>
#include <thread>

using kestrova::test::MessageLog;

namespace {

using KC = KestrovaConstants;

constexpr int g_updateTimeoutMs = 120000;

} // namespace

class TestDatabaseUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstUpdateBringsTheWholeLibrary();
    void checkOnlyRunWritesNothing();
    void registryTellsWhetherAnUpdateRuns();
    void categoryFlagsFollowBooksUpTheTree_data();
    void categoryFlagsFollowBooksUpTheTree();

private:
    // Runs one update to its end and answers its final status.
    DatabaseUpdater::Status runUpdate(DatabaseUpdater &updater, bool checkOnly);
    std::shared_ptr<KestrovaDB> db() const { return KestrovaDB::getThreadDB(); }

    std::shared_ptr<const SampleLibrary> m_sample;
    std::unique_ptr<LibraryService> m_service;
    QString m_token;
    QString m_level;
    // Declared before m_account because members are destroyed in reverse order: the account has to
    // go before its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SampleAccountLibrary> m_account;
};

void TestDatabaseUpdater::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 3;
    m_sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    m_level = SampleLibrary::subscribeLevels().last();
}

void TestDatabaseUpdater::init()
{
    // The service must run before signInReader can get a token. A failed QVERIFY leaves init early
    // and Qt Test then skips the test function, so the tests use m_account without a null check.
    m_service = kestrova::test::startStandIn(m_sample, kestrova::test::twoReaders());
    QVERIFY(m_service);
    KestrovaAPI api(nullptr);
    m_token = kestrova::test::signInReader(api);
    QVERIFY(!m_token.isEmpty());

    // A signed-in account whose library has never been updated.
    m_dir = std::make_unique<QTemporaryDir>();
    m_account = std::make_unique<SampleAccountLibrary>(m_dir->path());
}

void TestDatabaseUpdater::cleanup()
{
    // Reverse of the order in init: the account is destroyed before QTemporaryDir deletes the
    // directory under it, and the service goes last.
    m_account.reset();
    m_dir.reset();
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

DatabaseUpdater::Status TestDatabaseUpdater::runUpdate(DatabaseUpdater &updater, bool checkOnly)
{
    updater.setAccount(m_token, m_level);
    // The spy is attached before the start so that even a status emitted inside the start call is
    // recorded.
    QSignalSpy status(&updater, &DatabaseUpdater::statusChanged);
    checkOnly ? updater.checkUpdateOnly() : updater.updateBase();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < g_updateTimeoutMs) {
        // An updater used before may still hold Finished from its last run, so the status counts
        // only once this run has sent a signal. checkOnlyRunWritesNothing depends on that, as it
        // runs one updater three times.
        if (!status.isEmpty() && updater.status() >= DatabaseUpdater::Finished)
            return updater.status();
        status.wait(1000);
    }
    // A timeout raises no failure here; the caller gets the current status and compares it with
    // Finished.
    return updater.status();
}

void TestDatabaseUpdater::firstUpdateBringsTheWholeLibrary()
{
    QSignalSpy finished(&m_account->events(), &KestrovaEvents::databaseUpdateFinished);
    DatabaseUpdater updater;
    QCOMPARE(runUpdate(updater, false), DatabaseUpdater::Finished);
    QVERIFY2(updater.errorText().isEmpty(), qUtf8Printable(updater.errorText()));
    QTRY_COMPARE(finished.size(), 1);

    std::set<int> offered;
    for (const SampleBook &book : m_sample->books())
        offered.insert(book.id);
    const std::unordered_set<int> local = db()->selectBookBaseIdsMap();
    // Both sides are ordered sets, so hash order plays no part, and a surplus book fails the test
    // just as a missing one does.
    QCOMPARE(std::set<int>(local.begin(), local.end()), offered);
    QCOMPARE(db()->getDatabaseStatus(), KestrovaDB::Complete);
    QCOMPARE(db()->getGlossariesMD5().toLower(), m_sample->glossariesMd5File().toLower());
    QVERIFY(db()->getGlossaryTree());
    QVERIFY(db()->selectGlossaryWordsCount() > 0);
    for (const KC::Language language : KC::getAllLanguages()) {
        QVERIFY(!db()->selectCategoryIdsWithBooks(language).empty());
        QVERIFY(db()->getSectionsCatalogPositions(language));
    }
    QVERIFY(!db()->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toString().isEmpty());
    DatabaseUpdateStatus state;
    QVERIFY(DatabaseUpdateStatus::fromBlob(
        db()->getSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray()).toByteArray(), state));
    QVERIFY(state.updateCompleted);
    QVERIFY(state.booksToLoad.empty());
    QCOMPARE(updater.progress(), updater.progressTotal());
}

void TestDatabaseUpdater::checkOnlyRunWritesNothing()
{
    DatabaseUpdater updater;
    QCOMPARE(runUpdate(updater, true), DatabaseUpdater::Finished);
    QVERIFY(updater.isUpdateExists());
    QVERIFY(db()->selectBookBaseIdsMap().empty());
    QCOMPARE(db()->getDatabaseStatus(), KestrovaDB::NeedsUpdate);
    QCOMPARE(db()->getSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray()).toByteArray(), QByteArray());

    // The same updater now loads the library: the flag must drop after the load and stay down when
    // a second check finds nothing new.
    QCOMPARE(runUpdate(updater, false), DatabaseUpdater::Finished);
    QVERIFY(!updater.isUpdateExists());
    QCOMPARE(runUpdate(updater, true), DatabaseUpdater::Finished);
    QVERIFY(!updater.isUpdateExists());
}

void TestDatabaseUpdater::registryTellsWhetherAnUpdateRuns()
{
    // An updater that is merely constructed must not count as running. It is never started, so
    // below only the second one can make the registry answer true.
    DatabaseUpdater idle;
    QVERIFY(!DatabaseUpdater::isUpdateInProcess());
    QSignalSpy active(&m_account->events(), &KestrovaEvents::databaseUpdaterActiveChanged);
    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    bool sawBooks = false;
    // Compares the registry with the updater at each status change. LoadingBooks has passed by the
    // time runUpdate returns, so sawBooks latches it. A QVERIFY failing here leaves only the
    // lambda, though the test is still marked as failed.
    connect(&updater, &DatabaseUpdater::statusChanged, this, [&] {
        QVERIFY(DatabaseUpdater::isUpdateInProcess() == updater.isActive());
        sawBooks = sawBooks || DatabaseUpdater::isUpdateInStatus(DatabaseUpdater::LoadingBooks);
    });
    QCOMPARE(runUpdate(updater, false), DatabaseUpdater::Finished);
    QVERIFY(sawBooks);
    QVERIFY(!DatabaseUpdater::isUpdateInProcess());
    // One change for becoming active and one for going idle; the phases in between must add none.
    QTRY_COMPARE(active.size(), 2);
}

void TestDatabaseUpdater::categoryFlagsFollowBooksUpTheTree_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("warning");

    QTest::newRow("tree") << QString() << QString();
    // A cycle in the parents must not hang the final phase.
    QTest::newRow("cycle") << "UPDATE Categories SET parentId=2 WHERE id=1" << QString();
    // Category 4 must keep its own flag although its parent does not exist; the broken link costs
    // one warning.
    QTest::newRow("unknown parent") << "UPDATE Categories SET parentId=99 WHERE id=4" << "Categories 99 not exists!";
}

// Books: 100 in Bhagavatam (ru, en, st), 101 in Gita (ru, en), 102 in Scriptures (st), 103 in Biographies (en);
// Bhagavatam and Gita lie under Scriptures.
void TestDatabaseUpdater::categoryFlagsFollowBooksUpTheTree()
{
    QFETCH(QString, change);
    QFETCH(QString, warning);

    const QString path = m_dir->filePath(QStringLiteral("fixture.db"));
    LibraryFixture::createFile(path);
    auto library = std::make_shared<KestrovaDB>();
    library->open(path, 60000, QStringLiteral("WAL"));
    // Clears the flags so that whatever the fixture stores cannot pass for a result of
    // reloadBooksExists.
    library->exec(QStringLiteral("UPDATE Categories SET booksExists_ru=0, booksExists_en=0, booksExists_st=0"));
    if (!change.isEmpty())
        library->exec(change);

    MessageLog log;
    DatabaseUpdaterPrivate::reloadBooksExists(library);
    // A column name cannot be a bound SQL value, hence arg; ORDER BY makes the joined ids
    // comparable as text.
    const auto flagged = [&library](const char *column) {
        QStringList ids;
        QSqlQuery query = library->exec(QStringLiteral("SELECT id FROM Categories WHERE %1!=0 ORDER BY id").arg(column));
        while (query.next())
            ids << query.value(0).toString();
        return ids.join(QLatin1Char(','));
    };
    QCOMPARE(flagged("booksExists_ru"), u"1,2,3"_qs);
    QCOMPARE(flagged("booksExists_en"), u"1,2,3,4"_qs);
    // Book 100 flags category 2 and its parent 1, book 102 sits in 1 itself, and 3 has no book in
    // st, which gives 1,2. The cycle row expects the same lists, since 1 and 2 carry the flag
    // either way.
    QCOMPARE(flagged("booksExists_st"), u"1,2"_qs);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
}

KESTROVA_TEST_MAIN(TestDatabaseUpdater)
#include "tst_databaseupdater.moc"
