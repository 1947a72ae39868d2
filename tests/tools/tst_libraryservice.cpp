/*
 * Tests an HTTP library service end to end: before each test row a fresh service is built and
 * started in this process, and the tests send it real requests and compare status, headers and
 * bodies with the sample library it was given. The library and the accounts are made once and
 * shared by all rows, so only the service's own state starts anew. Requests are built by a few
 * helpers and end in finish(), which waits for the reply and returns a plain Answer value. Some
 * tests also set or read state directly on the service object, and a few run the service's program
 * as a separate process and talk to the address it prints. All of them share one temporary
 * directory, so tests that keep files in it remove leftovers before they begin.
 */
#include "common/TestMain.h"

#include "libraryservice/LibraryService.h"
#include "libraryservice/MultipartForm.h"

#include "SampleLibrary.h"
#include "core/Exception.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QXmlStreamReader>

#include <memory>

namespace {

// apiRequest() sends this as "device-id". Tests that need a second installation use "device-two"
// when they set the state in process.
const QByteArray deviceId = QByteArrayLiteral("device-one");

// writeAccounts() fills %1 and %2 with the subscribe levels of the two accounts. The mixed case of
// the first e-mail lets the sign-in tests see that matching ignores case while the answer keeps
// the stored spelling. Only account 7 has AI access and the demo mark: the chat refusals need
// account 8 to lack the first, and the printed demo line needs the second.
const char *accountsConfig = R"({
  "accounts": [
    {"id": 7, "email": "Reader@Example.org", "password": "reader secret", "name": "Ann", "last_name": "Lee",
     "spiritual_name": "Ananda", "subscribe_level": "%1", "ai_access": true, "demo": true},
    {"id": 8, "email": "second@example.org", "password": "second secret", "name": "Bo", "last_name": "Kim",
     "spiritual_name": "", "subscribe_level": "%2", "ai_access": false}
  ]
})";

// The finished answer of one request.
struct Answer
{
    // Stays false when the wait ran out; finish() then aborts the reply, so `error` is the one the
    // abort left.
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // 0 when no status line ever arrived, because an attribute that is not set converts to 0.
    int status = 0;
    QByteArray body;
    // Copied out of the reply, which no longer exists once finish() has returned.
    QList<QNetworkReply::RawHeaderPair> headers;

    // Header names are compared without regard to case, as HTTP defines them, and the first match
    // wins.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        // A null array and not just an empty one: the rate limit test uses isNull() to tell a
        // missing header from one without a value.
        return QByteArray();
    }

    // Qt 6.4 at times ends a reply whose connection closed before its announced length as if it were whole, so
    // a cut shows as the closing error or as a body shorter than its Content-Length.
    bool cutShort() const
    {
        // With 250 bytes announced and 100 received this is true even if no error was reported.
        // Without a Content-Length the number is 0, no body is shorter than that, and only the
        // closing error counts.
        return error == QNetworkReply::RemoteHostClosedError || body.size() < header("Content-Length").toLongLong();
    }
    // A body that is not a JSON object gives an empty object, so a missing member compares as
    // undefined and a check against true or false fails instead of passing by chance.
    QJsonObject envelope() const { return QJsonDocument::fromJson(body).object(); }
    QJsonValue data() const { return envelope().value("data"); }
};

// Takes ownership of the reply and blocks until it ends or the time runs out. The wait runs a
// nested event loop, so other objects of this thread go on working meanwhile. It is of no use for
// replies that are meant never to end; the tests of stalled, silent and endless answers hold the
// reply themselves.
Answer finish(QNetworkReply *reply, int timeoutMs = 10000)
{
    // Deletes the reply on return, after everything needed has been copied into the Answer.
    std::unique_ptr<QNetworkReply> owner(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Answer answer;
    // isFinished() has to be asked first: a reply that is already done does not signal again, and
    // wait() would then sit out the whole timeout and report a failure.
    answer.finished = reply->isFinished() || finished.wait(timeoutMs);
    // Ends the connection so that a request that timed out does not run on into the next test.
    if (!answer.finished)
        reply->abort();
    answer.error = reply->error();
    // Invalid when no response headers came, which toInt() turns into 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    return answer;
}

// Lower-case hex, 64 characters for any input, so that it can be compared directly with the
// manifest's "sha256" text.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// `ok` must point to a bool. It becomes false when the archive does not open, the entry is missing
// or cannot be opened, or the read ends with a zip error; in that last case the bytes read so far
// are returned all the same, so callers must look at `ok` and not at the data.
QByteArray readEntry(const QByteArray &archive, const QString &name, bool *ok)
{
    // QBuffer needs a byte array it may write to, and the parameter is const. The copy shares its
    // data until something changes it, so this costs little.
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    // Declared after the buffer it reads from, and so destroyed before it.
    QuaZip zip(&buffer);
    *ok = zip.open(QuaZip::mdUnzip) && zip.setCurrentFile(name);
    if (!*ok)
        return QByteArray();
    // Reads whichever entry setCurrentFile() selected above; the file object itself is given no
    // name.
    QuaZipFile file(&zip);
    *ok = file.open(QIODevice::ReadOnly);
    const QByteArray data = *ok ? file.readAll() : QByteArray();
    *ok = *ok && file.getZipError() == UNZ_OK;
    return data;
}

// Every entry opens, reads and passes its CRC check.
bool readsWhole(const QByteArray &archive)
{
    // The strict counterpart of entries(): one entry that is damaged, short or fails its check
    // makes the whole answer false. bodyFaults() uses it to prove that truncated and garbled
    // archives are really broken.
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile())
        return false;
    // The first entry is already selected here, so the body runs before the first step to the next
    // one.
    do {
        // Created anew for each entry inside the loop's block, so it is gone before goToNextFile()
        // moves the archive on.
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // An inflate error ends the read early, and the CRC is then never checked: compare the size too.
        const QByteArray data = file.readAll();
        // usize() is the uncompressed size the archive's directory states. An entry said to hold
        // 1000 bytes that yields 600 is rejected here even if no error was raised.
        if (file.getZipError() != UNZ_OK || data.size() != file.usize())
            return false;
        // The checksum is compared only when the entry is closed after being read to its end, so
        // the error has to be asked for once more afterwards.
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    } while (zip.goToNextFile());
    // goToNextFile() returns false both after the last entry and on an error; only the error code
    // tells the two apart.
    return zip.getZipError() == UNZ_OK;
}

// Finds the book id by a text search in "base.xml", taking the first <id> element with digits.
// Returns -1 when the entry cannot be read or has no such element, a value no real id has since
// ids start at 1.
int baseId(const QByteArray &archive)
{
    bool ok = false;
    const QString base = QString::fromUtf8(readEntry(archive, "base.xml", &ok));
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression id(QStringLiteral("<id>([0-9]+)</id>"));
    const QRegularExpressionMatch match = id.match(base);
    // `ok` is checked along with the match, because readEntry() may hand back partial data after a
    // failed read.
    return ok && match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Entry name -> content.
QMap<QString, QByteArray> entries(const QByteArray &archive)
{
    // Entries that cannot be opened are left out, so damage shows as a missing name when the key
    // lists are compared. Read errors are not looked at here; readsWhole() does that. An archive
    // that does not open gives an empty map.
    QByteArray copy = archive;
    QBuffer buffer(&copy);
    QuaZip zip(&buffer);
    // A QMap keeps its keys sorted, so two archives with the same entries compare equal whatever
    // order they were stored in.
    QMap<QString, QByteArray> result;
    if (!zip.open(QuaZip::mdUnzip))
        return result;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (file.open(QIODevice::ReadOnly))
            result.insert(zip.getCurrentFileName(), file.readAll());
    }
    return result;
}

// Well-formed XML whose root element is "data".
bool isDataXml(const QByteArray &xml)
{
    // Takes the raw bytes, which lets the reader work out the encoding from the XML itself.
    QXmlStreamReader reader(xml);
    // Stops at the first start element, which is the root; a document without one fails here.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("data"))
        return false;
    // The reader reports an error only when it reaches it, so the whole document has to be walked
    // through before hasError() says anything about its end.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// A set compares without regard to order, and comparing it with the exact list of names catches
// both a missing member and an added one.
QSet<QString> keysOf(const QJsonObject &object)
{
    // Kept in a variable because begin() and end() must belong to the same list; two calls of
    // keys() would give iterators of two different temporaries.
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// Runs the service's program until it says where it listens; returns that address (empty when it never
// does) and adds everything it printed to `printed`.
QString startProgram(QProcess &process, const QStringList &arguments, QString *printed)
{
    // Shared by all tests that run the program to the point where it listens. `printed` must not
    // be null, and it must be empty or free of an earlier address, since the loop below searches
    // all of it.
    process.setProgram(QStringLiteral(LIBRARYSERVICE_PROGRAM));
    process.setArguments(arguments);
    // The program's error output goes straight to the test's own, so `printed` holds standard
    // output only.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // The address is captured without a trailing slash, so callers append paths that begin with
    // one. The port is not known beforehand: the tests pass "--port 0" and read the real one from
    // here.
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:[0-9]+)"));
    QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
    // The text is gathered and searched as a whole because the line may arrive in pieces. Bytes
    // that are already waiting are taken even when wait() saw no new signal. The loop ends at the
    // address or when 20 seconds bring no output and nothing is left to read.
    while (!listening.match(*printed).hasMatch() && (output.wait(20000) || process.bytesAvailable() > 0))
        *printed += QString::fromUtf8(process.readAllStandardOutput());
    // Without a match the capture is an empty string, which the callers check before they send
    // anything.
    return listening.match(*printed).captured(1);
}

} // namespace

// Qt Test runs every private slot as a test, except for the first three, which it calls around the
// tests, and the slots ending in "_data", which supply the rows of the test with the same name. A
// row is a separate run with its own service, so nothing a row changes in the service reaches the
// next one.
class TestLibraryService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInReturnsTokenHeaderAndUser();
    void signInRefusals_data();
    void signInRefusals();
    void builtInDemoAccountSignsIn();
    void accountsConfigRefusals_data();
    void accountsConfigRefusals();
    void multipartForm_data();
    void multipartForm();

    void userNeedsBareTokenAndClientHeaders_data();
    void userNeedsBareTokenAndClientHeaders();
    void sessionsSurviveRestartAndKeepNoToken();

    void cataloguesCarryExactlyTheRecordKeys_data();
    void cataloguesCarryExactlyTheRecordKeys();
    void bookListHonoursTimeAndLevel();
    void bookListNeedsTime_data();
    void bookListNeedsTime();
    void bookDownloadsAreArchivesOfTheRequestedId();
    void bookDownloadRefusals_data();
    void bookDownloadRefusals();
    void glossariesMatchTheirMd5WithoutAuthorisation();
    void imagesAreServedAtTheirPaths();
    void libraryPathsWithoutLibrary();

    void syncStatusFollowsTheRun();
    void favouriteItemsKeepStatePerAccount();
    void favouriteRequestRefusals_data();
    void favouriteRequestRefusals();
    void favouriteRequestAppliedTwiceLeavesTheAccountAsOnce_data();
    void favouriteRequestAppliedTwiceLeavesTheAccountAsOnce();
    void syncStatusSetInProcessIsServed_data();
    void syncStatusSetInProcessIsServed();
    void receivedRequestsKeepWhatArrived();

    void statusFaultForTheNextRequests_data();
    void statusFaultForTheNextRequests();
    void envelopeFault();
    void afterApplyFaultAnswersForAStoredChange_data();
    void afterApplyFaultAnswersForAStoredChange();
    void rateLimitAnswers429_data();
    void rateLimitAnswers429();
    void bodyFaults_data();
    void bodyFaults();
    void cutClosesMidBody();
    void endlessBodyNeverEnds();
    void stallSendsHeadersThenNothing_data();
    void stallSendsHeadersThenNothing();
    void silentAndDropSendNoHeaders_data();
    void silentAndDropSendNoHeaders();
    void trickleDeliversTheWholeBodySlowly();
    void controlPathSwitchesFaults();
    void faultTextRefusals_data();
    void faultTextRefusals();

    void markedBookJoinsTheChangedList_data();
    void markedBookJoinsTheChangedList();
    void markingRefusals_data();
    void markingRefusals();
    void clearingMarksRestoresTheLibraryTimes();

    void programServesWhatItPrints();
    void programKeepsItsLibraryWhileItsOptionsHold();
    void programMarksBooksFromItsCommandLine();
    void updateListNamesWhatItIsGiven();

    void bundleManifestAndArchive();
    void bundleRangeRequests_data();
    void bundleRangeRequests();
    void bundleResumesAfterCut();

    void aiHealthFollowsItsSwitch();
    void aiChatAnswersWithABookLink_data();
    void aiChatAnswersWithABookLink();
    void aiChatRefusals_data();
    void aiChatRefusals();

private:
    // `path` begins with a slash and may carry a query.
    QString url(const QString &path) const { return m_service->baseUrl() + path; }
    // A request as the program's web API client builds it.
    QNetworkRequest apiRequest(const QString &path, const QByteArray &token) const;
    Answer get(const QString &path, const QByteArray &token);
    Answer post(const QString &path, const QByteArray &token, const QJsonObject &body);
    // Sends a DELETE with a JSON body, which the favourites' delete paths expect.
    Answer remove(const QString &path, const QByteArray &token, const QJsonObject &body);
    // Sends only the headers given here, without "accept" or "device-id", for paths that need
    // neither and for requests that must lack them.
    Answer plainGet(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    // A request as the program builds it, with this verb, raw body and content type (none when empty).
    Answer send(const QByteArray &verb, const QString &path, const QByteArray &token, const QByteArray &body,
                const QByteArray &contentType = "application/json");
    // The account's sync status, folders and favourites as the service holds them.
    QJsonObject accountState(int accountId) const;
    Answer signIn(const QString &email, const QString &password);
    // Empty when the sign-in is refused, as the answer then has no "api-token" header.
    QByteArray token(const QString &email, const QString &password);
    // Signs in anew at each call, so two calls give two sessions of the same account. The
    // favourites test uses that as two installations of one user.
    QByteArray readerToken() { return token("reader@example.org", "reader secret"); }
    QByteArray secondToken() { return token("second@example.org", "second secret"); }
    void writeAccounts(const QString &readerLevel, const QString &secondLevel);
    // The ids "/books/books?time=" lists.
    QSet<int> listed(const QByteArray &token, qint64 time);
    // The ids the library's books offered to the level would list, with the given change times in place.
    QSet<int> expectedListed(const QString &level, qint64 time, const QMap<int, qint64> &changed = {}) const;
    // Drives "/control/changed": POST marks books, GET lists the marks, DELETE clears them. Sent
    // without a token or client headers.
    Answer controlChanged(const QByteArray &verb, const QByteArray &body = QByteArray());
    // A question to the AI chat as its page sends it: the raw "Authorization" value (none when empty) and body.
    Answer chat(const QByteArray &authorization, const QByteArray &body, const QByteArray &language = "ru");
    // "books_update_time" of the reader's bundle manifest.
    qint64 bundleUpdateTime(const QByteArray &token);

    // Holds the accounts file, the saved state and the libraries of the program tests; the
    // directory is removed together with this object.
    QTemporaryDir m_dir;
    QNetworkAccessManager m_nam;
    // Const and shared by every service of the run. Marks and faults belong to the service, so a
    // test cannot leave a changed library to the next one.
    std::shared_ptr<const SampleLibrary> m_library;
    // Rebuilt before each row. Some tests replace it or drop it themselves, which is why every
    // helper goes through this pointer.
    std::unique_ptr<LibraryService> m_service;
    // Loaded once from the file and handed to each new service.
    ServiceAccounts m_accounts;
    // Level of account 7 and the last in the library's list. The book list test checks that this
    // level is offered every book.
    QString m_topLevel;
    // Level of account 8 and the first in the list. Tests of books that are withheld depend on it
    // being offered fewer of them, and skip or adapt when it is not.
    QString m_lowLevel;
};

