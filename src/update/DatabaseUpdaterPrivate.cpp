/*
 * Runs one library update as a state machine driven by m_status. init() opens the database,
 * restores the stored record and asks for four catalogues; from then on apiReceived() sends each
 * answer to the handler for the current phase, from the catalogues to the lists of book ids and
 * then to the books. Handlers report failures to addError(), which either lets the request be sent
 * again or ends the update through completeUpdate(). Progress is kept in m_state, marked by
 * markDirty() and written by saveStatus() in one transaction with the buffered books, so the
 * record and the stored books agree. A check-only run takes the same path but compares instead of
 * storing.
 */
#include "update/DatabaseUpdaterPrivate.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaAPI.h"
#include "app/KestrovaAPIResult.h"
#include "app/KestrovaEvents.h"
#include "app/Log.h"
#include "core/ArchiBook.h"
#include "core/Category.h"
#include "core/DiskRoom.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "core/Person.h"
#include "core/Publisher.h"
#include "database/DBThreadMngr.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "models/CatalogCategoriesModel.h"
#include "update/DatabaseBooksSaver.h"
#include "update/UpdateConnectionRetry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <quazip/quazip.h>

#include <thread>


namespace {

// Five minutes, handed to getDatabase() when init() opens the library.
constexpr int g_busyTimeoutMs = 300000;
// The count may reach this value and the request is still repeated: the 50th error is retried, the
// 51st ends the update.
constexpr int g_maxErrors = 50;

// Elements that are not JSON objects are logged and skipped, so the result may be shorter than the
// array: an object, a number and an object give two records.
template <typename Record>
std::vector<std::shared_ptr<Record>> recordsOf(const QJsonArray &array)
{
    std::vector<std::shared_ptr<Record>> records;
    records.reserve(size_t(array.size()));
    for (const QJsonValue &value : array) {
        if (!value.isObject()) {
            qWarning("Is not QJsonObject");
            continue;
        }
        auto record = std::make_shared<Record>();
        record->fromJson(value.toObject());
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

// Creates only the timers. The database connection and the API client are left to init(), which
// must run on the worker's own thread.
DatabaseUpdaterPrivate::DatabaseUpdaterPrivate(const QString &token, bool checkOnly, const QString &subscribeLevel,
                                               QObject *parent, const DatabaseUpdaterTiming &timing)
    : QObject(parent)
    , m_token(token)
    , m_checkOnly(checkOnly)
    , m_subscribeLevel(subscribeLevel)
    , m_timing(timing)
{
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(m_timing.saveStatusMs);
    connect(m_saveTimer, &QTimer::timeout, this, &DatabaseUpdaterPrivate::saveStatusTimerTimeout);
    m_connectionRetry = new UpdateConnectionRetry(this, m_timing.connectionRetryMs);
    m_bookRetryTimer = new QTimer(this);
    m_bookRetryTimer->setSingleShot(true);
    // Qt's default coarse timer may fire up to 5% early, which would send a retry before its delay
    // is over.
    m_bookRetryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_bookRetryTimer, &QTimer::timeout, this, &DatabaseUpdaterPrivate::bookRetryTimeout);
}

DatabaseUpdaterPrivate::~DatabaseUpdaterPrivate()
{
    HandOver::receive(this);
    // Must come while m_booksSaver and m_db still exist: in LoadingBooks this also writes the
    // books still in the buffer. If nothing is dirty it does nothing.
    saveStatus(true);
    if (m_loadGlossaryReply) {
        // Disconnected first, because deleteLater() leaves the reply alive until the event loop
        // gets to it, and its signals must not reach an object being destroyed.
        disconnect(m_loadGlossaryReply, nullptr, this, nullptr);
        m_loadGlossaryReply->deleteLater();
        m_loadGlossaryReply = nullptr;
    }
    removeGlossariesArchive();
    // The update thread's last use of the library and of what it shares: the facade, which waits for the thread's
    // end through Qt, receives it there.
    HandOver::send(QThread::currentThread());
}

// --- state record --------------------------------------------------------------------------------------

int DatabaseUpdaterPrivate::databaseStatusOf(Status status)
{
    // A rejected update counts as Complete, so stopping it does not leave the library marked as
    // needing one. Failed and Invalid fall to the default and give NeedsUpdate.
    switch (status) {
    case LoadingCatalogs:
    case LoadingBooks:
    case LoadingGlossaries:
    case InstallGlossaries:
    case FinalAction:
        return KestrovaDB::Updating;
    case Finished:
    case Rejected:
        return KestrovaDB::Complete;
    default:
        return KestrovaDB::NeedsUpdate;
    }
}

void DatabaseUpdaterPrivate::saveStatusTimerTimeout()
{
    saveStatus(true);
}

void DatabaseUpdaterPrivate::saveStatus(bool force)
{
    if (!m_dirty)
        return;
    // An unforced call only makes sure that a save is coming. A running timer is not restarted, so
    // frequent changes cannot put the write off: with the default 5000 ms, calls at 0 s and 3 s
    // give one write at 5 s.
    if (!force) {
        if (!m_saveTimer->isActive())
            m_saveTimer->start();
        return;
    }
    if (m_checkOnly || !m_db)
        return;
    // The books written with the record are stored only by its commit: what their write changed here is taken back
    // when it fails, so that they are loaded again and counted as a write that failed.
    const std::set<int> booksToLoad = m_state.booksToLoad;
    const std::map<int, int> bookFailures = m_bookFailures;
    const int storingErrors = m_storingErrors;
    const qint64 progress = m_progress;
    try {
        DBTransaction transaction(m_db);
        // The books go first, because storing them changes m_state.booksToLoad, and toBlob() below
        // must take the list as it is afterwards. In other phases the buffer is left alone;
        // completeUpdate() writes it itself.
        if (m_status == LoadingBooks && m_booksSaver)
            saveBufferedBooks();
        m_db->setDatabaseStatus(KestrovaDB::DatabaseStatus(databaseStatusOf(m_status)));
        m_db->setSettingsValue(QStringLiteral("DatabaseUpdateStatus"), m_state.toBlob());
        transaction.commit();
        // Cleared only after the commit: a failed write leaves the record dirty, and the next call
        // tries again.
        m_dirty = false;
        m_saveTimer->stop();
    } catch (const std::exception &e) {
        qWarning("Database update status save error: %s", e.what());
        // The lists differ only if this transaction had stored books that are now rolled back. A
        // failure that touched no books is just logged and costs no new download.
        if (m_status == LoadingBooks && m_state.booksToLoad != booksToLoad) {
            m_state.booksToLoad = booksToLoad;
            m_bookFailures = bookFailures;
            m_storingErrors = storingErrors;
            setProgress(progress);
            booksNotStored();
        }
    }
}

void DatabaseUpdaterPrivate::resetStatus(const std::shared_ptr<KestrovaDB> &db, bool withUpdateTime)
{
    db->resetUpdateStatus(withUpdateTime);
}

QString DatabaseUpdaterPrivate::databaseUpdateDate(const std::shared_ptr<KestrovaDB> &db)
{
    const qint64 seconds = db->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong();
    // Zero means that no time is stored; without this test the date would come out as one around
    // 01.01.1970.
    if (seconds == 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString DatabaseUpdaterPrivate::databaseSubscribeLevel(const std::shared_ptr<KestrovaDB> &db)
{
    return db->getSettingsValue(QStringLiteral("BooksSubscribeLevel"), QString()).toString();
}

// --- start ---------------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::init()
{
    // An object serves one run: once the status has left Invalid, another call is logged and
    // ignored.
    if (m_status != Invalid) {
        qWarning("Invalid status");
        return;
    }
    if (m_api)
        m_api->deleteLater();
    m_api = new KestrovaAPI(this, {}, KestrovaAPI::defaultSilentRequestDelayMs, {}, KestrovaAPI::defaultStoreTimeMs,
                            m_timing.bookStallMs);
    m_api->setToken(m_token);
    connect(m_api, &KestrovaAPI::received, this, &DatabaseUpdaterPrivate::apiReceived);

    try {
        DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
        if (!manager)
            throw Exception("No library is open");
        // The connection is requested for the calling thread's id, so init() has to be called on
        // the thread that will do the work.
        m_db = manager->getDatabase(std::this_thread::get_id(), true, g_busyTimeoutMs);
        m_db->setAutoOverrideCursor(false);
        if (m_checkOnly) {
            // A check starts from an empty record and so ignores what an interrupted update had
            // reached.
            m_state = DatabaseUpdateStatus();
        } else {
            DatabaseUpdateStatus::fromBlob(
                m_db->getSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray()).toByteArray(), m_state);
        }
        markDirty();
    } catch (const std::exception &e) {
        qWarning("Open database error: %s", e.what());
        // With no database saveStatus() returns early, so the Failed status below is announced but
        // not stored.
        m_db.reset();
        setErrorText(tr("Не удалось открыть базу данных!"));
        setStatus(Failed);
        return;
    }

    try {
        initBooksSaver();
    } catch (const std::exception &e) {
        qWarning("Init books saver error: %s", e.what());
        setErrorText(tr("Ошибка инициализации индексации!"));
        setStatus(Failed);
        return;
    }

    m_rejected = false;
    m_catalogsChanged = false;
    m_unavailableBooksCount = 0;
    m_booksToLoadCount = 0;
    m_glossariesChanged = false;
    m_deferredBooksMessage.clear();
    m_errorCount = 0;
    setErrorText(QString());
    m_bookIdsRequest = 0;
    m_requestsInFlight.clear();
    m_bookRetryTimer->stop();
    setProgress(0, 0);

    // Both id lists were processed but the update did not complete: the time of that unfinished
    // run is kept here before the flags are cleared below.
    m_resumeTime = 0;
    if (!m_checkOnly && !m_state.updateCompleted && m_state.availableIdsProcessed && m_state.changedIdsProcessed
        && m_state.booksUpdateTime > 0)
        m_resumeTime = m_state.booksUpdateTime;
    const bool today =
        QDateTime::fromSecsSinceEpoch(m_state.booksUpdateTime).toLocalTime().date() == QDate::currentDate();
    // The id lists are asked for again after a completed update, on another local day, or when
    // resuming. A record from 23:59 is already out of date at 00:01. Only the flags are cleared;
    // booksToLoad stays, so books an interrupted run still owed are not forgotten here.
    if (m_state.updateCompleted || !today || m_resumeTime != 0) {
        m_state.availableIdsProcessed = false;
        m_state.changedIdsProcessed = false;
        m_state.updateCompleted = false;
        markDirty();
    }

    loadCategories();
    loadPersons();
    loadPublishers();
    loadArchiBooks();
    setStatus(LoadingCatalogs);
    // Writes the Updating status at once instead of after the save delay, so a run killed early is
    // already marked in the library.
    saveStatus(true);
}

void DatabaseUpdaterPrivate::initBooksSaver()
{
    // The callbacks capture this without owning it; that holds because the saver belongs to this
    // object and is destroyed with it.
    m_booksSaver = std::make_unique<DatabaseBooksSaver>(
        m_db, [this](int count) { booksSavedCount(count); },
        [this](const std::vector<int> &ids) { booksSaved(ids); });
    m_booksSaver->init();
}

// A catalogue asked for again is not loaded until its new answer is in.
void DatabaseUpdaterPrivate::sendCatalog(int &requestId, bool &loaded, const char *path)
{
    // init() comes through here for each catalogue, so a run fetches all four afresh even when the
    // record says they are loaded.
    if (loaded) {
        loaded = false;
        markDirty();
    }
    // Replaces the earlier id, so a late answer to the earlier request no longer matches and is
    // logged as unknown.
    requestId = m_api->get(QString::fromLatin1(path));
}

void DatabaseUpdaterPrivate::loadCategories()
{
    sendCatalog(m_categoriesRequest, m_state.categoriesLoaded, "/base/categories");
}

void DatabaseUpdaterPrivate::loadPersons()
{
    sendCatalog(m_personsRequest, m_state.personsLoaded, "/base/persons");
}

void DatabaseUpdaterPrivate::loadPublishers()
{
    sendCatalog(m_publishersRequest, m_state.publishersLoaded, "/base/publishers");
}

void DatabaseUpdaterPrivate::loadArchiBooks()
{
    sendCatalog(m_archiBooksRequest, m_state.archiBooksLoaded, "/base/archi_books");
}

// --- answers -------------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::apiReceived(int id)
{
    // reject() and exitThread() set this flag from another thread. Answers that arrive before the
    // worker has wound down are dropped, and their results are removed from the client.
    if (m_rejected) {
        m_api->removeResult(id);
        return;
    }
    // Comes before the handlers: a failure taken over here does not reach them, so they do not
    // count it towards g_maxErrors.
    if (deferConnectionFailure(id))
        return;
    if (m_status == Rejected)
        return;

    if (m_status == LoadingBooks) {
        // This phase has two kinds of answer: the id lists, recognised by m_bookIdsRequest, and
        // the books, recognised by m_requestsInFlight. An id found in neither belongs to a request
        // already given up.
        if (id != m_bookIdsRequest) {
            const bool inFlight = std::any_of(m_requestsInFlight.begin(), m_requestsInFlight.end(),
                                              [id](const auto &entry) { return entry.first == id; });
            if (inFlight) {
                processBook(id);
                // Books arrive in large numbers, so the record is saved through the timer here,
                // while the id lists below force a write.
                if (m_dirty)
                    saveStatus(false);
            } else {
                qWarning("Unknown response");
            }
            return;
        }
        // The lists come one after the other: the first answer is the list of all books, and only
        // when it has been processed is the list of changed ones requested.
        if (!m_state.availableIdsProcessed) {
            if (processAllBookIds(id))
                loadBookIds(true);
        } else if (processNewBookIds(id)) {
            // A check needs no books themselves and goes straight on to the glossaries' checksum.
            if (m_checkOnly) {
                clearErrors();
                loadGlossariesMd5();
            } else {
                beginBookDownloads();
            }
        }
        saveStatus(true);
        return;
    }

    if (m_status == LoadingCatalogs) {
        int result = 0;
        std::function<void()> again;
        if (id == m_categoriesRequest) {
            result = processCatalog(m_categoriesRequest, m_state.categoriesLoaded, id);
            again = [this] { loadCategories(); };
        } else if (id == m_personsRequest) {
            result = processCatalog(m_personsRequest, m_state.personsLoaded, id);
            again = [this] { loadPersons(); };
        } else if (id == m_publishersRequest) {
            result = processCatalog(m_publishersRequest, m_state.publishersLoaded, id);
            again = [this] { loadPublishers(); };
        } else if (id == m_archiBooksRequest) {
            result = processCatalog(m_archiBooksRequest, m_state.archiBooksLoaded, id);
            again = [this] { loadArchiBooks(); };
        } else {
            qWarning("Unknown response");
        }
        // Only 3 asks for a resend. After 2 the update has already ended, and the failed
        // catalogue's flag is still false, so the tests below cannot start the book phase.
        if (result == 3)
            resendLater(id, again);
        // The test of the other three catalogues below leaves the categories out because this
        // return has dealt with them.
        if (!m_state.categoriesLoaded) {
            saveStatus(true);
            return;
        }
        if (m_state.personsLoaded && m_state.publishersLoaded && m_state.archiBooksLoaded) {
            // With the changed list already processed, downloading starts directly from
            // booksToLoad. Otherwise both lists are fetched from the beginning, even if the record
            // has the first one as processed.
            if (m_state.changedIdsProcessed) {
                setProgress(0, int(m_state.booksToLoad.size()));
                setStatus(LoadingBooks);
                beginBookDownloads();
            } else {
                m_state.availableIdsProcessed = false;
                markDirty();
                loadBookIds(false);
                setStatus(LoadingBooks);
            }
        }
        saveStatus(true);
        return;
    }
    qWarning("Unknown response");
}

// One reply handler for the four catalogues; the tables differ only in their records and replacement.
int DatabaseUpdaterPrivate::processCatalog(int &requestId, bool &loaded, int id)
{
    // Returns 0 for an answer that is not this catalogue's, 1 when it is loaded, 2 when its
    // failure ended the update and 3 when the request should be sent again.
    if (requestId != id) {
        qWarning("Invalid id");
        return 0;
    }
    requestId = 0;
    // The catalogue is told by the address of its flag, so callers must pass the field of m_state
    // itself. A reference to a copy would be taken for the archi books and replace their table.
    const bool categories = &loaded == &m_state.categoriesLoaded;
    const bool persons = &loaded == &m_state.personsLoaded;
    const bool publishers = &loaded == &m_state.publishersLoaded;
    const QString hashKey = categories ? QStringLiteral("HashCategory")
                          : persons    ? QStringLiteral("HashPerson")
                          : publishers ? QStringLiteral("HashPublisher")
                                       : QStringLiteral("HashArchiBook");
    try {
        QJsonArray array;
        checkResult(array, id);
        const QByteArray hash = KestrovaAPIResult::getDataHash(array);
        // A check compares the hash of the received data with the one stored by the last update
        // and leaves the tables untouched.
        if (m_checkOnly) {
            if (m_db->getSettingsValue(hashKey, QByteArray()).toByteArray() != hash)
                m_catalogsChanged = true;
        } else {
            // Deleting, inserting and storing the hash form one transaction: an exception on the
            // way skips commit(), so the hash cannot come to describe rows that were not stored.
            DBTransaction transaction(m_db);
            if (categories) {
                m_db->deleteCategories();
                m_db->insert(recordsOf<Category>(array));
            } else if (persons) {
                const auto records = recordsOf<Person>(array);
                m_db->deletePersons();
                m_db->upsertPersonForLoadPhoto(records);
                m_db->insert(records);
            } else if (publishers) {
                m_db->deletePublishers();
                m_db->insert(recordsOf<Publisher>(array));
            } else {
                m_db->deleteArchiBooks();
                m_db->insert(recordsOf<ArchiBook>(array));
            }
            m_db->setSettingsValue(hashKey, hash);
            transaction.commit();
            // Announced after the commit, so a listener that reads the library finds the new rows.
            if (persons) {
                if (KestrovaEvents *events = ApplicationServices::events())
                    events->emitPersonForLoadPhotoChanged();
            }
        }
        loaded = true;
        markDirty();
        clearErrors();
        return 1;
    } catch (const std::exception &e) {
        qWarning("Process received catalog error: %s", e.what());
        return addError() ? 3 : 2;
    }
}

// The data of a successful answer; a failed one stays with the client until it expires.
void DatabaseUpdaterPrivate::checkResult(QJsonArray &data, int id)
{
    KestrovaAPIResult *result = m_api->getResult(id);
    if (!result)
        throw Exception("Api getResult error");
    if (!result->isSuccess())
        throw Exception(QStringLiteral("Response error: ") + result->getErrorText());
    const QJsonValue value = result->getData();
    if (!value.isArray())
        throw Exception("Response data in not array!");
    data = value.toArray();
    // Reached only on success. A failed result has to stay, because resendLater() reads the delay
    // for the next attempt from its reply.
    m_api->removeResult(id);
}

// --- errors --------------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::setStatus(Status status)
{
    // Set before the signal, so a directly connected slot that calls status() sees the new value.
    // The record is only marked here; storing it is up to the caller.
    m_status = status;
    markDirty();
    emit statusChanged(int(status));
}

void DatabaseUpdaterPrivate::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged(text);
}

void DatabaseUpdaterPrivate::clearErrors()
{
    // Falls back to the failed writes, not to zero. With 7 errors of which 2 were writes, a
    // successful download leaves 2, and the message stays. It also stays while a connection retry
    // is pending.
    m_errorCount = m_storingErrors;
    if (m_errorCount == 0 && !m_errorText.isEmpty() && !m_connectionRetry->hasPending())
        setErrorText(QString());
}

bool DatabaseUpdaterPrivate::addError()
{
    // Asked before counting, since retrying cannot help a full disk. False from addError() means
    // the update has ended, and the caller must not send anything again.
    if (endIfNoRoom())
        return false;
    ++m_errorCount;
    qInfo("Progress: %lld/%lld. Active request: %d; Current error count: %d", static_cast<long long>(m_progress),
          static_cast<long long>(m_progressTotal),
          int(m_requestsInFlight.size()), m_errorCount);
    if (m_errorCount <= g_maxErrors) {
        setErrorText(tr("Произошла ошибка, повторная попытка..."));
        return true;
    }
    QString message;
    switch (m_status) {
    case LoadingCatalogs:
        message = tr("Не удалось загрузить справочники!");
        break;
    case LoadingBooks:
        message = tr("Произошла ошибка при загрузке книг!");
        break;
    case LoadingGlossaries:
        message = tr("Не удалось загрузить словари!");
        break;
    case InstallGlossaries:
        message = tr("Не удалось установить словари!");
        break;
    case FinalAction:
        // completeUpdate() is what runs in this phase, so the failure is set directly instead of
        // entering it a second time.
        setErrorText(tr("Не удалось завершить обновление базы!"));
        setStatus(Failed);
        return false;
    default:
        break;
    }
    completeUpdate(Failed, message);
    return false;
}

// A failed request is sent again, not at once into a service that is failing or asking to slow down:
// after the rate limit's own delay for 429, else after a short pause.
void DatabaseUpdaterPrivate::resendLater(int failedId, const std::function<void()> &request)
{
    const KestrovaAPIResult *result = m_api->getResult(failedId);
    resendLater(result ? result->reply() : nullptr, request);
}

// The glossaries files come as plain replies, not as results of the web API client: their rate limit is
// read from the reply itself.
void DatabaseUpdaterPrivate::resendLater(const QNetworkReply *failed, const std::function<void()> &request)
{
    // For example, a 429 answer with "Retry-After: 10" waits about 10 s, while another failure
    // waits errorResendMs, 2 s by default.
    const int delay = rateLimitDelay(failed, QDateTime::currentMSecsSinceEpoch(), m_timing.retryAfterFallbackMs)
                          .value_or(m_timing.errorResendMs);
    qInfo("Failed request; sent again in %d ms", delay);
    // The request is sent only if the phase is still the same when the timer fires; a repeat left
    // over from a finished phase or a stopped update is dropped. With this as the timer's context,
    // destroying the worker cancels it too.
    const Status status = m_status;
    QTimer::singleShot(delay, this, [this, status, request] {
        if (!m_rejected && m_status == status)
            request();
    });
}

void DatabaseUpdaterPrivate::saveBufferedBooks()
{
    // A refusal that names its books is charged to those books alone; other failures count against
    // the whole update. Both are caught here so that saveStatus() can go on to write the record.
    try {
        m_booksSaver->saveBufferedBooks();
    } catch (const BooksRefused &refused) {
        chargeRefusedBooks(refused);
    } catch (const std::exception &) {
        // The saver has said why.
        booksNotStored();
    }
}

// A write refused as a whole is the update's failure, counted until a write succeeds; its books are loaded again.
void DatabaseUpdaterPrivate::booksNotStored()
{
    // Raised together with the error count in addError(), and clearErrors() does not go below it.
    // So 51 failed writes with no success between them end the update, however many downloads
    // succeed meanwhile.
    ++m_storingErrors;
    if (addError())
        loadBooks(0);
}

// A write refused for want of room is refused again however often what it stores is downloaded again: the update
// ends, saying why, and keeps what it stored, which the next one goes on from.
bool DatabaseUpdaterPrivate::endIfNoRoom()
{
    // A check writes nothing, and the final phase ends as it is.
    if (m_checkOnly || m_status < LoadingCatalogs || m_status > InstallGlossaries)
        return false;
    // The disk that matters is the one holding the database file, so its directory is taken from
    // the open connection.
    const QString directory = QFileInfo(m_db->sqlDatabase().databaseName()).absolutePath();
    if (!DiskRoom::lacking(directory))
        return false;
    qWarning("No room on the disk of the library: %s", qUtf8Printable(directory));
    // Set before completeUpdate(), which reads it to keep follow-on failures out of the message.
    m_noRoom = true;
    completeUpdate(Failed, tr("Недостаточно места на диске: загруженные книги не удаётся сохранить. Освободите место "
                              "и повторите обновление; уже сохранённые книги останутся."));
    return true;
}

void DatabaseUpdaterPrivate::beginBookDownloads()
{
    // With nothing to load no answer would arrive to move the update on, so the end of the phase
    // is tested right after the requests are sent.
    loadBooks(0);
    checkIsLoadBooksFihish();
}

// --- progress ------------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::setProgress(qint64 progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged(progress);
}

void DatabaseUpdaterPrivate::setProgress(qint64 progress, qint64 progressTotal)
{
    // The two signals are separate: going from 500/500 to 0/1200, a listener briefly sees 0 of
    // 500.
    setProgress(progress);
    setProgressTotal(progressTotal);
}

void DatabaseUpdaterPrivate::setProgressTotal(qint64 progressTotal)
{
    if (progressTotal == m_progressTotal)
        return;
    m_progressTotal = progressTotal;
    emit progressTotalChanged(progressTotal);
}

// --- end -----------------------------------------------------------------------------------------------

void DatabaseUpdaterPrivate::reject()
{
    // The flag stops the handling of answers at once; the queued call then ends the update on the
    // worker's thread, when its event loop gets to it.
    m_rejected = true;
    QMetaObject::invokeMethod(this, HandOver::carried([this] { pReject(); }), Qt::QueuedConnection);
}

void DatabaseUpdaterPrivate::exitThread()
{
    // Unlike reject(), this leaves the status as it is, so the destructor stores the record of the
    // phase that was cut short.
    m_rejected = true;
}

void DatabaseUpdaterPrivate::pReject()
{
    // Relies on the order of the Status values, 1 to 4 here. A queued rejection may arrive when
    // the final phase has begun or the update is over; then it is only logged.
    if (m_status >= LoadingCatalogs && m_status <= InstallGlossaries)
        completeUpdate(Rejected, tr("Обновление базы прервано"));
    else
        qWarning("DatabaseUpdaterPrivate::doReject: Invalid status(%d)", int(m_status));
}

void DatabaseUpdaterPrivate::completeUpdate(Status status, QString text)
{
    Status finalStatus = status;
    // Books that were put off turn a finished update into a failed one, so its time is not stored
    // below and the library is marked as needing an update.
    if (status == Finished && !m_checkOnly && !m_deferredBooksMessage.isEmpty()) {
        text = m_deferredBooksMessage;
        finalStatus = Failed;
    }
    if (m_api)
        m_api->cancelBookDownloads();
    m_connectionRetry->clear();
    m_bookRetryTimer->stop();
    m_requestsInFlight.clear();
    releaseBundle();
    if (m_loadGlossaryReply) {
        disconnect(m_loadGlossaryReply, nullptr, this, nullptr);
        m_loadGlossaryReply->deleteLater();
        m_loadGlossaryReply = nullptr;
    }
    removeGlossariesArchive();
    setErrorText(text);

    // A check has nothing to store: saveStatus() returns without writing, and the final phase is
    // skipped.
    if (m_checkOnly) {
        setStatus(finalStatus);
        saveStatus(true);
        return;
    }

    // From here a rejection is only logged, and addError() no longer starts another completion.
    setStatus(FinalAction);
    const auto appendFailure = [this, &text, &finalStatus](const QString &message) {
        // Overrides a Rejected status as well as a Finished one. Without the no-room case, each
        // failed step adds its own line to the text.
        finalStatus = Failed;
        // Without room every step that writes fails too: the reader is told the one cause.
        if (m_noRoom)
            return;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += message;
    };
    {
        ElapsedTimeLog whole("Completing update", true);
        try {
            ElapsedTimeLog step("Create indexes", true);
            // A failure here is only logged and does not change how the update ends.
            m_db->createIndexes();
        } catch (const std::exception &e) {
            qCritical("createIndexes failed: %s", e.what());
        }
        const auto savingFailed = [&appendFailure](const std::exception &e) {
            qCritical("DatabaseUpdaterPrivate::completeUpdate: saveBufferedBooks or completeUpdate failed: %s",
                      e.what());
            appendFailure(tr("Произошла ошибка при загрузке книг(0x45F7641A)!"));
        };
        try {
            // Calls the saver directly: this class's own saveBufferedBooks() would count an error
            // and ask for the books again, when downloading is already over.
            m_booksSaver->saveBufferedBooks();
        } catch (const BooksRefused &refused) {
            // A book the library refuses is charged to itself here as anywhere: it stays to be loaded, the
            // others are stored, and the end keeps the status it has (a stop stays a stop).
            for (const BooksRefused::Refusal &refusal : refused.refusals())
                ++m_bookFailures[refusal.bookId];
        } catch (const std::exception &e) {
            savingFailed(e);
        }
        // The word-by-word index is finished whatever the last write did: it holds the books stored so far.
        try {
            m_booksSaver->completeUpdate();
        } catch (const std::exception &e) {
            savingFailed(e);
        }
        try {
            ElapsedTimeLog step("reloadBooksExists", true);
            // Has to follow the last write of books, since the flags it sets on categories depend
            // on which books are stored.
            reloadBooksExists();
        } catch (const std::exception &e) {
            qWarning("reloadBooksExists error: %s", e.what());
            appendFailure(tr("Произошла ошибка при загрузке книг(2)!"));
        }
        try {
            ElapsedTimeLog step("updateCatalogPositions", true);
            updateCatalogPositions();
        } catch (const std::exception &e) {
            qWarning("updateCatalogPositions error: %s", e.what());
            appendFailure(tr("Произошла ошибка при загрузке книг(3)!"));
        }
        try {
            ElapsedTimeLog step("walCheckpoint", true);
            // Copies SQLite's write-ahead log into the database file and cuts the log to zero
            // length, after the large writes above. If it fails, nothing is lost: the log remains
            // valid and a later checkpoint can copy it.
            if (!m_db->walCheckpoint(QStringLiteral("TRUNCATE")))
                throw Exception(m_db->lastErrorText());
        } catch (const std::exception &e) {
            qWarning("walCheckpoint error: %s", e.what());
        }
        // Skipped if a step above failed, so databaseUpdateDate() goes on showing the last update
        // that was complete.
        if (finalStatus == Finished) {
            try {
                m_db->setSettingsValue(QStringLiteral("BooksUpdateTime"), qint64(m_state.booksUpdateTime));
            } catch (const std::exception &e) {
                qWarning("Save BooksUpdateTime error: %s", e.what());
            }
            try {
                m_db->setSettingsValue(QStringLiteral("BooksSubscribeLevel"), m_state.subscribeLevel);
            } catch (const std::exception &e) {
                qWarning("Save BooksSubscribeLevel error: %s", e.what());
            }
            // Makes the next run's init() ask for the id lists again; it is stored by the forced
            // save at the end.
            m_state.updateCompleted = true;
            markDirty();
        }
    }
    // The text goes before the status, so a listener told of the end already has the reason. The
    // save comes last, to store the final status and not FinalAction.
    setErrorText(text);
    setStatus(finalStatus);
    saveStatus(true);
}
