#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "StandInService.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "app/SecondThread.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "update/BookCoversLoader.h"
#include "update/DatabaseUpdater.h"
#include "update/PersonPhotoLoader.h"

#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

using kestrova::test::MessageLog;
using KC = KestrovaConstants;

namespace {

constexpr int g_waitMs = 60000;

BackgroundImageLoader::Timing fastTiming()
{
    BackgroundImageLoader::Timing timing;
    timing.signedInMs = 20;
    timing.updatePauseMs = 50;
    timing.nextItemMs = 1;
    timing.chooseFailureMs = 50;
    timing.stepFailureMs = 50;
    timing.retryMs = 50;
    timing.retryMaxMs = 400;
    // A download is given up only when the service stops answering: on a busy machine a good one can be silent
    // for seconds.
    return timing;
}

} // namespace

// Stands for the application object, whose sign-in notification the loaders follow.
class FakeApplication : public QObject
{
    Q_OBJECT

signals:
    void isAuthorizedChanged(bool isAuthorized);
};

class TestImageLoaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void secondThreadFetchesEveryCoverAndPhoto();
    void secondThreadEndsWithDownloadsInFlight();
    void loadersPauseWhileBooksDownload();
    void signOutStopsTheLoaders_data();
    void signOutStopsTheLoaders();
    void stalledDownloadIsGivenUp_data();
    void stalledDownloadIsGivenUp();
    void coverAddresses_data();
    void coverAddresses();
    void photoLinks_data();
    void photoLinks();
    void failingPhotoDoesNotHoldBackOthers();

private:
    std::shared_ptr<KestrovaDB> db() const { return m_account->db(); }
    // A loader of covers ("covers") or photographs ("photos") on this thread, with short waits.
    std::unique_ptr<BackgroundImageLoader> makeLoader(const QString &kind);
    void announceQueue(const QString &kind);
    int queued(const QString &kind) const;
    // Every queued image is stored as the service serves it, in the format its address names.
    void verifyImagesStored();
    QByteArray served(const QString &address) const;
    static int formatOf(const QString &path);
    int servedCount(const QString &pathPrefix) const;
    void runSql(const QString &sql, const QVariantList &values = {});

    std::unique_ptr<LibraryService> m_service;
    std::shared_ptr<const SampleLibrary> m_sample;
    QString m_token;
    QString m_level;
    QTemporaryDir m_templateDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SampleAccountLibrary> m_account;
    QNetworkAccessManager *m_network = nullptr;
    FakeApplication m_application;
    QList<QPair<QString, qint64>> m_served; // path, milliseconds since the test began
    QElapsedTimer m_clock;
};

void TestImageLoaders::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();

    // Book files name their covers by absolute address, so the library is made for the service's port.
    m_service = std::make_unique<LibraryService>();
    m_service->setAccounts(kestrova::test::twoReaders());
    QVERIFY(m_service->start(0) != 0);
    qputenv("KESTROVA_API_URL", m_service->baseUrl().toUtf8());
    SampleLibraryOptions options;
    options.seed = 5;
    options.books = 4;
    options.baseUrl = m_service->baseUrl();
    m_sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    m_service->setLibrary(m_sample);
    m_level = SampleLibrary::subscribeLevels().last();
    KestrovaAPI api(nullptr);
    m_token = kestrova::test::signInReader(api);
    QVERIFY(!m_token.isEmpty());
    connect(m_service.get(), &LibraryService::requestServed, this,
            [this](const QString &, const QString &path, int) { m_served.append({path, m_clock.elapsed()}); });

    // One update makes the library every test starts from, its cover and photo queues full.
    SampleAccountLibrary account(m_templateDir.path());
    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    updater.updateBase();
    QTRY_VERIFY_WITH_TIMEOUT(updater.status() >= DatabaseUpdater::Finished, 120000);
    QCOMPARE(updater.status(), DatabaseUpdater::Finished);
    QVERIFY(account.db()->selectBookForLoadCoversCount() > 0);
    QVERIFY(account.db()->selectPersonForLoadPhotoCount() > 1);
}

void TestImageLoaders::cleanupTestCase()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

