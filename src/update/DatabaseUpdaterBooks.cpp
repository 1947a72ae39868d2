// The book phase of the update worker: the two book-id lists, the books the service no longer offers, and
// the downloads of the books to load.

#include "update/DatabaseUpdaterPrivate.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/KestrovaEvents.h"
#include "app/Settings.h"
#include "core/BookName.h"
#include "core/Exception.h"
#include "database/BFIAction.h"
#include "database/DBException.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "database/RetainedBookStorage.h"
#include "indexing/WordByWordIndex.h"
#include "update/DatabaseBooksSaver.h"
#include "update/UpdateConnectionRetry.h"

#include <quazip/quazip.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

// Upper bound of m_requestsInFlight; loadBooks() fills the list up to it.
constexpr int g_maxInFlight = 8;
// At this count loadBooks() stops sending and leaves the rest to the retry timer.
constexpr int g_requestsPerMinute = 500;
// Failures after which a book is put off to the next update attempt. loadBooks() has the same
// limit written as "> 9", so the two must change together: with 9 failures a book is still
// requested, with 10 it is not.
constexpr int g_deferAfterFailures = 10;

// The book ids of a list answer; an element that is not an object is skipped, and so is a book id of 0
// where the list must not hold one.
std::set<int> bookIdsOf(const QJsonArray &array, bool skipZero)
{
    // A set, so a repeated id counts once and the ids are later worked through in ascending order.
    std::set<int> ids;
    for (const QJsonValue &value : array) {
        if (!value.isObject()) {
            qWarning("Is not QJsonObject");
            continue;
        }
        BookName book;
        book.fromJson(value.toObject());
        if (skipZero && book.id == 0) {
            qWarning("ERROR 0x55645231");
            continue;
        }
        ids.insert(book.id);
    }
    return ids;
}

} // namespace

// --- book-id lists -------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::loadBookIds(bool changedOnly)
{
    // Stays 0 for the list of all offered books, and also for the changed books when the
    // subscription level is another one, so that the stored time does not narrow the answer.
    qint64 time = 0;
    if (changedOnly) {
        const bool changed = isSubscribeLevelChanged(databaseSubscribeLevel(m_db));
        if (!changed) {
            // A resumed run asks from its own starting point; otherwise the time in the library's
            // settings counts, with 0 as the default.
            time = m_resumeTime != 0 ? m_resumeTime
                                     : m_db->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong();
        }
        if (!m_subscribeLevel.isEmpty() && m_subscribeLevel != m_state.subscribeLevel) {
            m_state.subscribeLevel = m_subscribeLevel;
            markDirty();
        }
        // Taken before the request goes out: a later moment would claim changes for this list that
        // were made after it was drawn up.
        m_state.booksUpdateTime = QDateTime::currentSecsSinceEpoch();
        markDirty();
    }
    // Both lists share this one request id, so they have to be loaded one after the other; an
    // answer with another id is turned away.
    m_bookIdsRequest = m_api->get(QStringLiteral("/books/books?time=") + QString::number(time));
}

bool DatabaseUpdaterPrivate::isSubscribeLevelChanged(const QString &stored) const
{
    // An unknown level on either side is not a change. Were it one, a library without a stored
    // level would be asked for its changed books from time 0.
    const bool changed = !m_subscribeLevel.isEmpty() && !stored.isEmpty() && stored != m_subscribeLevel;
    qDebug("Books update isSubscribeLevelChanged=%s. Books subscribe level: %s; actual subscribe level: %s",
           changed ? "true" : "false", qUtf8Printable(stored), qUtf8Printable(m_subscribeLevel));
    return changed;
}

