/*
 * Keeps one language's index in step with its queue of books in the database, one book per timer
 * tick on the worker's thread. init() opens or remakes the index and starts a run if books are
 * queued. Each tick enters processNextBook(), which loads the queue when it is empty, passes the
 * front book to processFrontBook(), and commits and stops when nothing is left. The rows of
 * processed books are deleted only after that commit, so an interrupted run does its books again.
 * A failed book goes to bookFailed() for another try, while a damaged index is rebuilt whole.
 */
#include "indexing/IndexWriterThreadImpl.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/LocationInfo.h"
#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/HandOver.h"
#include "database/DBException.h"
#include "database/DBThreadMngr.h"
#include "database/KestrovaDB.h"
#include "indexing/BookIndexDocuments.h"
#include "indexing/IndexFieldNames.h"
#include "update/DatabaseUpdater.h"

#include <QTimerEvent>

#include <lucene++/LuceneHeaders.h>

#include <thread>

namespace {

// Five minutes, given to the worker's own database connection.
constexpr int g_busyTimeoutMs = 300000;
constexpr int g_maxRetries = 10;
const QString g_optimizeErrorKey = QStringLiteral("IndexOptimizeError");

Lucene::TermPtr bookTerm(int bookId)
{
    return Lucene::newLucene<Lucene::Term>(BookFieldName::bookId, Lucene::StringUtils::toString(bookId));
}

} // namespace

IndexWriterThreadImpl::IndexWriterThreadImpl(KestrovaConstants::Language language,
                                             const IndexWriterThread::Timing &timing)
    : m_language(language)
    , m_timing(timing)
{
}

IndexWriterThreadImpl::~IndexWriterThreadImpl()
{
    // Pairs with the send in IndexWriterThread::release(), which follows its last use of this
    // object; it must come before anything here is touched.
    HandOver::receive(this);
    close(Lock);
}

QString IndexWriterThreadImpl::indexDir() const
{
    return ApplicationServices::locationInfo()->getIndexDir(m_language);
}

bool IndexWriterThreadImpl::immutableLibrary() const
{
    const LocationInfo *locations = ApplicationServices::locationInfo();
    return locations && locations->isPreparedLibrary();
}

bool IndexWriterThreadImpl::optimizeError() const
{
    // Until init() has set m_db, the database of the calling thread is used instead.
    return (m_db ? m_db : KestrovaDB::getThreadDB())->getSettingsValue(g_optimizeErrorKey, false).toBool();
}

void IndexWriterThreadImpl::setOptimizeError(bool value)
{
    (m_db ? m_db : KestrovaDB::getThreadDB())->setSettingsValue(g_optimizeErrorKey, value);
}

