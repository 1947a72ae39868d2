#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>

class QNetworkAccessManager;
class QThread;
class QTimer;
class QTimerEvent;
class QUdpSocket;

// Tells the statistics service that the program is running: a small UDP datagram every half hour to the
// endpoint named by a text file on the service. Works on a thread of its own and touches nothing else.
namespace ps {

enum class Program : quint16 {
    Kestrova = 8,
};

// The name of a program id; empty for ids this program does not know by name.
QString programToString(Program program);

// Settings key of the statistics service's address; empty keeps the client off.
inline constexpr const char *g_serviceUrlKey = "Statistics/ServiceUrl";

// The client's clock. Tests shorten it; the program runs on these values.
struct Timing
{
    int statusIntervalMs = 1800000;
    int firstRetryMs = 600000;
    int maxRetryMs = 86400000;
    // A lookup that hears nothing for this long counts as failed and is retried like any other.
    int lookupTimeoutMs = 30000;
};

// The status datagram of a program id.
QByteArray statusDatagram(Program program);

class ServerIpGetter : public QObject
{
    Q_OBJECT

public:
    ServerIpGetter(const QUrl &url, const Timing &timing, QObject *parent);

    void start();

signals:
    void finished(QHostAddress host, ushort port);

private slots:
    void replyFinished();
    void restartAfterError();

private:
    QNetworkAccessManager *m_manager;
    QTimer *m_retryTimer = nullptr;
    QUrl m_url;
    Timing m_timing;
};

class ClientImpl : public QObject
{
    Q_OBJECT

public:
    ClientImpl(Program program, const QUrl &lookupUrl, const Timing &timing);

public slots:
    void start();

private slots:
    void socketReadyRead();
    void serverIpGetterFinished(QHostAddress host, ushort port);
    void sendStatus();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    Program m_program;
    int m_statusTimerId = 0;
    ServerIpGetter *m_serverIpGetter = nullptr;
    QUdpSocket *m_socket = nullptr;
    QHostAddress m_serverAddress;
    quint16 m_serverPort = 0;
    QUrl m_lookupUrl;
    Timing m_timing;
};

class ProgramStatistic
{
public:
    // The service address is read from the settings store; without one nothing is started.
    explicit ProgramStatistic(Program program, const Timing &timing = Timing());
    ~ProgramStatistic();

    // False when no service address was set: then nothing was started and nothing is ever sent.
    bool isRunning() const { return m_thread != nullptr; }

    ProgramStatistic(const ProgramStatistic &) = delete;
    ProgramStatistic &operator=(const ProgramStatistic &) = delete;

private:
    QThread *m_thread = nullptr;
    ClientImpl *m_client = nullptr;
};

} // namespace ps
