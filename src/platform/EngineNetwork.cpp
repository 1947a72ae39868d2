#include "platform/EngineNetwork.h"

#include "platform/EngineFlags.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool hasFlag(const QList<QByteArray> &flags, const QByteArray &name)
{
    for (const QByteArray &flag : flags) {
        if (flag == name || flag.startsWith(name + '='))
            return true;
    }
    return false;
}

bool namesAHost(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty();
}

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// A name as a literal of the proxy script: quoted and escaped, whatever the address holds.
QByteArray scriptString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray proxyScript(const QUrl &allowedOrigin, const QUrl &systemProxy, const QByteArray &refusing)
{
    const QByteArray kind = systemProxy.scheme() == QLatin1String("socks5") ? "SOCKS5 " : "PROXY ";
    const QString proxy = systemProxy.host() + QLatin1Char(':') + QString::number(systemProxy.port(1080));
    return "function FindProxyForURL(url, host) { return host === " + scriptString(allowedOrigin.host())
           + " ? " + scriptString(QString::fromLatin1(kind) + proxy) + " : \"PROXY " + refusing + "\"; }";
}

// A port of the loopback address bound for the life of the process and never listened on: a connection to it is
// refused by the system at once, and no other program can take it meanwhile.
quint16 reserveRefusingPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        qWarning("EngineNetwork: no loopback port could be reserved; the engine's connections go to port 1");
        return 1;
    }
    return ntohs(address.sin_port);
}

} // namespace

namespace EngineNetwork {

QByteArray flags(const QByteArray &given, const QUrl &allowedOrigin, const QUrl &systemProxy, quint16 refusingPort)
{
    QList<QByteArray> flags = given.split(' ');
    flags.removeAll(QByteArray());
    // Without UDP, the engine's real-time connections can only go over TCP, and so through the proxy below.
    if (!hasFlag(flags, "--force-webrtc-ip-handling-policy"))
        flags += "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

    const bool readersOwn = hasFlag(flags, "--proxy-server") || hasFlag(flags, "--proxy-pac-url")
                            || hasFlag(flags, "--no-proxy-server") || hasFlag(flags, "--proxy-auto-detect");
    if (readersOwn)
        return flags.join(' ');
    const QByteArray refusing = "127.0.0.1:" + QByteArray::number(refusingPort);
    const bool origin = namesAHost(allowedOrigin);
    if (origin && !systemProxy.host().isEmpty()) {
        // Only a proxy script can send one host through the system's proxy and the others nowhere. The engine
        // lets a script decide nothing for loopback hosts: those connections stay on this machine.
        flags += "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64,"
                 + proxyScript(allowedOrigin, systemProxy, refusing).toBase64();
        return flags.join(' ');
    }
    flags += "--proxy-server=http://" + refusing;
    // The engine would otherwise connect to loopback hosts directly, whatever the proxy.
    QByteArray bypass = "--proxy-bypass-list=<-loopback>";
    if (origin) {
        QUrl hostAndPort;
        hostAndPort.setHost(allowedOrigin.host());
        hostAndPort.setPort(defaultPort(allowedOrigin));
        bypass += ';' + hostAndPort.toEncoded().mid(2); // "//host:port" without its slashes
    }
    flags += bypass;
    return flags.join(' ');
}

void confine(const QUrl &allowedOrigin)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // With an application proxy set, the engine takes that one and none of its flags.
    if (!QNetworkProxyFactory::usesSystemConfiguration())
        qWarning("EngineNetwork: an application proxy is set; the engine's connections follow it instead");
    QUrl systemProxy;
    if (namesAHost(allowedOrigin)) {
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(allowedOrigin));
        if (!proxies.isEmpty() && (proxies.first().type() == QNetworkProxy::HttpProxy
                                   || proxies.first().type() == QNetworkProxy::Socks5Proxy)) {
            systemProxy.setScheme(proxies.first().type() == QNetworkProxy::Socks5Proxy ? QStringLiteral("socks5")
                                                                                        : QStringLiteral("http"));
            systemProxy.setHost(proxies.first().hostName());
            systemProxy.setPort(proxies.first().port());
        }
    }
    EngineFlags::set(flags(EngineFlags::flags(), allowedOrigin, systemProxy, reserveRefusingPort()));
}

} // namespace EngineNetwork
