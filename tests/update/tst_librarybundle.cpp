#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "StandInService.h"

#include "app/KestrovaAPI.h"
#include "core/HandOver.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "update/DatabaseUpdater.h"
#include "update/DatabaseUpdaterPrivate.h"
#include "update/LibraryBundleDownload.h"

#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"
#include "SampleZip.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <set>

using kestrova::test::MessageLog;

namespace {

// Upper limit for the slow waits, two minutes. A wait ends as soon as its condition holds, so the
// full time is spent only by a failing test.
constexpr int g_waitMs = 120000;
const QString g_apiUrl = QStringLiteral("https://api.example.org");

// The manifest with the member at `path` ("archive.url", "books.1.id") set to `value`.
QJsonValue withValue(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    // The path is used up, so this node is the one to replace and its old value is dropped.
    if (path.isEmpty())
        return value;
    // The path is passed by value, so each level of the recursion shortens its own copy.
    const QString key = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        // The index must already exist in the array: "books.1.id" needs at least two books. Text
        // that is no number would give index 0.
        const int index = key.toInt();
        array[index] = withValue(array.at(index), path, value);
        return array;
    }
    // A missing or non-object node reads as an empty object, so a member that was not there is
    // created instead of the change being lost.
    QJsonObject object = node.toObject();
    object[key] = withValue(object.value(key), path, value);
    return object;
}

// Returns a changed copy and leaves the given manifest as it was, so many rows can start from one
// valid manifest. "archive.url" becomes the steps "archive" and "url", and the objects along them
// are rebuilt around the new value.
QJsonObject with(const QJsonObject &manifest, const QString &path, const QJsonValue &value)
{
    return withValue(manifest, path.split(QLatin1Char('.')), value).toObject();
}

// The hex text is lower-case, the spelling the manifest rules demand, so it can be compared with a
// manifest checksum directly.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The class is declared in a .cpp file, so the moc output has to be included at the end of the
// file; without it the meta-object code would be missing at link time.
class TestLibraryBundle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void manifestRules_data();
    void manifestRules();
    void missingBundleIsUnavailable();
    void archiveDownload_data();
    void archiveDownload();
    void secondStartLeavesTheRunningOne();
    void importIntoHeldUpdate_data();
    void importIntoHeldUpdate();
    void updateEndCancelsTheDownload();

private:
    // How one run of a download ended. Path and manifest are filled for "ready" only.
    struct Result
    {
        QString outcome; // "ready", "unavailable", "cancelled" or the failure text
        QString path;
        QJsonObject manifest;
    };

    // Starts a download and waits until it is over. Anything other than exactly one ending comes
    // back as an outcome text of its own, so the caller's comparison fails with the cause in view.
    Result download(LibraryBundleDownload &download);
    void start(LibraryBundleDownload &download);
    QString partPath() const;
    // Status codes of the recorded requests whose path begins with the prefix, in the order
    // served. "/books/bundle" covers the manifest and the archive, "/books/bundle/" the archive
    // alone.
    QList<int> servedStatuses(const QString &pathPrefix) const;
    // Starts an update whose single book downloads are all refused for the rate, so that it stays in
    // the book phase.
    void startHeldUpdate(DatabaseUpdater &updater);
    std::set<int> offeredIds() const { return kestrova::test::offeredBookIds(*m_sample, m_level); }

    std::unique_ptr<LibraryService> m_service;
    // Shared with the service, so expected book ids and book bytes come from the same library that
    // is served.
    std::shared_ptr<const SampleLibrary> m_sample;
    QString m_token;
    QString m_level;
    // What the service serves this account: the manifest and the archive.
    QJsonObject m_manifest;
    QByteArray m_archive;
    // Renewed for each row. Replies are its children, which lets download() see whether one is
    // still left.
    QNetworkAccessManager *m_network = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path and status of each request the service reported. Tests clear it partway when only later
    // requests matter.
    QList<QPair<QString, int>> m_served;
};

