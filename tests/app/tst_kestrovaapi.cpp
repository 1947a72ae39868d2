#include "common/TestMain.h"

#include "StandInService.h"

#include "app/DeviceId.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/UserObject.h"
#include "libraryservice/LibraryService.h"

#include "SampleLibrary.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using kestrova::test::CannedReply;
using kestrova::test::MessageLog;
using kestrova::test::NetworkLog;
using kestrova::test::scriptedFactory;
using kestrova::test::waitFor;

namespace {

const char *accountsConfig = R"({
  "accounts": [
    {"id": 7, "email": "Reader@Example.org", "password": "reader secret", "name": "Ann", "last_name": "Lee",
     "spiritual_name": "Ananda", "subscribe_level": "%1", "ai_access": true}
  ]
})";


// Chooses the client call that a row of requestsAsSent() makes. GetWithBody stands apart from Get
// because a GET with a body goes out as a custom verb and does not get the short time limits.
enum class Operation { Get, GetWithBody, Post, PostMultiPart, Custom, Delete, Book };

} // namespace

// Lets Operation be the type of a test data column. The macro specialises a Qt template, so it has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestKestrovaAPI : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, and init() and cleanup() around each test function and
    // each of its data rows. A slot ending in _data fills the table for the slot of the same name
    // and is not run as a test.
    void initTestCase();
    void init();
    void cleanup();

    void idsCountFromOnePerClient();
    void headersAsSent_data();
    void headersAsSent();
    void requestsAsSent_data();
    void requestsAsSent();
    void failedAnswersBecomeEnvelopes_data();
    void failedAnswersBecomeEnvelopes();
    void envelopesExpireAfterTheStoreTime();
    void requestCountInMinuteCountsBothEnds();
    void unknownNetworkErrorReplacesTheManagerOnce();
    void clearSessionRequestsDropsEverything();
    void clearSessionRequestsEndsRunningRequests();
    void replacedManagerEndsItsRunningRequests();
    void signInFillsTheUserObject();
    void formFromSomethingThatIsNoMap();
    void insecureAddressesAreRefused_data();
    void insecureAddressesAreRefused();
    void redirectToAnotherOriginIsNotFollowed_data();
    void redirectToAnotherOriginIsNotFollowed();

private:
    // The client the program would make, with recording managers.
    std::unique_ptr<KestrovaAPI> makeClient(int storeTimeMs = KestrovaAPI::defaultStoreTimeMs);

    // Generated once and const, so the tests can share it.
    std::shared_ptr<const SampleLibrary> m_library;
    ServiceAccounts m_accounts;
    // Started anew for each row, so a fault added by one test cannot reach the next.
    std::unique_ptr<LibraryService> m_service;
    // Records the requests and managers of the client's general transport. Its script, where a
    // test sets one, can answer a request in place of the service.
    std::shared_ptr<NetworkLog> m_log;
    // The same record for the book transport. Keeping it apart lets the tests show that book
    // downloads use a manager of their own.
    std::shared_ptr<NetworkLog> m_bookLog;
};