void TestLibraryService::initTestCase()
{
    // False when the directory could not be created; every file of the tests would then go astray.
    QVERIFY(m_dir.isValid());
    // The service listens on the loopback address, where a proxy from the system settings could
    // get in the way.
    m_nam.setProxy(QNetworkProxy::NoProxy);
    SampleLibraryOptions options;
    // The smallest size with a fixed seed. Generating happens once for the whole run, as the
    // library serves every service built later.
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 11;
    options.books = 6;
    m_library = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    const QStringList levels = SampleLibrary::subscribeLevels();
    // first() and last() below must not be called on an empty list.
    QVERIFY(!levels.isEmpty());
    m_lowLevel = levels.first();
    m_topLevel = levels.last();
    // The order matters: the levels come from the library, the file needs the levels, and load()
    // needs the file.
    writeAccounts(m_topLevel, m_lowLevel);
    m_accounts = ServiceAccounts::load(m_dir.filePath("accounts.json"));
}

void TestLibraryService::writeAccounts(const QString &readerLevel, const QString &secondLevel)
{
    QFile file(m_dir.filePath("accounts.json"));
    // In a helper QVERIFY only returns from the helper, though the failure is recorded. Truncate
    // drops the whole of an earlier content, which could otherwise stick out behind a shorter one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Passing both levels to one arg() call replaces the two markers in a single pass. The file is
    // written out when `file` leaves scope, before load() reads it, and stays in place for the
    // program tests, which pass it as "--accounts".
    file.write(QString::fromUtf8(accountsConfig).arg(readerLevel, secondLevel).toUtf8());
}

void TestLibraryService::init()
{
    // Runs before every row. Accounts and library are set before start(), so the service has both
    // by the time the first request can come.
    m_service = std::make_unique<LibraryService>();
    m_service->setAccounts(m_accounts);
    m_service->setLibrary(m_library);
    // start() returns 0 on failure. The port is chosen anew each time, so tests take the address
    // from url() and never keep it across services.
    QVERIFY(m_service->start() != 0);
}

void TestLibraryService::cleanup()
{
    // Harmless after a test that has already dropped its service, since resetting an empty pointer
    // does nothing.
    m_service.reset();
}

QNetworkRequest TestLibraryService::apiRequest(const QString &path, const QByteArray &token) const
{
    // Carries the headers the service demands from its client: without "accept" or "device-id" it
    // answers 400 even to a valid token.
    QNetworkRequest request(QUrl(url(path)));
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("device-id", deviceId);
    // With an empty token the header is left out altogether, as a sign-in needs it, instead of
    // being sent without a value.
    if (!token.isEmpty())
        request.setRawHeader("Api-Authorization", token);
    return request;
}

Answer TestLibraryService::get(const QString &path, const QByteArray &token)
{
    return finish(m_nam.get(apiRequest(path, token)));
}

Answer TestLibraryService::post(const QString &path, const QByteArray &token, const QJsonObject &body)
{
    QNetworkRequest request = apiRequest(path, token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Parsed JSON goes out in compact form here. Where the exact bytes of a body matter, use
    // send().
    return finish(m_nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

Answer TestLibraryService::remove(const QString &path, const QByteArray &token, const QJsonObject &body)
{
    // Goes through sendCustomRequest() because Qt's deleteResource() has no way to pass a body.
    QNetworkRequest request = apiRequest(path, token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return finish(m_nam.sendCustomRequest(request, "DELETE", QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

Answer TestLibraryService::send(const QByteArray &verb, const QString &path, const QByteArray &token,
                                const QByteArray &body, const QByteArray &contentType)
{
    // The body is sent byte for byte, valid JSON or not. That is what lets
    // receivedRequestsKeepWhatArrived() compare spacing and key order, and lets one table of rows
    // cover both POST and DELETE.
    QNetworkRequest request = apiRequest(path, token);
    if (!contentType.isEmpty())
        request.setRawHeader("Content-Type", contentType);
    return finish(m_nam.sendCustomRequest(request, verb, body));
}

// Reads the service object directly and not over HTTP, so taking a snapshot is no request of its
// own and cannot meet a fault. Everything is put into one JSON object so that two snapshots
// compare with a single ==.
QJsonObject TestLibraryService::accountState(int accountId) const
{
    // A time that is not set becomes null and so differs from a time of 0. The times used here,
    // about 1.7e12, are far below 2^53 and so exact as a double.
    auto number = [](const std::optional<qint64> &value) {
        return value ? QJsonValue(double(*value)) : QJsonValue(QJsonValue::Null);
    };
    // Keeps the service's order, so a request that only reordered the items would also show as a
    // change.
    auto items = [](const QList<ServiceStore::Item> &list) {
        QJsonArray array;
        for (const ServiceStore::Item &item : list)
            array.append(QJsonObject{{"uuid", item.uuid}, {"timeOfChange", double(item.timeOfChange)},
                                     {"data", item.data}});
        return array;
    };
    QJsonObject state{{"folders", items(m_service->favoriteFolders(accountId))},
                      {"favorites", items(m_service->favorites(accountId))}};
    // An account without a status gets no "status" member at all, which keeps "never synchronised"
    // apart from a status with empty fields.
    if (const std::optional<ServiceStore::SyncStatus> status = m_service->syncStatus(accountId)) {
        state.insert("status", QJsonObject{{"status", status->status},
                                           {"device_id", QString::fromUtf8(status->deviceId)},
                                           {"started_time", number(status->startedTime)},
                                           {"completed_time", number(status->completedTime)},
                                           {"message", status->message}});
    }
    return state;
}

Answer TestLibraryService::plainGet(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QNetworkRequest request{QUrl(url(path))};
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return finish(m_nam.get(request));
}

// Sends the sign-in form as multipart/form-data without a token. The values go out as given, so
// rows with blanks or wrong letter case reach the service untouched.
Answer TestLibraryService::signIn(const QString &email, const QString &password)
{
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : {std::pair{"email", email}, std::pair{"password", password}}) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"");
        part.setBody(value.toUtf8());
        form->append(part);
    }
    QNetworkReply *reply = m_nam.post(apiRequest("/auth/login", QByteArray()), form);
    // The form is read while the request is being sent and so must live as long as the reply. As
    // its child it is deleted when finish() deletes the reply.
    form->setParent(reply);
    return finish(reply);
}

QByteArray TestLibraryService::token(const QString &email, const QString &password)
{
    return signIn(email, password).header("api-token");
}

// Collects ids into a set, so order is ignored and a repeated id would not show. A refused request
// has no list and gives the empty set as well.
QSet<int> TestLibraryService::listed(const QByteArray &token, qint64 time)
{
    QSet<int> ids;
    // toArray() returns by value, so the loop walks an array of its own although the Answer it
    // came from is already gone.
    for (const QJsonValue &entry : get(QStringLiteral("/books/books?time=%1").arg(time), token).data().toArray())
        ids.insert(entry.toObject().value("id").toInt());
    return ids;
}

// Works out from the library what the service should list, independently of the service. `changed`
// holds the marks by book id; a marked book counts with its mark's time and the others with the
// library's.
QSet<int> TestLibraryService::expectedListed(const QString &level, qint64 time, const QMap<int, qint64> &changed) const
{
    QSet<int> ids;
    for (const SampleBook &book : m_library->books()) {
        // Strictly later: with a change time of 100 the book is listed for time 99 and not for
        // 100. Marked at 1100, it is listed for every time up to 1099.
        if (SampleLibrary::isOffered(book, level) && changed.value(book.id, book.changeTime) > time)
            ids.insert(book.id);
    }
    return ids;
}

Answer TestLibraryService::controlChanged(const QByteArray &verb, const QByteArray &body)
{
    QNetworkRequest request(QUrl(url("/control/changed")));
    return finish(m_nam.sendCustomRequest(request, verb, body));
}

qint64 TestLibraryService::bundleUpdateTime(const QByteArray &token)
{
    // The manifest is the bare object without the success/data envelope, hence the direct parse.
    // An answer that has no such member gives 0, which no comparison in the tests expects.
    const Answer answer = plainGet("/books/bundle", {{"Api-Authorization", token}, {"Accept", "application/json"}});
    return qint64(QJsonDocument::fromJson(answer.body).object().value("books_update_time").toDouble());
}

// --- sign-in -------------------------------------------------------------------------------------------

void TestLibraryService::signInReturnsTokenHeaderAndUser()
{
    const Answer answer = signIn("reader@example.org", "reader secret");
    QVERIFY(answer.finished);
    QCOMPARE(answer.status, 200);
    // This name hides the member function token(), which is therefore called through `this` at the
    // end.
    const QByteArray token = answer.header("api-token");
    QVERIFY(token.size() >= 32);
    QVERIFY(!answer.body.contains(token)); // the token travels only in the header
    QCOMPARE(answer.envelope().value("success"), QJsonValue(true));
    const QJsonObject user = answer.data().toObject();
    // The whole key set is compared, so a further member of the account, such as its password,
    // would fail here if it slipped into the answer.
    QCOMPARE(keysOf(user), (QSet<QString>{"id", "name", "last_name", "spiritual_name", "email", "subscribe_level",
                                          "ai_access"}));
    QCOMPARE(user.value("id").toInt(), 7);
    QCOMPARE(user.value("email").toString(), QStringLiteral("Reader@Example.org"));
    QCOMPARE(user.value("spiritual_name").toString(), QStringLiteral("Ananda"));
    // The level comes from the accounts file, where writeAccounts() put it, and not from a fixed
    // text.
    QCOMPARE(user.value("subscribe_level").toString(), m_topLevel);
    QCOMPARE(user.value("ai_access"), QJsonValue(true));

    // Every sign-in is a session of its own.
    QVERIFY(this->token("reader@example.org", "reader secret") != token);
}

void TestLibraryService::signInRefusals_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    // 401 is expected when the credentials do not fit, 422 when a field is empty and there is
    // nothing to check.
    QTest::addColumn<int>("status");

    // Differs from the real password in the case of its last letter only: unlike the e-mail, the
    // password is compared exactly.
    QTest::newRow("wrong password") << "reader@example.org" << "reader secreT" << 401;
    QTest::newRow("unknown e-mail") << "nobody@example.org" << "reader secret" << 401;
    // The password exists but belongs to the other account, so it is not enough that some account
    // has it.
    QTest::newRow("another account's password") << "reader@example.org" << "second secret" << 401;
    QTest::newRow("empty password") << "reader@example.org" << "" << 422;
    // Two blanks are trimmed to nothing before the check, so this counts as empty (422) and not as
    // unknown (401).
    QTest::newRow("empty e-mail") << "  " << "reader secret" << 422;
}

void TestLibraryService::signInRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, status);

    // The refused attempt comes first and the good sign-in last, so the row also shows that a
    // refusal does not block the account.
    const Answer answer = signIn(email, password);
    QCOMPARE(answer.status, status);
    // A refusal must not hand out a session along with its error.
    QVERIFY(answer.header("api-token").isEmpty());
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
    // The login page shows this text as it stands.
    QVERIFY(!answer.envelope().value("message").toString().isEmpty());

    // The e-mail is matched trimmed and in any letter case.
    QCOMPARE(signIn("  READER@example.ORG ", "reader secret").status, 200);
}

void TestLibraryService::builtInDemoAccountSignsIn()
{
    // The accounts of the run command, from the built-in config.
    m_service = std::make_unique<LibraryService>();
    // setAccounts() is left out on purpose of the setup here: without it the service uses its
    // built-in accounts, which this test is about.
    m_service->setLibrary(m_library);
    QVERIFY(m_service->start() != 0);
    // Points into the service's own accounts and is valid only as long as this service lives.
    const ServiceAccount *demo = m_service->accounts().demoAccount();
    QVERIFY(demo);
    QVERIFY(!demo->demoPassword.isEmpty());
    // Signs in with the password the config shows for the demo account, which proves that it is
    // the one that works.
    const QByteArray token = this->token(demo->email, demo->demoPassword);
    QVERIFY(!token.isEmpty());
    // A new user is shown the whole library.
    QCOMPARE(get("/books/books?time=0", token).data().toArray().size(), m_library->books().size());
    for (const ServiceAccount &account : m_service->accounts().accounts()) {
        // A level the library does not know could not be matched against its books.
        QVERIFY2(SampleLibrary::subscribeLevels().contains(account.subscribeLevel), qPrintable(account.email));
        // The demo account shows the AI chat; the free one shows the window without it.
        QCOMPARE(account.aiAccess, account.email == demo->email);
    }
    // The chat takes the token behind the word "Bearer", unlike the library's paths, which take it
    // bare.
    QCOMPARE(chat("Bearer " + token, QJsonDocument(QJsonObject{{"question", "?"}}).toJson()).status, 200);
}

void TestLibraryService::accountsConfigRefusals_data()
{
    QTest::addColumn<QByteArray>("config");

    QTest::newRow("not JSON") << QByteArray("{accounts");
    // Well-formed, yet refused: a service without accounts could not sign anyone in.
    QTest::newRow("no accounts") << QByteArray(R"({"accounts": []})");
    QTest::newRow("no password") << QByteArray(R"({"accounts": [{"id": 1, "email": "a@b"}]})");
    // Ids start at 1, so 0 is refused.
    QTest::newRow("id 0") << QByteArray(R"({"accounts": [{"id": 0, "email": "a@b", "password": "x"}]})");
    QTest::newRow("repeated id") << QByteArray(R"({"accounts": [{"id": 1, "email": "a@b", "password": "x"},
                                                                 {"id": 1, "email": "c@d", "password": "y"}]})");
    // " A@B" is "a@b" once trimmed and put in lower case, the way a sign-in matches it. Both
    // accounts would answer to the same e-mail, so the config is refused.
    QTest::newRow("repeated e-mail") << QByteArray(R"({"accounts": [{"id": 1, "email": "a@b", "password": "x"},
                                                                     {"id": 2, "email": " A@B", "password": "y"}]})");
}

void TestLibraryService::accountsConfigRefusals()
{
    QFETCH(QByteArray, config);
    // The row passes only if an Exception or a type derived from it is thrown; returning normally
    // or throwing something else fails it.
    QVERIFY_THROWS_EXCEPTION(Exception, ServiceAccounts::fromJson(config));
}

void TestLibraryService::multipartForm_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("email"); // empty = no form

    // The password's value is "p--XyZ". It contains the boundary in the middle of a line, where it
    // does not delimit anything, and so it has to come through whole.
    const QByteArray form = "--XyZ\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\na@b\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\np--XyZ\r\n--XyZ--\r\n";
    QTest::newRow("quoted boundary") << QByteArray("multipart/form-data; boundary=\"XyZ\"") << form << QByteArray("a@b");
    QTest::newRow("bare boundary") << QByteArray("multipart/form-data; boundary=XyZ") << form << QByteArray("a@b");
    // The header names a boundary that does not occur in the body, so no part can be found.
    QTest::newRow("other boundary") << QByteArray("multipart/form-data; boundary=Abc") << form << QByteArray();
    QTest::newRow("not form data") << QByteArray("application/json") << form << QByteArray();
    // Cut off right before the closing "--XyZ--". All fields are there, but without the end mark
    // the form may have been cut in transfer and is not accepted.
    QTest::newRow("unterminated") << QByteArray("multipart/form-data; boundary=XyZ")
                                  << form.left(form.indexOf("--XyZ--")) << QByteArray();
}

void TestLibraryService::multipartForm()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, email);

    const std::optional<MultipartForm> form = MultipartForm::parse(contentType, body);
    // One comparison for both kinds of row: a form has to come out exactly when the row names an
    // e-mail.
    QCOMPARE(form.has_value(), !email.isEmpty());
    if (form) {
        QCOMPARE(form->value("email"), email);
        // A boundary-like text inside a value is part of the value.
        QCOMPARE(form->value("password"), QByteArray("p--XyZ"));
        // The names are expected in the order of the parts.
        QCOMPARE(form->names(), (QList<QByteArray>{"email", "password"}));
    }
}

// --- the user and the client's headers ------------------------------------------------------------------

void TestLibraryService::userNeedsBareTokenAndClientHeaders_data()
{
    QTest::addColumn<QString>("tokenForm"); // "%1" stands for the signed-in token
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("device");
    QTest::addColumn<int>("status");

    QTest::newRow("bare token") << "%1" << true << true << 200;
    QTest::newRow("no token") << "" << true << true << 401;
    // This header takes the bare token. The same text with the scheme word is what "/api/chat"
    // demands, so the two must not be mixed up.
    QTest::newRow("scheme word") << "Bearer %1" << true << true << 401;
    // Has the look of a token but belongs to no session.
    QTest::newRow("unknown token") << "0123456789abcdef0123456789abcdef" << true << true << 401;
    // One character more than a real token: the whole value has to match, not just its beginning.
    QTest::newRow("token with a tail") << "%1x" << true << true << 401;
    // The two header rows use a valid token, so the 400 can only come from the header that is left
    // out.
    QTest::newRow("no accept") << "%1" << false << true << 400;
    QTest::newRow("no device-id") << "%1" << true << false << 400;
}