void TestLibraryBundle::initTestCase()
{
    // Requests must reach the local service directly, whatever proxy the machine has configured.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();
    SampleLibraryOptions options;
    options.seed = 11;
    options.books = 3;
    m_sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    m_level = SampleLibrary::subscribeLevels().last();
    m_service = kestrova::test::startStandIn(m_sample, kestrova::test::twoReaders());
    QVERIFY(m_service);
    KestrovaAPI api(nullptr);
    m_token = kestrova::test::signInReader(api);
    QVERIFY(!m_token.isEmpty());
    connect(m_service.get(), &LibraryService::requestServed, this,
            [this](const QString &, const QString &path, int status) { m_served.append({path, status}); });

    // Manifest and archive are fetched by plain requests, not by the class under test, so that the
    // later comparisons have an independent reference.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_service->baseUrl() + QStringLiteral("/books/bundle")));
    request.setRawHeader("Api-Authorization", m_token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = network.get(request);
    QTRY_VERIFY(reply->isFinished());
    m_manifest = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    // The same request object is used again, so the authorization header goes along to the archive
    // address.
    request.setUrl(QUrl(m_manifest.value("archive").toObject().value("url").toString()));
    request.setRawHeader("Accept", "application/zip");
    reply = network.get(request);
    QTRY_VERIFY(reply->isFinished());
    m_archive = reply->readAll();
    delete reply;
    // The reference has to agree with itself first: a manifest that did not match its archive
    // would make later failures point at the wrong place.
    QCOMPARE(sha256Of(m_archive), m_manifest.value("archive").toObject().value("sha256").toString());
    QCOMPARE(m_manifest.value("books").toArray().size(), int(offeredIds().size()));
}

void TestLibraryBundle::cleanupTestCase()
{
    m_service.reset();
    // The variable must not outlive the service whose address it would name.
    qunsetenv("KESTROVA_API_URL");
}

// Runs before each data row, not just once per test function, so no row sees the files or requests
// of another. The requests made in initTestCase() are dropped here too.
void TestLibraryBundle::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_network = new QNetworkAccessManager(this);
    m_served.clear();
}

void TestLibraryBundle::cleanup()
{
    // The service lives on through all tests, so a fault that was never used up would otherwise
    // hit the next row.
    m_service->clearFaults();
    // Deleting the manager deletes the replies it still owns, before the directory goes.
    delete m_network;
    m_network = nullptr;
    m_dir.reset();
}

// The file is named by the archive checksum, so a partial file can only be taken up again for an
// archive with that same checksum.
QString TestLibraryBundle::partPath() const
{
    return m_dir->filePath(QStringLiteral("bundle/")
                           + m_manifest.value("archive").toObject().value("sha256").toString()
                           + QStringLiteral(".part"));
}

// Uses the directory that partPath() looks into; both must name "bundle" for the file checks to
// mean anything.
void TestLibraryBundle::start(LibraryBundleDownload &download)
{
    download.start(QUrl(m_service->baseUrl()), m_token.toUtf8(), m_dir->filePath(QStringLiteral("bundle")), true);
}

TestLibraryBundle::Result TestLibraryBundle::download(LibraryBundleDownload &download)
{
    Result result;
    int endings = 0;
    // Context of the connections below. It is declared after the locals the lambdas capture and so
    // destroyed before them, which cuts the connections in time. archiveDownload() runs the same
    // download object twice, and handlers from the first run must not write to a dead result.
    QObject watcher;
    connect(&download, &LibraryBundleDownload::ready, &watcher, [&](const QString &path, const QJsonObject &manifest) {
        result = {QStringLiteral("ready"), path, manifest};
        ++endings;
    });
    connect(&download, &LibraryBundleDownload::failed, &watcher, [&](const QString &error) {
        result.outcome = error;
        ++endings;
    });
    connect(&download, &LibraryBundleDownload::unavailable, &watcher, [&] {
        result.outcome = QStringLiteral("unavailable");
        ++endings;
    });
    start(download);
    // The outcome text doubles as the sign that the run has ended, so a failure with an empty text
    // is reported as "no ending".
    if (!QTest::qWaitFor([&] { return !result.outcome.isEmpty(); }, g_waitMs))
        return {QStringLiteral("no ending")};
    // Exactly one ending: the run is over and its replies are gone, so nothing is left that could end it
    // again once what they queued has been delivered.
    const bool over = QTest::qWaitFor(
        [&] { return !download.isRunning() && m_network->findChildren<QNetworkReply *>().isEmpty(); }, g_waitMs);
    // The wait above returns at once if its condition already holds, without running the event
    // loop. Delivering the posted events here lets a late second ending be counted before the
    // check below.
    QCoreApplication::sendPostedEvents();
    if (!over)
        return {QStringLiteral("still running after its ending: ") + result.outcome};
    if (endings != 1)
        return {QStringLiteral("%1 endings, the last: %2").arg(endings).arg(result.outcome)};
    return result;
}