void TestImageLoaders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDirIterator files(m_templateDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = m_dir->filePath(QDir(m_templateDir.path()).relativeFilePath(source));
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QFile::copy(source, target));
    }
    m_account = std::make_unique<SampleAccountLibrary>(m_dir->path());
    m_network = new QNetworkAccessManager(this);
    ApplicationServices::setApplication(&m_application);
    ApplicationServices::setAuthorized(true);
    m_served.clear();
    m_clock.start();
}

void TestImageLoaders::cleanup()
{
    ApplicationServices::setApplication(nullptr);
    ApplicationServices::setAuthorized(false);
    m_service->clearFaults();
    m_service->clearChangedBooks();
    delete m_network;
    m_network = nullptr;
    m_account.reset();
    m_dir.reset();
}

std::unique_ptr<BackgroundImageLoader> TestImageLoaders::makeLoader(const QString &kind)
{
    std::unique_ptr<BackgroundImageLoader> loader;
    if (kind == QLatin1String("covers"))
        loader = std::make_unique<BookCoversLoader>(m_network, db());
    else
        loader = std::make_unique<PersonPhotoLoader>(m_network, db());
    loader->setTiming(fastTiming());
    return loader;
}

void TestImageLoaders::announceQueue(const QString &kind)
{
    if (kind == QLatin1String("covers"))
        m_account->events().emitBooksForLoadCoversChanged();
    else
        m_account->events().emitPersonForLoadPhotoChanged();
}

int TestImageLoaders::queued(const QString &kind) const
{
    return kind == QLatin1String("covers") ? db()->selectBookForLoadCoversCount()
                                           : db()->selectPersonForLoadPhotoCount();
}

QByteArray TestImageLoaders::served(const QString &address) const
{
    const QUrl url = PersonPhotoLoader::photoAddress(address);
    return m_sample->images().value(url.path());
}

int TestImageLoaders::formatOf(const QString &path)
{
    return path.toLower().endsWith(QLatin1String(".png")) ? KestrovaDB::PNG : KestrovaDB::JPEG;
}

int TestImageLoaders::servedCount(const QString &pathPrefix) const
{
    int n = 0;
    for (const auto &[path, time] : m_served)
        n += path.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

void TestImageLoaders::runSql(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db()->sqlDatabase());
    QVERIFY(query.prepare(sql));
    for (const QVariant &value : values)
        query.addBindValue(value);
    QVERIFY2(query.exec(), qPrintable(sql));
}

void TestImageLoaders::verifyImagesStored()
{
    int covers = 0;
    for (const SampleBook &book : m_sample->books()) {
        const QString address = db()->selectBookBaseCover(book.id);
        QVERIFY(!address.isEmpty());
        const auto [format, bytes] = db()->selectCover(book.id);
        QCOMPARE(int(format), formatOf(address));
        QCOMPARE(bytes, served(address));
        ++covers;
        for (const QString &code : book.languages) {
            const KC::Language language = KC::languageFromShortString(code);
            const QString languageAddress = db()->selectBookInfoCover(book.id, language);
            if (languageAddress.isEmpty())
                continue;
            const auto [languageFormat, languageBytes] = db()->selectCover(book.id, language, false);
            QCOMPARE(int(languageFormat), formatOf(languageAddress));
            QCOMPARE(languageBytes, served(languageAddress));
            ++covers;
        }
    }
    QVERIFY(covers > m_sample->books().size());

    QSqlQuery persons(QStringLiteral("SELECT id, photo FROM Persons"), db()->sqlDatabase());
    int photos = 0;
    while (persons.next()) {
        const int id = persons.value(0).toInt();
        const QString link = persons.value(1).toString();
        if (link.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(DBNotFound, db()->selectPersonPhoto(id));
            continue;
        }
        const auto [format, bytes] = db()->selectPersonPhoto(id);
        QCOMPARE(int(format), formatOf(link));
        QCOMPARE(bytes, served(link));
        QCOMPARE(db()->selectSavedPersonPhotoDonwloadLink(id), link);
        ++photos;
    }
    QVERIFY(photos > 1);
}

void TestImageLoaders::secondThreadFetchesEveryCoverAndPhoto()
{
    auto thread = std::make_unique<SecondThread>();
    thread->init();
    // The thread makes its loaders before its event loop runs anything.
    kestrova::test::runOnThreadOf(thread.get());
    QVERIFY(thread->coversLoader());
    QVERIFY(thread->photoLoader());

    announceQueue(QStringLiteral("covers"));
    announceQueue(QStringLiteral("photos"));
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("covers")), 0, g_waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("photos")), 0, g_waitMs);
    verifyImagesStored();
    thread.reset();
}

