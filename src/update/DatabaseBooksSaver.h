#pragma once

#include "core/Exception.h"
#include "update/ArchiveEntryReader.h"

#include "core/KestrovaConstants.h"

#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class KestrovaDB;
class QuaZip;
struct Book;
struct BookBase;
struct WordByWordDataForIndex;

// Books of a write that the library refused, each with the reason: the other books of the batch were stored.
// Thrown by the saver once the write is over, so that the owner charges each refusal to its book.
class BooksRefused : public Exception
{
public:
    struct Refusal
    {
        int bookId = 0;
        QString error;
    };

    explicit BooksRefused(std::vector<Refusal> refusals);

    const std::vector<Refusal> &refusals() const { return m_refusals; }
    void raise() const override;
    BooksRefused *clone() const override;

private:
    std::vector<Refusal> m_refusals;
};

// Turns downloaded book archives into library content. Parsed books are buffered and written in batches,
// one transaction each, together with their indexing and cover queue entries, the favourites re-anchored
// in them and their word-by-word pairs. Used by one thread, with that thread's connection.
class DatabaseBooksSaver
{
public:
    using SavedCountCallback = std::function<void(int)>;
    using SavedIdsCallback = std::function<void(const std::vector<int> &)>;

    DatabaseBooksSaver(std::shared_ptr<KestrovaDB> db, SavedCountCallback booksSavedCount,
                       SavedIdsCallback booksSavedIds, const ArchiveLimits &limits = ArchiveLimits::bookArchive());
    ~DatabaseBooksSaver();

    DatabaseBooksSaver(const DatabaseBooksSaver &) = delete;
    DatabaseBooksSaver &operator=(const DatabaseBooksSaver &) = delete;

    void init();
    // Buffers the archive (a QuaZip not yet opened) whole or not at all; bookId 0 takes the record's id.
    // May write the buffer. Throws Exception when the archive is broken or not the requested book.
    void processBook(QuaZip &zip, int bookId);
    // Writes the buffer in one transaction; the buffer is dropped either way. When the library refuses the
    // batch, its books are written again one at a time, each under a savepoint of its own, so that one
    // book the library refuses keeps no other out: the stored ones are reported as saved and the refused
    // ones thrown as BooksRefused. Any other failure leaves nothing written and is thrown as it is.
    void saveBufferedBooks();
    void completeUpdate();
    void clear();

    bool empty() const;
    int bufferedBooksCount() const;
    bool isBookBuffered(int bookId) const;

    // Imports one archive file from disk.
    static void addBook(const QString &path);

    // Milliseconds of a monotonic clock, which the age of the buffer is read from; the system's unless set.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

private:
    // One archive: its catalogue record, its book files and their word-by-word pairs.
    struct Buffered
    {
        std::shared_ptr<BookBase> base;
        std::vector<std::shared_ptr<Book>> books;
        std::vector<std::shared_ptr<WordByWordDataForIndex>> batches;
    };
    struct Written
    {
        std::vector<int> ids;
        std::set<KestrovaConstants::Language> languages;
    };

    void writeBatch(const std::vector<Buffered> &buffer);
    void writeOneByOne(const std::vector<Buffered> &buffer);
    // The write under a savepoint of its own: when it fails, it alone is rolled back.
    void underSavepoint(const std::function<void()> &write);
    // The rows of the archives, their queue entries and their pairs, in the running transaction.
    void writeRows(const std::vector<const Buffered *> &archives, Written &written);
    void announce(const Written &written);
    void restoreFavoritesSectionCodes(const std::shared_ptr<Book> &book);

    std::shared_ptr<KestrovaDB> m_db;
    SavedCountCallback m_booksSavedCount;
    SavedIdsCallback m_booksSavedIds;
    ArchiveLimits m_limits;
    Clock m_clock;
    // When the first book of the buffer came, on m_clock.
    qint64 m_bufferStartedMs = 0;
    std::vector<Buffered> m_buffer;
};
