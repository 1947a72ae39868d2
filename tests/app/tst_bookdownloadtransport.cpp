#include "common/TestMain.h"

#include "StandInService.h"

#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "libraryservice/LibraryService.h"
#include "update/UpdateConnectionRetry.h"

#include "SampleLibrary.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

using kestrova::test::CannedReply;
using kestrova::test::MessageLog;
using kestrova::test::NetworkLog;
using kestrova::test::scriptedFactory;
using kestrova::test::waitFor;

namespace {

const char *accountsConfig = R"({
  "accounts": [
    {"id": 7, "email": "reader@example.org", "password": "reader secret", "name": "Ann", "last_name": "Lee",
     "spiritual_name": "", "subscribe_level": "%1", "ai_access": false}
  ]
})";


bool recovered(const KestrovaAPIResult *result)
{
    return result && result->reply() && result->reply()->property("KAPI_connectionRecovery").toBool();
}

// Book answers the stand-in never gives: a body without a declared length, in chunks or up to the close
// of the connection, sent in steps so that a client that gives up early is seen doing so. A step goes only
// once the client has taken in the steps before it, so that a busy machine cannot let the server run ahead
// of what the client has seen.
class UndeclaredLengthServer : public QObject
{
public:
    enum class Framing { Chunked, UntilClose };

    UndeclaredLengthServer(QByteArray body, Framing framing)
        : m_body(std::move(body))
        , m_framing(framing)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool isListening() const { return m_server.isListening(); }
    // The client closed the connection while part of the body was still to be sent.
    bool leftEarly() const { return m_leftEarly; }
    // The body bytes the client has taken in; negative once it has none to show.
    void setReceived(std::function<qint64()> received) { m_received = std::move(received); }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_request += socket->readAll();
            if (!m_request.contains("\r\n\r\n") || m_started)
                return;
            m_started = true;
            socket->write(m_framing == Framing::Chunked
                              ? "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nTransfer-Encoding: chunked\r\n\r\n"
                              : "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(socket);
            connect(socket, &QTcpSocket::disconnected, this, [this] {
                if (m_sent < m_body.size())
                    m_leftEarly = true;
            });
            connect(timer, &QTimer::timeout, socket, [this, socket, timer] {
                if (!m_received || m_received() < m_sent)
                    return;
                const QByteArray step = m_body.mid(m_sent, m_body.size() / 8 + 1);
                m_sent += step.size();
                if (m_framing == Framing::Chunked)
                    socket->write(QByteArray::number(step.size(), 16) + "\r\n" + step + "\r\n");
                else
                    socket->write(step);
                if (m_sent < m_body.size())
                    return;
                timer->stop();
                if (m_framing == Framing::Chunked)
                    socket->write("0\r\n\r\n");
                else
                    socket->disconnectFromHost();
            });
            timer->start(50);
        });
    }

    QTcpServer m_server;
    QByteArray m_body;
    Framing m_framing;
    QByteArray m_request;
    bool m_started = false;
    qsizetype m_sent = 0;
    bool m_leftEarly = false;
    std::function<qint64()> m_received;
};

} // namespace

class TestBookDownloadTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void quietDownloadsAreAbortedAfterTheStallTime_data();
    void quietDownloadsAreAbortedAfterTheStallTime();
    void retiredGenerationsSilentPeersAreAborted();
    void cancelledDownloadsLeaveNothing();
    void repliesOverTheLimitFailTheBook_data();
    void repliesOverTheLimitFailTheBook();

private:
    std::unique_ptr<KestrovaAPI> makeClient(int silentDelayMs, int stallTimeoutMs,
                                            qint64 maxBookBytes = BookDownloadTransport::defaultMaxReplyBytes);
    int book(int index) const { return m_library->books().at(index).id; }

    std::shared_ptr<const SampleLibrary> m_library;
    ServiceAccounts m_accounts;
    std::unique_ptr<LibraryService> m_service;
    std::shared_ptr<NetworkLog> m_bookLog;
    QString m_token;
};