bool DatabaseUpdaterPrivate::processAllBookIds(int id)
{
    if (id != m_bookIdsRequest) {
        qWarning("Invalid id");
        return false;
    }
    // Cleared before the work, so that the same answer delivered twice is turned away the second
    // time.
    m_bookIdsRequest = 0;
    try {
        QJsonArray array;
        checkResult(array, id);
        const std::set<int> offered = bookIdsOf(array, false);
        // An empty list is taken as an error. Accepted as it is, it would make every local book
        // count as no longer offered and deactivate the whole library.
        if (offered.empty())
            throw Exception("Received books array is empty");

        // Compares the two sides both ways. With 1, 2 and 5 offered and 2 and 3 held locally,
        // retain becomes 3 and missingBookIds becomes 1 and 5.
        const std::unordered_set<int> local = m_db->selectBookBaseIdsMap();
        std::vector<int> retain;
        for (const int bookId : local) {
            if (!offered.count(bookId))
                retain.push_back(bookId);
        }
        // The unordered set gives the ids in no fixed order; sorting makes the order of removal
        // repeatable.
        std::sort(retain.begin(), retain.end());
        m_state.missingBookIds.clear();
        // Books the library lacks are remembered for processNewBookIds(). Such a book may not have
        // changed since the time asked about, and the list of changed books alone would then leave
        // it out for good.
        for (const int bookId : offered) {
            if (!local.count(bookId))
                m_state.missingBookIds.push_back(bookId);
        }
        // A check only counts; the library itself is changed in the other branch.
        if (m_checkOnly) {
            m_unavailableBooksCount = int(retain.size());
        } else if (!retain.empty()) {
            m_db->dropIndexes();
            deleteBooks(m_db, retain);
        }
        // Set after deleteBooks() has committed: when that throws, the step stays open and is done
        // again.
        m_state.availableIdsProcessed = true;
        // The books left over from the interrupted run lose those no longer offered, which could
        // not be downloaded any more. Without a resume this is not needed, as processNewBookIds()
        // replaces the set.
        if (m_resumeTime != 0) {
            for (auto it = m_state.booksToLoad.begin(); it != m_state.booksToLoad.end();)
                it = offered.count(*it) ? std::next(it) : m_state.booksToLoad.erase(it);
        }
        markDirty();
        clearErrors();
        return true;
    } catch (const std::exception &e) {
        qWarning("Process received books ids error: %s", e.what());
        // addError() decides whether the list is asked for again. The caller gets false either way
        // and must not go on to the next step.
        if (addError())
            resendLater(id, [this] { loadBookIds(false); });
        return false;
    }
}

bool DatabaseUpdaterPrivate::processNewBookIds(int id)
{
    if (id != m_bookIdsRequest) {
        qWarning("Invalid id");
        return false;
    }
    m_bookIdsRequest = 0;
    try {
        QJsonArray array;
        checkResult(array, id);
        // Id 0 is skipped here because processBook() drops an answer for it, so such an entry
        // could never be stored and leave the list.
        std::set<int> changed = bookIdsOf(array, true);
        const Settings *settings = ApplicationServices::settings();
        if (!changed.empty() && settings && settings->debugLogsEnabled()) {
            QStringList ids;
            for (const int bookId : changed)
                ids << QString::number(bookId);
            qDebug("Books for update: %s", qUtf8Printable(ids.join(QLatin1Char(','))));
        }
        // Adds the books found missing by processAllBookIds(); insert() tells whether an id is
        // new. With 2 and 7 changed and 1 and 5 missing, the list becomes 1, 2, 5 and 7.
        for (const int bookId : m_state.missingBookIds) {
            if (changed.insert(bookId).second)
                qDebug("Найдена книга для загрузки, которая была пропущена ранее. id=%d", bookId);
        }
        // They are part of the list now, so the saved status need not carry them twice.
        m_state.missingBookIds.clear();

        if (m_checkOnly) {
            m_booksToLoadCount = int(changed.size());
        } else {
            m_db->dropIndexes();
            // Books the interrupted run did not get to may be absent from the new answer, so they
            // are merged in rather than overwritten: 7 and 9 left over turn 1, 2, 5 and 7 into 1,
            // 2, 5, 7 and 9.
            if (m_resumeTime != 0)
                changed.insert(m_state.booksToLoad.begin(), m_state.booksToLoad.end());
            m_state.booksToLoad = std::move(changed);
            if (!m_state.booksToLoad.empty() && settings)
                m_debugArchiveDir = settings->debugSaveBookArchivesDir().trimmed();
            // The total covers the whole list; booksSavedCount() moves the progress on as books
            // are stored.
            setProgress(0, int(m_state.booksToLoad.size()));
        }
        m_state.changedIdsProcessed = true;
        markDirty();
        clearErrors();
        return true;
    } catch (const std::exception &e) {
        qWarning("Process received books ids error: %s", e.what());
        if (addError())
            resendLater(id, [this] { loadBookIds(true); });
        return false;
    }
}