// Sign-out ends the thread while both loaders wait for an answer: the network manager goes first, the
// loaders with their replies after it.
void TestImageLoaders::secondThreadEndsWithDownloadsInFlight()
{
    m_service->addFault(QStringLiteral("stall,path=/storage/"));
    auto thread = std::make_unique<SecondThread>();
    thread->init();
    kestrova::test::runOnThreadOf(thread.get());
    announceQueue(QStringLiteral("covers"));
    announceQueue(QStringLiteral("photos"));
    QTRY_VERIFY_WITH_TIMEOUT(servedCount(QStringLiteral("/storage/covers/")) > 0
                                 && servedCount(QStringLiteral("/storage/persons/")) > 0,
                             g_waitMs);
    thread.reset();
    QVERIFY(queued(QStringLiteral("covers")) > 0);
    QVERIFY(queued(QStringLiteral("photos")) > 0);
}

void TestImageLoaders::loadersPauseWhileBooksDownload()
{
    const auto covers = makeLoader(QStringLiteral("covers"));
    const auto photos = makeLoader(QStringLiteral("photos"));
    // An update finds one changed book, whose download never answers.
    m_service->markBookChanged(m_sample->books().first().id);
    m_service->addFault(QStringLiteral("silent,path=/books/download/"));
    DatabaseUpdater updater;
    updater.setAccount(m_token, m_level);
    updater.updateBase();
    QTRY_VERIFY_WITH_TIMEOUT(servedCount(QStringLiteral("/books/download/")) > 0, g_waitMs);
    QVERIFY(DatabaseUpdater::isUpdateInStatus(DatabaseUpdater::LoadingBooks));
    // Each look of a loader runs when its one timer fires; the images it asks for are its children until
    // they have come in.
    const QList<BackgroundImageLoader *> loaders{covers.get(), photos.get()};
    std::vector<std::unique_ptr<QSignalSpy>> looks;
    for (BackgroundImageLoader *loader : loaders) {
        auto *timer = loader->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(timer);
        looks.push_back(std::make_unique<QSignalSpy>(timer, &QTimer::timeout));
    }
    const auto nothingInFlight = [&loaders] {
        return std::all_of(loaders.begin(), loaders.end(), [](const BackgroundImageLoader *loader) {
            return loader->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
        });
    };
    // Each loader's timer has run `count` looks since the spies were cleared, with no image on its way.
    const auto paused = [&](int count) {
        return QTest::qWaitFor(
            [&] {
                return nothingInFlight() && std::all_of(looks.begin(), looks.end(), [count](const auto &spy) {
                           return spy->count() >= count;
                       });
            },
            g_waitMs);
    };
    // The photo loader may have begun with the persons catalogue, before the books: once the photo it asked
    // for then has come in, no look asks for another while the update downloads books.
    QTRY_VERIFY_WITH_TIMEOUT(nothingInFlight(), g_waitMs);
    const int before = servedCount(QStringLiteral("/storage/"));

    announceQueue(QStringLiteral("covers"));
    announceQueue(QStringLiteral("photos"));
    // Several of the loaders' pauses pass without a single image asked for.
    for (const auto &spy : looks)
        spy->clear();
    QVERIFY(paused(3));
    QCOMPARE(servedCount(QStringLiteral("/storage/")), before);
    QVERIFY(queued(QStringLiteral("covers")) > 0);

    updater.reject();
    QTRY_VERIFY_WITH_TIMEOUT(updater.status() >= DatabaseUpdater::Finished, g_waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("covers")), 0, g_waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("photos")), 0, g_waitMs);
    verifyImagesStored();
}

void TestImageLoaders::signOutStopsTheLoaders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pathPrefix");
    QTest::newRow("covers") << "covers" << "BookCoversLoader" << "/storage/covers/";
    QTest::newRow("photos") << "photos" << "PersonPhotoLoader" << "/storage/persons/";
}