void IndexWriterThreadImpl::init()
{
    // A prepared library is only read: no signal is connected, no database taken and no timer
    // started. An index that does not open is therefore a critical error here rather than a reason
    // to rebuild.
    if (immutableLibrary()) {
        initSearchIndex();
        try {
            open(Lock, ReadOnly);
        } catch (const std::exception &) {
            close(Lock);
            emitCriticalError(QStringLiteral("Prepared library index requires recovery"));
        }
        return;
    }
    // The flag keeps a second init() from connecting again, which would run each slot twice per
    // signal. The connections are queued so that the slots run on the worker's thread, where the
    // timer and the database connection belong.
    if (!m_signalsConnected) {
        if (QObject *application = ApplicationServices::application()) {
            connect(application, SIGNAL(isAuthorizedChanged(bool)), this, SLOT(isAuthorizedChanged()),
                    Qt::QueuedConnection);
            // Only an application that can have a post-update completer says when it goes.
            if (application->metaObject()->indexOfSignal("updateCompleterChanged()") >= 0)
                connect(application, SIGNAL(updateCompleterChanged()), this, SLOT(updateCompleterChanged()),
                        Qt::QueuedConnection);
        }
        if (KestrovaEvents *events = ApplicationServices::events()) {
            connect(events, &KestrovaEvents::booksForIndexingChanged, this,
                    &IndexWriterThreadImpl::booksForIndexingChanged, Qt::QueuedConnection);
            connect(events, &KestrovaEvents::dbAllDataDeleted, this, &IndexWriterThreadImpl::dbAllDataDeleted,
                    Qt::QueuedConnection);
        }
        m_signalsConnected = true;
    }
    try {
        qDebug("Intitializate indexing thread");
        initSearchIndex();
        DBThreadMngr *manager = ApplicationServices::dbThreadMngr();
        if (!manager)
            throw Exception("no library is open");
        // The connection is asked for by the current thread's id, so init() has to run on the
        // worker's thread, not on the one that constructs the object.
        m_db = manager->getDatabase(std::this_thread::get_id(), true, g_busyTimeoutMs);
        m_db->setAutoOverrideCursor(false);
        // Opening for reading tells the cases apart. An index that opens needs only its queued
        // books done; a missing directory or missing files lead to reindex(), which queues the
        // language's books anew; any other error goes on to the outer handlers unless it is
        // damage.
        try {
            open(Lock, ReadOnly);
            startIfQueued("bookForIndexingCount: %d. Start indexing...");
        } catch (const Lucene::NoSuchDirectoryException &) {
            openDirectory()->createDir();
            reindex();
        } catch (const Lucene::FileNotFoundException &) {
            open(Lock, Create);
            reindex();
        } catch (const std::exception &e) {
            if (!rebuildIfDamaged(e))
                throw;
        }
    } catch (const DBDamaged &e) {
        // Not the program's end: the application replaces the damaged library, and this writer with it.
        close(Lock);
        qWarning("IndexWriterThreadImpl: the library is damaged, the writer waits to be replaced: %s", e.what());
    } catch (const std::exception &e) {
        close(Lock);
        emitCriticalError(QStringLiteral("init error: ") + QString::fromUtf8(e.what()));
    }
}

// Returns false with nothing changed when the error is not damage. After true the queue has been
// cleared and filled from the start, so a caller must drop the book it was working on. Errors of
// the rebuild itself pass through.
bool IndexWriterThreadImpl::rebuildIfDamaged(const std::exception &error)
{
    if (!isDamage(error))
        return false;
    qWarning("IndexWriterThreadImpl: damaged index %s, rebuilding it: %s", qUtf8Printable(indexDir()), error.what());
    stopIndexBooks();
    createOverDamaged();
    reindex();
    return true;
}

// Does nothing without authorization or while a run is active. logLine is a printf format and must
// hold exactly one %d, for the count.
void IndexWriterThreadImpl::startIfQueued(const char *logLine)
{
    if (!ApplicationServices::isAuthorized() || isActive())
        return;
    const int count = m_db->selectBookForIndexingCount(m_language);
    if (count > 0) {
        qInfo(logLine, count);
        startIndexBooks();
    }
}

// Called from the owner's thread, so it only sets an atomic flag. The check that indexBook() hands
// over reads it and throws, which lets the thread quit in the middle of a long book.
void IndexWriterThreadImpl::closeThread()
{
    m_closing.store(true);
}

void IndexWriterThreadImpl::reindex()
{
    // The run is stopped first for two reasons: its queue describes the index about to be emptied,
    // and startIfQueued() returns at once while a run is active.
    stopIndexBooks();
    open(Lock, Create);
    m_db->insertBooksForIndexingFromBookInfo(m_language, BFIAction::Index);
    startIfQueued("bookForIndexingCount(2): %d. Start indexing...");
}

void IndexWriterThreadImpl::startIndexBooks()
{
    if (immutableLibrary())
        return;
    if (isActive())
        qCritical("startIndexBooks: Already active");
    // The post-update steps rewrite what the documents are made from: indexing follows them.
    if (ApplicationServices::updateCompleter()) {
        qDebug("IndexWriterThreadImpl: wait UpdateCompleter finished");
        // Remembered so that updateCompleterChanged() starts the run that is put off here.
        m_waitUpdateCompleter = true;
        stopIndexBooks();
        return;
    }
    m_loadedBooks.clear();
    m_bookQueue.clear();
    m_cachedDocument.init();
    // With an interval of 0 the timer fires once per pass of the event loop, so queued signals and
    // the request to quit are still handled between books.
    startProcessBooksTimer(0);
}

