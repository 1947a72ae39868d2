#pragma once

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace kestrova::test {

// A UDP and a TCP listener on this machine that count what reaches them: datagrams and connections.
class RealTimeListeners
{
public:
    bool listen()
    {
        if (!m_datagrams.bind(QHostAddress::LocalHost) || !m_connections.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&m_datagrams, &QUdpSocket::readyRead, &m_datagrams, [this] {
            while (m_datagrams.hasPendingDatagrams()) {
                m_datagrams.receiveDatagram();
                ++m_received;
            }
        });
        QObject::connect(&m_connections, &QTcpServer::newConnection, &m_connections, [this] {
            while (m_connections.nextPendingConnection())
                ++m_received;
        });
        return true;
    }
    int received() const { return m_received; }

    // A page script that makes a real-time connection with the servers and starts gathering its addresses.
    // Servers: a script array of ICE servers, where UDP and TCP stand for the listeners' ports. In a frame: the
    // connection is made in the page of a frame the script adds. The script answers "made"; the connection is
    // window.gathering.
    QString connectionScript(QString servers, bool inFrame = false) const
    {
        servers.replace(QLatin1String("UDP"), QString::number(m_datagrams.localPort()))
            .replace(QLatin1String("TCP"), QString::number(m_connections.serverPort()));
        return QStringLiteral(R"(
(function(servers, inFrame) {
    var scope = window;
    if (inFrame) {
        var frame = document.createElement('iframe');
        document.body.appendChild(frame);
        scope = frame.contentWindow;
    }
    var connection = new scope.RTCPeerConnection({iceServers: servers});
    window.gathering = connection;
    connection.createDataChannel('probe');
    connection.createOffer().then(function(offer) { return connection.setLocalDescription(offer); });
    return 'made';
})(%1, %2)
)")
            .arg(servers, inFrame ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Whether the connection has tried every server: whatever it could send has been sent by then.
    static QString gatheredScript() { return QStringLiteral("window.gathering.iceGatheringState === 'complete'"); }
    static QString closeScript()
    {
        return QStringLiteral("window.gathering.close(); delete window.gathering;"
                              " var frame = document.querySelector('iframe'); if (frame) frame.remove(); true");
    }

private:
    QUdpSocket m_datagrams;
    QTcpServer m_connections;
    int m_received = 0;
};

} // namespace kestrova::test
