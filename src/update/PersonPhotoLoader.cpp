/*
 * Works through the database queue of persons one at a time: loadNextPhoto picks a person, settles
 * what it can without the network and starts a download otherwise, and replyFinished stores the
 * bytes or plans another try. m_currentPersonId and m_photoLink carry the choice from request to
 * reply, and an id of 0 means that no one is being handled. A failed person stays queued while
 * m_retries holds the next due time, so the others go on meanwhile.
 */
#include "update/PersonPhotoLoader.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaEvents.h"
#include "core/Exception.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

PersonPhotoLoader::PersonPhotoLoader(QNetworkAccessManager *networkManager, const std::shared_ptr<KestrovaDB> &db,
                                     QObject *parent)
    : BackgroundImageLoader("PersonPhotoLoader", defaultTiming(), networkManager, db, parent)
{
    // Started once: each dueMs in m_retries is a reading of this clock, so a restart would push
    // the planned tries back.
    m_clock.start();
    connect(m_timer, &QTimer::timeout, this, &PersonPhotoLoader::loadNextPhoto);
    if (KestrovaEvents *events = ApplicationServices::events())
        connect(events, &KestrovaEvents::rersonForLoadPhotoChanged, this,
                &PersonPhotoLoader::rersonForLoadPhotoChanged, Qt::QueuedConnection);
}

QUrl PersonPhotoLoader::photoAddress(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    QUrl url(trimmed);
    // A link without a scheme counts as relative: "/p/7.jpg" takes scheme and host from the base,
    // while one that begins with "//" takes only the scheme.
    if (url.isRelative())
        url = QUrl(KestrovaAPI::baseUrlFromEnvironment()).resolved(url);
    return isWebAddress(url) ? url : QUrl();
}

void PersonPhotoLoader::rersonForLoadPhotoChanged()
{
    // A current person means a download is under way, and an active timer means the next step is
    // planned; starting here as well would replace the person whose reply is awaited.
    if (m_isAuthorized && m_currentPersonId == 0 && !m_timer->isActive())
        loadNextPhoto();
}

void PersonPhotoLoader::loadNextPhoto()
{
    if (!passGate()) {
        clearCurrent();
        return;
    }
    try {
        if (m_db->selectPersonForLoadPhotoCount() == 0) {
            qDebug("All person photo loaded!");
            clearCurrent();
            return;
        }
        const qint64 now = m_clock.elapsed();
        std::vector<int> waiting;
        qint64 nextDue = std::numeric_limits<qint64>::max();
        // With now at 5000 and due times 4000 and 9000, only the second person is kept out of the
        // query and nextDue becomes 9000. The first keeps its entry, so a further failure builds
        // on its last wait.
        for (const auto &[personId, retry] : m_retries) {
            if (retry.dueMs > now) {
                waiting.push_back(personId);
                nextDue = std::min(nextDue, retry.dueMs);
            }
        }
        try {
            m_currentPersonId = m_db->selectPersonForLoadPhoto(waiting);
        } catch (const DBNotFound &) {
            // Every queued person waits for another try.
            loadNextDelay(int(std::max<qint64>(nextDue - now, m_timing.nextItemMs)));
            return;
        }
        m_photoLink = m_db->selectPersonPhotoDonwloadLink(m_currentPersonId);

        if (m_photoLink.isEmpty()) {
            dequeue();
            m_db->deletePersonPhoto(m_currentPersonId);
            loadNextDelay(m_timing.nextItemMs);
            return;
        }
        QString savedLink;
        try {
            savedLink = m_db->selectSavedPersonPhotoDonwloadLink(m_currentPersonId);
        } catch (const DBNotFound &) {
        }
        if (savedLink == m_photoLink) {
            dequeue();
            loadNextDelay(m_timing.nextItemMs);
            return;
        }
        // Only the request uses the resolved address. The link is compared and stored as the
        // database gave it, or a relative link would never match its saved copy.
        const QUrl address = photoAddress(m_photoLink);
        if (address.isEmpty()) {
            qWarning("Invalid photo url: %s", qUtf8Printable(m_photoLink));
            dequeue();
            loadNextDelay(m_timing.nextItemMs);
            return;
        }
        const int format = imageFormatOf(address.path(QUrl::FullyDecoded).toLower());
        if (format == 0) {
            qWarning("Invalid image format: %s", qUtf8Printable(m_photoLink));
            dequeue();
            loadNextDelay(m_timing.nextItemMs);
            return;
        }
        get(address, format);
        qDebug("Download person photo: %s", qUtf8Printable(m_photoLink));
    } catch (const std::exception &e) {
        qWarning("Init load next person photo error: %s", e.what());
        loadNextDelay(m_timing.chooseFailureMs);
    }
}

void PersonPhotoLoader::loadNextDelay(int ms)
{
    clearCurrent();
    m_timer->start(ms);
}

void PersonPhotoLoader::clearCurrent()
{
    m_currentPersonId = 0;
    m_photoLink.clear();
}

void PersonPhotoLoader::dequeue()
{
    // Needs the person still current, so it must come before clearCurrent. The retry entry goes
    // second: if the database throws, the planned wait survives.
    m_db->deletePersonForLoadPhoto(m_currentPersonId);
    m_retries.erase(m_currentPersonId);
}

void PersonPhotoLoader::retryLater()
{
    Retry &retry = m_retries[m_currentPersonId];
    // The first failure waits retryMs, each later one twice the last wait up to retryMaxMs: with
    // 1000 and 5000 the waits are 1000, 2000, 4000, 5000.
    retry.delayMs = retry.delayMs == 0 ? m_timing.retryMs : std::min(retry.delayMs * 2, m_timing.retryMaxMs);
    retry.dueMs = m_clock.elapsed() + retry.delayMs;
}

void PersonPhotoLoader::replyFinished(QNetworkReply *reply)
{
    if (!m_isAuthorized) {
        qWarning("PersonPhotoLoader: interrupted(2)");
        return;
    }
    if (reply->error() == QNetworkReply::NoError && !isTooLarge(reply)) {
        try {
            const QByteArray bytes = reply->readAll();
            if (m_currentPersonId == 0)
                throw Exception("m_currentPersonId=0");
            dequeue();
            m_db->upsertPersonPhoto(m_currentPersonId, KestrovaDB::ImageFormat(reply->property("format").toInt()),
                                    bytes, m_photoLink);
        } catch (const std::exception &e) {
            qWarning("Process load person photo reply error: %s", e.what());
            m_timer->start(m_timing.stepFailureMs);
            return;
        }
        loadNextPhoto();
        return;
    }

    // Reads as 0 when no HTTP answer came, so a broken connection is not taken for a missing
    // photo.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    try {
        // Gone from the server, an address no client can fetch, or no photograph at all: the person
        // leaves the queue.
        const bool missing = status == 404 || status == 410;
        const bool skip = missing || reply->error() == QNetworkReply::ProtocolUnknownError
                          || isTooLarge(reply);
        qWarning("Load person photo failed (HTTP %d); %s", status, skip ? "skip missing photo" : "retry after delay");
        if (skip)
            dequeue();
        else
            retryLater();
        // Comes last, because dequeue and retryLater both work on the current person, which this
        // clears.
        loadNextDelay(m_timing.nextItemMs);
    } catch (const std::exception &e) {
        qWarning("Photo retry scheduling failed: %s", e.what());
        loadNextDelay(m_timing.chooseFailureMs);
    }
}