void TestKestrovaAPI::initTestCase()
{
    // A proxy configured on the machine could otherwise take the loopback requests.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 3;
    m_library = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    // The last subscribe level goes into the account here, and signInFillsTheUserObject() expects
    // the same one back.
    m_accounts = ServiceAccounts::fromJson(
        QString::fromUtf8(accountsConfig).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

void TestKestrovaAPI::init()
{
    m_service = kestrova::test::startStandIn(m_library, m_accounts);
    QVERIFY(m_service);
    // New logs make sent and managers start empty, so tests can compare exact sizes. A sign-in is
    // logged too, which is why tests that count requests clear sent after it.
    m_log = std::make_shared<NetworkLog>();
    m_bookLog = std::make_shared<NetworkLog>();
}

void TestKestrovaAPI::cleanup()
{
    // The clients are locals of the test functions, so they are gone by now, also after a failed
    // check, which returns early.
    m_service.reset();
    // Some tests put their own address in the variable. Without this it would outlive them.
    qunsetenv("KESTROVA_API_URL");
}

// Builds a client without a QObject parent, so the returned pointer is its only owner. The two
// factories have the same type and are easy to swap: the book factory comes first, the general one
// after the silent request delay.
std::unique_ptr<KestrovaAPI> TestKestrovaAPI::makeClient(int storeTimeMs)
{
    return std::make_unique<KestrovaAPI>(nullptr, scriptedFactory(m_bookLog), KestrovaAPI::defaultSilentRequestDelayMs,
                                         scriptedFactory(m_log), storeTimeMs);
}


// Ids are handed out when a request is made, not when its answer comes, and plain requests and
// book downloads share one count: get, getBook and post on the first client give 1, 2 and 3, while
// the second client starts at 1 by itself.
void TestKestrovaAPI::idsCountFromOnePerClient()
{
    auto first = makeClient();
    auto second = makeClient();
    QSignalSpy received(first.get(), &KestrovaAPI::received);

    QCOMPARE(first->get("/user"), 1);
    QCOMPARE(first->getBook(m_library->books().first().id), 2);
    QCOMPARE(second->get("/user"), 1);
    QCOMPARE(first->post("/favorites/status/started", "{}", KestrovaAPI::applicationJson), 3);
    QTRY_COMPARE(received.count(), 3);
    QList<int> ids;
    for (const QList<QVariant> &arguments : std::as_const(received))
        ids << arguments.first().toInt();
    // Answers may arrive in a different order than the requests were made, so the ids are sorted
    // before they are compared.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<int>{1, 2, 3}));
    for (const int id : ids) {
        // The signal carries the id; the envelope stays with the client and is looked up by it.
        QVERIFY(first->getResult(id));
        QCOMPARE(first->getResult(id)->id(), id);
    }

    // Removing results and starting a new session does not reuse ids.
    first->removeResult(1);
    QVERIFY(!first->getResult(1));
    first->clearSessionRequests();
    // Id 1 was removed and the session cleared, yet the count goes on after 3.
    QCOMPARE(first->get("/user"), 4);
}

void TestKestrovaAPI::headersAsSent_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("without token") << false;
    QTest::newRow("with token") << true;
}

void TestKestrovaAPI::headersAsSent()
{
    QFETCH(bool, signedIn);
    auto api = makeClient();
    // The helper signs in through this client and returns the token without setting it, so the
    // first setToken() below is still a change.
    const QString token = signedIn ? kestrova::test::signInReader(*api) : QString();
    QCOMPARE(token.isEmpty(), !signedIn);
    QSignalSpy tokenChanged(api.get(), &KestrovaAPI::tokenChanged);
    api->setToken(token);
    // The second call repeats the value and must not signal. With a token the count is therefore
    // 1; without one, empty replaces empty and it stays 0.
    api->setToken(token);
    QCOMPARE(tokenChanged.count(), signedIn ? 1 : 0);

    // Drops the sign-in from the log, so that the single request to /user is all that is counted
    // below.
    m_log->sent.clear();
    const int userId = api->get("/user");
    const int bookId = api->getBook(m_library->books().first().id);
    QVERIFY(waitFor(*api, userId) && waitFor(*api, bookId));

    QCOMPARE(m_log->sent.size(), 1);
    QCOMPARE(m_bookLog->sent.size(), 1);
    for (const NetworkLog::Sent &sent : {m_log->sent.first(), m_bookLog->sent.first()}) {
        const QNetworkRequest &request = sent.request;
        QCOMPARE(request.rawHeader("accept"), QByteArray("application/json"));
        QCOMPARE(request.rawHeader("device-id"), DeviceId::get());
        QVERIFY(!request.rawHeader("device-id").isEmpty());
        // The bare token, no scheme word before it; no header at all without one.
        QCOMPARE(request.hasRawHeader("Api-Authorization"), signedIn);
        // rawHeader() gives an empty array for a missing header, so this line also holds for the
        // row without a token. The check for the header's presence has to be made separately.
        QCOMPARE(request.rawHeader("Api-Authorization"), token.toUtf8());
        QVERIFY(!request.hasRawHeader("Authorization"));
        // Neither request has a body, so neither may name a content type.
        QVERIFY(!request.header(QNetworkRequest::ContentTypeHeader).isValid());
    }

    // The service accepts exactly these headers, and only with the token.
    KestrovaAPIResult *user = api->getResult(userId);
    QCOMPARE(user->isSuccess(), signedIn);
    QCOMPARE(user->isHttpError(), !signedIn);
    if (signedIn) {
        QCOMPARE(user->getData().toObject().value("id").toInt(), 7);
        QVERIFY(!api->getResult(bookId)->isHttpError());
        // The archive's bytes come through body() unchanged.
        QCOMPARE(api->getResult(bookId)->body(), m_library->bookArchive(m_library->books().first().id));
    } else {
        QCOMPARE(user->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    }
}

// The rows pin down how the time limit follows from the path: 15000 ms for exactly /user, 30000 ms
// for paths starting with /base/ or /books/books?, and 300000 ms otherwise. The short limits hold
// for a plain GET; the same paths with a body or as a POST get the long one.
void TestKestrovaAPI::requestsAsSent_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("verb"); // the custom verb, empty for a plain operation
    QTest::addColumn<int>("transferTimeout");

    const QByteArray json = KestrovaAPI::applicationJson;
    QTest::newRow("get /user") << Operation::Get << "/user" << QByteArray() << QByteArray() << 15000;
    // The next rows are near misses: a longer path, another word with the same start, or a query
    // after /user is no longer exactly /user and falls back to 300000.
    QTest::newRow("get longer than /user") << Operation::Get << "/user/extra" << QByteArray() << QByteArray()
                                           << 300000;
    QTest::newRow("get /users") << Operation::Get << "/users" << QByteArray() << QByteArray() << 300000;
    QTest::newRow("get /user?x") << Operation::Get << "/user?x=1" << QByteArray() << QByteArray() << 300000;
    QTest::newRow("get /base/") << Operation::Get << "/base/categories" << QByteArray() << QByteArray() << 30000;
    // The prefix is matched with regard to case, and the row after this one shows that its closing
    // slash is part of it.
    QTest::newRow("get /BASE/") << Operation::Get << "/BASE/categories" << QByteArray() << QByteArray() << 300000;
    QTest::newRow("get /base without slash") << Operation::Get << "/base" << QByteArray() << QByteArray()
                                             << 300000;
    QTest::newRow("get book list") << Operation::Get << "/books/books?time=0" << QByteArray() << QByteArray()
                                   << 30000;
    // Without the question mark the path does not match the book list prefix, so it gets the long
    // limit.
    QTest::newRow("get book list without ?") << Operation::Get << "/books/books" << QByteArray() << QByteArray()
                                             << 300000;
    QTest::newRow("get favourites") << Operation::Get << "/favorites/status/get" << QByteArray() << QByteArray()
                                    << 300000;
    QTest::newRow("get with body to /user") << Operation::GetWithBody << "/user" << json << QByteArray("GET")
                                            << 300000;
    QTest::newRow("get with body, no type") << Operation::GetWithBody << "/base/persons" << QByteArray()
                                            << QByteArray("GET") << 300000;
    QTest::newRow("post to /base/") << Operation::Post << "/base/categories" << json << QByteArray() << 300000;
    QTest::newRow("post without type") << Operation::Post << "/favorites/status/started" << QByteArray()
                                       << QByteArray() << 300000;
    QTest::newRow("multipart") << Operation::PostMultiPart << "/auth/login" << QByteArray("multipart/form-data")
                               << QByteArray() << 300000;
    QTest::newRow("custom verb") << Operation::Custom << "/favorites/items/add" << json << QByteArray("PUT")
                                 << 300000;
    QTest::newRow("delete") << Operation::Delete << "/favorites/items/delete" << json << QByteArray("DELETE")
                            << 300000;
    // The test puts the id of the first book in place of %1.
    QTest::newRow("book") << Operation::Book << "/books/download/%1" << QByteArray() << QByteArray() << 300000;
}

// Makes one call as the row asks, waits for its end, and then compares the logged request with the
// row. The log holds what reached the manager, so URL, verb, headers and time limit are checked as
// they were sent.
void TestKestrovaAPI::requestsAsSent()
{
    QFETCH(Operation, operation);
    QFETCH(QString, path);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, verb);
    QFETCH(int, transferTimeout);

    auto api = makeClient();
    api->setToken(kestrova::test::signInReader(*api));
    // signInReader() has just sent a request through the same log. The size check below expects
    // one entry.
    m_log->sent.clear();
    const QByteArray body = "{}";
    int id = 0;
    switch (operation) {
    case Operation::Get:
        id = api->get(path);
        break;
    case Operation::GetWithBody:
        id = api->get(path, body, contentType);
        break;
    case Operation::Post:
        id = api->post(path, body, contentType);
        break;
    case Operation::PostMultiPart:
        id = api->postMultiPart(path, QVariantMap{{"email", "reader@example.org"}, {"password", "reader secret"}});
        break;
    case Operation::Custom:
        id = api->sendCustomRequest(path, verb, body, contentType);
        break;
    case Operation::Delete:
        id = api->deleteResource(path, body, contentType);
        break;
    case Operation::Book:
        // getBook() takes the id and builds the path itself. The path is filled in here for the
        // URL comparison below.
        path = path.arg(m_library->books().first().id);
        id = api->getBook(m_library->books().first().id);
        break;
    }
    QVERIFY(waitFor(*api, id));

    const std::shared_ptr<NetworkLog> &log = operation == Operation::Book ? m_bookLog : m_log;
    QCOMPARE(log->sent.size(), 1);
    const NetworkLog::Sent &sent = log->sent.first();
    QCOMPARE(sent.request.url().toString(), m_service->baseUrl() + path);
    QCOMPARE(sent.request.transferTimeout(), transferTimeout);
    QCOMPARE(sent.verb, verb);
    // A verb in the row wins over the kind of call, as those requests go out as custom operations:
    // the delete row expects CustomOperation with the verb DELETE, not Qt's DeleteOperation. Of
    // the rest, the two kinds of post expect PostOperation, and Get and Book expect GetOperation.
    const QNetworkAccessManager::Operation expected =
        !verb.isEmpty()                                                        ? QNetworkAccessManager::CustomOperation
        : operation == Operation::Post || operation == Operation::PostMultiPart ? QNetworkAccessManager::PostOperation
                                                                               : QNetworkAccessManager::GetOperation;
    QCOMPARE(sent.operation, expected);
    const QByteArray sentType = sent.request.header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // A multipart body names its own type with the boundary.
    QVERIFY2(contentType.isEmpty() ? sentType.isEmpty() : sentType.startsWith(contentType), sentType.constData());
    // The client marks the replies of book downloads with this property. Other replies must not
    // carry it.
    QCOMPARE(api->getResult(id)->reply()->property("KAPI_book").toBool(), operation == Operation::Book);
}