QList<int> TestLibraryBundle::servedStatuses(const QString &pathPrefix) const
{
    QList<int> statuses;
    for (const auto &[path, status] : m_served) {
        if (path.startsWith(pathPrefix))
            statuses.append(status);
    }
    return statuses;
}

// Each refused row changes the valid manifest only as far as one rule needs, so the expected
// reason can come from that rule alone. The reasons are compared word for word.
void TestLibraryBundle::manifestRules_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<QString>("apiUrl");
    QTest::addColumn<bool>("allowLocalOrigin");
    QTest::addColumn<QString>("reason");

    const std::set<int> offered = offeredIds();
    const QList<int> ids(offered.begin(), offered.end());
    const QJsonObject valid = m_sample->bundle(ids, 1700000000, g_apiUrl + QStringLiteral("/books/bundle/a.zip")).manifest;
    const QJsonArray books = valid.value("books").toArray();
    const QString metadata = QStringLiteral("Invalid bundle metadata");
    const QString identity = QStringLiteral("Invalid archive identity/size");
    const QString origin = QStringLiteral("Archive must use the authenticated API origin");
    const QString entry = QStringLiteral("Invalid/duplicate book entry");
    // The scope has the form of a SHA-256 in hex and serves as a book checksum in the size row
    // below. In capitals it is therefore wrong by letter case only.
    const QString upperSha = valid.value("scope").toString().toUpper();

    QTest::newRow("valid") << valid << g_apiUrl << false << QString();
    const QJsonObject local = with(valid, "archive.url", "http://127.0.0.1:8765/books/bundle/a.zip");
    QTest::newRow("loopback service, local origins allowed") << local << "http://127.0.0.1:8765" << true << QString();
    QTest::newRow("IPv6 loopback service, local origins allowed")
        << with(valid, "archive.url", "http://[::1]:8765/books/bundle/a.zip") << "http://[::1]:8765" << true << QString();
    // Same manifest and address as the accepted loopback row; only the flag differs.
    QTest::newRow("loopback service, local origins refused")
        << local << "http://127.0.0.1:8765" << false << "Unsafe API origin";
    // Allowing local origins covers the literal loopback addresses above, not the name localhost,
    // which has to be resolved first.
    QTest::newRow("plain http to a named host") << local << "http://localhost:8765" << true << "Unsafe API origin";
    QTest::newRow("service with user information") << valid << "https://reader@api.example.org" << false
                                                   << "Unsafe API origin";

    QTest::newRow("format") << with(valid, "format", "other-bundle") << g_apiUrl << false << metadata;
    QTest::newRow("version 2") << with(valid, "version", 2) << g_apiUrl << false << metadata;
    // A JSON string "1" is not the number 1, so a loose conversion would be noticed here.
    QTest::newRow("version as text") << with(valid, "version", "1") << g_apiUrl << false << metadata;
    QTest::newRow("scope upper-case") << with(valid, "scope", upperSha) << g_apiUrl << false << metadata;
    // Far enough ahead that a slow run between here and the check cannot bring it within the allowed skew.
    QTest::newRow("update time an hour ahead")
        << with(valid, "books_update_time", double(QDateTime::currentSecsSinceEpoch() + 3600)) << g_apiUrl << false
        << metadata;
    QTest::newRow("update time 0") << with(valid, "books_update_time", 0) << g_apiUrl << false << metadata;
    // The list still holds its few books, so a count this high is also wrong as a count. Expecting
    // the metadata reason pins down that the range is checked before the list is compared with it.
    QTest::newRow("30001 books") << with(valid, "book_count", 30001) << g_apiUrl << false << metadata;
    QTest::newRow("book count not whole") << with(valid, "book_count", 2.5) << g_apiUrl << false << metadata;

    QTest::newRow("archive sha256 upper-case") << with(valid, "archive.sha256", upperSha) << g_apiUrl << false
                                               << identity;
    QTest::newRow("archive file") << with(valid, "archive.file", "bundle.zip") << g_apiUrl << false << identity;
    QTest::newRow("archive empty") << with(valid, "archive.bytes", 0) << g_apiUrl << false << identity;
    // 16 GiB is 17179869184 bytes, so this is one byte too many. The value is written as a double
    // because it does not fit an int.
    QTest::newRow("archive over 16 GiB") << with(valid, "archive.bytes", 17179869185.0) << g_apiUrl << false
                                         << identity;
    // Scheme, host and port must all equal those of the API address; this row and the ones for
    // port and plain http each break one of them. A query is refused even when the origin matches.
    QTest::newRow("archive on another host")
        << with(valid, "archive.url", "https://files.example.org/books/bundle/a.zip") << g_apiUrl << false << origin;
    QTest::newRow("archive on another port")
        << with(valid, "archive.url", "https://api.example.org:8443/books/bundle/a.zip") << g_apiUrl << false << origin;
    QTest::newRow("archive with a query")
        << with(valid, "archive.url", "https://api.example.org/books/bundle/a.zip?token=1") << g_apiUrl << false
        << origin;
    QTest::newRow("archive over plain http") << with(valid, "archive.url", "http://api.example.org/books/bundle/a.zip")
                                             << g_apiUrl << false << origin;

    // The raised count is still within its range, so the manifest passes the metadata rules and
    // fails only for the missing entry.
    QTest::newRow("one book fewer than counted") << with(valid, "book_count", books.size() + 1) << g_apiUrl << false
                                                 << "Incomplete manifest";
    const int firstId = books.at(0).toObject().value("id").toInt();
    QTest::newRow("book path upper-case") << with(valid, "books.0.path", QStringLiteral("books/%1.ZIP").arg(firstId))
                                          << g_apiUrl << false << entry;
    // Id and path of the second book are both changed, so the entry is consistent in itself. With
    // a first id of 5 it becomes id 5 with "books/5.zip", and only the repetition is left to
    // refuse.
    QTest::newRow("book id twice") << with(with(valid, "books.1.id", firstId), "books.1.path",
                                           QStringLiteral("books/%1.zip").arg(firstId))
                                   << g_apiUrl << false << entry;
    QTest::newRow("book id not whole") << with(valid, "books.0.id", firstId + 0.5) << g_apiUrl << false << entry;
    // 512 MiB is 536870912 bytes, so this is one byte over.
    QTest::newRow("book over 512 MiB") << with(valid, "books.0.bytes", 536870913) << g_apiUrl << false << entry;
    QTest::newRow("book sha256 upper-case") << with(valid, "books.0.sha256", upperSha) << g_apiUrl << false << entry;

    // 33 books of 512 MiB each pass 16 GiB.
    QJsonArray large;
    // Each entry sits exactly on the limit for one book and is valid alone. Together they make 33
    // x 536870912 = 17716740096 bytes, while 32 of them would be exactly 16 GiB.
    for (int id = 1; id <= 33; ++id)
        large.append(QJsonObject{{"id", id}, {"path", QStringLiteral("books/%1.zip").arg(id)}, {"bytes", 536870912},
                                 {"sha256", valid.value("scope")}});
    // The count has to follow the new list, or the row would end as an incomplete manifest.
    QJsonObject tooLarge = with(with(valid, "books", large), "book_count", 33);
    // The largest archive size allowed, so the size rule for the archive passes. It is still below
    // the sum of the books, which means the total must be checked before the two are compared.
    tooLarge = with(tooLarge, "archive.bytes", 17179869184.0);
    QTest::newRow("bundle over 16 GiB") << tooLarge << g_apiUrl << false << "Bundle is too large";
    // One byte is a valid size in itself, so only the comparison with the books can refuse it.
    QTest::newRow("archive smaller than its books") << with(valid, "archive.bytes", 1) << g_apiUrl << false
                                                    << "Archive smaller than its stored entries";
}

