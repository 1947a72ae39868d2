/*
 * Gives a derived loader its timer gate and its size-limited downloads. The derived class connects
 * the timer's timeout to its work slot, which calls passGate() first and may then call get(); the
 * finished reply goes to replyFinished(), also after an error or a refusal. The sign-in signal
 * starts or stops the same single timer, so whoever sets it last decides when work resumes.
 */
#include "update/BackgroundImageLoader.h"

#include "app/ApplicationServices.h"
#include "database/KestrovaDB.h"
#include "update/DatabaseUpdater.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

BackgroundImageLoader::BackgroundImageLoader(const char *name, const Timing &timing,
                                             QNetworkAccessManager *networkManager,
                                             const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_networkManager(networkManager)
    , m_timer(new QTimer(this))
    , m_isAuthorized(ApplicationServices::isAuthorized())
    , m_timing(timing)
    , m_name(name)
{
    m_timer->setSingleShot(true);
    // The application is known here only as a QObject, so signal and slot are matched by their
    // text at run time: renaming either still compiles but no longer connects.
    if (QObject *application = ApplicationServices::application())
        connect(application, SIGNAL(isAuthorizedChanged(bool)), this, SLOT(onIsAuthorizedChanged(bool)),
                Qt::QueuedConnection);
}

BackgroundImageLoader::~BackgroundImageLoader() = default;

void BackgroundImageLoader::onIsAuthorizedChanged(bool isAuthorized)
{
    m_isAuthorized = isAuthorized;
    if (isAuthorized) {
        m_timer->start(m_timing.signedInMs);
    } else if (m_timer->isActive()) {
        // Only waiting work is cancelled. A download already sent runs on, so replyFinished() has
        // to look at m_isAuthorized itself.
        qWarning("%s: interrupted(0)", m_name);
        m_timer->stop();
    }
}

bool BackgroundImageLoader::passGate()
{
    m_timer->stop();
    if (!m_isAuthorized) {
        qWarning("%s: interrupted(1)", m_name);
        return false;
    }
    if (DatabaseUpdater::isUpdateInStatus(DatabaseUpdater::LoadingBooks)) {
        // The timeout leads back to this gate, which thus polls until the books are downloaded.
        m_timer->start(m_timing.updatePauseMs);
        return false;
    }
    return true;
}

QNetworkReply *BackgroundImageLoader::get(const QUrl &url, int format)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timing.transferTimeoutMs);
    QNetworkReply *reply = m_networkManager->get(request);
    reply->setParent(this);
    reply->setProperty("format", format);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // The total is -1 while the size is unknown, so the larger of the two catches an announced
        // as well as a received excess. refuseLarge() returns true once per reply, which keeps
        // abort() from being called twice.
        if (std::max(received, total) > m_maxImageBytes && refuseLarge(reply))
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // The last bytes may come with the end of the reply, too late to abort it.
        if (reply->bytesAvailable() > m_maxImageBytes)
            refuseLarge(reply);
        replyFinished(reply);
        reply->deleteLater();
    });
    return reply;
}

bool BackgroundImageLoader::refuseLarge(QNetworkReply *reply)
{
    if (isTooLarge(reply))
        return false;
    qWarning("%s: image larger than %lld bytes refused: %s", m_name, m_maxImageBytes,
             qUtf8Printable(reply->url().toString()));
    reply->setProperty("tooLarge", true);
    return true;
}

bool BackgroundImageLoader::isTooLarge(const QNetworkReply *reply)
{
    return reply->property("tooLarge").toBool();
}

int BackgroundImageLoader::imageFormatOf(const QString &lowerText)
{
    // Only the end of the text counts: "a.png" gives PNG, "a.png?v=2" gives 0.
    if (lowerText.endsWith(QLatin1String("jpeg")) || lowerText.endsWith(QLatin1String("jpg")))
        return KestrovaDB::JPEG;
    if (lowerText.endsWith(QLatin1String("png")))
        return KestrovaDB::PNG;
    return 0;
}

bool BackgroundImageLoader::isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}