void TestLibraryService::userNeedsBareTokenAndClientHeaders()
{
    QFETCH(QString, tokenForm);
    QFETCH(bool, accept);
    QFETCH(bool, device);
    QFETCH(int, status);

    const QByteArray token = readerToken();
    // Built by hand because apiRequest() always sets both client headers and offers no way to
    // leave one out.
    QNetworkRequest request(QUrl(url("/user")));
    if (accept)
        request.setRawHeader("accept", "application/json");
    if (device)
        request.setRawHeader("device-id", deviceId);
    if (!tokenForm.isEmpty())
        request.setRawHeader("Api-Authorization", QString(tokenForm).replace("%1", QString::fromLatin1(token)).toLatin1());
    const Answer answer = finish(m_nam.get(request));

    QCOMPARE(answer.status, status);
    // The envelope's flag has to agree with the HTTP status in every row.
    QCOMPARE(answer.envelope().value("success"), QJsonValue(status == 200));
    if (status == 200) {
        QCOMPARE(answer.data().toObject().value("id").toInt(), 7);
        // The same path with the other account's token returns the other user, so the answer
        // follows the token and is not fixed.
        QCOMPARE(get("/user", secondToken()).data().toObject().value("id").toInt(), 8);
    } else {
        QVERIFY(!answer.envelope().value("message").toString().isEmpty());
    }
}

void TestLibraryService::sessionsSurviveRestartAndKeepNoToken()
{
    // The file is in the directory all tests share, so one left by an earlier run of this test is
    // removed before the service opens the path.
    const QString state = m_dir.filePath("state.sqlite");
    QFile::remove(state);
    m_service->setStatePath(state);
    // init() has already started the service without a state file; it is started again so that the
    // path takes effect before anyone signs in.
    QVERIFY(m_service->start() != 0);
    // Must come after the path is set, or the session would not be among what is saved.
    const QByteArray token = readerToken();
    QVERIFY(!token.isEmpty());
    // A folder is stored too, so the restart is checked for favourites as well as for the session.
    QCOMPARE(post("/favorites/folders/add", token,
                  QJsonObject{{"folders", QJsonArray{QJsonObject{{"uuid", QUuid::createUuid().toString()},
                                                                 {"timeOfChange", 5.0},
                                                                 {"data", "{}"}}}}})
                 .status,
             200);

    // A program restored from its saved sign-in must find its session after the stand-in restarts.
    m_service = std::make_unique<LibraryService>();
    // The new service is given the same accounts, since the session saved in the file refers to
    // one of them.
    m_service->setAccounts(m_accounts);
    // Assigning the new service has destroyed the old one, so two services never hold the same
    // file at once.
    m_service->setStatePath(state);
    QVERIFY(m_service->start() != 0);
    // The token from before the restart is used as it is, without a new sign-in.
    QCOMPARE(get("/user", token).status, 200);
    QCOMPARE(get("/favorites/folders/get-time-info", token).data().toArray().size(), 1);
    // The service is destroyed first, so that it no longer has the file open when its bytes are
    // read.
    m_service.reset();

    QFile file(state);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file. The session was recognised after the restart, so
    // something about it is stored, but the token must not stand there in plain form.
    QVERIFY(!file.readAll().contains(token));
}

// --- the library ------------------------------------------------------------------------------------------

void TestLibraryService::cataloguesCarryExactlyTheRecordKeys_data()
{
    // The last part of the path below "/base/".
    QTest::addColumn<QString>("kind");
    // Every key a record of this kind may have.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("languageKeys"); // members holding per-language texts

    QTest::newRow("categories") << "categories"
                                << QStringList{"id", "parent_id", "depth", "left", "right", "left_en", "right_en", "name"}
                                << QStringList{"name"};
    QTest::newRow("persons") << "persons"
                             << QStringList{"id", "slug", "photo", "birthday_day", "birthday_month", "birthday_year",
                                            "name", "last_name", "middle_name", "spiritual_name", "description", "roles"}
                             << QStringList{"name", "last_name", "middle_name", "spiritual_name", "description"};
    QTest::newRow("publishers") << "publishers" << QStringList{"id", "name"} << QStringList{"name"};
    QTest::newRow("archi_books") << "archi_books" << QStringList{"id", "name"} << QStringList{"name"};
}

void TestLibraryService::cataloguesCarryExactlyTheRecordKeys()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, languageKeys);

    // Asked as the account with the top level.
    const Answer answer = get("/base/" + kind, readerToken());
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(answer.envelope().value("success"), QJsonValue(true));
    const QJsonArray records = answer.data().toArray();
    // With an empty list the loops below would check nothing and still pass.
    QVERIFY(!records.isEmpty());
    for (const QJsonValue &record : records) {
        const QJsonObject object = record.toObject();
        // Reports keys that are not in the table. A record that leaves one of them out is not
        // reported here.
        for (const QString &key : object.keys())
            QVERIFY2(keys.contains(key), qPrintable(kind + ": unknown key " + key));
        QVERIFY(object.value("id").toInt() >= 1);
        // A member that is absent reads as an empty object and passes. One that is present may
        // have texts in these three languages only.
        for (const QString &key : languageKeys) {
            for (const QString &language : object.value(key).toObject().keys())
                QVERIFY2(QStringList({"en", "ru", "st"}).contains(language), qPrintable(language));
        }
    }
}

void TestLibraryService::bookListHonoursTimeAndLevel()
{
    const QList<SampleBook> books = m_library->books();
    QVERIFY(books.size() >= 2);
    // Sorted so that the times asked for below can be placed right at the edges where the list
    // changes.
    QList<qint64> times;
    for (const SampleBook &book : books)
        times.append(book.changeTime);
    std::sort(times.begin(), times.end());

    // Stricter than the member function of the same name, which it hides in this test: it also
    // checks that each entry has just the two keys of the list.
    auto listed = [this](const QByteArray &token, qint64 time) {
        const Answer answer = get(QStringLiteral("/books/books?time=%1").arg(time), token);
        QSet<int> ids;
        // An entry with other keys than the book list's shows as id -1.
        for (const QJsonValue &entry : answer.data().toArray()) {
            const bool listKeys = keysOf(entry.toObject()) == QSet<QString>{"id", "name"};
            ids.insert(listKeys ? entry.toObject().value("id").toInt() : -1);
        }
        return ids;
    };
    // The expectation is computed from the library for a level and a time, so the test does not
    // depend on which books the generator made.
    auto expected = [&books](const QString &level, qint64 time) {
        QSet<int> ids;
        for (const SampleBook &book : books) {
            if (SampleLibrary::isOffered(book, level) && book.changeTime > time)
                ids.insert(book.id);
        }
        return ids;
    };

    const QByteArray reader = readerToken();
    const QByteArray second = secondToken();
    // 0 lists everything offered; the middle time lists a part; one less than the latest lists
    // only the books changed last; the latest itself lists none, because a book must have changed
    // after the time given.
    for (qint64 time : {qint64(0), times[times.size() / 2], times.last() - 1, times.last()}) {
        QCOMPARE(listed(reader, time), expected(m_topLevel, time));
        QCOMPARE(listed(second, time), expected(m_lowLevel, time));
    }
    // The top level sees the whole library, so the comparisons above were not made between empty
    // sets.
    QCOMPARE(listed(reader, 0).size(), books.size());
    QVERIFY(listed(reader, times.last()).isEmpty());
}

void TestLibraryService::bookListNeedsTime_data()
{
    // The whole path, since the time is missing in one row and malformed in the others.
    QTest::addColumn<QString>("query");
    QTest::newRow("no time") << "/books/books";
    // The parameter is present but has no value, which is refused like a missing one and not read
    // as 0.
    QTest::newRow("empty time") << "/books/books?time=";
    QTest::newRow("negative") << "/books/books?time=-5";
    QTest::newRow("not a number") << "/books/books?time=yesterday";
}

void TestLibraryService::bookListNeedsTime()
{
    QFETCH(QString, query);
    const Answer answer = get(query, readerToken());
    // 400, and not a list for some assumed time: a client that got its time wrong must not take a
    // full or an empty list for the truth.
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
}

void TestLibraryService::bookDownloadsAreArchivesOfTheRequestedId()
{
    const QByteArray token = readerToken();
    // The list for time 0 at the top level names every book, so each archive of the library is
    // downloaded and checked once.
    for (const QJsonValue &entry : get("/books/books?time=0", token).data().toArray()) {
        const int id = entry.toObject().value("id").toInt();
        const Answer answer = get(QStringLiteral("/books/download/%1").arg(id), token);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("application/zip"));
        // Byte for byte what the library holds; the service must not repack it.
        QCOMPARE(answer.body, m_library->bookArchive(id));
        // Reads the id from inside the archive, which shows that the library filed the book under
        // the right number.
        QCOMPARE(baseId(answer.body), id);

        // The catalogue record and one book file per language, nothing else, all readable XML.
        QStringList expected{"base.xml"};
        // Looks the book up by id for its languages. One with "en" and "ru" must have "base.xml",
        // "book_en.xml" and "book_ru.xml".
        for (const SampleBook &book : m_library->books()) {
            if (book.id == id) {
                for (const QString &language : book.languages)
                    expected.append("book_" + language + ".xml");
            }
        }
        const QMap<QString, QByteArray> files = entries(answer.body);
        QStringList names = files.keys();
        // Both lists are sorted, since the order of the entries in an archive does not matter.
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(isDataXml(it.value()), qPrintable(it.key()));
    }
}

void TestLibraryService::bookDownloadRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("lowLevel");
    QTest::addColumn<int>("status");

    QTest::newRow("unknown id") << "/books/download/999999" << false << 404;
    QTest::newRow("not a number") << "/books/download/abc" << false << 404;
    // No path is given here: which book is withheld depends on the generated library, so the test
    // looks for one.
    QTest::newRow("not offered to the level") << QString() << true << 403;
}

void TestLibraryService::bookDownloadRefusals()
{
    QFETCH(QString, path);
    QFETCH(bool, lowLevel);
    QFETCH(int, status);

    if (path.isEmpty()) {
        // Runs through all books without stopping, so the last one that is withheld from the level
        // is taken.
        for (const SampleBook &book : m_library->books()) {
            if (!SampleLibrary::isOffered(book, m_lowLevel))
                path = QStringLiteral("/books/download/%1").arg(book.id);
        }
        // Without such a book there is nothing to refuse; the row is skipped and not counted as
        // passed.
        if (path.isEmpty())
            QSKIP("Every book of the sample library is offered to the lowest level");
    }
    // The 404 rows are asked with the top level, so the refusal cannot come from the account's
    // level.
    const Answer answer = get(path, lowLevel ? secondToken() : readerToken());
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
}

void TestLibraryService::glossariesMatchTheirMd5WithoutAuthorisation()
{
    // The program fetches these with a plain request: no token, no client headers.
    const Answer md5 = plainGet(LibraryService::glossariesMd5Path());
    const Answer archive = plainGet(LibraryService::glossariesArchivePath());
    QCOMPARE(md5.status, 200);
    QCOMPARE(archive.status, 200);
    // Just the 32 hex digits with no line end after them. The "md5-newline" fault exists to add
    // one.
    QCOMPARE(md5.body.size(), 32);
    // Computed from the archive as it was received, so the two paths must belong to the same state
    // of the library.
    QCOMPARE(md5.body, QCryptographicHash::hash(archive.body, QCryptographicHash::Md5).toHex());
    bool ok = false;
    // Only `ok` matters: the archive opens and has this entry, and the entry can be read without
    // an error.
    readEntry(archive.body, "kestrova/glossary_tree.xml", &ok);
    QVERIFY(ok);
}

void TestLibraryService::imagesAreServedAtTheirPaths()
{
    // Maps the path an image is served at to its bytes.
    const QHash<QString, QByteArray> images = m_library->images();
    QVERIFY(!images.isEmpty());
    for (auto it = images.begin(); it != images.end(); ++it) {
        // Only these three endings are allowed, which makes the simple choice of content type
        // below complete: ".png" is image/png and the other two are image/jpeg.
        QVERIFY(QRegularExpression(QStringLiteral("\\.(jpg|jpeg|png)$")).match(it.key().toLower()).hasMatch());
        const Answer answer = plainGet(it.key());
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, it.value());
        QCOMPARE(answer.header("Content-Type"),
                 it.key().toLower().endsWith(".png") ? QByteArray("image/png") : QByteArray("image/jpeg"));
    }
    // A path that looks like an image but is not in the library gets 404 and no substitute
    // picture.
    QCOMPARE(plainGet("/storage/covers/none.jpg").status, 404);
}

void TestLibraryService::libraryPathsWithoutLibrary()
{
    // The library is taken away from a running service; signing in right after still has to work,
    // because accounts do not depend on it.
    m_service->setLibrary(nullptr);
    const QByteArray token = readerToken();
    // 503 says that the service cannot answer at present, as opposed to 404 for a thing that does
    // not exist.
    for (const QString &path : {QStringLiteral("/base/categories"), QStringLiteral("/books/books?time=0")})
        QCOMPARE(get(path, token).status, 503);
    QCOMPARE(plainGet(LibraryService::glossariesMd5Path()).status, 503);
    // The user's data needs no library, so only the paths that do are shut off.
    QCOMPARE(get("/user", token).status, 200);
}

// --- favourites ---------------------------------------------------------------------------------------------

void TestLibraryService::syncStatusFollowsTheRun()
{
    // Walks one account through a whole run: no status, started, completed three times, failed.
    const QByteArray token = readerToken();
    const Answer none = get("/favorites/status/get", token);
    // Without a status the client gets a code in the envelope, by which it can tell "nothing yet"
    // from a real failure.
    QCOMPARE(none.envelope().value("success"), QJsonValue(false));
    QCOMPARE(none.envelope().value("code").toString(), QStringLiteral("STATUS_NOT_FOUND"));

    // The start carries no body and, from the program, no content type.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Goes around post(), which would add a content type and a JSON body.
    const Answer started = finish(m_nam.post(apiRequest("/favorites/status/started", token), QByteArray()));
    QCOMPARE(started.status, 200);
    const QJsonArray startedData = started.data().toArray();
    // The status comes as a list with one element, not as a bare object.
    QCOMPARE(startedData.size(), 1);
    const QJsonObject status = startedData.first().toObject();
    QCOMPARE(keysOf(status), (QSet<QString>{"status", "device_id", "started_time", "completed_time"}));
    QCOMPARE(status.value("status").toString(), QStringLiteral("started"));
    QCOMPARE(status.value("device_id").toString().toUtf8(), deviceId);
    // Together with the upper bound this pins the unit: a time in milliseconds would pass this
    // check, being about a thousand times larger, but fail the next one.
    QVERIFY(status.value("started_time").toDouble() >= before); // seconds, not milliseconds
    QVERIFY(status.value("started_time").toDouble() <= QDateTime::currentSecsSinceEpoch());
    // Asking for the status must return what the start was answered with.
    QCOMPARE(get("/favorites/status/get", token).data(), QJsonValue(startedData));

    // The completion time, or -1 when the answer is not a completed status.
    auto complete = [&](const QJsonValue &time) {
        // Null asks the service to choose the time, while a number is to be taken as it is.
        const Answer answer = post("/favorites/status/completed", token, QJsonObject{{"completedTime", time}});
        const QJsonObject object = answer.data().toArray().first().toObject();
        return object.value("status").toString() == "completed" ? object.value("completed_time").toDouble() : -1.0;
    };
    // Two completions right after each other: even if the clock has not moved on between them, the
    // second must get another time, so that the client can tell the two runs apart.
    const double first = complete(QJsonValue::Null);
    QVERIFY(first > 0);
    const double second = complete(QJsonValue::Null);
    QVERIFY(second > 0);
    QVERIFY(second != first); // a new completion always gets a new time
    // Given an explicit time the service stores that and invents nothing, even though a later one
    // is already in place.
    QCOMPARE(complete(first), first);

    // The message is not ASCII, so the body must be read as UTF-8. The status then becomes "error"
    // although a completion was stored before.
    const Answer failed = post("/favorites/status/error", token, QJsonObject{{"message", "Прерывание"}});
    QCOMPARE(failed.status, 200);
    QCOMPARE(get("/favorites/status/get", token).data().toArray().first().toObject().value("status").toString(),
             QStringLiteral("error"));
    // Another account has no status of its own yet.
    QCOMPARE(get("/favorites/status/get", secondToken()).envelope().value("code").toString(),
             QStringLiteral("STATUS_NOT_FOUND"));
}