void TestBookDownloadTransport::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Tiny;
    options.seed = 5;
    options.books = 5;
    m_library = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    QVERIFY(m_library->books().size() >= 5);
    m_accounts = ServiceAccounts::fromJson(
        QString::fromUtf8(accountsConfig).arg(SampleLibrary::subscribeLevels().last()).toUtf8());
}

void TestBookDownloadTransport::init()
{
    m_service = kestrova::test::startStandIn(m_library, m_accounts);
    QVERIFY(m_service);
    m_bookLog = std::make_shared<NetworkLog>();

    KestrovaAPI api(nullptr);
    m_token = kestrova::test::signInReader(api);
    QVERIFY(!m_token.isEmpty());
}

void TestBookDownloadTransport::cleanup()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

std::unique_ptr<KestrovaAPI> TestBookDownloadTransport::makeClient(int silentDelayMs, int stallTimeoutMs,
                                                                  qint64 maxBookBytes)
{
    auto api = std::make_unique<KestrovaAPI>(nullptr, scriptedFactory(m_bookLog), silentDelayMs,
                                             KestrovaAPI::NetworkFactory(), KestrovaAPI::defaultStoreTimeMs,
                                             stallTimeoutMs, maxBookBytes);
    api->setToken(m_token);
    return api;
}

void TestBookDownloadTransport::quietDownloadsAreAbortedAfterTheStallTime_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("stallTime");
    QTest::addColumn<int>("headersDelay"); // how long the stand-in holds the headers back
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("status"); // HTTP status the reply had when it ended

    // The stand-in answers on this thread, beside the client's timers: on a busy machine either may run seconds
    // late, so the times leave room for that. Headers alone do not count as life; body bytes arriving more
    // often than the stall time do.
    QTest::newRow("headers, then silence") << "stall" << 2000 << 0 << true << 200;
    // Late headers do not put the abort off: it comes at the stall time counted from the request's start.
    QTest::newRow("late headers, then silence") << "stall,delay=3000" << 6000 << 3000 << true << 200;
    QTest::newRow("no answer at all") << "silent" << 2000 << 0 << true << 0;
    QTest::newRow("body in slow steps") << "trickle=%1,interval=150" << 2000 << 0 << false << 200;
}