// Three ways to fail: an HTTP error status with a message, an answer that arrives without a
// network error but reports failure in its body, and a connection closed without an answer. A
// fault names its kind first and then, after commas, the path it applies to and what it answers.
void TestKestrovaAPI::failedAnswersBecomeEnvelopes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("networkError");
    QTest::addColumn<bool>("serviceMessage"); // the error text is the service's own message

    QTest::newRow("503") << "status=503,path=/user,message=Busy now" << int(QNetworkReply::ServiceUnavailableError)
                         << true;
    QTest::newRow("success false") << "envelope,path=/user,code=STATUS_NOT_FOUND,message=Busy now"
                                   << int(QNetworkReply::NoError) << true;
    QTest::newRow("connection dropped") << "drop,path=/user" << int(QNetworkReply::RemoteHostClosedError) << false;
}

// Whatever way the request fails, the caller gets one signal and one envelope that is not a
// success. isHttpError() tells a failure of the transport or status from one reported in the body.
void TestKestrovaAPI::failedAnswersBecomeEnvelopes()
{
    QFETCH(QString, fault);
    QFETCH(int, networkError);
    QFETCH(bool, serviceMessage);

    auto api = makeClient();
    api->setToken(kestrova::test::signInReader(*api));
    m_service->addFault(fault);
    QSignalSpy received(api.get(), &KestrovaAPI::received);
    const int id = api->get("/user");
    KestrovaAPIResult *result = waitFor(*api, id);
    QVERIFY(result);
    QCOMPARE(received.count(), 1);
    QVERIFY(!result->isSuccess());
    // Despite its name this is a QNetworkReply::NetworkError value, not the HTTP status: a 503
    // arrives here as ServiceUnavailableError.
    QCOMPARE(result->getHttpErrorCode(), networkError);
    QCOMPARE(result->isHttpError(), networkError != QNetworkReply::NoError);
    if (serviceMessage) {
        QCOMPARE(result->getErrorText(), QStringLiteral("Busy now"));
    } else {
        // Without an answer there is no message from the service, so getErrorText() falls back on
        // the text of the network error.
        QVERIFY(result->getMessage().isEmpty());
        QCOMPARE(result->getErrorText(), result->getHttpError());
        QVERIFY(!result->getErrorText().isEmpty());
    }
    if (fault.startsWith("envelope"))
        QCOMPARE(result->getCode(), QStringLiteral("STATUS_NOT_FOUND"));
}