void TestLibraryService::favouriteItemsKeepStatePerAccount()
{
    // Two sessions of one account and one of another: what the first writes, the second must see
    // and the third must not.
    const QByteArray token = readerToken();
    const QByteArray otherDevice = readerToken(); // the same account on a second installation
    const QByteArray second = secondToken();

    // An empty collection is answered with a code of its own for folders and another for items,
    // and not with an empty list.
    QCOMPARE(get("/favorites/folders/get-time-info", token).envelope().value("code").toString(),
             QStringLiteral("FAVORITES_FOLDERS_NOT_FOUND"));
    QCOMPARE(get("/favorites/items/get-time-info", token).envelope().value("code").toString(),
             QStringLiteral("FAVORITES_ITEMS_NOT_FOUND"));

    const QUuid folderA = QUuid::createUuid();
    const QUuid folderB = QUuid::createUuid();
    // To the service this is an opaque text that happens to be JSON. The Cyrillic letters show
    // whether it survives storage unchanged.
    const QString folderData = QStringLiteral("{\"name\":\"Папка ё\",\"parentUuid\":null}");
    // One uuid is sent without braces and the other with them; both have to be accepted and come
    // back in one form.
    const QJsonArray folders{
        QJsonObject{{"uuid", folderA.toString(QUuid::WithoutBraces)}, {"timeOfChange", 1700000000123.0},
                    {"data", folderData}},
        QJsonObject{{"uuid", folderB.toString()}, {"timeOfChange", 1700000000456.0}, // braces are accepted
                    {"data", "{\"name\":\"B\",\"parentUuid\":\"" + folderA.toString(QUuid::WithoutBraces) + "\"}"}}};
    QCOMPARE(post("/favorites/folders/add", token, QJsonObject{{"folders", folders}}).status, 200);

    // Read through the other session, since favourites belong to the account and not to the device
    // that stored them.
    const QJsonArray timeInfo = get("/favorites/folders/get-time-info", otherDevice).data().toArray();
    QCOMPARE(timeInfo.size(), 2);
    for (const QJsonValue &entry : timeInfo) {
        const QJsonObject object = entry.toObject();
        // Only uuid and time: the client compares these and then fetches just the data it lacks.
        QCOMPARE(keysOf(object), (QSet<QString>{"uuid", "timeOfChange"}));
        // The braces sent with the second folder must be gone.
        QVERIFY(!object.value("uuid").toString().startsWith('{'));
    }
    // Asks for a known uuid and an unknown one. The unknown one is passed over in silence, so one
    // entry comes back and not an error.
    const QJsonArray fetched =
        post("/favorites/folders/get", otherDevice,
             QJsonObject{{"uuids", QJsonArray{folderA.toString(QUuid::WithoutBraces), QUuid::createUuid().toString()}}})
            .data()
            .toArray();
    QCOMPARE(fetched.size(), 1);
    QCOMPARE(fetched.first().toObject().value("data").toString(), folderData); // kept verbatim
    // Times are milliseconds of 13 digits, which a double holds exactly, so == is correct here.
    QCOMPARE(fetched.first().toObject().value("timeOfChange").toDouble(), 1700000000123.0);

    // The same uuid with new data and a later time. It is compared as a whole object afterwards,
    // so an extra member in the answer would fail too.
    const QJsonObject updated{{"uuid", folderA.toString(QUuid::WithoutBraces)}, {"timeOfChange", 1700000009999.0},
                              {"data", "{\"name\":\"A2\",\"parentUuid\":null}"}};
    QCOMPARE(post("/favorites/folders/update", token, QJsonObject{{"folders", QJsonArray{updated}}}).status, 200);
    QCOMPARE(post("/favorites/folders/get", token,
                  QJsonObject{{"uuids", QJsonArray{folderA.toString(QUuid::WithoutBraces)}}})
                 .data()
                 .toArray()
                 .first()
                 .toObject(),
             updated);

    // Items differ from folders in their shape: an add carries a single object under "item", where
    // folders come as a list.
    const QUuid favorite = QUuid::createUuid();
    const QJsonObject item{{"uuid", favorite.toString(QUuid::WithoutBraces)}, {"timeOfChange", 1700000001000.0},
                           {"data", "{\"bookId\":3,\"note\":null,\"title\":\"T\"}"}};
    QCOMPARE(post("/favorites/items/add", token, QJsonObject{{"item", item}}).status, 200);
    QCOMPARE(get("/favorites/items/get/" + favorite.toString(QUuid::WithoutBraces), otherDevice).data().toObject(),
             item);
    QCOMPARE(get("/favorites/items/get-time-info", token).data().toArray().size(), 1);

    // Nothing of this account shows in another one.
    QCOMPARE(get("/favorites/folders/get-time-info", second).envelope().value("code").toString(),
             QStringLiteral("FAVORITES_FOLDERS_NOT_FOUND"));
    // A uuid of another account is answered like one that does not exist, which gives nothing away
    // about it.
    QCOMPARE(get("/favorites/items/get/" + favorite.toString(QUuid::WithoutBraces), second).status, 404);

    // Deletions carry a body; unknown uuids are no error; time-info lists only what exists.
    QCOMPARE(remove("/favorites/items/delete", token,
                    QJsonObject{{"uuids", QJsonArray{favorite.toString(QUuid::WithoutBraces),
                                                     QUuid::createUuid().toString(QUuid::WithoutBraces)}}})
                 .status,
             200);
    // Fetching a single item by its path gives 404 once it is deleted, while a list request merely
    // leaves it out.
    QCOMPARE(get("/favorites/items/get/" + favorite.toString(QUuid::WithoutBraces), token).status, 404);
    // The uuid is sent with braces and still finds the folder, so the delete path reads uuids the
    // way the add path does.
    QCOMPARE(remove("/favorites/folders/delete", token, QJsonObject{{"uuids", QJsonArray{folderB.toString()}}}).status,
             200);
    // Folder A stays although folder B, which named it as its parent, has been deleted.
    const QJsonArray left = get("/favorites/folders/get-time-info", token).data().toArray();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().toObject().value("uuid").toString(), folderA.toString(QUuid::WithoutBraces));
}

void TestLibraryService::favouriteRequestRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    // 400 is for text that is not JSON, 415 for another content type and 422 for valid JSON of the
    // wrong shape.
    QTest::addColumn<int>("status");

    const QByteArray uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    // "data" must be a text that contains JSON. The object itself is refused, even though it looks
    // more natural.
    QTest::newRow("data as an object") << "/favorites/items/add" << QByteArray("application/json")
                                       << "{\"item\":{\"uuid\":\"" + uuid + "\",\"timeOfChange\":1,\"data\":{}}}" << 422;
    // The number in quotes is not converted; the time has to be a JSON number.
    QTest::newRow("time as text") << "/favorites/folders/add" << QByteArray("application/json")
                                  << "{\"folders\":[{\"uuid\":\"" + uuid + "\",\"timeOfChange\":\"1\",\"data\":\"{}\"}]}"
                                  << 422;
    QTest::newRow("bad uuid") << "/favorites/folders/get" << QByteArray("application/json")
                              << QByteArray("{\"uuids\":[\"not-a-uuid\"]}") << 422;
    QTest::newRow("folders not a list") << "/favorites/folders/update" << QByteArray("application/json")
                                        << QByteArray("{\"folders\":{}}") << 422;
    QTest::newRow("not JSON") << "/favorites/status/error" << QByteArray("application/json") << QByteArray("{") << 400;
    QTest::newRow("wrong content type") << "/favorites/status/error" << QByteArray("text/plain")
                                        << QByteArray("{\"message\":\"x\"}") << 415;
    // The key is missing altogether. That is not the same as an explicit null, which is accepted
    // and asks the service to choose the time.
    QTest::newRow("completion without time") << "/favorites/status/completed" << QByteArray("application/json")
                                             << QByteArray("{}") << 422;
}

void TestLibraryService::favouriteRequestRefusals()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    // Built here because the content type changes from row to row and post() always says JSON.
    QNetworkRequest request = apiRequest(path, readerToken());
    request.setRawHeader("Content-Type", contentType);
    const Answer answer = finish(m_nam.post(request, body));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
}

// A client may send a request again when the answer got lost, so each changing request has to
// leave the account the same whether it arrives once or twice. The rows cover them one by one, on
// uuids the account has and on ones it lacks.
void TestLibraryService::favouriteRequestAppliedTwiceLeavesTheAccountAsOnce_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    // The fixture's folder and favourite, and a uuid the account does not have.
    const QByteArray folder = "3f1c2a9e-5b7d-4c11-9a0e-111111111111";
    const QByteArray favourite = "3f1c2a9e-5b7d-4c11-9a0e-222222222222";
    const QByteArray unknown = "3f1c2a9e-5b7d-4c11-9a0e-999999999999";
    // "data" holds JSON as an escaped text. The time is later than both times in the fixture, so
    // the entry is newer than what it replaces.
    const QByteArray item = R"({"uuid":"%1","timeOfChange":1700000005000,"data":"{\"name\":\"Новая\"}"})";
    // Works on a copy because replace() changes the array it is called on, and the template is
    // needed for several rows.
    auto with = [&](const QByteArray &text, const QByteArray &uuid) { return QByteArray(text).replace("%1", uuid); };

    QTest::newRow("folders add new") << QByteArray("POST") << "/favorites/folders/add"
                                     << "{\"folders\":[" + with(item, unknown) + "]}";
    // Adding a uuid that exists must replace its content: the final check of the test demands that
    // this row changes the account.
    QTest::newRow("folders add existing") << QByteArray("POST") << "/favorites/folders/add"
                                          << "{\"folders\":[" + with(item, folder) + "]}";
    QTest::newRow("folders update") << QByteArray("POST") << "/favorites/folders/update"
                                    << "{\"folders\":[" + with(item, folder) + "]}";
    // Mixes a uuid the account has with one it lacks; the unknown one must not stop the other from
    // being deleted.
    QTest::newRow("folders delete") << QByteArray("DELETE") << "/favorites/folders/delete"
                                    << "{\"uuids\":[\"" + folder + "\",\"" + unknown + "\"]}";
    // One of the two rows in which the account has to stay as it was.
    QTest::newRow("folders delete missing") << QByteArray("DELETE") << "/favorites/folders/delete"
                                            << "{\"uuids\":[\"" + unknown + "\"]}";
    QTest::newRow("items add new") << QByteArray("POST") << "/favorites/items/add"
                                   << "{\"item\":" + with(item, unknown) + "}";
    QTest::newRow("items add existing") << QByteArray("POST") << "/favorites/items/add"
                                        << "{\"item\":" + with(item, favourite) + "}";
    QTest::newRow("items update") << QByteArray("POST") << "/favorites/items/update"
                                  << "{\"item\":" + with(item, favourite) + "}";
    QTest::newRow("items delete") << QByteArray("DELETE") << "/favorites/items/delete"
                                  << "{\"uuids\":[\"" + favourite + "\",\"" + unknown + "\"]}";
    QTest::newRow("items delete missing") << QByteArray("DELETE") << "/favorites/items/delete"
                                          << "{\"uuids\":[\"" + unknown + "\"]}";
    // An empty body, for which the test sends no content type either.
    QTest::newRow("status started") << QByteArray("POST") << "/favorites/status/started" << QByteArray();
    QTest::newRow("status completed with time") << QByteArray("POST") << "/favorites/status/completed"
                                                << QByteArray(R"({"completedTime":1700000007000})");
    // The exception among the rows: the service chooses the time, so the second request cannot
    // give the same state as the first.
    QTest::newRow("status completed without time") << QByteArray("POST") << "/favorites/status/completed"
                                                   << QByteArray(R"({"completedTime":null})");
    QTest::newRow("status error") << QByteArray("POST") << "/favorites/status/error"
                                  << QByteArray(R"({"message":"Прерывание"})");
}

void TestLibraryService::favouriteRequestAppliedTwiceLeavesTheAccountAsOnce()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    // The id of the reader's account in accountsConfig.
    const int reader = 7;
    const QByteArray token = readerToken();

    // An account that has synchronised before, from another installation.
    const QJsonObject folder{{"uuid", "3f1c2a9e-5b7d-4c11-9a0e-111111111111"}, {"timeOfChange", 1700000000100.0},
                             {"data", "{\"name\":\"A\",\"parentUuid\":null}"}};
    const QJsonObject favourite{{"uuid", "3f1c2a9e-5b7d-4c11-9a0e-222222222222"}, {"timeOfChange", 1700000000200.0},
                                {"data", "{\"bookId\":3,\"note\":null,\"title\":\"T\"}"}};
    QCOMPARE(post("/favorites/folders/add", token, QJsonObject{{"folders", QJsonArray{folder}}}).status, 200);
    QCOMPARE(post("/favorites/items/add", token, QJsonObject{{"item", favourite}}).status, 200);
    // Set in process, since over HTTP every status would carry this client's own device id. The
    // run is 100 seconds old but completed, so it does not hold back a start from this device.
    ServiceStore::SyncStatus earlier;
    earlier.status = "completed";
    earlier.deviceId = "device-two";
    earlier.startedTime = QDateTime::currentSecsSinceEpoch() - 100;
    earlier.completedTime = 1700000000000;
    m_service->setSyncStatus(reader, earlier);
    // Kept for the last check: the first request must change the account, except in the rows that
    // delete only what is not there. Without it, a service that ignored every request would pass.
    const QJsonObject before = accountState(reader);

    const QByteArray contentType = body.isEmpty() ? QByteArray() : QByteArray("application/json");
    const Answer first = send(verb, path, token, body, contentType);
    QCOMPARE(first.status, 200);
    // One snapshot after each request; the one before the second request is what the second must
    // not alter.
    const QJsonObject once = accountState(reader);
    const Answer second = send(verb, path, token, body, contentType);
    QCOMPARE(second.status, 200);
    // Not const because the new completion time is evened out below before the comparison.
    QJsonObject twice = accountState(reader);

    if (path.endsWith("/completed") && body.contains("null")) {
        // Each completion without a time gets a new one; the client keeps the one its answer carries, which is
        // the one the service keeps. Everything else stays as after the first.
        QJsonObject status = twice.value("status").toObject();
        const QJsonValue answered = second.data().toArray().first().toObject().value("completed_time");
        QCOMPARE(status.value("completed_time"), answered);
        // Later, not just different, so a client that compares the times sees the order of the
        // completions.
        QVERIFY(answered.toDouble() > once.value("status").toObject().value("completed_time").toDouble());
        // Puts the first time into the second snapshot. If the rest is equal the two now match,
        // and any other difference still fails the comparison.
        status.insert("completed_time", once.value("status").toObject().value("completed_time"));
        twice.insert("status", status);
    } else if (path.startsWith("/favorites/status/")) {
        // For the other status requests the answers must agree as well. A repeated start, for
        // example, is answered with the start time of the first.
        QCOMPARE(second.data(), first.data());
    }
    // Compares folders, favourites and status at once.
    QCOMPARE(twice, once);
    // And the first application did what it was for (a deletion of nothing leaves the account alone).
    QCOMPARE(once == before, path.endsWith("/delete") && !body.contains("222222222222")
                                 && !body.contains("111111111111"));
}

