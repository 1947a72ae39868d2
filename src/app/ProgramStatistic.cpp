/*
 * Looks up a UDP endpoint over HTTP and then sends it a ten-byte datagram at once and at each
 * timer tick. ProgramStatistic starts a thread only when a service address is set; ClientImpl
 * lives on that thread and has ServerIpGetter repeat the lookup, with growing waits, until it
 * succeeds. After that the endpoint is kept for the rest of the run. Sockets, timers and the
 * network manager are made in slots that run on the worker thread, as Qt ties them to the thread
 * they are created on.
 */
#include "app/ProgramStatistic.h"

#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QUdpSocket>

#include <algorithm>

namespace ps {

namespace {

const QString g_serverFilePath = QStringLiteral("/programs_statistic_server.txt");

// An empty address means that the client stays off. Trailing slashes are cut because the file path
// brings its own: "host/" and "host" give the same result.
QUrl lookupUrlFromSettings()
{
    QString base = QSettings().value(QLatin1String(g_serviceUrlKey)).toString().trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return {};
    const QUrl url(base + g_serverFilePath, QUrl::TolerantMode);
    if (!url.isValid()) {
        qWarning("Statistics service address is not valid");
        return {};
    }
    return url;
}

} // namespace

QString programToString(Program program)
{
    switch (program) {
    case Program::Kestrova:
        return QStringLiteral("Kestrova");
    }
    return {};
}

QByteArray statusDatagram(Program program)
{
    const auto id = static_cast<quint16>(program);
    QByteArray datagram("PSMG", 4);
    datagram.append(char(1));
    datagram.append(char(1));
    // Two bytes the service does not read; sent as zeros.
    datagram.append(char(0));
    datagram.append(char(0));
    // Low byte first, whatever the machine's byte order: id 8 is sent as 8, 0. With the four
    // letters and four single bytes before it, the datagram is ten bytes long.
    datagram.append(char(id & 0xff));
    datagram.append(char(id >> 8));
    return datagram;
}

ServerIpGetter::ServerIpGetter(const QUrl &url, const Timing &timing, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_url(url)
    , m_timing(timing)
{
}

void ServerIpGetter::start()
{
    // Without it a server that takes the connection and never answers would end the statistics for the run:
    // the retry follows a finished lookup only.
    QNetworkRequest request(m_url);
    request.setTransferTimeout(m_timing.lookupTimeoutMs);
    QNetworkReply *reply = m_manager->get(request);
    connect(reply, &QNetworkReply::finished, this, &ServerIpGetter::replyFinished);
}

void ServerIpGetter::replyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        restartAfterError();
        return;
    }
    // Expects a numeric IPv4 address, a colon and a port. QHostAddress does not resolve names, so
    // a host name gives a null address and leads to a retry, as does an IPv6 address, which the
    // split at colons breaks up.
    const QStringList parts = QString::fromUtf8(reply->readAll()).split(QLatin1Char(':'));
    if (parts.size() < 2) {
        restartAfterError();
        return;
    }
    const QHostAddress address(parts.at(0));
    bool ok = false;
    const int value = parts.at(1).toInt(&ok);
    const auto port = static_cast<quint16>(ok ? value : 0);
    if (address.isNull() || port == 0) {
        restartAfterError();
        return;
    }
    emit finished(address, port);
}

// The first failure waits 600000 ms by default, the next 1200000, then 2400000, up to the cap of
// 86400000. The timer is kept between failures because its interval is the memory of the last
// wait.
void ServerIpGetter::restartAfterError()
{
    if (!m_retryTimer) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        m_retryTimer->setInterval(m_timing.firstRetryMs);
        connect(m_retryTimer, &QTimer::timeout, this, &ServerIpGetter::start);
    } else {
        // Doubling in 64 bits: the cap lies close enough to the int range that a doubled value may not fit.
        const qint64 doubled = qint64(m_retryTimer->interval()) * 2;
        m_retryTimer->setInterval(int(std::min<qint64>(doubled, m_timing.maxRetryMs)));
    }
    qInfo("Statistics service lookup failed, next try in %d ms", m_retryTimer->interval());
    m_retryTimer->start();
}

ClientImpl::ClientImpl(Program program, const QUrl &lookupUrl, const Timing &timing)
    : m_program(program)
    , m_lookupUrl(lookupUrl)
    , m_timing(timing)
{
}

void ClientImpl::start()
{
    if (m_serverIpGetter)
        m_serverIpGetter->deleteLater();
    m_serverIpGetter = new ServerIpGetter(m_lookupUrl, m_timing, this);
    connect(m_serverIpGetter, &ServerIpGetter::finished, this, &ClientImpl::serverIpGetterFinished);
    m_serverIpGetter->start();
}

void ClientImpl::socketReadyRead()
{
    // Replies are dropped unread, but they must be taken off the socket: readyRead is not emitted
    // again while datagrams are pending.
    while (m_socket->hasPendingDatagrams())
        m_socket->receiveDatagram(0);
}

void ClientImpl::serverIpGetterFinished(QHostAddress host, ushort port)
{
    if (m_serverIpGetter) {
        // deleteLater() and not delete, since this slot runs inside a signal of that very object.
        m_serverIpGetter->deleteLater();
        m_serverIpGetter = nullptr;
    }
    m_serverAddress = host;
    m_serverPort = port;
    if (m_statusTimerId == 0)
        m_statusTimerId = startTimer(m_timing.statusIntervalMs, Qt::CoarseTimer);
    if (!m_socket) {
        m_socket = new QUdpSocket(this);
        connect(m_socket, &QUdpSocket::readyRead, this, &ClientImpl::socketReadyRead);
    }
    sendStatus();
}

void ClientImpl::sendStatus()
{
    if (m_socket)
        m_socket->writeDatagram(statusDatagram(m_program), m_serverAddress, m_serverPort);
}

void ClientImpl::timerEvent(QTimerEvent *event)
{
    if (m_statusTimerId != 0 && event->timerId() == m_statusTimerId) {
        sendStatus();
        return;
    }
    QObject::timerEvent(event);
}

ProgramStatistic::ProgramStatistic(Program program, const Timing &timing)
{
    const QUrl lookupUrl = lookupUrlFromSettings();
    if (lookupUrl.isEmpty())
        return;
    m_thread = new QThread;
    // Has no parent, because moveToThread() refuses an object that has one.
    m_client = new ClientImpl(program, lookupUrl, timing);
    // The connection type is chosen when the signal is emitted, so although it is made before the
    // move, start() runs on the worker thread.
    QObject::connect(m_thread, &QThread::started, m_client, &ClientImpl::start);
    QObject::connect(m_thread, &QThread::finished, m_client, &QObject::deleteLater);
    m_client->moveToThread(m_thread);
    m_thread->start();
}

ProgramStatistic::~ProgramStatistic()
{
    if (!m_thread)
        return;
    m_thread->quit();
    // Deleting a QThread that still runs aborts the program, so the end is waited for. The client
    // is deleted through the finished signal and needs no delete here.
    m_thread->wait();
    delete m_thread;
}

} // namespace ps