// Runs a client with a store time of 1500 ms beside one with the default. The first must drop its
// envelope by itself, not before its time, and the second must still hold its own at the end.
void TestKestrovaAPI::envelopesExpireAfterTheStoreTime()
{
    // Longer than one tick of the expiry timer, so an early removal shows.
    const int storeTime = 1500;
    auto shortLived = makeClient(storeTime);
    auto kept = makeClient();
    QSignalSpy received(shortLived.get(), &KestrovaAPI::received);
    const int keptId = kept->get("/user");
    const int id = shortLived->get("/user");
    QVERIFY(received.wait(10000));
    QVERIFY(waitFor(*kept, keptId));
    // The QPointer turns null when the object is destroyed. This lets the test tell an envelope
    // that was deleted from one that the client merely no longer finds.
    QPointer<KestrovaAPIResult> result = shortLived->getResult(id);
    QVERIFY(result);
    // The arrival as the client noted it, on the clock its expiry reads.
    const qint64 arrived = result->time();

    // Gone by itself, on the ticks of the expiry timer, with nothing else asked of the client.
    QTRY_VERIFY_WITH_TIMEOUT(!shortLived->getResult(id), 60000);
    // Never before the store time.
    const qint64 gone = QDateTime::currentMSecsSinceEpoch() - arrived;
    QVERIFY2(gone > storeTime, qPrintable(QString::number(gone)));
    QTRY_VERIFY(!result); // deleted, not only forgotten

    // A client with the default store time keeps its envelope through the same ticks.
    QVERIFY(kept->getResult(keptId));
}

// The count is static and covers the requests of all clients in the process, book downloads
// included. It reaches back 60 seconds with the end included: requests sent at second 1000 are
// still counted when asked for second 1060, and no longer for 1061.
void TestKestrovaAPI::requestCountInMinuteCountsBothEnds()
{
    auto api = makeClient();
    // The three requests must be sent within one second of the clock for the exact ends to be seen.
    qint64 sentAt = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Requests of earlier tests may still be within the minute, so the check in this loop
        // compares the growth by 3 and not a fixed total.
        const int countBefore = KestrovaAPI::getRequestCountInMin(before);
        api->get("/user");
        api->getBook(m_library->books().first().id);
        api->post("/favorites/status/started", "{}", KestrovaAPI::applicationJson);
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(KestrovaAPI::getRequestCountInMin(before), countBefore + 3);
        // The second read before and after sending is the same, so all three requests carry that
        // time. Otherwise the attempt is worthless for the exact ends, and the loop tries again.
        if (before == after) {
            sentAt = after;
            break;
        }
        // Start again in a second of its own, so the entries of this attempt are all older.
        while (QDateTime::currentSecsSinceEpoch() == after)
            QTest::qWait(20);
    }
    // Fails when each of the five attempts ran over the end of a second.
    QVERIFY(sentAt != 0);
    QVERIFY(KestrovaAPI::getRequestCountInMin() >= 3);
    // Sent exactly 60 s ago still counts; 61 s ago does not.
    QCOMPARE(KestrovaAPI::getRequestCountInMin(sentAt + 60), 3);
    QCOMPARE(KestrovaAPI::getRequestCountInMin(sentAt + 61), 0);
}