void TestLibraryService::syncStatusSetInProcessIsServed_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("device");
    // Counted back from the time the row runs, so the rows do not depend on the date.
    QTest::addColumn<qint64>("startedAgo"); // seconds; -1 = none
    QTest::addColumn<qint64>("completedTime"); // -1 = none
    QTest::addColumn<bool>("keepsStart"); // a start from this installation keeps the started time
    // One run per account: while another installation's start is younger than 601 s, a start (and an error
    // report) from this one leaves the status as it is and is answered with it.
    QTest::addColumn<bool>("refused");

    const QByteArray other = "device-two";
    // The completion time is left from an earlier run. It does not end the current one, because
    // the status says "started".
    QTest::newRow("another device started 30 s ago") << "started" << other << qint64(30) << qint64(1700000000000)
                                                     << false << true;
    // Short of the limit by a margin: the service reads its own clock, seconds after the test wrote the time.
    QTest::newRow("another device started 590 s ago") << "started" << other << qint64(590) << qint64(-1) << false
                                                      << true;
    // Past the limit of 601 seconds: the other installation is taken to have given up, and its run
    // may be replaced.
    QTest::newRow("another device started 700 s ago") << "started" << other << qint64(700) << qint64(-1) << false
                                                      << false;
    // The status decides and not the age alone: a completed run never holds back a new start,
    // whoever made it.
    QTest::newRow("completed") << "completed" << other << qint64(900) << qint64(1700000000001) << false << false;
    QTest::newRow("error without times") << "error" << other << qint64(-1) << qint64(-1) << false << false;
    // The same start arriving again a moment later (a resent request) is the same run...
    QTest::newRow("this device started 2 s ago") << "started" << deviceId << qint64(2) << qint64(-1) << true
                                                 << false;
    // ...but a start long after is a new run, which must look fresh to the other devices.
    QTest::newRow("this device started 700 s ago") << "started" << deviceId << qint64(700) << qint64(-1) << false
                                                   << false;
}

void TestLibraryService::syncStatusSetInProcessIsServed()
{
    QFETCH(QString, status);
    QFETCH(qint64, startedAgo);
    QFETCH(qint64, completedTime);
    QFETCH(QByteArray, device);
    QFETCH(bool, keepsStart);
    QFETCH(bool, refused);
    const int reader = 7;
    // The service is new for this row, so no status can be left over from another one.
    QVERIFY(!m_service->syncStatus(reader));

    // Read once and used both for what is set and for what is expected, so a second that passes in
    // between makes no difference.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ServiceStore::SyncStatus set;
    set.status = status;
    set.deviceId = device;
    // -1 leaves the optional unset, which is something else than a time of 0.
    if (startedAgo >= 0)
        set.startedTime = now - startedAgo;
    if (completedTime >= 0)
        set.completedTime = completedTime;
    m_service->setSyncStatus(reader, set);

    // First read back in process, then over HTTP below, so a failure shows which side is wrong.
    const std::optional<ServiceStore::SyncStatus> read = m_service->syncStatus(reader);
    QVERIFY(read);
    QCOMPARE(read->status, status);
    QCOMPARE(read->deviceId, device);
    QCOMPARE(read->startedTime, set.startedTime);
    QCOMPARE(read->completedTime, set.completedTime);

    // The program sees it as any device's report.
    const QByteArray token = readerToken();
    const QJsonValue none(QJsonValue::Null);
    // Lists every member of the answer. Times that are not set must be there as null and not be
    // left out.
    const QJsonArray expected{QJsonObject{
        {"status", status},
        {"device_id", QString::fromUtf8(device)},
        {"started_time", startedAgo >= 0 ? QJsonValue(double(now - startedAgo)) : none},
        {"completed_time", completedTime >= 0 ? QJsonValue(double(completedTime)) : none}}};
    QCOMPARE(get("/favorites/status/get", token).data(), QJsonValue(expected));
    QCOMPARE(get("/favorites/status/get", secondToken()).status, 404); // another account has none

    if (refused) {
        // The second installation is answered with the first one's run, which goes on untouched.
        const Answer start = send("POST", "/favorites/status/started", token, QByteArray(), QByteArray());
        QCOMPARE(start.status, 200);
        QCOMPARE(start.data(), QJsonValue(expected));
        // The error report is answered with 200 and still changes nothing, which the next check
        // shows: this device does not own the run and may not end it.
        QCOMPARE(post("/favorites/status/error", token, QJsonObject{{"message", "ERRPR 0xA74C7942"}}).status, 200);
        QCOMPARE(get("/favorites/status/get", token).data(), QJsonValue(expected));
        return;
    }

    // A start from this installation takes the run over; the completion time stays.
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(send("POST", "/favorites/status/started", token, QByteArray(), QByteArray()).status, 200);
    const std::optional<ServiceStore::SyncStatus> started = m_service->syncStatus(reader);
    QVERIFY(started);
    QCOMPARE(started->status, QStringLiteral("started"));
    QCOMPARE(started->deviceId, deviceId);
    QVERIFY(started->startedTime);
    // A start 2 seconds after the first is taken for the same request sent again and keeps its
    // time; one 700 seconds later gets the current time.
    if (keepsStart) {
        QCOMPARE(started->startedTime, set.startedTime);
    } else {
        QVERIFY(*started->startedTime >= startedAt);
        QVERIFY(*started->startedTime <= QDateTime::currentSecsSinceEpoch());
    }
    // The last completion must survive a new start, so that it is still known if the new run
    // fails.
    QCOMPARE(started->completedTime, set.completedTime);
}

void TestLibraryService::receivedRequestsKeepWhatArrived()
{
    const QByteArray token = readerToken();
    // The sign-in above is recorded too, which is why the list has to be cleared before the
    // requests that count.
    QVERIFY(!m_service->receivedRequests().isEmpty()); // the sign-in
    m_service->clearReceivedRequests();
    QVERIFY(m_service->receivedRequests().isEmpty());

    // Bodies as sent, not as parsed: spacing, key order and UTF-8 kept.
    const QByteArray add = "{ \"item\": {\"uuid\":\"3f1c2a9e-5b7d-4c11-9a0e-222222222222\",\"timeOfChange\":1,"
                           "\"data\":\"{\\\"title\\\":\\\"Ёж\\\"}\"} }";
    // Hides the member function of the same name within this test; the DELETE below goes through
    // send().
    const QByteArray remove = R"({"uuids":["3f1c2a9e-5b7d-4c11-9a0e-222222222222"]})";
    // Recorded although the answer is 404: the list shows what arrived and not what succeeded.
    QCOMPARE(send("GET", "/favorites/status/get", token, QByteArray(), QByteArray()).status, 404);
    QCOMPARE(send("POST", "/favorites/status/started", token, QByteArray(), QByteArray()).status, 200);
    QCOMPARE(send("POST", "/favorites/items/add", token, add, "application/json; charset=utf-8").status, 200);
    QCOMPARE(send("DELETE", "/favorites/items/delete", token, remove).status, 200);
    // Refused and faulted requests arrived all the same.
    QCOMPARE(plainGet("/books/books?time=0", {{"accept", "application/json"}}).status, 400);
    // Added only now, since with it "/user" closes the connection without an answer.
    m_service->addFault(QStringLiteral("drop,path=/user"));
    QCOMPARE(get("/user", token).error, QNetworkReply::RemoteHostClosedError);
    // The path is asked again at the end and must work by then.
    m_service->clearFaults();

    const QList<LibraryService::ReceivedRequest> received = m_service->receivedRequests();
    // Each entry gives method, path, device id, content type and body, in this order. The path
    // comes without its query: "/books/books?time=0" is recorded as "/books/books".
    const QList<LibraryService::ReceivedRequest> expected{
        {"GET", "/favorites/status/get", deviceId, QByteArray(), QByteArray()},
        {"POST", "/favorites/status/started", deviceId, QByteArray(), QByteArray()},
        {"POST", "/favorites/items/add", deviceId, "application/json; charset=utf-8", add},
        {"DELETE", "/favorites/items/delete", deviceId, "application/json", remove},
        {"GET", "/books/books", QByteArray(), QByteArray(), QByteArray()},
        {"GET", "/user", deviceId, QByteArray(), QByteArray()}};
    // Qt may send a dropped GET once more on a fresh connection; that is a request received too.
    QVERIFY2(received.size() == expected.size() || received.size() == expected.size() + 1,
             qPrintable(QString::number(received.size())));
    for (qsizetype i = 0; i < received.size(); ++i) {
        // There are six expected entries. A seventh can only be the dropped GET sent again, so any
        // index past the end is compared with the last one.
        const LibraryService::ReceivedRequest &want = expected.at(std::min(i, expected.size() - 1));
        QCOMPARE(received.at(i).method, want.method);
        QCOMPARE(received.at(i).path, want.path);
        QCOMPARE(received.at(i).deviceId, want.deviceId);
        QCOMPARE(received.at(i).contentType, want.contentType);
        QCOMPARE(received.at(i).body, want.body);
    }

    // Clearing empties the list but does not stop the recording, so the next request is the first
    // entry again.
    m_service->clearReceivedRequests();
    QCOMPARE(get("/user", token).status, 200);
    QCOMPARE(m_service->receivedRequests().size(), 1);
}

// --- faults -------------------------------------------------------------------------------------------------

void TestLibraryService::statusFaultForTheNextRequests_data()
{
    QTest::addColumn<int>("status");
    // One row for each status, named after its number.
    for (int status : {401, 403, 404, 408, 500, 502, 503, 504})
        QTest::addRow("%d", status) << status;
}

void TestLibraryService::statusFaultForTheNextRequests()
{
    QFETCH(int, status);
    const QByteArray token = readerToken();
    // The fault is used up after two requests to this path.
    m_service->addFault(QStringLiteral("status=%1,path=/base/persons,count=2").arg(status));

    for (int i = 0; i < 2; ++i) {
        const Answer answer = get("/base/persons", token);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
        // Asked between the two faulted requests: it is answered normally and does not use up one
        // of the two either.
        QCOMPARE(get("/base/categories", token).status, 200); // other paths are untouched
    }
    // The third request is the first one after the count has run out.
    QCOMPARE(get("/base/persons", token).status, 200);
}

void TestLibraryService::envelopeFault()
{
    const QByteArray token = readerToken();
    // The HTTP status stays 200 and only the envelope reports the failure, so a client that looks
    // at the status alone would miss it.
    m_service->addFault(QStringLiteral("envelope,path=/favorites/status/get,code=STATUS_NOT_FOUND,count=1"));
    const Answer answer = get("/favorites/status/get", token);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
    // The code given with the fault is passed through as it stands.
    QCOMPARE(answer.envelope().value("code").toString(), QStringLiteral("STATUS_NOT_FOUND"));
    QVERIFY(!answer.envelope().contains("data"));
}

void TestLibraryService::afterApplyFaultAnswersForAStoredChange_data()
{
    // The path is added to this text in the test.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");      // the HTTP status the client sees; 0 = no headers at all
    QTest::addColumn<bool>("answers");    // the reply finishes on its own
    QTest::addColumn<bool>("failedEnvelope");
    // Whether the favourite is in the account afterwards, whatever the client was told.
    QTest::addColumn<bool>("stored");

    // The hard case for a client: it is told that the request failed, but the change has been
    // made.
    QTest::newRow("status after") << "status=503,afterApply=1" << 503 << true << true << true;
    QTest::newRow("envelope after") << "envelope,afterApply=1,code=SERVICE_BUSY" << 200 << true << true << true;
    // The connection closes without headers, so the client cannot know whether the request was
    // carried out.
    QTest::newRow("drop after") << "drop,afterApply=1" << 0 << true << false << true;
    QTest::newRow("silence after") << "silent,afterApply=1" << 0 << false << false << true;
    // Cut and stall spoil an answer that has already been worked out, so the change is stored
    // without needing the mark.
    QTest::newRow("cut") << "cut" << 200 << true << false << true;
    QTest::newRow("stall") << "stall" << 200 << false << false << true;
    // Without the mark the same faults refuse the request before it is handled.
    QTest::newRow("status before") << "status=503" << 503 << true << true << false;
    QTest::newRow("drop before") << "drop" << 0 << true << false << false;
}

void TestLibraryService::afterApplyFaultAnswersForAStoredChange()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(bool, answers);
    QFETCH(bool, failedEnvelope);
    QFETCH(bool, stored);
    const int reader = 7;
    const QByteArray token = readerToken();
    // No count: a resent request meets the fault again, so the client surely sees the fault's answer.
    m_service->addFault(fault + ",path=/favorites/items/add");
    // The third argument of the signal is the status, 0 when no headers were sent.
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);

    const ServiceStore::Item item{"3f1c2a9e-5b7d-4c11-9a0e-222222222222", 1700000003000,
                                  "{\"bookId\":3,\"note\":null,\"title\":\"Ёж\"}"};
    const QJsonObject body{{"item", QJsonObject{{"uuid", item.uuid}, {"timeOfChange", double(item.timeOfChange)},
                                                {"data", item.data}}}};
    QNetworkRequest request = apiRequest("/favorites/items/add", token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // Held here instead of being passed to finish(), because in two of the rows the reply never
    // ends on its own.
    std::unique_ptr<QNetworkReply> reply(m_nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QSignalSpy headers(reply.get(), &QNetworkReply::metaDataChanged);

    if (answers) {
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    } else {
        // The reply gives no sign in these rows, so the test waits until the service reports the
        // request as served.
        QTRY_VERIFY_WITH_TIMEOUT(!served.isEmpty(), 10000);
        // A stalled answer sends its headers first; the service's signal may come before they have
        // arrived on this side.
        if (status != 0)
            QTRY_VERIFY_WITH_TIMEOUT(!headers.isEmpty(), 10000);
        QVERIFY(!reply->isFinished());
    }
    // More than one entry is possible when the request was sent again. Each must have met the same
    // fault.
    for (const QList<QVariant> &entry : std::as_const(served))
        QCOMPARE(entry.at(2).toInt(), status);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    if (status == 0)
        QCOMPARE(headers.count(), 0);
    // A dropped connection has to show as an error to the client, not as an empty answer.
    if (answers && status == 0)
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    if (answers && fault == "cut") {
        // Built by hand because finish() is not used here. peek() leaves the bytes in the reply,
        // and cutShort() accepts either way a cut can show itself.
        const Answer cut{true, reply->error(), status, reply->peek(reply->bytesAvailable()), reply->rawHeaderPairs()};
        QVERIFY(cut.cutShort());
    }
    if (failedEnvelope) {
        const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
        QCOMPARE(envelope.value("success"), QJsonValue(false));
        // Only the row that names a code expects it back.
        if (fault.contains("code="))
            QCOMPARE(envelope.value("code").toString(), QStringLiteral("SERVICE_BUSY"));
    }

    // Read from the service itself, which knows whether the change was made. A request sent twice
    // still leaves one entry, since both carry the same uuid.
    const QList<ServiceStore::Item> favourites = m_service->favorites(reader);
    QCOMPARE(favourites.size(), stored ? 1 : 0);
    if (stored) {
        QCOMPARE(favourites.first().uuid, item.uuid);
        QCOMPARE(favourites.first().timeOfChange, item.timeOfChange);
        QCOMPARE(favourites.first().data, item.data);
    }
    // Ends the connections that would stay open in the silent and stalled rows.
    reply->abort();
    // Other paths are untouched.
    QCOMPARE(get("/favorites/items/get-time-info", token).envelope().value("success"), QJsonValue(stored));
}

void TestLibraryService::rateLimitAnswers429_data()
{
    // The form of the "Retry-After" header; "none" leaves the header out.
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("window"); // seconds
    QTest::newRow("seconds") << "seconds" << 60;
    QTest::newRow("date") << "date" << 60;
    QTest::newRow("http-date") << "http-date" << 60;
    QTest::newRow("none") << "none" << 60;
    // A window other than the default, so the number in the header must follow the setting.
    QTest::newRow("seconds of a shorter window") << "seconds" << 5;
}

void TestLibraryService::rateLimitAnswers429()
{
    QFETCH(QString, form);
    QFETCH(int, window);
    const QByteArray token = readerToken();
    // Two requests are let through for every path that begins with "/books/". The rows with 60
    // leave the window out of the text, so they check the default as well.
    m_service->addFault(QStringLiteral("ratelimit=2,path=/books/,retry-after=%1").arg(form)
                        + (window == 60 ? QString() : QStringLiteral(",window=%1").arg(window)));

    QCOMPARE(get("/books/books?time=0", token).status, 200);
    QCOMPARE(get("/books/books?time=0", token).status, 200);
    // The third request within the window is the first to be refused.
    const Answer limited = get("/books/books?time=0", token);
    QCOMPARE(limited.status, 429);
    QCOMPARE(limited.envelope().value("success"), QJsonValue(false));
    QCOMPARE(get("/user", token).status, 200); // outside the limited paths

    const QByteArray retryAfter = limited.header("Retry-After");
    // Read after the answer, so it can be slightly later than the clock reading the service used.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (form == "seconds") {
        bool ok = false;
        const int seconds = retryAfter.toInt(&ok);
        // At least 1, since 0 would tell the client to try again at once, and never longer than
        // the window.
        QVERIFY2(ok && seconds >= 1 && seconds <= window, retryAfter.constData());
    } else if (form == "date") {
        // The form the program reads: an RFC 2822 date with a numeric zone.
        const QDateTime until = QDateTime::fromString(QString::fromLatin1(retryAfter), Qt::RFC2822Date);
        QVERIFY2(until.isValid(), retryAfter.constData());
        // One second of room on either side, because both clocks are cut to whole seconds and read
        // at different moments.
        QVERIFY(until.toSecsSinceEpoch() > now - 1 && until.toSecsSinceEpoch() <= now + window + 1);
    } else if (form == "http-date") {
        // Checks the shape only: weekday, two-digit day, month, year, time and the word GMT, which
        // is the form HTTP prescribes for dates.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                     .match(QString::fromLatin1(retryAfter))
                     .hasMatch(),
                 retryAfter.constData());
    } else {
        // Null means that the header is absent; one sent without a value would not pass.
        QVERIFY(retryAfter.isNull());
    }
}

