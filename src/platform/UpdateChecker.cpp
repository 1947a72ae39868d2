#include "platform/UpdateChecker.h"

#include "app/Kestrova.h"
#include "app/KestrovaAPI.h"
#include "app/TranslatorMngr.h"
#include "core/Exception.h"
#include "core/KestrovaConstants.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QtDebug>

namespace {

const char *const g_propertyTooLarge = "UpdateChecker_tooLarge";

} // namespace

UpdateChecker::UpdateChecker(const QString &listUrl, QObject *parent)
    : QObject(parent)
    , m_listUrl(listUrl)
{
}

// A list still on its way is of no use to anyone any more.
UpdateChecker::~UpdateChecker()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool UpdateChecker::actual() const
{
    Kestrova *app = Kestrova::instance();
    return !(m_actualVersion > (app ? app->version() : AppVersion()));
}

QUrl UpdateChecker::safeLinkAddress(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    return KestrovaAPI::isSafeUrl(url) ? url : QUrl();
}

void UpdateChecker::check()
{
    if (m_performed || m_reply) {
        qWarning("UpdateChecker::check: busy");
        return;
    }
    Kestrova *app = Kestrova::instance();
    const QString language =
        app ? KestrovaConstants::languageToShortString(app->translatorMngr()->language()) : QString();
    const QUrl url(m_listUrl + language);
    // The list's address is a setting: it is held to the web client's rule, and a refused one fails like a
    // network error, after the call, so that every caller sees the same order of events.
    if (!app || !KestrovaAPI::isSafeUrl(url)) {
        setPerformed(true);
        const QString failure =
            app ? QStringLiteral("Refused to read the update list at %1://%2: only https, or plain http to a "
                                 "loopback host")
                      .arg(url.scheme(), url.host())
                : QStringLiteral("No application object to check for updates with");
        QMetaObject::invokeMethod(this, [this, failure] { complete(false, failure); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    // A service that stops answering would leave the settings dialog waiting for good.
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = app->api()->networkManager()->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, &UpdateChecker::replyFinished);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxListBytes && !reply->isFinished()) {
            reply->setProperty(g_propertyTooLarge, true);
            reply->abort();
        }
    });
    // A reply deleted unfinished (its manager went first) must not leave the checker busy for good.
    connect(reply, &QObject::destroyed, this, [this] {
        if (m_performed)
            complete(false, QStringLiteral("The update list request was dropped"));
    });
    setPerformed(true);
}

void UpdateChecker::replyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    try {
        readList(reply);
    } catch (const std::exception &e) {
        complete(false, QString::fromUtf8(e.what()));
        return;
    }
    complete(true, QString());
}

void UpdateChecker::readList(QNetworkReply *reply)
{
    const QString tooLarge = QStringLiteral("The update list is larger than %1 bytes").arg(maxListBytes);
    if (reply->error() != QNetworkReply::NoError)
        throw Exception(reply->property(g_propertyTooLarge).toBool() ? tooLarge : reply->errorString());
    // A list that arrived at once was never seen growing.
    if (reply->bytesAvailable() > maxListBytes)
        throw Exception(tooLarge);
    const QByteArray body = reply->readAll();
    // Quoted and escaped: the body is the service's, not ours.
    qInfo() << "UpdateChecker: reply data:" << body;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Exception(parseError.errorString());
    if (!document.isObject())
        throw Exception("Invalid json format");
    const QJsonObject list = document.object();

    const AppVersion version = AppVersion::fromString(list.value(QLatin1String("version")).toString());
    if (!(version == m_actualVersion)) {
        m_actualVersion = version;
        emit actualChanged();
    }
    const QString link = list.value(QLatin1String("url")).toString();
    if (link.isEmpty())
        throw Exception("Update link is empty");
    // The link is opened in the system browser: an address the web client would not send to is no link.
    if (safeLinkAddress(link).isEmpty())
        throw Exception("Update link is neither https nor plain http to a loopback host");
    if (link != m_actualVersionLink) {
        m_actualVersionLink = link;
        emit actualVersionLinkChanged();
    }
}

void UpdateChecker::complete(bool succeeded, const QString &failure)
{
    if (succeeded) {
        setError(false);
    } else {
        qWarning("Check update error: %s", qUtf8Printable(failure));
        setError(true);
    }
    setPerformed(false);
    emit finished();
}

void UpdateChecker::setPerformed(bool value)
{
    if (m_performed == value)
        return;
    m_performed = value;
    emit performedChanged();
}

void UpdateChecker::setError(bool value)
{
    if (m_error == value)
        return;
    m_error = value;
    emit errorChanged();
}