void TestKestrovaAPI::unknownNetworkErrorReplacesTheManagerOnce()
{
    // Answers paths starting with /fail, and the download of book 99, with the unknown network
    // error. An empty optional lets the request go on to the service, which the last part of the
    // test needs.
    auto failing = [](const QNetworkRequest &request) -> std::optional<CannedReply::Answer> {
        if (!request.url().path().startsWith("/fail") && !request.url().path().endsWith("/99"))
            return std::nullopt;
        CannedReply::Answer answer;
        answer.error = QNetworkReply::UnknownNetworkError;
        answer.errorText = QStringLiteral("Network gone");
        return answer;
    };
    m_log->script = failing;
    m_bookLog->script = failing;
    auto api = makeClient();
    QCOMPARE(m_log->managers.size(), 1);
    // Watches the manager without owning it, to see later that it was really destroyed.
    QPointer<QNetworkAccessManager> first = m_log->managers.first();

    QSignalSpy received(api.get(), &KestrovaAPI::received);
    // A book download failing so leaves the client's manager alone.
    const int book = api->getBook(99);
    QTRY_COMPARE(received.count(), 1);
    QVERIFY(!api->isNetworkManagerReplacementDue());
    QCOMPARE(m_log->managers.size(), 1);

    // Three failures close together must lead to a single replacement. They also mix get and post,
    // as both go through the same manager.
    const int a = api->get("/fail/a");
    const int b = api->get("/fail/b");
    const int c = api->post("/fail/c", "{}", KestrovaAPI::applicationJson);
    QTRY_COMPARE(received.count(), 4);
    for (const int id : {book, a, b, c})
        QCOMPARE(api->getResult(id)->getHttpErrorCode(), int(QNetworkReply::UnknownNetworkError));

    // A second later the manager is replaced, once for all three; the book transport keeps its own.
    QCOMPARE(m_log->managers.size(), 1);
    // The replacement is announced at once but carried out later, so at this point there is still
    // one manager.
    QVERIFY(api->isNetworkManagerReplacementDue());
    QTRY_COMPARE_WITH_TIMEOUT(m_log->managers.size(), 2, 60000);
    // The old manager may be deleted a little after the new one is made, so this waits rather than
    // checking once.
    QTRY_VERIFY(!first);
    // And no second replacement follows.
    QVERIFY(!api->isNetworkManagerReplacementDue());
    QCOMPARE(m_log->managers.size(), 2);
    QCOMPARE(m_bookLog->managers.size(), 1);
    QVERIFY(m_bookLog->managers.first());

    // The new manager carries on.
    m_log->sent.clear();
    const int user = api->get("/user");
    QVERIFY(waitFor(*api, user));
    QCOMPARE(m_log->paths(), QStringList{"/user"});
    // The client never signed in, so 401 is the right answer here. It shows that the request
    // reached the service through the new manager, as the script does not answer /user.
    QCOMPARE(api->getResult(user)->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
}

// Clears a session that holds a finished answer and a book download still under way. The download
// ends silently, without a signal or an envelope, unlike the plain request in
// clearSessionRequestsEndsRunningRequests().
void TestKestrovaAPI::clearSessionRequestsDropsEverything()
{
    auto api = makeClient();
    api->setToken(kestrova::test::signInReader(*api));
    const int book = m_library->books().first().id;
    m_service->addFault(QStringLiteral("stall,book=%1").arg(book));
    const int user = api->get("/user");
    QVERIFY(waitFor(*api, user));
    const int stalled = api->getBook(book);
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);
    // Waits until the service has the download in hand. Clearing earlier might hit a request that
    // had not left yet.
    QVERIFY(served.wait(5000));
    QPointer<KestrovaAPIResult> kept = api->getResult(user);
    QPointer<QNetworkAccessManager> manager = m_log->managers.last();
    QSignalSpy received(api.get(), &KestrovaAPI::received);

    api->clearSessionRequests();
    QVERIFY(!manager); // at once, not later
    QCOMPARE(m_log->managers.size(), 2);
    QVERIFY(!api->getResult(user));
    // The client forgets the envelope at once, but the object itself may go only when the event
    // loop runs, hence the waiting check.
    QTRY_VERIFY(!kept);
    QVERIFY(!api->getResult(stalled));

    // The new manager works, and the ids go on. The stalled download tells nothing before or after the
    // answer of a later request.
    const int next = api->get("/user");
    QCOMPARE(next, stalled + 1);
    QVERIFY(waitFor(*api, next));
    QVERIFY(api->getResult(next)->isSuccess());
    // The spy was set up before the session was cleared, so a single signal, with the id of the
    // later request, shows that the stalled download stayed silent throughout.
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toInt(), next);
    QVERIFY(!api->getResult(stalled));
}