void TestImageLoaders::signOutStopsTheLoaders()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, pathPrefix);
    MessageLog log;
    const auto loader = makeLoader(kind);
    BackgroundImageLoader::Timing timing = fastTiming();
    timing.signedInMs = 60000;
    loader->setTiming(timing);

    // Signed out while waiting for the first item.
    emit m_application.isAuthorizedChanged(true);
    QTRY_VERIFY(loader->isAuthorized());
    emit m_application.isAuthorizedChanged(false);
    QTRY_COMPARE(log.count(QtWarningMsg, name + QStringLiteral(": interrupted(0)")), 1);
    // Stopped: its one timer, which runs every look, no longer runs, and nothing is on its way.
    auto *timer = loader->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(timer);
    const auto idle = [&] {
        return !timer->isActive()
            && loader->findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
    };
    QVERIFY(idle());
    QCOMPARE(servedCount(pathPrefix), 0);

    // A queue event while signed out does nothing: delivered, it leaves the loader as it was.
    announceQueue(kind);
    QCoreApplication::sendPostedEvents();
    QVERIFY(idle());
    QCOMPARE(servedCount(pathPrefix), 0);

    // Signed out while an image arrives: the reply is dropped, the item stays queued.
    timing.signedInMs = 1;
    loader->setTiming(timing);
    m_service->addFault(QStringLiteral("trickle=64,interval=40,count=1,path=") + pathPrefix);
    const int before = queued(kind);
    emit m_application.isAuthorizedChanged(true);
    QTRY_VERIFY(servedCount(pathPrefix) == 1);
    // A queue event while an item is current does nothing either.
    announceQueue(kind);
    emit m_application.isAuthorizedChanged(false);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtWarningMsg, name + QStringLiteral(": interrupted(2)")), 1, g_waitMs);
    QCOMPARE(servedCount(pathPrefix), 1);
    QCOMPARE(queued(kind), before);
    QCOMPARE(log.count(QtWarningMsg, name + QStringLiteral(": interrupted(0)")), 1);

    // Signed in again, the work goes on from the queue.
    emit m_application.isAuthorizedChanged(true);
    QTRY_COMPARE_WITH_TIMEOUT(queued(kind), 0, g_waitMs);
}

void TestImageLoaders::stalledDownloadIsGivenUp_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pathPrefix");
    QTest::addColumn<QString>("warning");
    QTest::newRow("covers") << "covers" << "/storage/covers/" << "Load cover reply error(Cover will skipped)";
    QTest::newRow("photos") << "photos" << "/storage/persons/" << "retry after delay";
}

// A download that stops sending is given up; the loader goes on with the next image.
void TestImageLoaders::stalledDownloadIsGivenUp()
{
    QFETCH(QString, kind);
    QFETCH(QString, pathPrefix);
    QFETCH(QString, warning);
    m_service->addFault(QStringLiteral("stall,count=1,path=") + pathPrefix);
    MessageLog log;
    const auto loader = makeLoader(kind);
    BackgroundImageLoader::Timing timing = fastTiming();
    timing.transferTimeoutMs = 5000;
    loader->setTiming(timing);
    announceQueue(kind);
    QTRY_COMPARE_WITH_TIMEOUT(queued(kind), 0, g_waitMs);
    QCOMPARE(log.count(QtWarningMsg, warning), 1);
    QVERIFY(servedCount(pathPrefix) > 1);
}

void TestImageLoaders::coverAddresses_data()
{
    QTest::addColumn<QString>("address"); // %1: the service's host and port, %2: the book's own cover path
    QTest::addColumn<bool>("upperCaseEnding");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("format");

    QTest::newRow("file") << "file:///etc/hostname.jpg" << false << "Invalid cover url" << 0;
    QTest::newRow("resource") << "qrc:/icons/WindowIcon.png" << false << "Invalid cover url" << 0;
    QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=.png" << false << "Invalid cover url" << 0;
    QTest::newRow("ftp") << "ftp://%1%2" << false << "Invalid cover url" << 0;
    QTest::newRow("user information") << "http://reader:secret@%1%2" << false << "Invalid cover url" << 0;
    QTest::newRow("query") << "http://%1%2?v=2" << false << "Invalid image format" << 0;
    QTest::newRow("upper-case ending") << "http://%1%2" << true << QString() << int(KestrovaDB::JPEG);
    QTest::newRow("plain") << "http://%1%2" << false << QString() << int(KestrovaDB::JPEG);
}