void TestLibraryService::bodyFaults_data()
{
    // %1 is the book's id here too, so a fault can be limited to the one book that is asked for.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path"); // "%1" = a book id

    QTest::newRow("truncate") << "truncate,book=%1" << "/books/download/%1";
    QTest::newRow("garble") << "garble,book=%1" << "/books/download/%1";
    // Without a number the service makes up another id, by adding a million to the real one.
    QTest::newRow("wrong-id") << "wrong-id" << "/books/download/%1";
    QTest::newRow("wrong-id given") << "wrong-id=4242,book=%1" << "/books/download/%1";
    QTest::newRow("duplicate-section") << "duplicate-section,book=%1" << "/books/download/%1";
    QTest::newRow("language") << "language=de,book=%1" << "/books/download/%1";
    // The bare word removes the language element, where "language=de" in the row above replaces
    // it.
    QTest::newRow("no language") << "language,book=%1" << "/books/download/%1";
    QTest::newRow("empty-list") << "empty-list" << "/books/books?time=0";
    QTest::newRow("md5-newline") << "md5-newline" << LibraryService::glossariesMd5Path();
    QTest::newRow("md5-wrong") << "md5-wrong" << LibraryService::glossariesMd5Path();
}

void TestLibraryService::bodyFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, path);

    const QByteArray token = readerToken();
    const int book = m_library->books().first().id;
    // Only paths with a marker are filled in; arg() on a text without one would print a warning.
    path = path.contains("%1") ? path.arg(book) : path;
    // Fetched before the fault is added, as the measure for everything that follows.
    const Answer normal = get(path, token);
    QCOMPARE(normal.status, 200);

    m_service->addFault((fault.contains("%1") ? fault.arg(book) : fault) + ",count=1");
    const Answer faulty = get(path, token);
    QCOMPARE(faulty.status, 200);
    QCOMPARE(faulty.error, QNetworkReply::NoError); // the transfer itself is complete
    // Guards against a fault that was accepted but did nothing.
    QVERIFY(faulty.body != normal.body);

    // The row's name chooses the checks, so renaming a row means changing the name here too; an
    // unknown one would end up in the last branch.
    const QString kind = QTest::currentDataTag();
    if (kind == "truncate") {
        // Integer division: of 1001 bytes, 500 are left. The transfer reports no error, so only
        // reading the archive shows that something is missing.
        QCOMPARE(faulty.body, normal.body.left(normal.body.size() / 2));
        QVERIFY(!readsWhole(faulty.body));
    } else if (kind == "garble") {
        QCOMPARE(faulty.body.size(), normal.body.size());
        // First shows that the untouched archive passes, so that the failure in the next check is
        // the fault's work.
        QVERIFY(readsWhole(normal.body));
        QVERIFY(!readsWhole(faulty.body));
    } else if (kind == "wrong-id") {
        // The changed number stands inside the archive, under the path of the book that was asked
        // for.
        QCOMPARE(baseId(faulty.body), book + 1000000);
    } else if (kind == "wrong-id given") {
        QCOMPARE(baseId(faulty.body), 4242);
    } else if (kind == "duplicate-section" || kind == "language" || kind == "no language") {
        // Every book file edited, every other entry as it was.
        const QMap<QString, QByteArray> before = entries(normal.body);
        const QMap<QString, QByteArray> after = entries(faulty.body);
        QCOMPARE(after.keys(), before.keys());
        // Non-greedy and across line breaks, so it takes the first section alone and not
        // everything up to the last closing tag.
        static const QRegularExpression section(QStringLiteral("<section>.*?</section>"),
                                                QRegularExpression::DotMatchesEverythingOption);
        for (auto it = before.begin(); it != before.end(); ++it) {
            const QString was = QString::fromUtf8(it.value());
            const QString now = QString::fromUtf8(after.value(it.key()));
            // The catalogue record must be untouched; the fault concerns the book's texts only.
            if (!it.key().startsWith(QLatin1String("book_"))) {
                QCOMPARE(now, was);
            } else if (kind == "duplicate-section") {
                const QString first = section.match(was).captured();
                QVERIFY(!first.isEmpty());
                // The first section inserted right before itself gives it twice in a row with the
                // rest unchanged. The insertion works on a copy, as insert() changes the string.
                QCOMPARE(now, QString(was).insert(was.indexOf(first), first));
            } else {
                // With a language there must be exactly one element, so the old one has to be
                // replaced and not joined by another; without one, none may be left.
                QCOMPARE(now.count(QStringLiteral("<language>")), kind == "language" ? 1 : 0);
                QCOMPARE(now.contains(QStringLiteral("<language>de</language>")), kind == "language");
            }
        }
    } else if (kind == "empty-list") {
        QCOMPARE(faulty.envelope().value("success"), QJsonValue(true));
        // An empty list inside a successful answer, which a client can hardly tell from "no books
        // changed".
        QCOMPARE(faulty.data(), QJsonValue(QJsonArray()));
    } else if (kind == "md5-newline") {
        QCOMPARE(faulty.body, normal.body + '\n');
    } else {
        // Still the length of a digest. That it is a different one has been checked above against
        // the normal body.
        QCOMPARE(faulty.body.size(), 32);
    }
    QCOMPARE(get(path, token).body, normal.body); // count=1: the next answer is whole again
}

void TestLibraryService::cutClosesMidBody()
{
    const QByteArray token = readerToken();
    const int book = m_library->books().first().id;
    const QByteArray whole = m_library->bookArchive(book);
    // The number is how many bytes of the body are sent before the connection closes.
    m_service->addFault(QStringLiteral("cut=100,book=%1,count=1").arg(book));

    const Answer cut = get(QStringLiteral("/books/download/%1").arg(book), token);
    QCOMPARE(cut.error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(cut.status, 200);
    // The header announces the full length, which is what enables the client to notice the cut.
    QCOMPARE(cut.header("Content-Length").toLongLong(), whole.size());
    // The bytes that did arrive are good, so they could serve as the beginning of a resumed
    // download.
    QCOMPARE(cut.body, whole.left(100));
    QCOMPARE(get(QStringLiteral("/books/download/%1").arg(book), token).body, whole);
}

// No length, and the answer's bytes over and over for as long as the client reads.
void TestLibraryService::endlessBodyNeverEnds()
{
    // A very short text, so the megabytes below can only come from repeating it.
    const QByteArray md5 = m_library->glossariesMd5File();
    m_service->addFault(QStringLiteral("endless,path=%1,count=1").arg(LibraryService::glossariesMd5Path()));
    QNetworkRequest request(QUrl(url(LibraryService::glossariesMd5Path())));
    std::unique_ptr<QNetworkReply> reply(m_nam.get(request));
    QByteArray body;
    // Ends the loop if the data stops coming; the checks after it then fail instead of the test
    // hanging.
    QDeadlineTimer deadline(10000);
    // 4 MiB stand for "without end" here. The loop also stops as soon as the reply finishes, which
    // would be a failure.
    while (body.size() < 4 * 1024 * 1024 && !reply->isFinished() && !deadline.hasExpired()) {
        // Runs the event loop for a moment, without which no data would arrive.
        QTest::qWait(5);
        body += reply->readAll();
    }
    QVERIFY(!reply->isFinished());
    QVERIFY(body.size() >= 4 * 1024 * 1024);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // With a length the client would know when to stop.
    QVERIFY(!reply->hasRawHeader("Content-Length"));
    // Two copies in direct succession show that the text is repeated with nothing in between.
    QVERIFY(body.startsWith(md5 + md5));
    // The reply would never end by itself.
    reply->abort();
}

void TestLibraryService::stallSendsHeadersThenNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("delay"); // before the headers
    QTest::newRow("headers at once") << "stall" << 0;
    // The fault holds back the headers first and the body for good, so a client meets two
    // different waits.
    QTest::newRow("headers after a delay") << "stall,delay=400" << 400;
}

void TestLibraryService::stallSendsHeadersThenNothing()
{
    QFETCH(QString, fault);
    QFETCH(int, delay);
    const QByteArray token = readerToken();
    const int book = m_library->books().first().id;
    m_service->addFault(fault + QStringLiteral(",book=%1").arg(book));
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);

    // Started before the request is sent, so the time measured cannot come out shorter than the
    // delay really was.
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QNetworkReply> reply(m_nam.get(apiRequest(QStringLiteral("/books/download/%1").arg(book), token)));
    // Connected right after sending; nothing can be delivered before the event loop runs in the
    // wait below.
    QSignalSpy headers(reply.get(), &QNetworkReply::metaDataChanged);
    QSignalSpy data(reply.get(), &QNetworkReply::readyRead);
    QVERIFY(headers.wait(5000));
    // Only the lower limit is checked, since a busy machine may always take longer.
    QVERIFY2(clock.elapsed() >= delay, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // Served once the headers went, not when the request came.
    QCOMPARE(served.count(), 1);
    QCOMPARE(served.first().at(2).toInt(), 200);
    // The program's stall timer counts body bytes only; none may come.
    QVERIFY(!data.wait(300));
    QCOMPARE(reply->bytesAvailable(), 0);
    // The connection stays open, so the client sees neither an error nor an end.
    QVERIFY(!reply->isFinished());
    reply->abort();

    // Other requests go on meanwhile.
    QCOMPARE(get("/user", token).status, 200);
}

void TestLibraryService::silentAndDropSendNoHeaders_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("silent") << "silent";
    QTest::newRow("drop") << "drop";
}

void TestLibraryService::silentAndDropSendNoHeaders()
{
    QFETCH(QString, fault);
    const QByteArray token = readerToken();
    // Both faults are added without a count, so a GET that Qt sends again after a drop meets it
    // too.
    m_service->addFault(fault + ",path=/user");
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);

    std::unique_ptr<QNetworkReply> reply(m_nam.get(apiRequest("/user", token)));
    QSignalSpy headers(reply.get(), &QNetworkReply::metaDataChanged);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (fault == "drop") {
        // A drop ends the reply at once, with an error.
        QVERIFY(finished.wait(5000));
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    } else {
        // A silent service keeps the connection open, so the test first waits for the report that
        // the request was handled and then for a while in which no headers may come.
        QVERIFY(served.wait(5000));
        QVERIFY(!headers.wait(300));
        QVERIFY(!reply->isFinished());
        reply->abort();
    }
    // True for both faults: no status line has reached the client.
    QCOMPARE(headers.count(), 0);
    QVERIFY(!served.isEmpty());
    // The service reports 0 as the status when it sent no headers. After a drop there may be a
    // second entry for the repeated request, so only the first is read.
    QCOMPARE(served.first().at(2).toInt(), 0);
}

void TestLibraryService::trickleDeliversTheWholeBodySlowly()
{
    const QByteArray token = readerToken();
    const int book = m_library->books().first().id;
    const QByteArray whole = m_library->bookArchive(book);
    // A little over a fifth of the archive, which gives five pieces at most: 1000 bytes go out as
    // four times 201 and a rest of 196.
    const int step = std::max<int>(1, static_cast<int>(whole.size() / 5) + 1);
    m_service->addFault(QStringLiteral("trickle=%1,interval=20,book=%2").arg(step).arg(book));

    std::unique_ptr<QNetworkReply> reply(m_nam.get(apiRequest(QStringLiteral("/books/download/%1").arg(book), token)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QByteArray received;
    int reads = 0;
    // Collects the data as it comes and counts the arrivals, which a single read at the end could
    // not show.
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        received += reply->readAll();
        ++reads;
    });
    QVERIFY(finished.wait(10000));
    // Takes what may still be in the reply after the last signal.
    received += reply->readAll();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, whole);
    // Fewer than the pieces sent, because two of them may reach the client as one; a body sent in
    // one go would still stay below three.
    QVERIFY2(reads >= 3, qPrintable(QString::number(reads)));
}

void TestLibraryService::controlPathSwitchesFaults()
{
    const QByteArray token = readerToken();
    // Needs no token, so faults can be switched even when signing in is faulted.
    auto control = [this](const QByteArray &verb, const QByteArray &body) {
        QNetworkRequest request(QUrl(url("/control/faults")));
        return finish(m_nam.sendCustomRequest(request, verb, body));
    };

    // One request may carry several faults, one to a line.
    const Answer added = control("POST", "status=502,path=/user\nenvelope,path=/favorites/status/get");
    QCOMPARE(added.status, 200);
    QCOMPARE(added.data().toArray().size(), 2);
    QCOMPARE(m_service->faults().size(), 2);
    // A fault added over HTTP works like one added through addFault().
    QCOMPARE(get("/user", token).status, 502);
    // The control path itself is never faulted, so faults can always be switched off.
    QCOMPARE(control("POST", R"({"kind": "drop"})").status, 200);
    // The drop has no path and so applies to every request, yet this one is answered and lists all
    // three faults.
    QCOMPARE(control("GET", QByteArray()).data().toArray().size(), 3);
    QCOMPARE(control("POST", "status=200").status, 400);

    // Answers with the list after the change, which is now empty.
    QCOMPARE(control("DELETE", QByteArray()).data().toArray().size(), 0);
    QCOMPARE(get("/user", token).status, 200);
}

void TestLibraryService::faultTextRefusals_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown kind") << "explode";
    // Only error statuses make sense as a fault.
    QTest::newRow("success status") << "status=200";
    QTest::newRow("status out of range") << "status=600";
    QTest::newRow("unknown key") << "status=503,colour=red";
    QTest::newRow("not a number") << "cut=abc";
    // The number of requests cannot be below zero.
    QTest::newRow("negative count") << "drop,count=-2";
    QTest::newRow("relative path") << "drop,path=user";
    QTest::newRow("bad retry-after") << "ratelimit=5,retry-after=soon";
    // This kind takes no value; its delay has a key of its own.
    QTest::newRow("value on a bare kind") << "stall=5";
    QTest::newRow("negative delay") << "stall,delay=-1";
    QTest::newRow("delay not a number") << "stall,delay=soon";
    QTest::newRow("key without value") << "drop,book";
    QTest::newRow("after-apply mark not a flag") << "drop,afterApply=yes";
    // Numbers no int holds, nor any number: refused before anything converts them.
    QTest::newRow("cut past an int") << "cut=1e300";
    // Just above 2^63, about 9.22e18, so it would not fit a 64-bit integer either.
    QTest::newRow("cut past a 64-bit integer") << "cut=9.3e18";
    QTest::newRow("cut infinite") << "cut=inf";
    QTest::newRow("delay not a number at all") << "stall,delay=nan";
    QTest::newRow("count infinite below") << "drop,count=-inf";
    // In the JSON form the number of bytes has a name of its own, where the text form writes it
    // behind the kind.
    QTest::newRow("JSON cut past an int") << R"({"kind": "cut", "bytes": 1e300})";
    QTest::newRow("JSON cut infinite") << R"({"kind": "cut", "bytes": "inf"})";
    QTest::newRow("JSON delay not a number") << R"([{"kind": "stall", "delay": "nan"}])";
}

// The command line reads the text form; the control path takes it or JSON, and a refused fault adds nothing.
void TestLibraryService::faultTextRefusals()
{
    QFETCH(QString, text);
    // fromText() reads the text form only, so the JSON rows go through the control path alone.
    if (!text.startsWith('{') && !text.startsWith('['))
        QVERIFY_THROWS_EXCEPTION(Exception, ServiceFault::fromText(text));
    const qsizetype before = m_service->faults().size();
    const Answer answer =
        finish(m_nam.sendCustomRequest(QNetworkRequest(QUrl(url("/control/faults"))), "POST", text.toUtf8()));
    QCOMPARE(answer.status, 400);
    // The fault list is as long as before, so a refused text leaves no half-read fault behind.
    QCOMPARE(m_service->faults().size(), before);
}