void TestLibraryBundle::manifestRules()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(QString, apiUrl);
    QFETCH(bool, allowLocalOrigin);
    QFETCH(QString, reason);
    // A valid manifest must leave the error empty. Starting from "unset" shows that the text is
    // really written in that case too.
    QString error = QStringLiteral("unset");
    QCOMPARE(LibraryBundleDownload::validateManifest(manifest, QUrl(apiUrl), &error, allowLocalOrigin),
             reason.isEmpty());
    QCOMPARE(error, reason);
}

void TestLibraryBundle::missingBundleIsUnavailable()
{
    m_service->addFault(QStringLiteral("status=404,path=/books/bundle"));
    LibraryBundleDownload bundle(m_network);
    QCOMPARE(download(bundle).outcome, QStringLiteral("unavailable"));
    QVERIFY(!bundle.isRunning());
    // Without a manifest there is no archive address to ask, so no archive request may have gone
    // out.
    QVERIFY(servedStatuses(QStringLiteral("/books/bundle/")).isEmpty());
}

void TestLibraryBundle::archiveDownload_data()
{
    QTest::addColumn<QString>("fault");      // on the archive
    QTest::addColumn<QString>("part");       // what lies in the ".part" file before the start
    QTest::addColumn<QString>("outcome");    // "ready" or the failure
    QTest::addColumn<QList<int>>("statuses"); // of the archive requests
    // The ".part" file after a failure: "kept" as it was or grown, "gone".
    QTest::addColumn<QString>("after");

    QTest::newRow("fresh") << QString() << QString() << "ready" << QList<int>{200} << QString();
    // 206 shows that the service was asked only for the rest. A 200 would mean the kept half was
    // thrown away.
    QTest::newRow("resumed") << QString() << "half" << "ready" << QList<int>{206} << QString();
    // The service answers with the whole archive although a part was asked for. Appending that to
    // the kept half would spoil the file, so the part has to be replaced.
    QTest::newRow("range ignored: starts over") << "range-ignored" << "half" << "ready" << QList<int>{200}
                                                << QString();
    QTest::newRow("range answered wrong") << "range-wrong" << "half" << "Сервер вернул неверный диапазон архива."
                                          << QList<int>{206} << "kept";
    // All bytes are there already, so the file is checked and used without an archive request.
    QTest::newRow("complete part") << QString() << "whole" << "ready" << QList<int>{} << QString();
    // The length is right and only the checksum tells the damage. The part is dropped and the
    // whole archive fetched within the same run.
    QTest::newRow("complete part, wrong bytes") << QString() << "whole, garbled" << "ready" << QList<int>{200}
                                                << QString();
    // Bytes that failed the checksum must not be kept, since a later start would take them for a
    // finished part.
    QTest::newRow("wrong checksum") << "garble" << QString()
                                    << "Контрольная сумма архива не совпала. Повторите загрузку." << QList<int>{200}
                                    << "gone";
    QTest::newRow("transfer cut") << "cut" << QString()
                                  << "Загрузка прервана. Скачанная часть сохранена для повторной попытки."
                                  << QList<int>{200} << "kept";
    QTest::newRow("server error") << "status=500" << QString() << "Ошибка загрузки архива (HTTP 500)."
                                  << QList<int>{500} << "kept";
    // Refused before any archive request, so nothing is written through the link into a file
    // elsewhere.
    QTest::newRow("symbolic link") << QString() << "symlink" << "Недопустимый файл загрузки." << QList<int>{}
                                   << "kept";
}