// Deactivates the books in one transaction: a failure on one of them throws before the commit, so
// none is taken out of the library alone.
void DatabaseUpdaterPrivate::deleteBooks(const std::shared_ptr<KestrovaDB> &db, const std::vector<int> &ids)
{
    qInfo("Start retaining unavailable books...");
    DBTransaction transaction(db);
    // Within somebody else's transaction the commit below would not settle these rows, so the
    // method refuses to run there.
    if (!transaction.isStarted())
        throw DBException(QStringLiteral("Book reconciliation requires its own transaction"));
    const long long verified = db->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong();
    int done = 0;
    for (const int bookId : ids) {
        // The deletion is handed over as a callback and runs when retainAndDeactivate() calls it.
        // The queue entry that follows is in the same transaction, so a book is not removed
        // without its removal from the index being queued.
        RetainedBookStorage::retainAndDeactivate(db->sqlDatabase(), bookId, verified,
                                                 [&db, bookId] { db->deleteBook(bookId); });
        db->upsertBookForIndexing(bookId, BFIAction::Remove);
        qInfo("Retain unavailable books progress: %d/%d", ++done, int(ids.size()));
    }
    transaction.commit();
    qInfo("Unavailable books retained and deactivated");
    // Told after the commit, since the queue entries are not visible to other connections before
    // it.
    if (KestrovaEvents *events = ApplicationServices::events())
        events->emitBooksForIndexingChanged();
    // This index is not covered by the transaction above, so it is touched only once the library's
    // own change has held.
    if (WordByWordIndex *index = ApplicationServices::wordByWordIndex())
        index->deleteBooks(ids);
}

// --- downloads -----------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::loadBooks(int skipBookId)
{
    // A running retry wait holds back the downloads of all books, not just of the one that caused
    // it; bookRetryTimeout() calls this method again.
    if (m_rejected || m_status != LoadingBooks || m_bookRetryTimer->isActive() || m_connectionRetry->hasPending()
        || int(m_requestsInFlight.size()) >= g_maxInFlight)
        return;
    if (m_state.booksToLoad.empty()) {
        qDebug("loadBooks: books for load is empty");
        return;
    }
    if (KestrovaAPI::getRequestCountInMin() >= g_requestsPerMinute) {
        scheduleBookRetry(m_timing.requestWindowRetryMs);
        return;
    }
    int sent = 0;
    for (const int bookId : m_state.booksToLoad) {
        const auto failures = m_bookFailures.find(bookId);
        // Passes over books that have failed too often, are on their way or wait in the saver's
        // buffer. skipBookId is the book processBook() is just handling: no longer in flight and
        // not yet buffered, it would otherwise be requested a second time. Callers without such a
        // book pass -1.
        if ((failures != m_bookFailures.end() && failures->second > 9) || bookId == skipBookId
            || std::any_of(m_requestsInFlight.begin(), m_requestsInFlight.end(),
                           [bookId](const auto &entry) { return entry.second == bookId; })
            || m_booksSaver->isBookBuffered(bookId))
            continue;
        m_requestsInFlight.emplace_back(m_api->getBook(bookId), bookId);
        ++sent;
        // With 5 requests on their way, a call adds at most 3.
        if (int(m_requestsInFlight.size()) >= g_maxInFlight)
            break;
        // Asked again after each request, as the limit may be reached in the middle of the list;
        // the timer then takes up the remaining books.
        if (KestrovaAPI::getRequestCountInMin() >= g_requestsPerMinute) {
            scheduleBookRetry(m_timing.requestWindowRetryMs);
            break;
        }
    }
    qDebug("loadBooks: Start load count: %d", sent);
}