void TestKestrovaAPI::clearSessionRequestsEndsRunningRequests()
{
    auto api = makeClient();
    api->setToken(kestrova::test::signInReader(*api));
    // With count=1 the fault is used up by the first request to /user, so the request made after
    // clearing gets a normal answer.
    m_service->addFault(QStringLiteral("stall,path=/user,count=1"));
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);
    QSignalSpy received(api.get(), &KestrovaAPI::received);
    const int stalled = api->get("/user");
    // Signing in took the id just before this one. Its finished envelope stands for the answers
    // that clearing must drop.
    const int signIn = stalled - 1;
    QVERIFY(api->getResult(signIn));
    QVERIFY(served.wait(5000));
    QPointer<QNetworkReply> reply = m_log->sent.last().reply;
    QVERIFY(reply && !reply->isFinished());

    api->clearSessionRequests();
    // Ended before the old manager went, not left to its fifteen seconds of transfer time.
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toInt(), stalled);
    QCOMPARE(m_log->managers.size(), 2);
    QVERIFY(!m_log->managers.first());
    // The session's answers go; the envelope that tells a caller its request ended stays for it.
    QVERIFY(!api->getResult(signIn));
    KestrovaAPIResult *result = api->getResult(stalled);
    QVERIFY(result);
    QCOMPARE(result->getHttpErrorCode(), int(QNetworkReply::OperationCanceledError));

    const int next = api->get("/user");
    QVERIFY(waitFor(*api, next));
    QVERIFY(api->getResult(next)->isSuccess());
    QCOMPARE(received.count(), 2);
    api->removeResult(stalled);
    // The reply lives as long as its envelope. Once the envelope is removed, the reply is deleted
    // as well.
    QTRY_VERIFY(!reply);
}

// Replacing the manager after network errors must not leave other requests of the old manager
// hanging. One request is stalled at the service, three others fail and set off the replacement,
// and the stalled one then has to end as cancelled.
void TestKestrovaAPI::replacedManagerEndsItsRunningRequests()
{
    m_log->script = [](const QNetworkRequest &request) -> std::optional<CannedReply::Answer> {
        if (!request.url().path().startsWith("/fail"))
            return std::nullopt;
        CannedReply::Answer answer;
        answer.error = QNetworkReply::UnknownNetworkError;
        answer.errorText = QStringLiteral("Network gone");
        return answer;
    };
    auto api = makeClient();
    api->setToken(kestrova::test::signInReader(*api));
    m_service->addFault(QStringLiteral("stall,path=/user,count=1"));
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);
    QSignalSpy received(api.get(), &KestrovaAPI::received);
    const int stalled = api->get("/user");
    // The request has to be running on the old manager before the failures start the replacement.
    QVERIFY(served.wait(5000));
    QPointer<QNetworkAccessManager> first = m_log->managers.first();

    const QList<int> failed{api->get("/fail/a"), api->post("/fail/b", "{}", KestrovaAPI::applicationJson),
                            api->get("/fail/c")};
    // Three signals so far, one for each failure. The stalled request is still open.
    QTRY_COMPARE(received.count(), 3);

    // The replacement a second later ends the stalled request too; its transfer time is far longer.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 4, 60000);
    QCOMPARE(m_log->managers.size(), 2);
    QTRY_VERIFY(!first);
    // The cancelled request has a different code than the failures, so a caller can tell which of
    // them met the network error.
    QCOMPARE(api->getResult(stalled)->getHttpErrorCode(), int(QNetworkReply::OperationCanceledError));
    for (const int id : failed)
        QCOMPARE(api->getResult(id)->getHttpErrorCode(), int(QNetworkReply::UnknownNetworkError));

    // An aborted request is no network failure of its own: no further replacement is due, and up to the
    // answer of a later request no second envelope came.
    QVERIFY(!api->isNetworkManagerReplacementDue());
    const int next = api->get("/user");
    QVERIFY(waitFor(*api, next));
    QVERIFY(api->getResult(next)->isSuccess());
    QCOMPARE(m_log->managers.size(), 2);
    QList<int> ids;
    for (const QList<QVariant> &arguments : std::as_const(received))
        ids << arguments.first().toInt();
    std::sort(ids.begin(), ids.end());
    QList<int> expected = failed;
    expected << stalled << next;
    std::sort(expected.begin(), expected.end());
    // Comparing the full sorted list shows that each request was reported exactly once: the three
    // failures, the cancelled one and the one made after the replacement.
    QCOMPARE(ids, expected);
}