void TestBookDownloadTransport::quietDownloadsAreAbortedAfterTheStallTime()
{
    QFETCH(QString, fault);
    QFETCH(int, stallTime);
    QFETCH(int, headersDelay);
    QFETCH(bool, aborted);
    QFETCH(int, status);

    const int id = book(0);
    const QByteArray archive = m_library->bookArchive(id);
    // Thirty-two steps, so the whole download outlasts twice the stall time.
    if (fault.contains("%1"))
        fault = fault.arg(archive.size() / 32 + 1);
    m_service->addFault(fault + QStringLiteral(",book=%1").arg(id));
    auto api = makeClient(KestrovaAPI::defaultSilentRequestDelayMs, stallTime);

    QElapsedTimer clock;
    clock.start();
    const int request = api->getBook(id);
    // The most the download's stall timer had left once the reply had heard something: started again by the
    // headers, it would have its whole time left.
    auto leftOnceHeard = std::make_shared<qint64>(-1);
    if (headersDelay > 0) {
        QVERIFY(!m_bookLog->sent.isEmpty());
        QNetworkReply *reply = m_bookLog->sent.last().reply;
        QVERIFY(reply);
        QList<QTimer *> stallTimers;
        for (QTimer *timer : reply->findChildren<QTimer *>(Qt::FindDirectChildrenOnly)) {
            if (timer->isSingleShot() && timer->interval() == stallTime)
                stallTimers.append(timer);
        }
        QCOMPARE(stallTimers.size(), 1);
        QTimer *stall = stallTimers.first();
        // Queued, so that it looks after whatever the download made of what it heard.
        const auto note = [stall, leftOnceHeard] {
            if (stall->isActive())
                *leftOnceHeard = std::max<qint64>(*leftOnceHeard, stall->remainingTime());
        };
        connect(reply, &QNetworkReply::metaDataChanged, stall, note, Qt::QueuedConnection);
        connect(reply, &QNetworkReply::readyRead, stall, note, Qt::QueuedConnection);
    }
    KestrovaAPIResult *result = waitFor(*api, request);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(result);
    QCOMPARE(recovered(result), aborted);
    QCOMPARE(result->reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    if (aborted) {
        QCOMPARE(result->getHttpErrorCode(), int(QNetworkReply::OperationCanceledError));
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(elapsed >= stallTime * 95 / 100, qPrintable(QString::number(elapsed)));
        // The headers came at least their delay after the timer started, and left it running on: what it had left
        // then was at most the rest of its time, give or take the 5 % of a coarse timer at each end (the stall
        // timer's and the stand-in's delay).
        if (headersDelay > 0) {
            QVERIFY2(*leftOnceHeard >= 0, "the stall timer was not running when the headers came");
            QVERIFY2(*leftOnceHeard <= stallTime - headersDelay + stallTime / 20 + headersDelay / 20,
                     qPrintable(QString::number(*leftOnceHeard)));
        }
        QVERIFY(!result->reply()->property("KAPI_cancelled").toBool());
    } else {
        QVERIFY2(elapsed > 2 * stallTime, qPrintable(QString::number(elapsed)));
        QCOMPARE(result->getHttpErrorCode(), int(QNetworkReply::NoError));
        QCOMPARE(result->body(), archive);
    }
}

void TestBookDownloadTransport::retiredGenerationsSilentPeersAreAborted()
{
    // The stand-in cannot make the network layer give up a connection for a re-send, so two requests of
    // the first manager get that failure canned; the others go to the stand-in.
    const int resendA = 900001;
    const int resendB = 900002;
    m_bookLog->script = [&](const QNetworkRequest &request) -> std::optional<CannedReply::Answer> {
        const QString path = request.url().path();
        if (!path.endsWith(QString::number(resendA)) && !path.endsWith(QString::number(resendB)))
            return std::nullopt;
        CannedReply::Answer answer;
        answer.error = QNetworkReply::ContentReSendError;
        answer.errorText = QStringLiteral("Server shut down connection; request must be resent");
        return answer;
    };
    const int silentBook = book(0);
    const int stalledBook = book(1);
    m_service->addFault(QStringLiteral("silent,book=%1").arg(silentBook));
    m_service->addFault(QStringLiteral("stall,book=%1").arg(stalledBook));
    const int silentDelay = 300;
    MessageLog messages;
    auto api = makeClient(silentDelay, BookDownloadTransport::defaultStallTimeoutMs);

    QSignalSpy served(m_service.get(), &LibraryService::requestServed);
    const int silent = api->getBook(silentBook);
    const int stalled = api->getBook(stalledBook);
    QTRY_COMPARE(served.count(), 2); // both reached the stand-in before the trouble
    QCOMPARE(m_bookLog->managers.size(), 1);
    const auto replyOf = [this](int bookId) {
        for (const NetworkLog::Sent &sent : std::as_const(m_bookLog->sent)) {
            if (sent.request.url().path().endsWith(QLatin1Char('/') + QString::number(bookId)))
                return sent.reply;
        }
        return QPointer<QNetworkReply>();
    };
    // The stalled download has answered as far as the client can see: its headers have come in.
    QPointer<QNetworkReply> stalledReply = replyOf(stalledBook);
    QVERIFY(stalledReply);
    QTRY_VERIFY_WITH_TIMEOUT(stalledReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(), 60000);
    QPointer<QNetworkAccessManager> first = m_bookLog->managers.first();

    const int failedA = api->getBook(resendA);
    const int failedB = api->getBook(resendB);
    QVERIFY(waitFor(*api, failedA) && waitFor(*api, failedB));
    QCOMPARE(api->getResult(failedA)->getHttpErrorCode(), int(QNetworkReply::ContentReSendError));
    // Retired once, however many of its downloads failed so.
    QCOMPARE(messages.count(QtInfoMsg, "Book transport generation=1 retired; checking silent peers in 300 ms"), 1);
    QCOMPARE(messages.count(QtInfoMsg, "retired"), 1);

    // New downloads go to a new manager while the old one's downloads run on.
    const int fresh = api->getBook(book(2));
    QCOMPARE(m_bookLog->managers.size(), 2);
    KestrovaAPIResult *freshResult = waitFor(*api, fresh);
    QVERIFY(freshResult && !freshResult->isHttpError());
    QCOMPARE(freshResult->body(), m_library->bookArchive(book(2)));

    // After the delay only the download that heard nothing is aborted for recovery.
    KestrovaAPIResult *silentResult = waitFor(*api, silent);
    QVERIFY(silentResult);
    QVERIFY(recovered(silentResult));
    QCOMPARE(messages.count(QtInfoMsg, QStringLiteral("Book transport generation=1 recovering silent request=%1")
                                           .arg(silent)),
             1);
    // The check ran through every download of the generation at once, and a generation is checked once,
    // after its one retirement: no later check comes for the download that answered.
    QVERIFY(!api->getResult(stalled));
    QCOMPARE(messages.count(QtInfoMsg, "recovering silent request"), 1);
    QCOMPARE(messages.count(QtInfoMsg, "retired"), 1);

    // The retired manager goes only with the last of its replies: with each of the others gone and what
    // their going left for later deleted, it is still there.
    const auto gone = [](const QPointer<QNetworkReply> &reply) {
        if (!QTest::qWaitFor([&reply] { return reply.isNull(); }, 60000))
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    };
    QPointer<QNetworkReply> failedReplyA = replyOf(resendA);
    QPointer<QNetworkReply> failedReplyB = replyOf(resendB);
    QVERIFY(stalledReply && failedReplyA && failedReplyB);
    QVERIFY(first);
    api->cancelBookDownloads();
    QVERIFY(gone(stalledReply));
    QVERIFY(first);
    api->removeResult(failedA);
    api->removeResult(failedB);
    QVERIFY(gone(failedReplyA) && gone(failedReplyB));
    QVERIFY(first);
    api->removeResult(silent);
    QTRY_VERIFY(!first);
    QVERIFY(!api->getResult(stalled));
}

void TestBookDownloadTransport::cancelledDownloadsLeaveNothing()
{
    m_service->addFault(QStringLiteral("silent,book=%1").arg(book(0)));
    m_service->addFault(QStringLiteral("stall,book=%1").arg(book(1)));
    m_service->addFault(QStringLiteral("trickle=64,interval=200,book=%1").arg(book(2)));
    // Nothing waits for the stall time or a silent check: the replies and their timers are seen gone.
    auto api = makeClient(100, BookDownloadTransport::defaultStallTimeoutMs);
    QSignalSpy served(m_service.get(), &LibraryService::requestServed);
    QSignalSpy received(api.get(), &KestrovaAPI::received);
    const QList<int> ids{api->getBook(book(0)), api->getBook(book(1)), api->getBook(book(2))};
    QTRY_COMPARE(served.count(), 3);
    QCOMPARE(m_bookLog->sent.size(), 3);

    MessageLog messages;
    api->cancelBookDownloads();
    QCOMPARE(received.count(), 0);
    // Deleted, not left behind, and their stall timers with them; a cancel retires without a silent check.
    for (const NetworkLog::Sent &sent : std::as_const(m_bookLog->sent))
        QTRY_VERIFY_WITH_TIMEOUT(!sent.reply, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_bookLog->managers.first(), 60000);
    QCOMPARE(messages.count(QtInfoMsg, "checking silent peers"), 0);

    // The next download opens a new manager and arrives, the only answer before it or with it.
    const int next = api->getBook(book(3));
    QCOMPARE(m_bookLog->managers.size(), 2);
    KestrovaAPIResult *result = waitFor(*api, next);
    QVERIFY(result && !result->isHttpError());
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toInt(), next);
    for (const int id : ids)
        QVERIFY(!api->getResult(id));
}

