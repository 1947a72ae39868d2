#pragma once

#include "app/BookDownloadTransport.h"
#include "update/ArchiveEntryReader.h"
#include "update/DatabaseUpdateStatus.h"
#include "update/UpdateConnectionRetry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class BooksRefused;
class CatalogCategoriesModel;
class DatabaseBooksSaver;
class KestrovaAPI;
class KestrovaDB;
class LibraryBundleDownload;
class QFile;
class QModelIndex;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QuaZip;
class SectionsCatalogPositions;
class UpdateConnectionRetry;

// Where the update's requests go and how long it waits: the values the service expects, made smaller by
// tests.
struct DatabaseUpdaterTiming
{
    int saveStatusMs = 5000;
    int connectionRetryMs = 2000;
    int bookFailureRetryMs = 2000;
    int requestWindowRetryMs = 1000;
    int errorResendMs = 2000;
    // A rate limit answer without a readable "Retry-After" waits this long.
    int retryAfterFallbackMs = g_retryAfterFallbackMs;
    // A book download that receives nothing this long is given up and sent again.
    int bookStallMs = BookDownloadTransport::defaultStallTimeoutMs;
    // Not a time, but set with them: the largest glossaries archive downloaded, as much as it may inflate to.
    qint64 glossariesArchiveMaxBytes = ArchiveLimits::glossariesArchive().totalBytes;
};

// The worker of one library update, on a thread of its own ("DatabaseUpdaterThread") with its own web API
// client and library connection. It keeps everything it needs to go on after an interruption in the
// update state record, so a run killed at any moment resumes where it stood.
class DatabaseUpdaterPrivate : public QObject
{
    Q_OBJECT

public:
    // With int as its type a number that names no status is still a value: the library status it stands for is
    // an update still needed.
    enum Status : int {
        Invalid = 0,
        LoadingCatalogs = 1,
        LoadingBooks = 2,
        LoadingGlossaries = 3,
        InstallGlossaries = 4,
        FinalAction = 5,
        Finished = 6,
        Failed = 7,
        Rejected = 8,
    };

    DatabaseUpdaterPrivate(const QString &token, bool checkOnly, const QString &subscribeLevel, QObject *parent,
                           const DatabaseUpdaterTiming &timing = DatabaseUpdaterTiming());
    ~DatabaseUpdaterPrivate() override;

    // From the GUI thread: the flag is set at once, the rejection itself runs on the worker's thread.
    void reject();
    // From the GUI thread before the worker is deleted: nothing new is sent.
    void exitThread();

    bool checkOnly() const { return m_checkOnly; }
    Status status() const { return m_status; }
    // What a check-only run found; written before it reports Finished.
    bool catalogsChanged() const { return m_catalogsChanged; }
    int unavailableBooksCount() const { return m_unavailableBooksCount; }
    int booksToLoadCount() const { return m_booksToLoadCount; }
    bool glossariesChanged() const { return m_glossariesChanged; }

    static void resetStatus(const std::shared_ptr<KestrovaDB> &db, bool withUpdateTime);
    static QString databaseUpdateDate(const std::shared_ptr<KestrovaDB> &db);
    static QString databaseSubscribeLevel(const std::shared_ptr<KestrovaDB> &db);
    // Keeps the books the service no longer offers and takes them out of the library.
    static void deleteBooks(const std::shared_ptr<KestrovaDB> &db, const std::vector<int> &ids);
    static int databaseStatusOf(Status status);
    // Flags every category that holds books of a language, itself or below it.
    static void reloadBooksExists(const std::shared_ptr<KestrovaDB> &db);

    // On the worker's thread, while it loads books: takes a downloaded library bundle that holds exactly
    // the books still to load, checks it against its manifest and imports its books one per turn of the
    // event loop, then ends the book phase as downloads do.
    void prepareBundleImport(const QString &archivePath, const QJsonObject &manifest);
    // A bundle download just started for this update, cancelled when the update ends; the import's timing
    // counts from here.
    void setBundleDownload(LibraryBundleDownload *download);

public slots:
    void init();

signals:
    void statusChanged(int status);
    void errorTextChanged(const QString &text);
    // Counts of books, of bytes of the glossaries archive, or of its entries: bytes may pass 2 GiB.
    void progressChanged(qint64 progress);
    void progressTotalChanged(qint64 progressTotal);
    void bundleProgressChanged(qlonglong received, qlonglong total, const QString &phase);

private slots:
    void saveStatusTimerTimeout();
    void saveStatus(bool force);
    void apiReceived(int id);
    void setProgress(qint64 progress);
    void setProgress(qint64 progress, qint64 progressTotal);
    void setProgressTotal(qint64 progressTotal);
    void pReject();
    void loadGlossariesMd5();
    void handleGlossariesMd5Response();
    void loadGlossaries();
    void loadGlossariesReadyRead();
    void loadGlossariesFinished();
    void installGlossary();
    void glossaryComplete();
    void setLoadGlossaryReply(QNetworkReply *reply);
    void loadGlossaryReplyDestroyed();
    bool openGlossariesArchive();
    void removeGlossariesArchive();

private:
    // Driver.
    void setStatus(Status status);
    void setErrorText(const QString &text);
    void clearErrors();
    bool addError();
    void resendLater(int failedId, const std::function<void()> &request);
    void resendLater(const QNetworkReply *failed, const std::function<void()> &request);
    void checkResult(QJsonArray &data, int id);
    void sendCatalog(int &requestId, bool &loaded, const char *path);
    void loadCategories();
    void loadPersons();
    void loadPublishers();
    void loadArchiBooks();
    int processCatalog(int &requestId, bool &loaded, int id);
    void beginBookDownloads();
    void saveBufferedBooks();
    void booksNotStored();
    bool endIfNoRoom();
    void initBooksSaver();
    void completeUpdate(Status status, QString text);
    void markDirty() { m_dirty = true; }