void TestImageLoaders::coverAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, upperCaseEnding);
    QFETCH(QString, warning);
    QFETCH(int, format);
    const int bookId = m_sample->books().first().id;
    const QString ownCover = QUrl(db()->selectBookBaseCover(bookId)).path();
    QVERIFY(ownCover.endsWith(QLatin1String(".jpg")));
    QString path = ownCover;
    if (upperCaseEnding)
        path.replace(path.size() - 3, 3, QStringLiteral("JPG"));
    if (address.contains(QLatin1String("%1")))
        address = address.arg(QUrl(m_service->baseUrl()).authority(), path);

    // The book's only cover is its own, at the address of the row.
    runSql(QStringLiteral("DELETE FROM BFLC"));
    runSql(QStringLiteral("UPDATE BookBase SET cover=? WHERE id=?"), {address, bookId});
    for (const KC::Language language : KC::getAllLanguages())
        runSql(QStringLiteral("UPDATE %1 SET cover='' WHERE id=?").arg(bookInfoTable(language)), {bookId});
    db()->deleteCover(bookId);
    db()->upsertBookForLoadCovers({bookId});

    MessageLog log;
    const auto loader = makeLoader(QStringLiteral("covers"));
    announceQueue(QStringLiteral("covers"));
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("covers")), 0, g_waitMs);
    if (format == 0) {
        QCOMPARE(log.count(QtWarningMsg, warning + QStringLiteral(": ") + address), 1);
        QVERIFY_THROWS_EXCEPTION(DBNotFound, db()->selectCover(bookId));
        QCOMPARE(servedCount(QStringLiteral("/storage/")), 0);
    } else {
        const auto [stored, bytes] = db()->selectCover(bookId);
        QCOMPARE(int(stored), format);
        QCOMPARE(bytes, m_sample->images().value(ownCover));
    }
}

void TestImageLoaders::photoLinks_data()
{
    // {base}: the service's address; {photo}: the path of the person's photograph on the service.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("fault");
    // The download link of a photograph stored before the run; empty: none stored.
    QTest::addColumn<QString>("storedLink");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("requests");
    // What the person has after the run: the photograph from the link, the one stored before, or none.
    QTest::addColumn<QString>("outcome");
    // The largest image taken; 0: the loader's own limit.
    QTest::addColumn<qint64>("maxBytes");

    QTest::newRow("relative") << "{photo}" << QString() << QString() << QString() << 1 << "fetched" << qint64(0);
    QTest::newRow("absolute, replacing an older one") << "{base}{photo}" << QString() << "{base}/old.jpg" << QString()
                                                      << 1 << "fetched" << qint64(0);
    QTest::newRow("query after the ending") << "{photo}?size=2" << QString() << QString() << QString() << 1
                                            << "fetched" << qint64(0);
    QTest::newRow("same link as stored") << "{photo}" << QString() << "{photo}" << QString() << 0 << "kept" << qint64(0);
    QTest::newRow("empty link") << "" << QString() << "{photo}" << QString() << 0 << "none" << qint64(0);
    QTest::newRow("ftp") << "ftp://127.0.0.1{photo}" << QString() << QString() << "Invalid photo url" << 0 << "none" << qint64(0);
    QTest::newRow("user information") << "http://reader:secret@{authority}{photo}" << QString() << QString()
                                      << "Invalid photo url" << 0 << "none" << qint64(0);
    QTest::newRow("not an image") << "{photo}.txt" << QString() << QString() << "Invalid image format" << 0 << "none" << qint64(0);
    QTest::newRow("404") << "{photo}" << "status=404,path={photo}" << QString()
                         << "Load person photo failed (HTTP 404); skip missing photo" << 1 << "none" << qint64(0);
    QTest::newRow("410") << "{photo}" << "status=410,path={photo}" << QString()
                         << "Load person photo failed (HTTP 410); skip missing photo" << 1 << "none" << qint64(0);
    QTest::newRow("too large") << "{photo}" << QString() << QString() << "image larger than 100 bytes refused" << 1
                               << "none" << qint64(100);
}

