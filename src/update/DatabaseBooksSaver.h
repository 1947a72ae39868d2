#pragma once

#include "update/ArchiveEntryReader.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class KestrovaDB;
class QuaZip;
struct Book;
struct BookBase;
struct WordByWordDataForIndex;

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
    // Writes the buffer in one transaction, or leaves nothing of it; the buffer is dropped either way.
    void saveBufferedBooks();
    void completeUpdate();
    void clear();

    bool empty() const;
    int bufferedBooksCount() const;
    bool isBookBuffered(int bookId) const;

    // Imports one archive file from disk.
    static void addBook(const QString &path);

private:
    void writeBuffer();
    void restoreFavoritesSectionCodes(const std::shared_ptr<Book> &book);

    std::shared_ptr<KestrovaDB> m_db;
    SavedCountCallback m_booksSavedCount;
    SavedIdsCallback m_booksSavedIds;
    ArchiveLimits m_limits;
    QElapsedTimer m_timer;
    std::vector<std::shared_ptr<BookBase>> m_bookBases;
    std::vector<std::shared_ptr<Book>> m_books;
    std::vector<std::shared_ptr<WordByWordDataForIndex>> m_wordByWordBatches;
};