// Sets the pace of a run, starting it if none is active. A running timer is replaced to change its
// interval: going from 0 to the retry interval after a failure kills one timer and starts another,
// but the run goes on, so progress is kept and activeChanged is not sent again.
void IndexWriterThreadImpl::startProcessBooksTimer(int ms)
{
    if (m_timerId != 0 && m_timerInterval == ms)
        return;
    if (m_timerId != 0) {
        killTimer(m_timerId);
    } else {
        m_progressDone = 0;
        emit activeChanged(true);
        emit progress(0, 0);
    }
    m_timerId = startTimer(ms, Qt::CoarseTimer);
    m_timerInterval = ms;
}

// May be called while idle: activeChanged(false) goes out only if a timer was running. The
// document is released too, so a new run has to start through startIndexBooks(), which initializes
// it.
void IndexWriterThreadImpl::stopIndexBooks()
{
    m_loadedBooks.clear();
    m_bookQueue.clear();
    m_cachedDocument.release();
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
        m_timerInterval = -1;
        emit activeChanged(false);
    }
}

// Merges the table into the run. Rows stay in the table until the final flush, so m_loadedBooks is
// what keeps finished books from being queued over and over. If book 7 was indexed and its row now
// says Remove, it is queued again; if it is still waiting, only its action changes.
void IndexWriterThreadImpl::loadBooksForIndexing()
{
    for (const auto &[bookId, action] : m_db->selectBooksForIndexing(m_language)) {
        const auto found = m_loadedBooks.find(bookId);
        if (found == m_loadedBooks.end()) {
            auto book = std::make_shared<BookForIndexing>(BookForIndexing{bookId, false, action});
            m_loadedBooks.emplace(bookId, book);
            m_bookQueue.push_back(book);
        } else if (found->second->action != action) {
            found->second->action = action;
            if (found->second->processed)
                m_bookQueue.push_back(found->second);
        }
    }
}

void IndexWriterThreadImpl::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timerId)
        processNextBook();
    else
        QObject::timerEvent(event);
}

void IndexWriterThreadImpl::processNextBook()
{
    if (!ApplicationServices::isAuthorized()) {
        stopIndexBooks();
        return;
    }
    if (!m_db) {
        startProcessBooksTimer(m_timing.noDatabaseMs);
        return;
    }
    std::shared_ptr<BookForIndexing> book;
    try {
        if (m_bookQueue.empty()) {
            loadBooksForIndexing();
            // The run's size is told before its first book is done, so that the sum of the writers never takes
            // one writer's last book for the end of them all.
            if (!m_bookQueue.empty())
                emit progress(m_progressDone, m_progressDone + int(m_bookQueue.size()));
            if (m_bookQueue.empty() && DatabaseUpdater::isUpdateInProcess()) {
                // The run stays active, merely slower, and its processed books wait for the flush
                // until the update is over.
                startProcessBooksTimer(m_timing.updateWaitMs);
                return;
            }
            if (m_bookQueue.empty()) {
                try {
                    // A failure closes the writer; a run whose last book failed must still commit and
                    // drop the rows of what it processed, the skipped book among them.
                    if (openMode() != Write && !m_loadedBooks.empty())
                        open(Lock, Write);
                    if (openMode() == Write)
                        flushIndexingBooks();
                } catch (const std::exception &e) {
                    qWarning("Indexing completion error: %s", e.what());
                    // Starting afresh forgets the loaded books, so those whose rows are still in
                    // the table are read and done again.
                    startIndexBooks();
                    return;
                }
                stopIndexBooks();
                return;
            }
        }
        book = m_bookQueue.front();
        // Failures are counted for the book at the front alone; another book starts from 0.
        if (book->bookId != m_currentBookId) {
            m_currentBookId = book->bookId;
            m_bookFailures = 0;
        }
        processFrontBook(book);
    } catch (const IndexWriterThreadExit &) {
        // Closing is no failure of the book: it stays unprocessed, so its row is left for a later
        // start.
        qWarning("Indexing rejected");
    } catch (const std::exception &e) {
        bookFailed(book, e.what());
    }
}