void TestBookDownloadTransport::repliesOverTheLimitFailTheBook_data()
{
    QTest::addColumn<QString>("server"); // "stand-in", "chunked" or "until close"
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("refused");

    const qint64 size = m_library->bookArchive(book(0)).size();
    // A declared length over the limit is enough: the body need not come at all.
    QTest::newRow("declared length over, body held back") << "stand-in" << "stall" << size - 1 << true;
    QTest::newRow("declared length over") << "stand-in" << "" << size - 1 << true;
    QTest::newRow("declared length at the limit") << "stand-in" << "" << size << false;
    // Without a declared length the bytes that arrived decide, before the rest of the body is sent.
    QTest::newRow("chunked, over") << "chunked" << "" << size / 2 << true;
    QTest::newRow("chunked, at the limit") << "chunked" << "" << size << false;
    QTest::newRow("until close, over") << "until close" << "" << size / 2 << true;
}

void TestBookDownloadTransport::repliesOverTheLimitFailTheBook()
{
    QFETCH(QString, server);
    QFETCH(QString, fault);
    QFETCH(qint64, limit);
    QFETCH(bool, refused);

    const int id = book(0);
    const QByteArray archive = m_library->bookArchive(id);
    std::unique_ptr<UndeclaredLengthServer> undeclared;
    if (server == QLatin1String("stand-in")) {
        if (!fault.isEmpty())
            m_service->addFault(fault + QStringLiteral(",book=%1").arg(id));
    } else {
        undeclared = std::make_unique<UndeclaredLengthServer>(
            archive, server == QLatin1String("chunked") ? UndeclaredLengthServer::Framing::Chunked
                                                        : UndeclaredLengthServer::Framing::UntilClose);
        QVERIFY(undeclared->isListening());
        qputenv("KESTROVA_API_URL", undeclared->baseUrl().toUtf8());
    }
    MessageLog messages;
    // The stall time is out of reach, so that only the limit can end a held-back body.
    auto api = makeClient(KestrovaAPI::defaultSilentRequestDelayMs, 60000, limit);

    const int request = api->getBook(id);
    if (undeclared) {
        // The body waits in the reply until it ends: what is available is what arrived.
        QPointer<QNetworkReply> downloading = m_bookLog->sent.last().reply;
        undeclared->setReceived([downloading] {
            return downloading && !downloading->isFinished() ? downloading->bytesAvailable() : -1;
        });
    }
    KestrovaAPIResult *result = waitFor(*api, request);
    QVERIFY(result);
    QNetworkReply *reply = result->reply();
    QVERIFY(reply);
    QCOMPARE(reply->property("KAPI_tooLarge").toBool(), refused);
    QVERIFY(!recovered(result));
    // Sending it again would bring the same bytes: the update's policy must not take it for a lost connection.
    QVERIFY(!UpdateConnectionRetry::isRetryableFailure(*reply));
    if (refused) {
        QCOMPARE(result->getHttpErrorCode(), int(QNetworkReply::OperationCanceledError));
        QVERIFY(result->isHttpError());
        QVERIFY(result->body().isEmpty());
        QCOMPARE(messages.count(QtWarningMsg, QStringLiteral("Book transport request=%1 aborted").arg(request)), 1);
        if (undeclared)
            QTRY_VERIFY(undeclared->leftEarly());
    } else {
        QCOMPARE(result->getHttpErrorCode(), int(QNetworkReply::NoError));
        QCOMPARE(result->body(), archive);
        QCOMPARE(messages.count(QtWarningMsg, "exceed the limit"), 0);
    }
}

KESTROVA_TEST_MAIN(TestBookDownloadTransport)
#include "tst_bookdownloadtransport.moc"
