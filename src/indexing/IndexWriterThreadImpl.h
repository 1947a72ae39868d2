#pragma once

#include "core/Exception.h"
#include "database/BFIAction.h"
#include "indexing/CachedDocument.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/SearchIndex.h"

#include <atomic>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

struct BookBase;
struct BookInfo;
struct BookPart;
struct BookSection;
class KestrovaDB;

// The cancellation of a book's indexing when the worker closes.
class IndexWriterThreadExit : public Exception
{
public:
    IndexWriterThreadExit()
        : Exception("IndexWriterThreadRejected")
    {
    }
};

// The worker of one language's full-text index. Rows leave the language's queue table only after the
// index was committed, so an interrupted run is simply done again at the next start.
class IndexWriterThreadImpl : public SearchIndex
{
    Q_OBJECT

public:
    struct BookForIndexing
    {
        int bookId = 0;
        bool processed = false;
        BFIAction action = BFIAction::Index;
    };

    IndexWriterThreadImpl(KestrovaConstants::Language language, const IndexWriterThread::Timing &timing);
    ~IndexWriterThreadImpl() override;

    QString indexDir() const override;
    bool immutableLibrary() const override;
    bool optimizeError() const override;
    void setOptimizeError(bool value) override;

    bool isActive() const { return m_timerId != 0; }

    Q_INVOKABLE void init();
    // From any thread: the next cancellation check inside a book's indexing throws.
    Q_INVOKABLE void closeThread();
    Q_INVOKABLE void startIndexBooks();
    Q_INVOKABLE void stopIndexBooks();
    Q_INVOKABLE void booksForIndexingChanged();
    Q_INVOKABLE void dbAllDataDeleted();
    Q_INVOKABLE void doCloseIfNotUsed();
    Q_INVOKABLE void isAuthorizedChanged();
    Q_INVOKABLE void updateCompleterChanged();

    void processNextBook();
    void startProcessBooksTimer(int ms);
    void loadBooksForIndexing();
    void indexBook(const std::shared_ptr<BookBase> &bookBase, const std::shared_ptr<BookInfo> &bookInfo,
                   const std::vector<std::shared_ptr<BookSection>> &sections,
                   const std::vector<std::shared_ptr<BookPart>> &parts);
    void deleteBook(int bookId);
    // Removes the documents of books that are no longer in the library.
    void deleteOldBooks();
    bool isBookExists(int bookId);
    void flushIndexingBooks();
    // Starts the index over from every book of the language.
    void reindex();
    void emitCriticalError(const QString &text);

signals:
    void activeChanged(bool active);
    void progress(int progress, int total);
    void criticalError(const QString &error);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startIfQueued(const char *logLine);
    void processFrontBook(const std::shared_ptr<BookForIndexing> &book);
    void bookFailed(const std::shared_ptr<BookForIndexing> &book, const char *error);
    // A damaged index found while opening it is made anew from the library; false for any other failure.
    bool rebuildIfDamaged(const std::exception &error);

    KestrovaConstants::Language m_language;
    IndexWriterThread::Timing m_timing;
    bool m_signalsConnected = false;
    std::shared_ptr<KestrovaDB> m_db;
    std::atomic<bool> m_closing{false};
    int m_timerId = 0;
    int m_timerInterval = -1;
    int m_progressDone = 0;
    int m_currentBookId = 0;
    int m_bookFailures = 0;
    std::unordered_map<int, std::shared_ptr<BookForIndexing>> m_loadedBooks;
    std::deque<std::shared_ptr<BookForIndexing>> m_bookQueue;
    bool m_booksChanged = false;
    CachedDocument m_cachedDocument;
    // A start was put off because the post-update steps were still to run.
    bool m_waitUpdateCompleter = false;
};