void DatabaseUpdaterPrivate::scheduleBookRetry(int ms)
{
    // A running wait can be lengthened but not cut short: with 20000 ms left, a request for 5000
    // changes nothing, while one for 60000 starts the timer anew.
    if (m_bookRetryTimer->isActive() && m_bookRetryTimer->remainingTime() >= ms)
        return;
    m_bookRetryTimer->start(ms);
}

void DatabaseUpdaterPrivate::bookRetryTimeout()
{
    if (m_rejected || m_status != LoadingBooks)
        return;
    loadBooks(-1);
    // Needed here because loadBooks() may have found nothing to send; with no answer to come,
    // nothing else would notice that the phase is over.
    checkIsLoadBooksFihish();
}

// Returns true when the answer was a rate limit. The book is then charged no failure: it stays in
// booksToLoad and is requested again after the wait.
bool DatabaseUpdaterPrivate::handleBookRateLimit(int httpStatus, const QByteArray &retryAfter)
{
    if (httpStatus != 429)
        return false;
    // The present time is passed along because a Retry-After header may hold a date instead of a
    // number of seconds.
    const int delay =
        retryAfterDelay(retryAfter, QDateTime::currentMSecsSinceEpoch(), m_timing.retryAfterFallbackMs);
    scheduleBookRetry(delay);
    // Shown in whole seconds, rounded up and at least 1: 1500 ms reads as 2 and 0 ms as 1.
    setErrorText(tr("Сервер временно ограничил частоту загрузки. Повторим запрос через %1 с.")
                     .arg(std::max(1, (delay + 999) / 1000)));
    qInfo("Book download rate limited; retry in %d ms", delay);
    return true;
}

void DatabaseUpdaterPrivate::tryLoadAgain(int bookId)
{
    // The usual case, since a book leaves the list when booksSaved() reports it stored; the other
    // branch puts back one that is no longer there.
    if (m_state.booksToLoad.count(bookId)) {
        qWarning("Book will already be loaded");
    } else {
        m_state.booksToLoad.insert(bookId);
        markDirty();
    }
    // As in scheduleBookRetry(), a longer wait already running, for instance after a rate limit,
    // is left alone.
    if (!(m_bookRetryTimer->isActive() && m_bookRetryTimer->remainingTime() > m_timing.bookFailureRetryMs - 1))
        m_bookRetryTimer->start(m_timing.bookFailureRetryMs);
    loadBooks(-1);
}

namespace {

// The HTTP status goes first, from the particular codes to the ranges: 503 has to meet the test
// for 500 before the one for 400, which it would pass too. A status of 0, when no HTTP answer
// came, falls through to the network error.
QString bookFailureMessage(int status, int error, int bookId)
{
    if (status == 401 || status == 403)
        return DatabaseUpdaterPrivate::tr("Сервер отклонил доступ к книге %1. Проверяем авторизацию и повторяем запрос.").arg(bookId);
    if (status == 404)
        return DatabaseUpdaterPrivate::tr("Книга %1 пока недоступна на сервере. Повторяем запрос.").arg(bookId);
    if (status >= 500)
        return DatabaseUpdaterPrivate::tr("Сервер ответил ошибкой HTTP %1 при загрузке книги %2. Повторяем запрос.").arg(status).arg(bookId);
    if (status >= 400)
        return DatabaseUpdaterPrivate::tr("Сервер ответил HTTP %1 при загрузке книги %2. Повторяем запрос.").arg(status).arg(bookId);
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
        return DatabaseUpdaterPrivate::tr("Сервер закрыл соединение при загрузке книги %1. Переподключаемся и повторяем запрос.").arg(bookId);
    case QNetworkReply::HostNotFoundError:
        return DatabaseUpdaterPrivate::tr("Не удалось найти сервер библиотеки при загрузке книги %1. Повторяем запрос.").arg(bookId);
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return DatabaseUpdaterPrivate::tr("Соединение с сервером нестабильно при загрузке книги %1. Повторяем запрос.").arg(bookId);
    case QNetworkReply::OperationCanceledError:
        return DatabaseUpdaterPrivate::tr("Соединение при загрузке книги %1 было прервано. Повторяем запрос.").arg(bookId);
    default:
        return DatabaseUpdaterPrivate::tr("Не удалось получить книгу %1: сетевая ошибка %2. Повторяем запрос.").arg(bookId).arg(error);
    }
}

} // namespace