void IndexWriterThreadImpl::processFrontBook(const std::shared_ptr<BookForIndexing> &book)
{
    // Checked before the index is touched; such a book goes through the retries and is then
    // skipped.
    if (book->action != BFIAction::Index && book->action != BFIAction::Remove)
        throw Exception(QStringLiteral("Unknown action: %1").arg(int(book->action)));
    if (openMode() != Write) {
        try {
            open(Lock, Write);
        } catch (const std::exception &e) {
            // Not the book's failure: the whole index is made anew, this book with every other.
            if (rebuildIfDamaged(e))
                return;
            throw;
        }
    }
    // Done for both actions. Removing needs nothing more, and indexing must first clear the
    // documents of an earlier or half-finished attempt, or the book would be found twice.
    deleteBook(book->bookId);
    if (book->action == BFIAction::Index) {
        const std::shared_ptr<BookBase> bookBase = m_db->selectBookBase(book->bookId);
        for (const KestrovaConstants::Language language : bookBase->languages) {
            if (language != m_language)
                continue;
            const auto sections = m_db->selectBookSections(book->bookId, m_language);
            const auto parts = m_db->selectBookParts(book->bookId, m_language);
            if (sections.empty() && parts.empty())
                continue;
            indexBook(bookBase, m_db->selectBookInfo(book->bookId, m_language), sections, parts);
        }
    }
    deleteReader();
    if (m_booksChanged) {
        m_booksChanged = false;
        loadBooksForIndexing();
    }
    // Brings the timer back to full speed if an earlier failure had set the retry interval.
    startProcessBooksTimer(0);
    book->processed = true;
    m_bookQueue.pop_front();
    ++m_progressDone;
    // Worked out anew after each book, because the queue can grow during a run: 3 done and 2
    // waiting give 3/5.
    const int total = m_progressDone + int(m_bookQueue.size());
    qInfo("Index writer: progress: %d/%d", m_progressDone, total);
    emit progress(m_progressDone, total);
}

void IndexWriterThreadImpl::bookFailed(const std::shared_ptr<BookForIndexing> &book, const char *error)
{
    // Closing the writer commits what was added.
    close(Lock);
    if (!ApplicationServices::isAuthorized()) {
        qWarning("Process book error(none authorized): %s", error);
        stopIndexBooks();
    } else if (!book) {
        // The failure came before a book was chosen, for instance while the queue was being read,
        // so there is nothing to count or skip.
        qWarning("Process book error: %s", error);
    } else if (m_bookFailures++ < g_maxRetries) {
        qWarning("Process book %d error: %s. Will try again...", book->bookId, error);
    } else {
        // Reached at the eleventh failure: the counter is compared before it grows, so the values
        // 0 to 9 allow another try and 10 does not.
        qWarning("Process book %d error: %s. Book was skipped...", book->bookId, error);
        try {
            // Marked as processed so that the flush deletes its row with the others; otherwise the
            // next run would take up the same book again.
            book->processed = true;
            m_bookQueue.pop_front();
            qDebug("Book %d process skipped", book->bookId);
        } catch (const std::exception &e) {
            qWarning("Skip book process error: %s", e.what());
        }
    }
    startProcessBooksTimer(m_timing.retryMs);
}

// Leaves the making of documents to emitBookIndexDocuments() and gives it two callbacks: one to
// break off when the thread is closing, one to add a finished document. The analyzer is asked for
// per document, since the document's html takes part in the choice.
void IndexWriterThreadImpl::indexBook(const std::shared_ptr<BookBase> &bookBase,
                                      const std::shared_ptr<BookInfo> &bookInfo,
                                      const std::vector<std::shared_ptr<BookSection>> &sections,
                                      const std::vector<std::shared_ptr<BookPart>> &parts)
{
    emitBookIndexDocuments(
        m_language, m_cachedDocument, bookBase, bookInfo, sections, parts,
        [this] {
            if (m_closing.load())
                throw IndexWriterThreadExit();
        },
        [this](const Lucene::DocumentPtr &document, const std::wstring &html) {
            requireWriter();
            writer()->addDocument(document, getAnalyzer(m_language, html));
        });
}

void IndexWriterThreadImpl::deleteBook(int bookId)
{
    requireWriter();
    writer()->deleteDocuments(bookTerm(bookId));
}

