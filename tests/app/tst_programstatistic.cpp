#include "common/LogWatch.h"
#include "common/TestMain.h"

#include "app/ProgramStatistic.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QNetworkDatagram>
#include <QSettings>
#include <QUdpSocket>

#include <memory>

using kestrova::test::LogWatch;

namespace {

// The statistics service: the address file over HTTP and the UDP receiver it names.
class StatisticsService
{
public:
    StatisticsService()
    {
        m_clock.start();
        m_http.route(QStringLiteral("/programs_statistic_server.txt"),
                     [this](const QHttpServerRequest &, QHttpServerResponder &&responder) {
                         m_requests.append(m_clock.elapsed());
                         // Not written to, the connection stays open without an answer.
                         if (m_unanswered > 0) {
                             --m_unanswered;
                             return;
                         }
                         QByteArray text = m_body;
                         text.replace("%PORT", QByteArray::number(m_udp.localPort()));
                         QHttpServerResponse("text/plain", text, m_status).write(std::move(responder));
                     });
        m_httpPort = m_http.listen(QHostAddress::LocalHost, 0);
        m_udp.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_udp, &QUdpSocket::readyRead, [this] {
            while (m_udp.hasPendingDatagrams()) {
                m_datagrams.append(m_udp.receiveDatagram().data());
                m_datagramTimes.append(m_clock.elapsed());
            }
        });
    }

    bool isListening() const { return m_httpPort != 0 && m_udp.state() == QAbstractSocket::BoundState; }
    // The service's clock, which times the requests and datagrams.
    qint64 now() const { return m_clock.elapsed(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_httpPort); }
    // "%PORT" in the body stands for the UDP receiver's port.
    void answer(const QByteArray &body, QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok)
    {
        m_body = body;
        m_status = status;
    }

    // The next `count` lookups are accepted and never answered.
    void leaveUnanswered(int count) { m_unanswered = count; }

    const QList<qint64> &requests() const { return m_requests; }
    const QList<QByteArray> &datagrams() const { return m_datagrams; }
    const QList<qint64> &datagramTimes() const { return m_datagramTimes; }

private:
    QElapsedTimer m_clock;
    QHttpServer m_http;
    quint16 m_httpPort = 0;
    QUdpSocket m_udp;
    QByteArray m_body;
    QHttpServerResponse::StatusCode m_status = QHttpServerResponse::StatusCode::Ok;
    int m_unanswered = 0;
    QList<qint64> m_requests;
    QList<QByteArray> m_datagrams;
    QList<qint64> m_datagramTimes;
};

const QByteArray g_expectedDatagram("PSMG\x01\x01\x00\x00\x08\x00", 10);

} // namespace

class TestProgramStatistic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lookupNamesTheReceiver_data();
    void lookupNamesTheReceiver();
    void unusableLookupIsRetried_data();
    void unusableLookupIsRetried();
    void retriesBackOffDoublingUpToTheCap();
    void unansweredLookupTimesOutAndIsRetried();
    void statusRepeatsWithoutAnotherLookup();
    void offWithoutServiceAddress();

private:
    std::unique_ptr<StatisticsService> m_service;
};

void TestProgramStatistic::initTestCase()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void TestProgramStatistic::init()
{
    m_service = std::make_unique<StatisticsService>();
    QVERIFY(m_service->isListening());
    QSettings().setValue(QLatin1String(ps::g_serviceUrlKey), m_service->url());
}

void TestProgramStatistic::cleanup()
{
    QSettings().remove(QLatin1String(ps::g_serviceUrlKey));
    m_service.reset();
}

void TestProgramStatistic::lookupNamesTheReceiver_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("address and port") << QByteArray("127.0.0.1:%PORT");
    QTest::newRow("text after a further colon") << QByteArray("127.0.0.1:%PORT:more:text");
}

void TestProgramStatistic::lookupNamesTheReceiver()
{
    QFETCH(QByteArray, body);
    m_service->answer(body);
    ps::ProgramStatistic client(ps::Program::Kestrova);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->datagrams().size(), 1, 10000);
    QCOMPARE(m_service->datagrams().first(), g_expectedDatagram);
    QCOMPARE(m_service->requests().size(), 1);
}

void TestProgramStatistic::unusableLookupIsRetried_data()
{
    using Status = QHttpServerResponse::StatusCode;
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("no colon") << QByteArray("127.0.0.1") << int(Status::Ok);
    QTest::newRow("empty") << QByteArray() << int(Status::Ok);
    QTest::newRow("port zero") << QByteArray("127.0.0.1:0") << int(Status::Ok);
    QTest::newRow("port not a number") << QByteArray("127.0.0.1:udp") << int(Status::Ok);
    QTest::newRow("host name, not an address") << QByteArray("localhost:%PORT") << int(Status::Ok);
    // A usable text in an error reply is still a failed lookup.
    QTest::newRow("HTTP error") << QByteArray("127.0.0.1:%PORT") << int(Status::NotFound);
}

void TestProgramStatistic::unusableLookupIsRetried()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    m_service->answer(body, QHttpServerResponse::StatusCode(status));
    ps::Timing timing;
    timing.firstRetryMs = 50;
    timing.maxRetryMs = 50;
    ps::ProgramStatistic client(ps::Program::Kestrova, timing);

    QTRY_COMPARE_WITH_TIMEOUT(m_service->requests().size(), 2, 10000);
    QVERIFY(m_service->datagrams().isEmpty());
    // The service mends its file: the next try finds the receiver.
    m_service->answer("127.0.0.1:%PORT");
    QTRY_COMPARE_WITH_TIMEOUT(m_service->datagrams().size(), 1, 10000);
    QCOMPARE(m_service->datagrams().first(), g_expectedDatagram);
}