void DatabaseUpdaterPrivate::processBook(int requestId)
{
    const auto entry = std::find_if(m_requestsInFlight.begin(), m_requestsInFlight.end(),
                                    [requestId](const auto &e) { return e.first == requestId; });
    // An answer nobody waits for still has its result removed from the API, as do the early
    // returns below.
    if (entry == m_requestsInFlight.end()) {
        qWarning("Invalid id");
        m_api->removeResult(requestId);
        return;
    }
    const int bookId = entry->second;
    // Taken out at once, so that the loadBooks() call below finds a free slot and
    // checkIsLoadBooksFihish() does not wait for this request.
    m_requestsInFlight.erase(entry);
    if (bookId == 0 || m_rejected) {
        m_api->removeResult(requestId);
        return;
    }

    // Filled for an HTTP or network failure only; left empty, it makes bookFailed() use its
    // general text.
    QString message;
    try {
        KestrovaAPIResult *result = m_api->getResult(requestId);
        if (!result)
            throw Exception("Api getResult error");
        if (result->isHttpError()) {
            QNetworkReply *reply = result->reply();
            const int status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
            if (handleBookRateLimit(status, reply ? reply->rawHeader("Retry-After") : QByteArray())) {
                m_api->removeResult(requestId);
                return;
            }
            const int error = reply ? int(reply->error()) : result->getHttpErrorCode();
            message = bookFailureMessage(status, error, bookId);
            qWarning("Book download HTTP status=%d, network error=%d", status, error);
            throw Exception(QStringLiteral("Response error %1: %2").arg(error).arg(result->getHttpError()));
        }

        // The freed slot is filled before the archive is read, so the next download does not wait
        // for the parsing or for a write it may set off.
        loadBooks(bookId);
        if (!m_debugArchiveDir.isEmpty()) {
            QFile file(QStringLiteral("%1/book_%2.zip").arg(m_debugArchiveDir).arg(bookId));
            // The debug copy is a side matter: when it cannot be written, that is logged and the
            // book is processed all the same.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qWarning() << "Не удалось открыть файл:" << file.fileName() << "Ошибка:" << file.errorString();
            } else {
                if (file.write(result->body()) < result->body().size())
                    qWarning() << "Не удалось записать данные в файл:" << file.fileName() << "Ошибка:"
                               << file.errorString();
                qDebug() << "Архив книги сохранён:" << file.fileName();
            }
        }
        // The buffer reads from bytes and the zip from the buffer. Declared in this order they are
        // destroyed in reverse, so none outlives what it reads from.
        QByteArray bytes = result->body();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QuaZip zip(&buffer);
        try {
            m_booksSaver->processBook(zip, bookId);
            clearErrors();
        } catch (const BooksRefused &refused) {
            // The archive was read; the write it set off refused some books, this one or others. Each
            // is charged its own failure, and the others of the batch are stored.
            chargeRefusedBooks(refused);
        }
    } catch (const std::exception &e) {
        bookFailed(bookId, e.what(), message);
    }
    // Checked after a failure as well, because putting off the last open book can be what ends the
    // phase. The status is read again since the steps above may have changed it.
    if (m_status == LoadingBooks)
        checkIsLoadBooksFihish();
    // Only now, because the body and the reply were read from the result above.
    m_api->removeResult(requestId);
}