void TestLibraryBundle::archiveDownload()
{
    QFETCH(QString, fault);
    QFETCH(QString, part);
    QFETCH(QString, outcome);
    QFETCH(QList<int>, statuses);
    QFETCH(QString, after);
    // The fault applies once, so the second run at the end of the test is served normally. The
    // slash at the end of the path leaves the manifest request alone.
    if (!fault.isEmpty())
        m_service->addFault(fault + QStringLiteral(",count=1,path=/books/bundle/"));

    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("bundle"))));
    QByteArray before;
    if (part == QLatin1String("half")) {
        before = m_archive.left(m_archive.size() / 2);
    } else if (part.startsWith(QLatin1String("whole"))) {
        before = m_archive;
        // Inverting one byte in the middle, 0x50 to 0xAF for example, changes the checksum but not
        // the length.
        if (part.endsWith(QLatin1String("garbled")))
            before[before.size() / 2] = char(~before.at(before.size() / 2));
    } else if (part == QLatin1String("symlink")) {
        QFile target(m_dir->filePath(QStringLiteral("elsewhere")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.close();
        QVERIFY(QFile::link(target.fileName(), partPath()));
    }
    if (!before.isEmpty()) {
        QFile file(partPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(before), before.size());
    }

    LibraryBundleDownload bundle(m_network);
    QList<qint64> progress;
    // The total is the whole archive even when only a part is transferred.
    connect(&bundle, &LibraryBundleDownload::progress, this, [&](qint64 received, qint64 total) {
        QCOMPARE(total, m_archive.size());
        progress.append(received);
    });
    const Result result = download(bundle);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(servedStatuses(QStringLiteral("/books/bundle/")), statuses);
    // The first request under the shorter prefix is the one for the manifest, which succeeds in
    // every row; the faults concern the archive only.
    QCOMPARE(servedStatuses(QStringLiteral("/books/bundle")).first(), 200);
    if (outcome == QLatin1String("ready")) {
        QCOMPARE(result.path, partPath());
        QCOMPARE(result.manifest, m_manifest);
        QFile file(result.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_archive);
        // Progress counts the bytes kept from before, so a resumed run ends at the full size too.
        // A complete part has to report progress at least once although nothing is transferred.
        QCOMPARE(progress.last(), m_archive.size());
        return;
    }
    if (after == QLatin1String("gone")) {
        QVERIFY(!QFileInfo::exists(partPath()));
        return;
    }
    // exists() follows a link to its target, so the link itself is asked for as well.
    QVERIFY(QFileInfo(partPath()).exists() || QFileInfo(partPath()).isSymLink());
    if (part == QLatin1String("symlink"))
        return;
    const qint64 size = QFileInfo(partPath()).size();
    // A failed run may add to the part but never shorten it, and a full-sized file would not be an
    // interrupted one.
    QVERIFY(size >= before.size() && size < m_archive.size());
    // The next start goes on from what is kept.
    m_served.clear();
    QCOMPARE(download(bundle).outcome, QStringLiteral("ready"));
    // An empty part leaves nothing to resume, so the archive is asked for in full, as after the
    // HTTP 500 row if no byte was written.
    QCOMPARE(servedStatuses(QStringLiteral("/books/bundle/")), QList<int>{size > 0 ? 206 : 200});
}

void TestLibraryBundle::secondStartLeavesTheRunningOne()
{
    // The archive is sent slowly, so that the first download is still running when the second
    // start comes.
    m_service->addFault(QStringLiteral("trickle=65536,interval=20,path=/books/bundle/"));
    LibraryBundleDownload bundle(m_network);
    QSignalSpy ready(&bundle, &LibraryBundleDownload::ready);
    QSignalSpy failed(&bundle, &LibraryBundleDownload::failed);
    start(bundle);
    start(bundle);
    // No event loop has run since the second start, so the refusal has to be signalled from within
    // start() itself.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Загрузка архива уже выполняется."));
    QVERIFY(bundle.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, g_waitMs);
    // The first download finished undisturbed, and the refused start stayed the only failure.
    QCOMPARE(failed.size(), 1);
}

void TestLibraryBundle::startHeldUpdate(DatabaseUpdater &updater)
{
    // A request of the test's own fills the one place the window has.
    m_service->addFault(QStringLiteral("ratelimit=1,path=/books/download/"));
    QNetworkReply *filler = m_network->get(QNetworkRequest(QUrl(m_service->baseUrl() + "/books/download/0")));
    QTRY_VERIFY(filler->isFinished());
    delete filler;
    // The filler's own request is forgotten, so a 429 found below can only belong to the updater.
    m_served.clear();
    updater.setAccount(m_token, m_level);
    updater.updateBase();
    // A refused book request proves that the updater has reached the book phase and is being held
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(servedStatuses(QStringLiteral("/books/download/")).contains(429), g_waitMs);
    QCOMPARE(updater.status(), DatabaseUpdater::LoadingBooks);
}

void TestLibraryBundle::importIntoHeldUpdate_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("logText");

    // The first text belongs to bundles turned down before a book is imported, the second to a
    // book that fails during the import.
    const QString preparation = QStringLiteral("Не удалось проверить архив библиотеки. Повторите обновление.");
    const QString import = QStringLiteral("Ошибка проверки или установки книги из архива. Загрузка базы не завершена.");
    QTest::newRow("downloaded bundle") << "download" << int(DatabaseUpdater::Finished) << QString()
                                       << "Library bundle: imported";
    QTest::newRow("extra entry") << "extra entry" << int(DatabaseUpdater::Failed) << preparation
                                 << "Bundle preparation failed: Unexpected/duplicate library ZIP entry";
    QTest::newRow("missing entry") << "missing entry" << int(DatabaseUpdater::Failed) << preparation
                                   << "Bundle preparation failed: Incomplete library ZIP";
    QTest::newRow("other books") << "other books" << int(DatabaseUpdater::Failed) << preparation
                                 << "Bundle preparation failed: Bundle entitlement list changed";
    QTest::newRow("bundled manifest differs") << "manifest differs" << int(DatabaseUpdater::Failed) << preparation
                                              << "Bundled manifest does not match server manifest";
    QTest::newRow("not a ZIP") << "not a zip" << int(DatabaseUpdater::Failed) << preparation
                               << "Bundle preparation failed: Invalid library ZIP";
    QTest::newRow("tampered book") << "tampered" << int(DatabaseUpdater::Failed) << import
                                   << "Bundle import failed at book index 0: Bundled book integrity mismatch";
    QTest::newRow("rejected while importing") << "reject" << int(DatabaseUpdater::Rejected)
                                              << "Обновление базы прервано" << "Library bundle: verified";
}