void TestImageLoaders::photoLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, fault);
    QFETCH(QString, storedLink);
    QFETCH(QString, warning);
    QFETCH(int, requests);
    QFETCH(QString, outcome);
    QFETCH(qint64, maxBytes);

    QSqlQuery first(QStringLiteral("SELECT id, photo FROM Persons WHERE photo<>'' ORDER BY id LIMIT 1"),
                    db()->sqlDatabase());
    QVERIFY(first.next());
    const int personId = first.value(0).toInt();
    const QString photo = first.value(1).toString();
    const auto expand = [&](QString text) {
        return text.replace(QLatin1String("{base}"), m_service->baseUrl())
            .replace(QLatin1String("{authority}"), QUrl(m_service->baseUrl()).authority())
            .replace(QLatin1String("{photo}"), photo);
    };
    link = expand(link);
    storedLink = expand(storedLink);
    if (!fault.isEmpty())
        m_service->addFault(expand(fault));

    runSql(QStringLiteral("DELETE FROM PFLP"));
    runSql(QStringLiteral("UPDATE Persons SET photo=? WHERE id=?"), {link, personId});
    db()->deletePersonPhoto(personId);
    if (!storedLink.isEmpty())
        db()->upsertPersonPhoto(personId, KestrovaDB::JPEG, QByteArrayLiteral("older photo"), storedLink);
    auto person = std::make_shared<Person>();
    person->id = personId;
    db()->upsertPersonForLoadPhoto({person});

    MessageLog log;
    const auto loader = makeLoader(QStringLiteral("photos"));
    if (maxBytes > 0)
        loader->setMaxImageBytes(maxBytes);
    announceQueue(QStringLiteral("photos"));
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("photos")), 0, g_waitMs);
    if (!warning.isEmpty())
        QCOMPARE(log.count(QtWarningMsg, warning), 1);
    QCOMPARE(servedCount(photo), requests);
    if (outcome == QLatin1String("fetched")) {
        const auto [format, bytes] = db()->selectPersonPhoto(personId);
        QCOMPARE(int(format), formatOf(photo));
        QCOMPARE(bytes, m_sample->images().value(photo));
        QCOMPARE(db()->selectSavedPersonPhotoDonwloadLink(personId), link);
    } else if (outcome == QLatin1String("kept")) {
        QCOMPARE(db()->selectPersonPhoto(personId).second, QByteArrayLiteral("older photo"));
    } else {
        QVERIFY_THROWS_EXCEPTION(DBNotFound, db()->selectPersonPhoto(personId));
    }
}

void TestImageLoaders::failingPhotoDoesNotHoldBackOthers()
{
    // The first person in the queue with a photograph, whose photograph the server fails to give.
    QSqlQuery first(QStringLiteral("SELECT p.id, p.photo FROM Persons p JOIN PFLP q ON q.id=p.id "
                                   "WHERE p.photo<>'' ORDER BY p.id LIMIT 1"),
                    db()->sqlDatabase());
    QVERIFY(first.next());
    const int failing = first.value(0).toInt();
    const QString photo = first.value(1).toString();
    m_service->addFault(QStringLiteral("status=500,path=") + photo);

    MessageLog log;
    const auto loader = makeLoader(QStringLiteral("photos"));
    announceQueue(QStringLiteral("photos"));
    // Everyone else is done while the failing person stays queued and is asked for again and again.
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("photos")), 1, g_waitMs);
    QCOMPARE(db()->selectPersonForLoadPhoto(), failing);
    QTRY_VERIFY_WITH_TIMEOUT(servedCount(photo) >= 4, g_waitMs);
    QTRY_VERIFY(log.count(QtWarningMsg, QStringLiteral("Load person photo failed (HTTP 500); retry after delay")) >= 4);

    // Each try waits at least twice as long as the one before it. The service notes a try on this thread before
    // its answer goes out, and the loader, on this thread too, hears the answer only after that and then starts
    // its wait: however late either comes, the gap between two notes holds the whole wait.
    QList<qint64> times;
    for (const auto &[path, time] : m_served) {
        if (path == photo)
            times.append(time);
    }
    for (int i = 1; i < 4; ++i)
        QVERIFY2(times.at(i) - times.at(i - 1) >= qint64(0.9 * fastTiming().retryMs * (1 << (i - 1))),
                 qPrintable(QStringLiteral("try %1 after %2 ms").arg(i).arg(times.at(i) - times.at(i - 1))));

    m_service->clearFaults();
    QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("photos")), 0, g_waitMs);
    QCOMPARE(db()->selectPersonPhoto(failing).second, m_sample->images().value(photo));
}

KESTROVA_TEST_MAIN(TestImageLoaders)
#include "tst_imageloaders.moc"