    // Book-id lists.
    void loadBookIds(bool changedOnly);
    bool processAllBookIds(int id);
    bool processNewBookIds(int id);
    bool isSubscribeLevelChanged(const QString &stored) const;

    // Book downloads.
    void loadBooks(int skipBookId);
    void processBook(int requestId);
    void checkIsLoadBooksFihish();
    void scheduleBookRetry(int ms);
    bool handleBookRateLimit(int httpStatus, const QByteArray &retryAfter);
    void tryLoadAgain(int bookId);
    // One failure of a book: counted, shown, and the book asked for again or deferred after ten.
    void bookFailed(int bookId, const char *error, QString message, bool logged = false);
    void chargeRefusedBooks(const BooksRefused &refused);
    int deferredBooksCount() const;
    void bookRetryTimeout();
    void booksSavedCount(int count);
    void booksSaved(const std::vector<int> &bookIds);

    QNetworkReply *finishedGlossaryReply(const char *handler);
    void restartGlossaries();

    // Connection retries.
    bool deferConnectionFailure(int requestId);
    bool deferConnectionReply(QNetworkReply *reply, const QString &key, std::function<void()> action);
    void retryCatalog(int &requestId, bool &loaded, const char *path);

    // Library bundle.
    void continueBundleImport();
    void scheduleBundleStep();
    QByteArray readBundleEntry(const QJsonObject &book);
    void releaseBundle();

    // Final phase.
    void reloadBooksExists();
    void updateCatalogPositions();
    void updateCatalogPositions(const QModelIndex &parent);

    const QString m_token;
    const bool m_checkOnly;
    const QString m_subscribeLevel;
    const DatabaseUpdaterTiming m_timing;
    std::atomic<bool> m_rejected{false};
    Status m_status = Invalid;
    KestrovaAPI *m_api = nullptr;
    std::shared_ptr<KestrovaDB> m_db;
    QString m_debugArchiveDir;

    bool m_catalogsChanged = false;
    int m_unavailableBooksCount = 0;
    int m_booksToLoadCount = 0;
    bool m_glossariesChanged = false;

    DatabaseUpdateStatus m_state;
    bool m_dirty = false;
    QTimer *m_saveTimer = nullptr;

    int m_errorCount = 0;
    // Writes of downloaded books that failed since the last that succeeded: a read that succeeds in between does
    // not make the next write succeed.
    int m_storingErrors = 0;
    bool m_noRoom = false;
    QString m_errorText;
    int m_categoriesRequest = 0;
    int m_personsRequest = 0;
    int m_publishersRequest = 0;
    int m_archiBooksRequest = 0;
    int m_bookIdsRequest = 0;
    qint64 m_resumeTime = 0;

    QString m_deferredBooksMessage;
    std::vector<std::pair<int, int>> m_requestsInFlight; // request id, book id
    std::map<int, int> m_bookFailures;
    QTimer *m_bookRetryTimer = nullptr;
    UpdateConnectionRetry *m_connectionRetry = nullptr;
    std::unique_ptr<DatabaseBooksSaver> m_booksSaver;

    CatalogCategoriesModel *m_catalogModel = nullptr;
    int m_positionCounter = 0;
    std::shared_ptr<SectionsCatalogPositions> m_sectionPositions;

    qint64 m_progress = 0;
    qint64 m_progressTotal = 0;

    QNetworkReply *m_loadGlossaryReply = nullptr;
    std::unique_ptr<QFile> m_glossariesArchiveFile;

    QPointer<LibraryBundleDownload> m_bundleDownload;
    std::unique_ptr<QuaZip> m_bundleZip;
    QJsonArray m_bundleBooks;
    int m_bundleIndex = 0;
    int m_bundlePhase = 0; // 1 while verifying, 0 while importing
    QElapsedTimer m_bundleTimer;
};