// Signs in first with a wrong and then with the right password, and fills a UserObject from the
// result. Filling it a second time from the account check must leave the change signals as they
// were.
void TestKestrovaAPI::signInFillsTheUserObject()
{
    auto api = makeClient();
    UserObject user;
    // Starts from a known value, so the true from the account is exactly one change.
    user.setAiAccess(false);
    QSignalSpy emailChanged(&user, &UserObject::emailChanged);
    QSignalSpy aiAccessChanged(&user, &UserObject::aiAccessChanged);

    const int refused = api->postMultiPart("/auth/login", QVariantMap{{"email", "reader@example.org"},
                                                                      {"password", "wrong"}});
    KestrovaAPIResult *refusal = waitFor(*api, refused);
    QVERIFY(refusal);
    QVERIFY(!refusal->isSuccess());
    QVERIFY(refusal->getToken().isEmpty());
    QVERIFY(!refusal->getErrorText().isEmpty());

    const int id = api->postMultiPart("/auth/login", QVariantMap{{"password", "reader secret"},
                                                                 {"email", "reader@example.org"}});
    KestrovaAPIResult *result = waitFor(*api, id);
    QVERIFY(result);
    QVERIFY(result->isSuccess());
    const QString token = result->getToken();
    QVERIFY(!token.isEmpty());
    // The token is handed out by getToken() and must not remain in the body that the envelope
    // keeps.
    QVERIFY(!result->body().contains(token.toUtf8()));
    QVERIFY(result->getHttpError().isEmpty());
    // For a success there is no network error, and the error text is simply the service's message.
    QCOMPARE(result->getErrorText(), result->getMessage());

    user.fromResult(result);
    QCOMPARE(user.id(), 7);
    QCOMPARE(user.name(), QStringLiteral("Ann"));
    QCOMPARE(user.lastName(), QStringLiteral("Lee"));
    QCOMPARE(user.spiritualName(), QStringLiteral("Ananda"));
    QCOMPARE(user.email(), QStringLiteral("Reader@Example.org"));
    QCOMPARE(user.subscribeLevel(), SampleLibrary::subscribeLevels().last());
    QVERIFY(user.aiAccess());
    QCOMPARE(emailChanged.count(), 1);
    QCOMPARE(aiAccessChanged.count(), 1);

    // The account check brings the same user: nothing changes, nothing is signalled.
    api->setToken(token);
    const int check = api->get("/user");
    KestrovaAPIResult *checked = waitFor(*api, check);
    QVERIFY(checked && checked->isSuccess());
    user.fromResult(checked);
    QCOMPARE(emailChanged.count(), 1);
    QCOMPARE(aiAccessChanged.count(), 1);
    User expected;
    expected.fromJson(checked->getData().toObject());
    // The user built up over two results must equal one read directly from the JSON of the account
    // check.
    QVERIFY(*user.toUser() == expected);
}

void TestKestrovaAPI::formFromSomethingThatIsNoMap()
{
    auto api = makeClient();
    // Has to come before the call that prints the warning. Qt Test also fails the test if the
    // expected message does not appear.
    QTest::ignoreMessage(QtWarningMsg, "KestrovaAPI::postMultiPart: Convert to QVariantMap error");
    const int id = api->postMultiPart("/auth/login", QVariant(QStringList{"reader@example.org"}));
    KestrovaAPIResult *result = waitFor(*api, id);
    QVERIFY(result);
    // Sent all the same, as an empty form, which the service refuses.
    QCOMPARE(m_log->paths(), QStringList{"/auth/login"});
    QVERIFY(!result->isSuccess());
    QVERIFY(result->getToken().isEmpty());
}

void TestKestrovaAPI::insecureAddressesAreRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("base"); // what requests go to; empty when none may be sent

    QTest::newRow("http elsewhere") << "http://library.example.org" << QString();
    QTest::newRow("http to a private address") << "http://192.168.1.5:8765" << QString();
    QTest::newRow("http to a name that only starts like loopback") << "http://127.0.0.1.example.org" << QString();
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << QString();
    QTest::newRow("https elsewhere") << "https://library.example.org" << "https://library.example.org";
    QTest::newRow("http to localhost") << "http://localhost:8765" << "http://localhost:8765";
    QTest::newRow("http to 127.0.0.1, trailing slash") << " http://127.0.0.1:8765/ " << "http://127.0.0.1:8765";
    QTest::newRow("http to ::1") << "http://[::1]:8765" << "http://[::1]:8765";
}