// --- books marked changed ------------------------------------------------------------------------------------

void TestLibraryService::markedBookJoinsTheChangedList_data()
{
    // %1 = the book id, %2 = the change time.
    QTest::addColumn<QString>("body");
    // True for rows without a time, where the service chooses one itself.
    QTest::addColumn<bool>("nextSecond");

    QTest::newRow("text with time") << "%1=%2" << false;
    QTest::newRow("JSON with time") << R"({"id": %1, "change_time": %2})" << false;
    QTest::newRow("JSON list with time") << R"([{"id": %1, "change_time": %2}])" << false;
    QTest::newRow("text, next second") << "%1" << true;
    QTest::newRow("JSON, next second") << R"({"id": %1})" << true;
}

void TestLibraryService::markedBookJoinsTheChangedList()
{
    QFETCH(QString, body);
    QFETCH(bool, nextSecond);

    // The earliest changed book, so that moving it later changes every list but the whole one.
    QList<SampleBook> books = m_library->books();
    // Sorted by change time so that the first book is the earliest one and the last gives the
    // latest time in the library.
    std::sort(books.begin(), books.end(), [](const SampleBook &a, const SampleBook &b) {
        return a.changeTime < b.changeTime;
    });
    const SampleBook book = books.first();
    const qint64 latest = books.last().changeTime;
    const QByteArray reader = readerToken();
    const QByteArray second = secondToken();
    // The list for time 0 must be the same before and after: a mark moves a book in time but does
    // not add one.
    const QSet<int> whole = listed(reader, 0);
    // Nothing is newer than the latest time yet, so whatever is listed for it later comes from the
    // mark.
    QVERIFY(listed(reader, latest).isEmpty());

    // The clock is read before and after the request, which brackets the time the service may have
    // chosen.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // The marked time is 1000 seconds past the latest one, clear of all the other books.
    body.replace("%1", QString::number(book.id)).replace("%2", QString::number(latest + 1000));
    const Answer answer = controlChanged("POST", body.toUtf8());
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(answer.status, 200);
    const QJsonArray marks = answer.data().toArray();
    QCOMPARE(marks.size(), 1);
    const QJsonObject mark = marks.first().toObject();
    QCOMPARE(mark.value("id").toInt(), book.id);
    // The answer names the library's time as well, so it is known what clearing the mark will
    // bring back.
    QCOMPARE(qint64(mark.value("original_change_time").toDouble()), book.changeTime);
    const qint64 changeTime = qint64(mark.value("change_time").toDouble());
    if (nextSecond) {
        // Later than the second in which the request was sent, but by no more than one second
        // beyond its end. A client that synchronised within that same second thus still finds the
        // book changed.
        QVERIFY2(changeTime > before && changeTime <= after + 1, qPrintable(QString::number(changeTime - before)));
    } else {
        QCOMPARE(changeTime, latest + 1000);
    }
    QCOMPARE(m_service->changedBooks(), (QMap<int, qint64>{{book.id, changeTime}}));
    // Listing the marks returns the same entries as setting them did.
    QCOMPARE(controlChanged("GET").data().toArray(), marks);

    // Just below the new time only this book has changed; at it, none.
    QCOMPARE(listed(reader, changeTime - 1), QSet<int>{book.id});
    QVERIFY(listed(reader, changeTime).isEmpty());
    QCOMPARE(listed(reader, latest), QSet<int>{book.id});
    QCOMPARE(listed(reader, 0), whole);
    const QMap<int, qint64> changed{{book.id, changeTime}};
    // Each edge is asked on both sides: around the book's old time, which must have no effect any
    // more, and around the new one.
    for (qint64 time : {qint64(0), book.changeTime - 1, book.changeTime, latest, changeTime - 1, changeTime}) {
        QCOMPARE(listed(reader, time), expectedListed(m_topLevel, time, changed));
        // The other account sees the marked book only if its level is offered it; a mark does not
        // widen what is listed.
        QCOMPARE(listed(second, time), expectedListed(m_lowLevel, time, changed));
    }

    // The archive is the one the library holds.
    const Answer archive = get(QStringLiteral("/books/download/%1").arg(book.id), reader);
    QCOMPARE(archive.status, 200);
    // Only the time is moved. The content stays, so a client that downloads the book again gets
    // the same bytes.
    QCOMPARE(archive.body, m_library->bookArchive(book.id));
}

void TestLibraryService::markingRefusals_data()
{
    // %1 = a book of the library.
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("withLibrary");
    // 404 for a book the library lacks, 503 when there is no library to look it up in, and 400 for
    // text that cannot be read as a mark.
    QTest::addColumn<int>("status");

    QTest::newRow("unknown id") << "999999" << true << 404;
    QTest::newRow("unknown id in JSON") << R"({"id": 999999, "change_time": 1800000000})" << true << 404;
    // The first line alone would be accepted. Together with the second nothing may be marked,
    // which the test checks below.
    QTest::newRow("unknown id beside a known one") << "%1=1800000000\n999999" << true << 404;
    QTest::newRow("no library") << "%1" << false << 503;
    QTest::newRow("id not a number") << "seven" << true << 400;
    QTest::newRow("id zero") << "0" << true << 400;
    QTest::newRow("time zero") << "%1=0" << true << 400;
    QTest::newRow("negative time") << "%1=-5" << true << 400;
    QTest::newRow("time not a number") << "%1=soon" << true << 400;
    QTest::newRow("two times") << "%1=5=6" << true << 400;
    QTest::newRow("JSON id as text") << R"({"id": "%1"})" << true << 400;
    // Change times are whole seconds; a fraction is refused and not rounded.
    QTest::newRow("JSON fractional time") << R"({"id": %1, "change_time": 1800000000.5})" << true << 400;
    QTest::newRow("JSON without id") << R"({"change_time": 1800000000})" << true << 400;
    QTest::newRow("JSON unknown key") << R"({"id": %1, "colour": "red"})" << true << 400;
    QTest::newRow("JSON entry not an object") << "[%1]" << true << 400;
}

void TestLibraryService::markingRefusals()
{
    QFETCH(QString, body);
    QFETCH(bool, withLibrary);
    QFETCH(int, status);

    const int id = m_library->books().first().id;
    // Works on a copy so that `body` stays as the row gave it.
    const QString text = QString(body).replace("%1", QString::number(id));
    if (!withLibrary)
        m_service->setLibrary(nullptr);
    const Answer answer = controlChanged("POST", text.toUtf8());
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
    QVERIFY(!answer.envelope().value("message").toString().isEmpty());
    // The message has to name the id that was not found, since a list may contain several.
    if (status == 404)
        QVERIFY2(answer.envelope().value("message").toString().contains("999999"), answer.body.constData());

    // Nothing is marked, not even the known book of a list.
    QVERIFY(m_service->changedBooks().isEmpty());
    QCOMPARE(controlChanged("GET").data(), QJsonValue(QJsonArray()));
    // The command line's form is refused alike.
    if (!text.startsWith('{') && !text.startsWith('[') && !text.contains('\n'))
        QVERIFY_THROWS_EXCEPTION(Exception, m_service->markBookChanged(text));
    // The in-process call refuses by throwing and must leave no mark either.
    QVERIFY(m_service->changedBooks().isEmpty());
}

void TestLibraryService::clearingMarksRestoresTheLibraryTimes()
{
    QList<SampleBook> books = m_library->books();
    std::sort(books.begin(), books.end(), [](const SampleBook &a, const SampleBook &b) {
        return a.changeTime < b.changeTime;
    });
    const qint64 latest = books.last().changeTime;
    const QByteArray reader = readerToken();
    // Edges of the list at the start, in the middle and at the end, kept for the comparison after
    // the marks are cleared.
    const QList<qint64> times{0, books.first().changeTime, books[books.size() / 2].changeTime, latest - 1, latest};
    // Without marks the manifest's time is the latest change time of the library.
    QCOMPARE(bundleUpdateTime(reader), latest);

    // A later mark of the same book replaces the earlier one.
    QCOMPARE(m_service->markBookChanged(books[0].id, latest + 10), latest + 10);
    // The second book is marked between the two marks of the first, so replacing the earlier mark
    // must not disturb it.
    QCOMPARE(controlChanged("POST", QByteArray::number(books[1].id) + '=' + QByteArray::number(latest + 30)).status,
             200);
    QCOMPARE(controlChanged("POST", QByteArray::number(books[0].id) + '=' + QByteArray::number(latest + 20)).status,
             200);
    // One entry for each book: the mark at latest + 10 is gone and the one at latest + 20 stands.
    const QMap<int, qint64> changed{{books[0].id, latest + 20}, {books[1].id, latest + 30}};
    QCOMPARE(m_service->changedBooks(), changed);
    QCOMPARE(listed(reader, latest), (QSet<int>{books[0].id, books[1].id}));
    // At latest + 20 the first book is no longer newer than the time asked for, and only the one
    // at latest + 30 is left.
    QCOMPARE(listed(reader, latest + 20), QSet<int>{books[1].id});
    // The bundle's manifest carries the latest change time too.
    QCOMPARE(bundleUpdateTime(reader), latest + 30);

    const Answer cleared = controlChanged("DELETE");
    QCOMPARE(cleared.status, 200);
    QCOMPARE(cleared.data(), QJsonValue(QJsonArray()));
    QVERIFY(m_service->changedBooks().isEmpty());
    // Every edge must again give what the library alone would give.
    for (qint64 time : times)
        QCOMPARE(listed(reader, time), expectedListed(m_topLevel, time));
    // The manifest's time goes back as well and does not stay at the highest value it has had.
    QCOMPARE(bundleUpdateTime(reader), latest);
}

// --- the program ---------------------------------------------------------------------------------------------

void TestLibraryService::programServesWhatItPrints()
{
    const QString libraryDir = m_dir.filePath("kept-library");
    // The first run must find no library there, or it would have nothing to generate.
    QDir(libraryDir).removeRecursively();
    // Used unchanged for both runs, so the only difference between them is that the directory
    // exists the second time.
    const QStringList arguments{"--library", libraryDir, "--generate", "tiny", "--port", "0",
                                "--accounts", m_dir.filePath("accounts.json"),
                                "--fault", "status=503,path=/base/persons,count=1"};

    auto run = [&](QProcess &process, QString *printed) { return startProgram(process, arguments, printed); };

    QString printed;
    QString base;
    {
        QProcess process;
        base = run(process, &printed);
        QVERIFY2(!base.isEmpty(), qPrintable(printed));
        QVERIFY(printed.contains("Generating"));
        // The demo account is printed with its stored spelling and password, taken from the
        // accounts file that was passed.
        QVERIFY(printed.contains("Demo account: Reader@Example.org  password: reader secret"));

        m_service->stop(); // the requests below go to the program
        // The requests are built by hand from here on, because apiRequest() uses the address of
        // the service in this process.
        QNetworkRequest login(QUrl(base + "/auth/login"));
        login.setRawHeader("accept", "application/json");
        login.setRawHeader("device-id", deviceId);
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : {std::pair{"email", "reader@example.org"}, std::pair{"password", "reader secret"}}) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"");
            part.setBody(value);
            form->append(part);
        }
        QNetworkReply *reply = m_nam.post(login, form);
        // The form has to live until it has been sent; the reply takes it along when it is
        // deleted.
        form->setParent(reply);
        const QByteArray token = finish(reply).header("api-token");
        QVERIFY(!token.isEmpty());

        // Hides the program's address and headers behind a path, as get() does for the service in
        // this process.
        auto request = [&](const QString &path) {
            QNetworkRequest request(QUrl(base + path));
            request.setRawHeader("accept", "application/json");
            request.setRawHeader("device-id", deviceId);
            request.setRawHeader("Api-Authorization", token);
            return finish(m_nam.get(request));
        };
        QCOMPARE(request("/base/persons").status, 503); // the fault of the command line
        QCOMPARE(request("/base/persons").status, 200);

        // The program listened before generating, so the covers point at its own address.
        const int id = request("/books/books?time=0").data().toArray().first().toObject().value("id").toInt();
        bool ok = false;
        const QString record = QString::fromUtf8(readEntry(request(QStringLiteral("/books/download/%1").arg(id)).body,
                                                           "base.xml", &ok));
        QVERIFY(ok);
        // A book need not have a cover, so a missing element is accepted.
        const QRegularExpressionMatch cover = QRegularExpression(QStringLiteral("<cover>([^<]+)</cover>")).match(record);
        if (cover.hasMatch())
            QVERIFY2(cover.captured(1).startsWith(base + "/"), qPrintable(cover.captured(1)));
        // Connected before the kill, so the end of the process cannot be missed.
        QSignalSpy ended(&process, &QProcess::finished);
        process.kill();
        QVERIFY(ended.wait(5000));
    }

    // The kept directory is read back, not generated again.
    QProcess again;
    // startProgram() adds to this text and searches all of it. With the first run's output left
    // in, it would return the old address at once without waiting for the new process.
    printed.clear();
    QVERIFY2(!run(again, &printed).isEmpty(), qPrintable(printed));
    // A start with the same options must take the kept library as it is.
    QVERIFY(!printed.contains("Generating"));
    QSignalSpy ended(&again, &QProcess::finished);
    again.kill();
    QVERIFY(ended.wait(5000));
}

// A kept library is read back while it is the one asked for; another seed or number of books generates it anew
// in its place, which the next run with the same options then reads back.
void TestLibraryService::programKeepsItsLibraryWhileItsOptionsHold()
{
    const QString libraryDir = m_dir.filePath("optioned-library");
    QDir(libraryDir).removeRecursively();
    // Each set of options comes twice in a row: the first run has to generate and the second to
    // read back. The order matters, because every run finds the directory the one before it left.
    const struct
    {
        QStringList options;
        bool generates;
        QString summary;
    } runs[] = {
        {{"--seed", "1"}, true, "seed 1"},
        {{"--seed", "1"}, false, "seed 1"},
        {{"--seed", "2"}, true, "seed 2"},
        {{"--seed", "2"}, false, "seed 2"},
        {{"--seed", "2", "--books", "4"}, true, "4 books"},
        {{"--seed", "2", "--books", "4"}, false, "4 books"},
    };
    for (const auto &[options, generates, summary] : runs) {
        QProcess process;
        QString printed;
        const QStringList arguments = QStringList{"--library", libraryDir, "--generate", "tiny", "--port", "0",
                                                  "--accounts", m_dir.filePath("accounts.json")}
                                      + options;
        QVERIFY2(!startProgram(process, arguments, &printed).isEmpty(), qPrintable(printed));
        // Compares with the expectation in both directions, so generating needlessly fails just
        // like not generating.
        QVERIFY2(printed.contains("Generating") == generates, qPrintable(options.join(' ') + '\n' + printed));
        // The summary names the seed or the number of books of the library in use, which shows
        // that the right one was read and not merely some library.
        QVERIFY2(printed.contains(summary), qPrintable(printed));
        QSignalSpy ended(&process, &QProcess::finished);
        process.kill();
        QVERIFY(ended.wait(5000));
        // No directory with these endings may be left beside the library once the program is up,
        // so a change of options leaves just the one in place.
        QVERIFY(!QDir(libraryDir + ".new").exists() && !QDir(libraryDir + ".old").exists());
    }
}

