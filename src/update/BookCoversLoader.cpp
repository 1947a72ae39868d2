/*
 * Works through the queue of books in the database, one cover at a time. loadNextBookCovers()
 * picks a book and starts with its own cover; after that each finished or skipped cover leads to
 * loadNextCover(), which takes the next language until none is left and then removes the book from
 * the queue. The timer starts the next book and also the retry after a failure. m_currentBookId
 * and m_languages hold the position between replies, so two chains must not run at once.
 */
#include "update/BookCoversLoader.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/BookBase.h"
#include "core/Exception.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

BookCoversLoader::BookCoversLoader(QNetworkAccessManager *networkManager, const std::shared_ptr<KestrovaDB> &db,
                                   QObject *parent)
    : BackgroundImageLoader("BookCoversLoader", defaultTiming(), networkManager, db, parent)
{
    // The base class creates the timer but leaves its timeout unconnected; without this line no
    // wait would ever end in work.
    connect(m_timer, &QTimer::timeout, this, &BookCoversLoader::loadNextBookCovers);
    if (KestrovaEvents *events = ApplicationServices::events())
        connect(events, &KestrovaEvents::booksForLoadCoversChanged, this,
                &BookCoversLoader::booksForLoadCoversChanged, Qt::QueuedConnection);
}

BackgroundImageLoader::Timing BookCoversLoader::defaultTiming()
{
    Timing timing;
    // Two seconds more than the shared default of 10000; the other waits stay as they are.
    timing.signedInMs = 12000;
    return timing;
}

void BookCoversLoader::booksForLoadCoversChanged()
{
    // A book in hand or a running timer means the queue will be looked at again anyway, and
    // starting here would overwrite the state of the book in progress.
    if (m_isAuthorized && m_currentBookId == 0 && !m_timer->isActive())
        loadNextBookCovers();
}

void BookCoversLoader::loadNextBookCovers()
{
    if (!passGate())
        return;
    try {
        const int left = m_db->selectBookForLoadCoversCount();
        if (left == 0) {
            qDebug("All covers loaded!");
            m_currentBookId = 0;
            return;
        }
        qDebug("%d books(BookBase) covers left to download", left);
        m_currentBookId = m_db->selectBookForLoadCovers();
        m_languages = m_db->selectBookBase(m_currentBookId)->languages;
        QString url;
        // A missing record is treated like an empty address: the book has no cover of its own and
        // goes on to its languages. Other failures reach the outer catch.
        try {
            url = m_db->selectBookBaseCover(m_currentBookId);
        } catch (const DBNotFound &) {
        }
        if (url.isEmpty())
            loadNextCover();
        else
            loadCover(url, KestrovaConstants::InvalidLanguage);
    } catch (const std::exception &e) {
        qWarning("Init load next book covers error: %s", e.what());
        m_currentBookId = 0;
        m_timer->start(m_timing.chooseFailureMs);
    }
}

void BookCoversLoader::loadNextCover()
{
    if (m_currentBookId == 0)
        return;
    try {
        // Each language is removed before its cover is tried, so a failed or invalid one is not
        // met again, and the calls between this method and loadCover() end after at most one round
        // per language.
        while (!m_languages.empty()) {
            const KestrovaConstants::Language language = m_languages.back();
            m_languages.pop_back();
            QString url;
            try {
                url = m_db->selectBookInfoCover(m_currentBookId, language);
            } catch (const DBNotFound &) {
            }
            if (!url.isEmpty()) {
                loadCover(url, language);
                return;
            }
        }
        try {
            m_db->deleteBookForLoadCovers(m_currentBookId);
        } catch (const std::exception &e) {
            qWarning("Remove book for load cover error: %s", e.what());
        }
        // The timer starts even when the removal failed; the book is then still queued and may be
        // chosen again.
        m_timer->start(m_timing.nextItemMs);
    } catch (const std::exception &e) {
        qWarning("Load next cover error: %s", e.what());
        m_currentBookId = 0;
        m_timer->start(m_timing.stepFailureMs);
    }
}

void BookCoversLoader::loadCover(const QString &url, KestrovaConstants::Language language)
{
    // Book files name their covers; a cover that is no web address would read a local file into the
    // library.
    const QUrl address = QUrl::fromUserInput(url);
    if (!isWebAddress(address)) {
        qWarning("Invalid cover url: %s", qUtf8Printable(url));
        loadNextCover();
        return;
    }
    const int format = imageFormatOf(url.toLower());
    if (format == 0) {
        qWarning("Invalid image format: %s", qUtf8Printable(url));
        loadNextCover();
        return;
    }
    QNetworkReply *reply = get(address, format);
    // The reply carries its language back to replyFinished(), where InvalidLanguage marks the
    // book's own cover.
    reply->setProperty("language", int(language));
    qDebug("Download book cover: %s", qUtf8Printable(url));
}

void BookCoversLoader::replyFinished(QNetworkReply *reply)
{
    // The chain stops here without a timer; the next sign-in starts it again, and the book is
    // still in the queue.
    if (!m_isAuthorized) {
        qWarning("BookCoversLoader: interrupted(2)");
        return;
    }
    if (reply->error() != QNetworkReply::NoError || isTooLarge(reply)) {
        qWarning("Load cover reply error(Cover will skipped): %s", qUtf8Printable(reply->errorString()));
        // A failed or oversized download costs only this cover, not the book, and is not repeated
        // in this pass.
        loadNextCover();
        return;
    }
    try {
        const QByteArray bytes = reply->readAll();
        if (m_currentBookId == 0)
            throw Exception("m_currentBookId=0");
        const auto format = KestrovaDB::ImageFormat(reply->property("format").toInt());
        const auto language = KestrovaConstants::Language(reply->property("language").toInt());
        if (language != KestrovaConstants::InvalidLanguage)
            m_db->upsertCover(m_currentBookId, language, format, bytes);
        else
            m_db->upsertCover(m_currentBookId, format, bytes);
    } catch (const std::exception &e) {
        qWarning("Process load cover reply error: %s", e.what());
        // After a storing failure the timer leads to loadNextBookCovers(), which chooses from the
        // queue afresh. The book has not been removed, so its covers can be fetched again from the
        // first.
        m_timer->start(m_timing.stepFailureMs);
        return;
    }
    loadNextCover();
}
