// One synchronisation run at a time between installations and the stand-in's account.

#include "SyncClient.h"
#include "common/TestMain.h"
#include "StandInService.h"

#include "database/LibraryFixture.h"

#include <QNetworkProxy>

using namespace LibraryFixture;
using kestrova::test::SyncClient;
using KC = KestrovaConstants;

class TestFavoritesSyncRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void favouritesReachTheOtherInstallation();

private:
    std::unique_ptr<SyncClient> client(const QByteArray &deviceId);

    QTemporaryDir m_dir;
    QString m_template;
    std::unique_ptr<LibraryService> m_service;
};

void TestFavoritesSyncRun::initTestCase()
{
    KestrovaText::initTextTables();
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    m_template = m_dir.filePath(QStringLiteral("template.db"));
    createFile(m_template, [](KestrovaDB &db) { db.deleteAllFavorites(); });
}

void TestFavoritesSyncRun::init()
{
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    m_service = kestrova::test::startStandIn(std::make_shared<const SampleLibrary>(SampleLibrary::generate(options)),
                                             kestrova::test::twoReaders());
    QVERIFY(m_service);
}

void TestFavoritesSyncRun::cleanup()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

std::unique_ptr<SyncClient> TestFavoritesSyncRun::client(const QByteArray &deviceId)
{
    auto made = std::make_unique<SyncClient>(m_template, deviceId, g_bhagavatamBook, KC::Russian);
    if (!made->isValid() || !made->signIn(QStringLiteral("reader@example.org"), QStringLiteral("reader secret")))
        return nullptr;
    return made;
}

void TestFavoritesSyncRun::favouritesReachTheOtherInstallation()
{
    auto a = client("device-a");
    auto b = client("device-b");
    QVERIFY(a && b);
    const auto folder = a->favorites().createFolder(QUuid(), QStringLiteral("Папка"));
    QVERIFY(folder);
    const auto favorite = a->addFavorite(folder->uuid(), QStringLiteral("Заголовок"));
    QVERIFY(favorite);

    QCOMPARE(a->runOnce(), SyncClient::Outcome::Finished);
    QCOMPARE(b->runOnce(), SyncClient::Outcome::Finished);

    const auto folders = b->db()->selectFavoriteFolders(std::nullopt);
    QCOMPARE(folders.size(), size_t(1));
    QCOMPARE(folders.front()->name(), QStringLiteral("Папка"));
    const auto stored = b->db()->selectFavorite(favorite->uuid(), KestrovaDB::SelectTitle);
    QCOMPARE(stored->title(), std::optional(QStringLiteral("Заголовок")));
    QCOMPARE(stored->folderUuid(), folder->uuid());
    QVERIFY(a->db()->selectFavoritesToSync().empty());
    QVERIFY(a->db()->selectFavoriteFoldersToSync().empty());

    // Nothing changed since: one status request only.
    m_service->clearReceivedRequests();
    QCOMPARE(a->runOnce(), SyncClient::Outcome::Finished);
    QCOMPARE(m_service->receivedRequests().size(), 1);
}

KESTROVA_TEST_MAIN(TestFavoritesSyncRun)
#include "tst_favoritessyncrun.moc"