// Deletes the documents of books that the database no longer has, by one query for everything that
// carries none of the known ids. With no ids at all, that is every document.
void IndexWriterThreadImpl::deleteOldBooks()
{
    requireWriter();
    const std::vector<int> ids = m_db->selectBookBaseIds();
    const int previous = Lucene::BooleanQuery::getMaxClauseCount();
    // One clause per id and one for the match-all query: 2000 ids need 2001, above Lucene's
    // default of 1024. The limit is shared by the whole process, so it is put back on success and
    // on failure alike.
    Lucene::BooleanQuery::setMaxClauseCount(int(ids.size()) + 1);
    try {
        auto query = Lucene::newLucene<Lucene::BooleanQuery>();
        // A boolean query made of MUST_NOT clauses alone matches nothing; this clause supplies the
        // documents to exclude from.
        query->add(Lucene::newLucene<Lucene::MatchAllDocsQuery>(), Lucene::BooleanClause::SHOULD);
        for (const int id : ids)
            query->add(Lucene::newLucene<Lucene::TermQuery>(bookTerm(id)), Lucene::BooleanClause::MUST_NOT);
        writer()->deleteDocuments(query);
    } catch (...) {
        Lucene::BooleanQuery::setMaxClauseCount(previous);
        throw;
    }
    Lucene::BooleanQuery::setMaxClauseCount(previous);
}

bool IndexWriterThreadImpl::isBookExists(int bookId)
{
    // The first document with the id settles the answer, so the rest are not walked through.
    const Lucene::TermDocsPtr docs = pGetReader()->termDocs(bookTerm(bookId));
    const bool exists = docs->next();
    docs->close();
    return exists;
}

void IndexWriterThreadImpl::flushIndexingBooks()
{
    if (m_loadedBooks.empty())
        return;
    qDebug("flushIndexingBooks");
    optimizeIndex();
    // The commit must come before the rows are deleted. If the program stops between the two, the
    // books are merely indexed again; in the opposite order their documents could be lost with no
    // row left to ask for them.
    requireWriter();
    writer()->commit();
    std::vector<int> processed;
    for (const auto &[bookId, book] : m_loadedBooks) {
        if (book->processed)
            processed.push_back(bookId);
    }
    m_db->deleteBookForIndexing(m_language, processed);
    qDebug("flushIndexingBooks - Ok!");
}

// A run under way only notes the change, and reads the table again after finishing a book.
void IndexWriterThreadImpl::booksForIndexingChanged()
{
    if (isActive())
        m_booksChanged = true;
    else
        startIndexBooks();
}

void IndexWriterThreadImpl::isAuthorizedChanged()
{
    if (immutableLibrary() || isActive())
        return;
    try {
        // The signal comes for signing out as well, when startIfQueued() does nothing; a run that
        // is active then ends at its next tick.
        startIfQueued("IndexWriterThreadImpl::isAuthorizedChanged: bookForIndexingCount=%d. Start indexing...");
    } catch (const std::exception &e) {
        qWarning("IndexWriterThreadImpl::isAuthorizedChanged: error: %s", e.what());
    }
}

void IndexWriterThreadImpl::updateCompleterChanged()
{
    // The signal may also tell of a completer that has just appeared; only its absence lets a
    // postponed run start.
    if (ApplicationServices::updateCompleter() || !m_waitUpdateCompleter)
        return;
    m_waitUpdateCompleter = false;
    startIndexBooks();
}

void IndexWriterThreadImpl::dbAllDataDeleted()
{
    if (immutableLibrary())
        return;
    // Stopped before the index is emptied, so that no queued book of the deleted data is written
    // into the new one.
    stopIndexBooks();
    qWarning("IndexWriterThreadImpl::dbAllDataDeleted");
    try {
        open(Lock, Create);
    } catch (const std::exception &e) {
        qCritical("IndexWriterThreadImpl::dbAllDataDeleted: Clear index error: %s", e.what());
        ApplicationServices::qShowError(QString(), tr("Требуется переиндексация!"));
    }
}

// IndexWriterThread::closeIfNotUsed() invokes this slot by its name in a string, so a rename would
// fail at run time, not at compile time.
void IndexWriterThreadImpl::doCloseIfNotUsed()
{
    closeIfNotUsed();
}

// The signal reaches IndexWriterThread on its own thread, which then ends the program with this
// text.
void IndexWriterThreadImpl::emitCriticalError(const QString &text)
{
    qWarning("IndexWriterThreadImpl: Critical error: %s", qUtf8Printable(text));
    emit criticalError(text);
}