void TestProgramStatistic::retriesBackOffDoublingUpToTheCap()
{
    LogWatch log;
    m_service->answer("no address here");
    ps::Timing timing;
    timing.firstRetryMs = 150;
    timing.maxRetryMs = 600;
    ps::ProgramStatistic client(ps::Program::Kestrova, timing);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requests().size(), 5, 60000);

    // The waits the client set: doubled from the first, then held at the cap.
    const auto waits = [&log](int ms) {
        return log.count(QStringLiteral("Statistics service lookup failed, next try in %1 ms").arg(ms));
    };
    QCOMPARE(waits(150), 1);
    QCOMPARE(waits(300), 1);
    QVERIFY2(waits(600) >= 2, qPrintable(QString::number(waits(600))));
    QCOMPARE(log.count(QStringLiteral("next try in")), waits(150) + waits(300) + waits(600));

    // And they were waited: a busy machine makes a retry late, never early (coarse timers fire up to 5 % early).
    // Each gap starts at the receipt of a lookup, which comes before its answer and so before the wait it starts.
    const QList<qint64> expected{150, 300, 600, 600};
    const QList<qint64> &times = m_service->requests();
    for (int i = 0; i < expected.size(); ++i) {
        const qint64 gap = times.at(i + 1) - times.at(i);
        QVERIFY2(gap >= expected.at(i) * 9 / 10,
                 qPrintable(QStringLiteral("retry %1 after %2 ms, expected %3 ms").arg(i + 1).arg(gap).arg(expected.at(i))));
    }
}

void TestProgramStatistic::unansweredLookupTimesOutAndIsRetried()
{
    QCOMPARE(ps::Timing().lookupTimeoutMs, 30000);
    m_service->answer("127.0.0.1:%PORT");
    m_service->leaveUnanswered(1);
    ps::Timing timing;
    timing.lookupTimeoutMs = 500;
    timing.firstRetryMs = 50;
    timing.maxRetryMs = 50;
    LogWatch log;
    // The client's wait for an answer starts when it sends the lookup, which the service may take in late: the
    // second lookup is timed from before the client exists, not from the service's receipt of the first.
    const qint64 started = m_service->now();
    ps::ProgramStatistic client(ps::Program::Kestrova, timing);

    QTRY_COMPARE_WITH_TIMEOUT(m_service->datagrams().size(), 1, 10000);
    QCOMPARE(m_service->datagrams().first(), g_expectedDatagram);
    QVERIFY(m_service->requests().size() >= 2);
    // Each lookup but the last failed, the unanswered one first, and the client then waited the retry time it
    // was given.
    QCOMPARE(log.count(QStringLiteral("Statistics service lookup failed, next try in 50 ms")),
             int(m_service->requests().size()) - 1);
    QCOMPARE(log.count(QStringLiteral("next try in")), int(m_service->requests().size()) - 1);
    // Not before the first lookup was given up (a timer may fire a little early).
    const qint64 second = m_service->requests().at(1) - started;
    QVERIFY2(second >= (500 + 50) * 9 / 10, qPrintable(QString::number(second)));
}

void TestProgramStatistic::statusRepeatsWithoutAnotherLookup()
{
    m_service->answer("127.0.0.1:%PORT");
    ps::Timing timing;
    timing.statusIntervalMs = 300;
    ps::ProgramStatistic client(ps::Program::Kestrova, timing);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->datagrams().size(), 3, 60000);

    for (const QByteArray &datagram : m_service->datagrams())
        QCOMPARE(datagram, g_expectedDatagram);
    // The status timer keeps its rhythm from the answered lookup: a tick that comes late is not followed by a
    // full interval, and a datagram read late by this thread shortens the next gap. Neither can bring a
    // datagram before its place, so each is measured from the lookup: the n-th repeat not before n intervals
    // (less the 5 % a coarse timer may fire early at each tick).
    const qint64 lookup = m_service->requests().first();
    for (int n = 1; n < 3; ++n) {
        const qint64 after = m_service->datagramTimes().at(n) - lookup;
        QVERIFY2(after >= n * timing.statusIntervalMs * 19 / 20,
                 qPrintable(QStringLiteral("repeat %1 after %2 ms").arg(n).arg(after)));
    }
    QCOMPARE(m_service->requests().size(), 1);
}

void TestProgramStatistic::offWithoutServiceAddress()
{
    QSettings().remove(QLatin1String(ps::g_serviceUrlKey));
    m_service->answer("127.0.0.1:%PORT");
    ps::ProgramStatistic off(ps::Program::Kestrova);
    QVERIFY(!off.isRunning());

    // With an address and the program's own clock: waiting ten minutes for a retry must not hold up the exit.
    // The client without an address lives on beside it: the service hears from this one only.
    QSettings().setValue(QLatin1String(ps::g_serviceUrlKey), m_service->url());
    m_service->answer("broken");
    {
        ps::ProgramStatistic client(ps::Program::Kestrova);
        QVERIFY(client.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(m_service->requests().size(), 1, 60000);
    }
    QCOMPARE(m_service->requests().size(), 1);
    QVERIFY(m_service->datagrams().isEmpty());
}

KESTROVA_TEST_MAIN(TestProgramStatistic)
#include "tst_programstatistic.moc"