// The address is judged when the client is made, which logs one critical message for a refused
// one. Such a client can still be used: its requests get ids, signals and error envelopes as
// usual, but nothing reaches a manager.
void TestKestrovaAPI::insecureAddressesAreRefused()
{
    QFETCH(QString, address);
    QFETCH(QString, base);
    const bool sent = !base.isEmpty();

    // Nothing leaves the machine: every request that is sent gets a canned answer.
    auto canned = [](const QNetworkRequest &) {
        CannedReply::Answer answer;
        answer.status = 200;
        answer.body = R"({"success": true, "data": {}})";
        return std::optional(answer);
    };
    m_log->script = canned;
    m_bookLog->script = canned;
    // Must be set before makeClient(), as the client reads it when it is built. The message log
    // likewise has to exist by then to catch the critical message.
    qputenv("KESTROVA_API_URL", address.toUtf8());
    MessageLog messages;
    auto api = makeClient();
    QCOMPARE(messages.count(QtCriticalMsg, "is refused"), sent ? 0 : 1);
    api->setToken("secret-token");

    QSignalSpy received(api.get(), &KestrovaAPI::received);
    // Covers both transports and the form post, so the refusal is checked on each of these ways
    // out. The book id is arbitrary, as no service is asked.
    const QList<int> ids{api->get("/user"), api->getBook(5),
                         api->postMultiPart("/auth/login", QVariantMap{{"email", "a@b.c"}, {"password", "secret"}})};
    QTRY_COMPARE(received.count(), 3);
    QCOMPARE(m_log->sent.size() + m_bookLog->sent.size(), sent ? 3 : 0);
    for (const int id : ids) {
        KestrovaAPIResult *result = api->getResult(id);
        QVERIFY(result);
        QCOMPARE(result->isSuccess(), sent);
        QCOMPARE(result->isHttpError(), !sent);
        if (!sent)
            QVERIFY2(result->getErrorText().startsWith("Refused"), qPrintable(result->getErrorText()));
    }
    // For a refused address baseUrl() still gives back what was set.
    QCOMPARE(api->baseUrl(), sent ? base : address);
    if (sent)
        QCOMPARE(m_log->sent.first().request.url().toString(), base + "/user");
    QCOMPARE(messages.count(QtWarningMsg, "KestrovaAPI::sendRequest: refused"), sent ? 0 : 3);
}

void TestKestrovaAPI::redirectToAnotherOriginIsNotFollowed_data()
{
    QTest::addColumn<bool>("direct");       // a plain request on the client's manager, not one of the client's
    QTest::addColumn<bool>("factoryMade");  // the manager comes from the client's factory
    QTest::addColumn<bool>("replaced");     // asked after a sign-out replaced the manager

    QTest::newRow("client request") << false << true << false;
    QTest::newRow("plain request on the manager") << true << true << false;
    QTest::newRow("plain request on the client's own manager") << true << false << false;
    QTest::newRow("plain request on the manager after sign-out") << true << true << true;
}

// Lets one loopback server redirect to a second one and checks that the second is not contacted.
// The plain requests show that the rule sits on the manager itself, also on one the client makes
// without a factory and on the one made when the session is cleared.
void TestKestrovaAPI::redirectToAnotherOriginIsNotFollowed()
{
    QFETCH(bool, direct);
    QFETCH(bool, factoryMade);
    QFETCH(bool, replaced);

    // A loopback server that sends the client on to another host.
    QTcpServer elsewhere;
    if (!elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2"))))
        QSKIP("no second loopback address to listen on");
    QTcpServer redirecting;
    QVERIFY(redirecting.listen(QHostAddress::LocalHost));
    const QByteArray location = "http://127.0.0.2:" + QByteArray::number(elsewhere.serverPort()) + "/user";
    connect(&redirecting, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = redirecting.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket, location] {
            socket->readAll();
            // The zero length marks the answer as complete, so the client need not wait for the
            // connection to close.
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
        });
    });
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(redirecting.serverPort());
    qputenv("KESTROVA_API_URL", base);
    auto api = factoryMade ? makeClient() : std::make_unique<KestrovaAPI>(nullptr);
    api->setToken("secret-token");
    if (replaced)
        api->clearSessionRequests();

    // Followed, the request would wait at the other host for ever; not followed, it ends with the redirect.
    std::unique_ptr<QNetworkReply> reply;
    int id = 0;
    if (direct)
        reply.reset(api->networkManager()->get(QNetworkRequest(QUrl(QString::fromLatin1(base + "/user")))));
    else
        id = api->get("/user");
    const auto ended = [&] { return direct ? reply->isFinished() : api->getResult(id) != nullptr; };
    // Stops at either outcome, so a followed redirect fails the next check at once and does not
    // use up the whole minute.
    QTRY_VERIFY_WITH_TIMEOUT(ended() || elsewhere.hasPendingConnections(), 60000);
    QVERIFY(ended());
    // A connection of the test's own after the end: the other host takes connections in order, so one of the
    // client's would come before it.
    QTcpSocket probe;
    probe.connectToHost(elsewhere.serverAddress(), elsewhere.serverPort());
    QVERIFY(probe.waitForConnected(60000));
    QTRY_VERIFY_WITH_TIMEOUT(elsewhere.hasPendingConnections(), 60000);
    std::unique_ptr<QTcpSocket> first(elsewhere.nextPendingConnection());
    // Matching ports show that the first connection in the queue is the probe's, so the client
    // made none before it.
    QCOMPARE(first->peerPort(), probe.localPort());
    QVERIFY(!elsewhere.hasPendingConnections());
    if (direct) {
        // Qt reports a redirect that its policy does not allow with this error and keeps the
        // status 302 of the answer that asked for it.
        QCOMPARE(reply->error(), QNetworkReply::InsecureRedirectError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    } else {
        QVERIFY(api->getResult(id)->isHttpError());
    }
}

// Supplies the program's main function for this test class. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
KESTROVA_TEST_MAIN(TestKestrovaAPI)
#include "tst_kestrovaapi.moc"