void TestLibraryService::programMarksBooksFromItsCommandLine()
{
    const QString libraryDir = m_dir.filePath("served-library");
    QDir(libraryDir).removeRecursively();
    // Saved from the test's own library, so the ids passed on the command line are known
    // beforehand and the program need not generate anything.
    QVERIFY(m_library->save(libraryDir));
    const QList<SampleBook> books = m_library->books();
    QVERIFY(books.size() >= 2);
    const int timed = books[0].id;
    const int untimed = books[1].id;
    // The option may be given more than once, with a time and without.
    const QStringList arguments{"--library", libraryDir, "--port", "0",
                                "--changed", QStringLiteral("%1=1800000000").arg(timed),
                                "--changed", QString::number(untimed)};

    QProcess process;
    QString printed;
    // Taken before the start, as the lower limit for the mark that leaves the time to the program.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString base = startProgram(process, arguments, &printed);
    QVERIFY2(!base.isEmpty(), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("Changed book: %1 at 1800000000").arg(timed)), qPrintable(printed));

    const Answer answer = finish(m_nam.get(QNetworkRequest(QUrl(base + "/control/changed"))));
    QMap<int, qint64> marked;
    for (const QJsonValue &entry : answer.data().toArray())
        marked.insert(entry.toObject().value("id").toInt(), qint64(entry.toObject().value("change_time").toDouble()));
    // A QMap returns its keys in ascending order, and which of the two ids is smaller depends on
    // the library.
    QCOMPARE(marked.keys(), (QList<int>{std::min(timed, untimed), std::max(timed, untimed)}));
    QCOMPARE(marked.value(timed), qint64(1800000000));
    QVERIFY(marked.value(untimed) > before);
    QSignalSpy ended(&process, &QProcess::finished);
    process.kill();
    QVERIFY(ended.wait(5000));

    // A book the library lacks stops the program before it serves anything.
    QProcess refused;
    refused.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started directly, since startProgram() would wait for an address that is never printed in
    // this case.
    refused.start(QStringLiteral(LIBRARYSERVICE_PROGRAM),
                  {"--library", libraryDir, "--port", "0", "--changed", "999999"});
    QVERIFY(refused.waitForFinished(20000));
    printed = QString::fromUtf8(refused.readAllStandardOutput());
    // The program has to end by itself with its own exit code; a crash would not count as a
    // refusal.
    QCOMPARE(refused.exitStatus(), QProcess::NormalExit);
    QCOMPARE(refused.exitCode(), 1);
    QVERIFY2(printed.contains("no book 999999"), qPrintable(printed));
    QVERIFY2(!printed.contains("listening"), qPrintable(printed));
}

// The Linux update list, asked as the program's update check asks (a plain request): an old version and the
// service's own release page until the setter, or the program's command line, names others.
void TestLibraryService::updateListNamesWhatItIsGiven()
{
    // The list is a bare object without the envelope the other paths use.
    const auto listOf = [](const Answer &answer) { return QJsonDocument::fromJson(answer.body).object(); };
    const Answer list = plainGet("/app-update/list/linux/ru");
    QCOMPARE(list.status, 200);
    // Compared as a whole, so further members would fail. Until it is told otherwise, the service
    // points to a page of its own.
    QCOMPARE(listOf(list), (QJsonObject{{"version", "1.0.0"}, {"url", url("/app-update/release/linux")}}));
    const Answer page = plainGet("/app-update/release/linux");
    QCOMPARE(page.status, 200);
    QVERIFY2(page.body.contains("Kestrova 1.0.0"), page.body.constData());
    // Only the interface languages have a list.
    QCOMPARE(plainGet("/app-update/list/linux/de").status, 404);
    // Takes effect on the running service, without a new start.
    m_service->setAppUpdate("3.4.5", "https://releases.example.org/3.4.5");
    QCOMPARE(listOf(plainGet("/app-update/list/linux/en")),
             (QJsonObject{{"version", "3.4.5"}, {"url", "https://releases.example.org/3.4.5"}}));

    const QString libraryDir = m_dir.filePath("served-library");
    QDir(libraryDir).removeRecursively();
    QVERIFY(m_library->save(libraryDir));
    QProcess process;
    QString printed;
    const QString base = startProgram(process,
                                      {"--library", libraryDir, "--port", "0", "--app-version", "9.1.0",
                                       "--app-link", "https://releases.example.org/9.1.0"},
                                      &printed);
    QVERIFY2(!base.isEmpty(), qPrintable(printed));
    QVERIFY2(printed.contains("Linux update list: version 9.1.0, https://releases.example.org/9.1.0"),
             qPrintable(printed));
    // Asked in the third interface language; the version and link given on the command line serve
    // for each of them.
    QCOMPARE(listOf(finish(m_nam.get(QNetworkRequest(QUrl(base + "/app-update/list/linux/st"))))),
             (QJsonObject{{"version", "9.1.0"}, {"url", "https://releases.example.org/9.1.0"}}));
    QSignalSpy ended(&process, &QProcess::finished);
    process.kill();
    QVERIFY(ended.wait(5000));
}

// --- the bundle ---------------------------------------------------------------------------------------------

void TestLibraryService::bundleManifestAndArchive()
{
    const QByteArray token = readerToken();
    const Answer manifestAnswer = plainGet("/books/bundle", {{"Api-Authorization", token},
                                                             {"Accept", "application/json"},
                                                             {"Accept-Encoding", "identity"}});
    QCOMPARE(manifestAnswer.status, 200);
    const QJsonObject manifest = QJsonDocument::fromJson(manifestAnswer.body).object();
    // These two members let a client recognise the format before it trusts the rest.
    QCOMPARE(manifest.value("format").toString(), QStringLiteral("kestrova-book-bundle"));
    QCOMPARE(manifest.value("version").toDouble(), 1.0);
    const QJsonObject archive = manifest.value("archive").toObject();
    const QString sha = archive.value("sha256").toString();
    // Checked for its form first, because the name and the address of the archive build on it.
    QVERIFY(QRegularExpression("^[a-f0-9]{64}$").match(sha).hasMatch());
    // The file is named after its content, so a changed bundle gets another name.
    QCOMPARE(archive.value("file").toString(), sha + ".zip");

    const QUrl archiveUrl(archive.value("url").toString());
    QCOMPARE(archiveUrl.scheme(), QStringLiteral("http"));
    QCOMPARE(archiveUrl.host(), QStringLiteral("127.0.0.1"));
    // The address must carry the port this service really has, which is a new one for each row.
    QCOMPARE(archiveUrl.port(), int(m_service->port()));
    // The archive is asked for with the token in a header, so nothing about the account stands in
    // the address.
    QVERIFY(!archiveUrl.hasQuery());

    QSet<int> bundled;
    for (const QJsonValue &book : manifest.value("books").toArray())
        bundled.insert(book.toObject().value("id").toInt());
    QSet<int> offered;
    for (const QJsonValue &entry : get("/books/books?time=0", token).data().toArray())
        offered.insert(entry.toObject().value("id").toInt());
    // The bundle and the book list must agree, or a client that takes the bundle would end up with
    // other books than one that downloads them singly.
    QCOMPARE(bundled, offered);

    const Answer whole = plainGet(archiveUrl.path(), {{"Api-Authorization", token}, {"Accept", "application/zip"}});
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.body.size(), qint64(archive.value("bytes").toDouble()));
    // The digest is computed over what was received, the way a client checks a download.
    QCOMPARE(sha256Hex(whole.body), sha.toLatin1());

    // A level with other books gets a bundle of its own and cannot fetch this one.
    const QByteArray second = secondToken();
    QSet<int> secondOffered;
    for (const QJsonValue &entry : get("/books/books?time=0", second).data().toArray())
        secondOffered.insert(entry.toObject().value("id").toInt());
    const Answer secondArchive =
        plainGet(archiveUrl.path(), {{"Api-Authorization", second}, {"Accept", "application/zip"}});
    // With the same books both levels share one archive and the second account may fetch it.
    // Otherwise this address does not exist for it.
    QCOMPARE(secondArchive.status, secondOffered == offered ? 200 : 404);
    QCOMPARE(plainGet("/books/bundle", {{"Accept", "application/json"}}).status, 401);
}

void TestLibraryService::bundleRangeRequests_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("matchingIfRange");
    QTest::addColumn<int>("status");

    // The digest still fits, so only the rest of the file is sent.
    QTest::newRow("resume") << QString() << true << 206;
    // The digest is another one, so a range would not fit the client's beginning. HTTP then asks
    // for the whole file with 200.
    QTest::newRow("stale If-Range") << QString() << false << 200;
    QTest::newRow("range ignored") << "range-ignored" << true << 200;
    // The status promises the range asked for, but "Content-Range" names another, which a client
    // must notice before it joins the pieces.
    QTest::newRow("range off by one") << "range-wrong" << true << 206;
}

void TestLibraryService::bundleRangeRequests()
{
    QFETCH(QString, fault);
    QFETCH(bool, matchingIfRange);
    QFETCH(int, status);

    const QByteArray token = readerToken();
    const QJsonObject archive = QJsonDocument::fromJson(plainGet("/books/bundle", {{"Api-Authorization", token},
                                                                                   {"Accept", "application/json"}})
                                                            .body)
                                    .object()
                                    .value("archive")
                                    .toObject();
    // Only the path is kept, since plainGet() puts the service's address in front.
    const QString path = QUrl(archive.value("url").toString()).path();
    const QByteArray sha = archive.value("sha256").toString().toLatin1();
    const qint64 total = qint64(archive.value("bytes").toDouble());
    // Any place inside the file will do; a third makes the part that is skipped and the part that
    // is sent differ in size.
    const qint64 start = total / 3;
    if (!fault.isEmpty())
        m_service->addFault(fault + ",path=" + path);

    // "If-Range" carries the digest in quotes, as HTTP writes an entity tag. The 64 letters form a
    // valid digest, just not this one's.
    const Answer answer = plainGet(path, {{"Api-Authorization", token},
                                          {"Accept", "application/zip"},
                                          {"Range", "bytes=" + QByteArray::number(start) + '-'},
                                          {"If-Range", '"' + (matchingIfRange ? sha : QByteArray(64, 'a')) + '"'}});
    QCOMPARE(answer.status, status);
    // For 300 bytes the start is 100 and the text "bytes 100-299/300": the last position is
    // counted from 0, and 200 bytes follow.
    const QByteArray exact = "bytes " + QByteArray::number(start) + '-' + QByteArray::number(total - 1) + '/'
                           + QByteArray::number(total);
    if (status == 206) {
        QCOMPARE(answer.header("Content-Length").toLongLong(), total - start);
        // The header must be right exactly when no fault is set, so the faulted row fails if the
        // service sends the true range.
        QCOMPARE(answer.header("Content-Range") == exact, fault.isEmpty());
    } else {
        // With 200 the body is the complete file, and a client has to drop what it already had.
        QCOMPARE(answer.body.size(), total);
        QCOMPARE(sha256Hex(answer.body), sha);
    }
}

void TestLibraryService::bundleResumesAfterCut()
{
    const QByteArray token = readerToken();
    const QJsonObject archive = QJsonDocument::fromJson(plainGet("/books/bundle", {{"Api-Authorization", token},
                                                                                   {"Accept", "application/json"}})
                                                            .body)
                                    .object()
                                    .value("archive")
                                    .toObject();
    const QString path = QUrl(archive.value("url").toString()).path();
    const QByteArray sha = archive.value("sha256").toString().toLatin1();
    // No size is given, so the service chooses where to cut; the test goes by the number of bytes
    // that arrived.
    m_service->addFault("cut,count=1,path=" + path);

    const Answer cut = plainGet(path, {{"Api-Authorization", token}, {"Accept", "application/zip"}});
    // Accepts either sign of a cut, the closing error or a body shorter than announced.
    QVERIFY(cut.cutShort());
    // With nothing received the second request would start at 0 and would not be a resumption.
    QVERIFY(!cut.body.isEmpty());
    // If 1000 bytes arrived they are the positions 0 to 999, so the next one wanted is 1000: the
    // size of the body is the start of the range.
    const Answer rest = plainGet(path, {{"Api-Authorization", token},
                                        {"Accept", "application/zip"},
                                        {"Range", "bytes=" + QByteArray::number(cut.body.size()) + '-'},
                                        {"If-Range", '"' + sha + '"'}});
    QCOMPARE(rest.status, 206);
    // The digest over both pieces proves that they meet without a gap or an overlap.
    QCOMPARE(sha256Hex(cut.body + rest.body), sha);
}

// --- the AI chat --------------------------------------------------------------------------------------------

Answer TestLibraryService::chat(const QByteArray &authorization, const QByteArray &body, const QByteArray &language)
{
    // Does without apiRequest(), because the page sends neither "device-id" nor
    // "Api-Authorization"; the token goes into "Authorization".
    QNetworkRequest request(QUrl(url("/api/chat")));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept-Language", language);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    return finish(m_nam.post(request, body));
}

void TestLibraryService::aiHealthFollowsItsSwitch()
{
    // Switched off and on again, so the test shows that the path recovers and does not merely fail
    // for good.
    for (const bool healthy : {true, false, true}) {
        m_service->setAiHealthy(healthy);
        const Answer answer = plainGet("/api/health");
        QCOMPARE(answer.status, healthy ? 200 : 503);
        // The body has to agree with the status: "ok" exactly when the service is healthy.
        QCOMPARE(QJsonDocument::fromJson(answer.body).object().value("status").toString() == "ok", healthy);
    }
}

void TestLibraryService::aiChatAnswersWithABookLink_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("answerLanguage");

    QTest::newRow("russian") << QByteArray("ru") << "ru";
    // The header's usual form, with a region and a weight, which has to come down to plain "en".
    QTest::newRow("english") << QByteArray("en-GB,en;q=0.9") << "en";
}

void TestLibraryService::aiChatAnswersWithABookLink()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, answerLanguage);

    // Holds markup and a "%1", both of which must come back unchanged. An answer put together by
    // filling in markers after the question has been inserted would spoil the latter.
    const QString question = QStringLiteral("Что такое <b>свет</b> %1?");
    const Answer answer = chat("Bearer " + readerToken(),
                               QJsonDocument(QJsonObject{{"question", question}}).toJson(), language);
    QCOMPARE(answer.status, 200);
    const QString text = QJsonDocument::fromJson(answer.body).object().value("answer").toString();
    QVERIFY2(text.contains(question), qPrintable(text));
    // The link must be the last thing in the text. The two captures are the language and the
    // book's slug.
    static const QRegularExpression link(QStringLiteral("https://kestrova\\.org/(ru|en|st)/books/([^/\\s]+)$"));
    const QRegularExpressionMatch match = link.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    // A book the reader is offered, named in its own language where it has the answer's.
    bool offered = false;
    for (const SampleBook &book : m_library->books()) {
        if (book.slug == match.captured(2)) {
            offered = SampleLibrary::isOffered(book, m_topLevel) && book.languages.contains(match.captured(1));
            // If the book exists in the language of the answer the link must use it; if not, the
            // link must name another, which the line above requires to be one the book has.
            QCOMPARE(match.captured(1) == answerLanguage, book.languages.contains(answerLanguage));
        }
    }
    QVERIFY2(offered, qPrintable(text));
}

void TestLibraryService::aiChatRefusals_data()
{
    // Put in front of the token. A null array means that no header is sent at all, an empty one
    // that the token is sent bare.
    QTest::addColumn<QByteArray>("scheme");
    // Empty stands for a token that belongs to no session.
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray question = QJsonDocument(QJsonObject{{"question", "Что такое свет?"}}).toJson();
    QTest::newRow("no credential") << QByteArray() << "" << question << 401;
    QTest::newRow("token of no session") << QByteArray("Bearer ") << "" << question << 401;
    // Empty but not null, and that difference is what makes this row send a header where the first
    // one sends none.
    QTest::newRow("bare token, no scheme") << QByteArray("") << "reader" << question << 401;
    // The session is valid, so the refusal is 403 and not 401: signing in again would not help.
    QTest::newRow("account without AI access") << QByteArray("Bearer ") << "second" << question << 403;
    // Blanks count as no question, the way a blank e-mail does at the sign-in.
    QTest::newRow("blank question") << QByteArray("Bearer ") << "reader"
                                    << QJsonDocument(QJsonObject{{"question", "  "}}).toJson() << 422;
    QTest::newRow("question not text") << QByteArray("Bearer ") << "reader"
                                       << QJsonDocument(QJsonObject{{"question", 7}}).toJson() << 422;
    // Text that is not JSON gives 400, whereas JSON with an unusable question gives 422.
    QTest::newRow("not JSON") << QByteArray("Bearer ") << "reader" << QByteArray("{question") << 400;
}

void TestLibraryService::aiChatRefusals()
{
    QFETCH(QByteArray, scheme);
    QFETCH(QString, account);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const QByteArray token = account == "reader"   ? readerToken()
                             : account == "second" ? secondToken()
                                                   : QByteArray("no-such-session");
    // isNull() and not isEmpty(), or the row with the bare token would be sent without a header.
    const Answer answer = chat(scheme.isNull() ? QByteArray() : scheme + token, body);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.envelope().value("success"), QJsonValue(false));
    // The member that holds a reply must not appear, not even beside an error.
    QVERIFY(!answer.body.contains("answer"));
}

// The test class is declared in this source file and not in a header, so the code moc generates
// for it has to be included below.
KESTROVA_TEST_MAIN(TestLibraryService)
#include "tst_libraryservice.moc"