void TestLibraryBundle::importIntoHeldUpdate()
{
    QFETCH(QString, variant);
    QFETCH(int, status);
    QFETCH(QString, errorText);
    QFETCH(QString, logText);

    MessageLog log;
    SampleAccountLibrary account(m_dir->filePath(QStringLiteral("account")));
    DatabaseUpdater updater;
    // Each phase is noted once per stretch, however many progress signals it sends.
    QStringList phases;
    connect(&updater, &DatabaseUpdater::bundleProgressChanged, this, [&] {
        if (phases.isEmpty() || phases.last() != updater.bundlePhase())
            phases.append(updater.bundlePhase());
        // Rejects from inside the signal, at the first report of the import, so the import is
        // under way when it is stopped.
        if (variant == QLatin1String("reject") && updater.bundlePhase() == QLatin1String("import"))
            updater.reject();
    });
    startHeldUpdate(updater);
    DatabaseUpdaterPrivate *worker = updater.worker();
    const auto prepare = [worker](const QString &path, const QJsonObject &manifest) {
        // The worker belongs to another thread, so the call is queued to run there. Path and
        // manifest are captured by value because the caller's variables may be gone by then.
        QMetaObject::invokeMethod(worker, HandOver::carried([=] { worker->prepareBundleImport(path, manifest); }));
    };

    if (variant == QLatin1String("download")) {
        LibraryBundleDownload bundle(m_network);
        connect(&bundle, &LibraryBundleDownload::ready, this, prepare);
        // The download is handed over before it starts, so the worker knows of it from the first
        // byte on.
        kestrova::test::runOnThreadOf(worker, [worker, &bundle] { worker->setBundleDownload(&bundle); });
        start(bundle);
        // The wait stays inside this block because the download is a local object and must live
        // until the update has ended. The comparison covers success, failure and rejection alike.
        QTRY_VERIFY_WITH_TIMEOUT(updater.status() >= DatabaseUpdater::Finished, g_waitMs);
    } else {
        // A bundle made here from the books, the manifest and the archive entries changed as the row says.
        const std::set<int> offered = offeredIds();
        QList<int> ids(offered.begin(), offered.end());
        // One book fewer than the account is entitled to. The bundle is consistent in itself, so
        // only the comparison with the update's own list can refuse it.
        if (variant == QLatin1String("other books"))
            ids.removeLast();
        const SampleBundle made = m_sample->bundle(ids, 1700000000, m_service->baseUrl() + "/books/bundle/a.zip");
        QJsonObject bundled = made.manifest;
        // The manifest inside the ZIP cannot carry the size and checksum of the ZIP it lies in, so
        // that member is left out.
        bundled.remove(QStringLiteral("archive"));
        // Only the copy inside the ZIP is changed; the one handed to the worker stays as made, so
        // the two disagree.
        if (variant == QLatin1String("manifest differs"))
            bundled = with(bundled, "books_update_time", 1700000001);
        QList<SampleZip::Entry> entries{{QStringLiteral("manifest.json"), QJsonDocument(bundled).toJson()}};
        for (const int id : std::as_const(ids)) {
            QByteArray book = m_sample->bookArchive(id);
            // Only the manifest is in the list at this point, so this is the first book, the index
            // 0 named in the expected log line. The flipped byte keeps the size and leaves just
            // the checksum wrong.
            if (variant == QLatin1String("tampered") && entries.size() == 1)
                book[book.size() / 2] = char(~book.at(book.size() / 2));
            entries.append({QStringLiteral("books/%1.zip").arg(id), book});
        }
        if (variant == QLatin1String("extra entry"))
            entries.append({QStringLiteral("books/readme.txt"), QByteArrayLiteral("hello")});
        if (variant == QLatin1String("missing entry"))
            entries.removeLast();
        QFile file(m_dir->filePath(QStringLiteral("bundle.zip")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(variant == QLatin1String("not a zip") ? QByteArrayLiteral("not a zip archive")
                                                        : SampleZip::create(entries, 0));
        // Closing writes out buffered bytes before the worker opens the file on its own thread.
        file.close();
        prepare(file.fileName(), made.manifest);
        QTRY_VERIFY_WITH_TIMEOUT(updater.status() >= DatabaseUpdater::Finished, g_waitMs);
    }

    QCOMPARE(int(updater.status()), status);
    QCOMPARE(updater.errorText(), errorText);
    // The text must appear exactly once, as a warning or as an information message: success is
    // logged as one kind, failure as the other.
    QVERIFY2(log.count(QtWarningMsg, logText) + log.count(QtInfoMsg, logText) == 1, qPrintable(logText));
    QCOMPARE(updater.bundlePhase(), QString());
    // No book came by a single download.
    QVERIFY(!servedStatuses(QStringLiteral("/books/download/")).contains(200));
    const std::unordered_set<int> local = account.db()->selectBookBaseIdsMap();
    if (status == DatabaseUpdater::Finished) {
        // The empty text at the end is the phase being reset, which has to be signalled as well.
        QCOMPARE(phases, (QStringList{QStringLiteral("verify"), QStringLiteral("import"), QString()}));
        QCOMPARE(std::set<int>(local.begin(), local.end()), offeredIds());
        // The time stored is the one from the manifest, not the time of the import.
        QCOMPARE(account.db()->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong(),
                 qint64(m_manifest.value("books_update_time").toDouble()));
    } else if (variant != QLatin1String("reject")) {
        QVERIFY(local.empty());
    }
}

void TestLibraryBundle::updateEndCancelsTheDownload()
{
    SampleAccountLibrary account(m_dir->filePath(QStringLiteral("account")));
    DatabaseUpdater updater;
    startHeldUpdate(updater);
    // The archive stops arriving partway, so the download cannot finish by itself before the
    // update is rejected.
    m_service->addFault(QStringLiteral("stall,path=/books/bundle/"));
    LibraryBundleDownload bundle(m_network);
    QSignalSpy cancelled(&bundle, &LibraryBundleDownload::cancelled);
    DatabaseUpdaterPrivate *worker = updater.worker();
    kestrova::test::runOnThreadOf(worker, [worker, &bundle] { worker->setBundleDownload(&bundle); });
    start(bundle);
    // The archive has to be under way before the rejection, or there would be no transfer to
    // cancel.
    QTRY_VERIFY_WITH_TIMEOUT(!servedStatuses(QStringLiteral("/books/bundle/")).isEmpty(), g_waitMs);
    // Only the updater is told to stop. That the download ends as well shows that the worker
    // cancels the one it was given.
    updater.reject();
    QTRY_COMPARE_WITH_TIMEOUT(cancelled.size(), 1, g_waitMs);
    QVERIFY(!bundle.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(updater.status() >= DatabaseUpdater::Finished, g_waitMs);
    QCOMPARE(updater.status(), DatabaseUpdater::Rejected);
    // What had arrived stays for a later attempt.
    QVERIFY(QFileInfo::exists(partPath()));
}

KESTROVA_TEST_MAIN(TestLibraryBundle)
#include "tst_librarybundle.moc"