void DatabaseUpdaterPrivate::bookFailed(int bookId, const char *error, QString message, bool logged)
{
    if (!logged)
        qWarning("Database updater: processBook error: bookId=%d error: %s", bookId, error);
    if (message.isEmpty())
        message = tr("Не удалось получить или обработать данные книги %1. Повторяем загрузку.").arg(bookId);
    // Holds the count before this failure, starting from 0 for a new book. The first failure gives
    // 0 and a retry, the ninth gives 8 and a retry; the tenth gives 9, leaves the count at 10 and
    // puts the book off.
    const int previous = m_bookFailures[bookId]++;
    if (previous < g_deferAfterFailures - 1) {
        setErrorText(message);
        tryLoadAgain(bookId);
    } else {
        qWarning("Deferring book %d after %d failures; retaining it for the next update attempt", bookId,
                 previous + 1);
        setErrorText(tr("Книга %1 не загружена после нескольких попыток. Остальные книги сохраняются. ").arg(bookId)
                     + message);
        // No wait is started here, so the other books go on loading. The book stays in booksToLoad
        // and so in the saved status, where the next attempt finds it.
        loadBooks(-1);
    }
}

// A book the library refuses to store fails like a book whose archive is damaged: counted against it
// alone, so that it is deferred after its tenth refusal and the update ends, rather than against the
// whole update, which the next good archive would clear again.
void DatabaseUpdaterPrivate::chargeRefusedBooks(const BooksRefused &refused)
{
    // Asked before the failures are charged: when this returns true, the refusals are not held
    // against the books.
    if (endIfNoRoom())
        return;
    for (const BooksRefused::Refusal &refusal : refused.refusals())
        bookFailed(refusal.bookId, qUtf8Printable(refusal.error), QString(), true); // the saver has said why
}

int DatabaseUpdaterPrivate::deferredBooksCount() const
{
    // Counted over the books still to load, so a failure count kept for a book outside that list
    // does not distort the sum.
    return int(std::count_if(m_state.booksToLoad.begin(), m_state.booksToLoad.end(), [this](int id) {
        const auto found = m_bookFailures.find(id);
        return found != m_bookFailures.end() && found->second >= g_deferAfterFailures;
    }));
}

void DatabaseUpdaterPrivate::booksSavedCount(int count)
{
    if (count == 0)
        return;
    // Books put off are not counted: of 20 books with 2 put off, the progress gets to 18.
    m_progress += count;
    emit progressChanged(m_progress);
}

void DatabaseUpdaterPrivate::booksSaved(const std::vector<int> &bookIds)
{
    markDirty();
    // A book's failures are forgiven once it is stored, not when its archive is read: a book whose write
    // the library refuses must reach its tenth failure.
    for (const int bookId : bookIds) {
        m_state.booksToLoad.erase(bookId);
        m_bookFailures.erase(bookId);
    }
    // A write that stored something ends a row of storing errors; an empty report does not.
    if (!bookIds.empty())
        m_storingErrors = 0;
}

void DatabaseUpdaterPrivate::checkIsLoadBooksFihish()
{
    if (!m_requestsInFlight.empty())
        return;
    // The phase can end once the remaining books are either buffered or put off. With 12 to load,
    // 10 buffered and 2 put off, the sums match and the buffer is written; with 9 buffered, one
    // book is still open.
    if (int(m_state.booksToLoad.size()) != m_booksSaver->bufferedBooksCount() + deferredBooksCount())
        return;
    saveBufferedBooks();
    // The write can end the update, or refuse books and so start new requests; in both cases this
    // is not the moment to finish.
    if (m_status != LoadingBooks || !m_requestsInFlight.empty())
        return;
    if (!m_state.booksToLoad.empty()) {
        // Counted again: the write may have refused a book for the tenth time.
        const int deferred = deferredBooksCount();
        // After 10 of the 12 books were stored, 2 remain and 2 are put off, so the phase ends. Had
        // the write refused one for the first time, 3 would remain against 2, and that book's
        // retry leads back here.
        if (int(m_state.booksToLoad.size()) != deferred)
            return;
        m_deferredBooksMessage = tr("Не удалось загрузить %1 книг. Остальные книги сохранены. Повторите обновление.")
                                     .arg(deferred);
    }
    // The books' writes are over.
    m_storingErrors = 0;
    clearErrors();
    loadGlossariesMd5();
}
