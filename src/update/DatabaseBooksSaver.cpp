/*
 * Parses downloaded book archives into a memory buffer and writes them to the database in batches,
 * along with the word-by-word index and the favourites that point into the books. Archives collect
 * until their count or age triggers a write, which first tries the whole buffer at once and, if
 * that is refused, falls back to one book at a time. Events and callbacks go out after the commit.
 * The calls belong in this order: init(), processBook() per archive, saveBufferedBooks() for the
 * remainder, then completeUpdate(), which refuses to run while anything is still buffered.
 */
#include "update/DatabaseBooksSaver.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/Log.h"
#include "core/Book.h"
#include "core/BookBase.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "database/BFIAction.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "indexing/WordByWordDataForIndex.h"
#include "indexing/WordByWordIndex.h"
#include "update/BookBaseParser.h"
#include "update/BookParser.h"

#include <quazip/quazip.h>

#include <QDeadlineTimer>
#include <QMap>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr int g_batchBooks = 50;
constexpr qint64 g_batchMs = 1001;

// Throws instead of returning null, so init() already fails when there is no index, before a book
// is parsed or a row written.
WordByWordIndex &wordByWordIndex()
{
    WordByWordIndex *index = ApplicationServices::wordByWordIndex();
    if (!index)
        throw Exception("Word-by-word index is not available");
    return *index;
}

// The events hub is absent only in tools that import without a running application.
template <typename Send>
void notify(Send send)
{
    if (KestrovaEvents *events = ApplicationServices::events())
        send(*events);
}

} // namespace

// The base class is initialised before m_refusals, so the message is built from the list while it
// is still intact and the list is moved afterwards. Swapping these steps would give an empty
// message.
BooksRefused::BooksRefused(std::vector<Refusal> refusals)
    : Exception([&refusals] {
        QStringList texts;
        for (const Refusal &refusal : refusals)
            texts << QStringLiteral("book %1: %2").arg(refusal.bookId).arg(refusal.error);
        return QStringLiteral("Books refused by the library: ") + texts.join(QStringLiteral("; "));
    }())
    , m_refusals(std::move(refusals))
{
}

// Together with clone() this follows the QException protocol for carrying an exception between
// threads. Throwing *this from here keeps the type BooksRefused, so handlers for it still match
// and the list of refusals survives.
void BooksRefused::raise() const
{
    throw *this;
}

BooksRefused *BooksRefused::clone() const
{
    return new BooksRefused(*this);
}

DatabaseBooksSaver::DatabaseBooksSaver(std::shared_ptr<KestrovaDB> db, SavedCountCallback booksSavedCount,
                                       SavedIdsCallback booksSavedIds, const ArchiveLimits &limits)
    : m_db(std::move(db))
    , m_booksSavedCount(std::move(booksSavedCount))
    , m_booksSavedIds(std::move(booksSavedIds))
    , m_limits(limits)
    , m_clock([] { return QDeadlineTimer::current().deadline(); })
{
}

// Set it while the buffer is empty: m_bufferStartedMs holds a reading of the clock in use when the
// first archive went in, and comparing it with another clock would give a meaningless age.
void DatabaseBooksSaver::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Buffered books are dropped here, not written. Saving can throw, and an exception leaving a
// destructor ends the program, so the owner has to call saveBufferedBooks() beforehand.
DatabaseBooksSaver::~DatabaseBooksSaver()
{
    if (!empty()) {
        qWarning("DatabaseBooksSaver: has buffered data");
        clear();
    }
}

void DatabaseBooksSaver::init()
{
    qDebug("DatabaseBooksSaver::init");
    wordByWordIndex().initIndexing();
}

// Parses one archive and buffers it as a unit. The buffer is touched after all checks have passed,
// so a malformed archive leaves the books buffered earlier as they were. A bookId of 0 means that
// the caller does not know the id and takes the one in the archive.
void DatabaseBooksSaver::processBook(QuaZip &zip, int bookId)
{
    qDebug("DatabaseBooksSaver: Process book...");
    const bool wasEmpty = empty();

    if (!zip.open(QuaZip::mdUnzip) || zip.getZipError() != UNZ_OK)
        throw Exception(QStringLiteral("Open zip error. Error code: %1").arg(zip.getZipError()));
    if (!zip.goToFirstFile())
        throw Exception("Error read zip archive");

    ArchiveEntryReader entries(zip, m_limits);
    std::shared_ptr<BookBase> base;
    std::vector<std::shared_ptr<Book>> books;
    std::vector<std::shared_ptr<WordByWordDataForIndex>> batches;
    do {
        if (zip.getZipError() != UNZ_OK)
            throw Exception(QStringLiteral("Error read zip archive. Error code: %1").arg(zip.getZipError()));
        // Only the entries the book is made of are read; a name is matched, never used as a path.
        const QString name = zip.getCurrentFileName();
        if (name.startsWith(QLatin1String("base"))) {
            base = BookBaseParser(entries.readCurrent(name)).parse();
        } else if (name.startsWith(QLatin1String("book_"))) {
            // For "book_en.xml", mid(5) gives "en.xml" and the part before the first dot is "en".
            // The match is on the start of the full entry name, so a file inside a folder of the
            // archive is skipped with the warning below.
            const QString code = name.mid(5).section(QLatin1Char('.'), 0, 0);
            const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(code);
            if (language == KestrovaConstants::InvalidLanguage)
                throw Exception(QStringLiteral("Unknown book language: %1. File name: %2").arg(code, name));
            BookParser parser(language, entries.readCurrent(name), bookId);
            std::shared_ptr<Book> book = parser.parse();
            // The book is stored under the language its file names; one the program does not know would
            // be written to tables that do not exist.
            if (book->info->language == KestrovaConstants::InvalidLanguage)
                throw Exception(QStringLiteral("Unknown or missing book language in \"language\". File name: %1").arg(name));
            books.push_back(std::move(book));
            // Must follow parse(), which produces the pairs. The shared pointer keeps them alive
            // after the parser goes out of scope at the end of this branch.
            batches.push_back(parser.wordByWordData());
        } else {
            qWarning("Unknown file in archive. File name: %s", qUtf8Printable(name));
        }
    } while (zip.goToNextFile());
    // goToNextFile() returns false both at the end of the archive and on an error; the error code
    // tells the two apart. Without this check a damaged archive could pass as a complete one with
    // fewer languages.
    if (zip.getZipError() != UNZ_OK)
        throw Exception(QStringLiteral("Error read zip archive. Error code: %1").arg(zip.getZipError()));

    if (!base)
        throw Exception("base.xml not found in archive");
    // Done after the loop because the base entry may come after the book files. With bookId 0 the
    // books were parsed under id 0 and get their real id here; otherwise asking for 12 and
    // receiving 15 is an error.
    if (bookId == 0) {
        for (const std::shared_ptr<Book> &book : books)
            book->setId(base->id);
    } else if (base->id != bookId) {
        throw Exception("Invalid book received(different identifiers)");
    }

    for (const std::shared_ptr<WordByWordDataForIndex> &batch : batches)
        batch->setBookBase(base);
    m_buffer.push_back({std::move(base), std::move(books), std::move(batches)});
    qDebug("DatabaseBooksSaver: Process book finished");

    // The 50th archive still waits and the 51st triggers the write. Age is checked only when
    // another archive arrives, as no timer runs: with the first one buffered at 10000 ms, one
    // finished at 11000 waits and one at 11001 causes a write. The last archives therefore need an
    // explicit saveBufferedBooks().
    if (bufferedBooksCount() > g_batchBooks)
        saveBufferedBooks();
    else if (wasEmpty)
        m_bufferStartedMs = m_clock();
    else if (m_clock() - m_bufferStartedMs >= g_batchMs)
        saveBufferedBooks();
}

void DatabaseBooksSaver::saveBufferedBooks()
{
    if (empty())
        return;
    qDebug("DatabaseBooksSaver: saveBufferedBooks...");
    // The buffer is emptied before writing, so a failed write is not repeated by the next call and
    // the callbacks find the saver empty. clear() is needed because a moved-from vector has no
    // guaranteed content.
    std::vector<Buffered> buffer = std::move(m_buffer);
    clear();
    // A single book is written as the fallback writes it, so that its refusal is told from a failure of
    // the whole write without writing it twice.
    if (buffer.size() > 1) {
        try {
            writeBatch(buffer);
            qDebug("DatabaseBooksSaver: saveBufferedBooks finished");
            return;
        } catch (const std::exception &e) {
            // Not a warning: what is refused for good is said with its book, once.
            qInfo("Save buffered books: the batch of %d books was refused, writing them one at a time: %s",
                  int(buffer.size()), e.what());
        }
    }
    try {
        writeOneByOne(buffer);
    } catch (const BooksRefused &) {
        // Each refused book was already logged with its id in writeOneByOne(), so this passes on
        // without a second warning.
        throw;
    } catch (const std::exception &e) {
        qWarning("Save buffered books error: %s", e.what());
        throw;
    }
    qDebug("DatabaseBooksSaver: saveBufferedBooks finished");
}

void DatabaseBooksSaver::writeBatch(const std::vector<Buffered> &buffer)
{
    std::vector<const Buffered *> archives;
    for (const Buffered &archive : buffer)
        archives.push_back(&archive);
    Written written;
    DBTransaction transaction(m_db);
    {
        // A refused batch is written again a book at a time, where each refusal is logged with its book: the
        // statement the batch stopped at is not logged here as well.
        const bool logged = m_db->failuresLogged();
        // The previous setting is restored, not simply switched on, so a caller that had silenced
        // the log keeps it silent. The guard's scope closes before commit(), whose failure is thus
        // logged under the caller's setting.
        m_db->setFailuresLogged(false);
        const auto restore = qScopeGuard([&] { m_db->setFailuresLogged(logged); });
        // The write may join a transaction of the caller that goes on to commit; the savepoint keeps a failed
        // batch out of it.
        underSavepoint([&] { writeRows(archives, written); });
    }
    transaction.commit();
    announce(written);
}

// Each book under a savepoint of its own inside one transaction: a refused book is rolled back alone.
// A failure of the transaction itself refuses no book in particular and leaves nothing written.
void DatabaseBooksSaver::writeOneByOne(const std::vector<Buffered> &buffer)
{
    Written written;
    std::vector<BooksRefused::Refusal> refusals;
    DBTransaction transaction(m_db);
    underSavepoint([&] {
        for (const Buffered &archive : buffer) {
            // Collected apart from the total because writeRows() records an id before the book's
            // remaining rows are written. Merging after success keeps a refused book out of the
            // announcement.
            Written one;
            try {
                underSavepoint([&] { writeRows({&archive}, one); });
            } catch (const std::exception &e) {
                qWarning("Save buffered books error: book %d: %s", archive.base->id, e.what());
                refusals.push_back({archive.base->id, QString::fromUtf8(e.what())});
                continue;
            }
            written.ids.insert(written.ids.end(), one.ids.begin(), one.ids.end());
            written.languages.insert(one.languages.begin(), one.languages.end());
        }
    });
    transaction.commit();
    if (!written.ids.empty())
        announce(written);
    // Thrown after the commit and the announcement: if 7 is refused among books 3, 7 and 9, then 3
    // and 9 are stored and announced, and the exception names 7. A caller catching it must not
    // assume that nothing was saved.
    if (!refusals.empty())
        throw BooksRefused(std::move(refusals));
}

// An exception from write() skips release(), leaving the savepoint object to undo the work as it
// goes out of scope. Calls may nest, as writeOneByOne() does with one savepoint around the loop
// and one per book.
void DatabaseBooksSaver::underSavepoint(const std::function<void()> &write)
{
    DBSavepoint savepoint(m_db->sqlDatabase());
    if (!savepoint.begin())
        throw Exception(QStringLiteral("Cannot begin the write of books: ") + m_db->lastErrorText());
    write();
    if (!savepoint.release())
        throw Exception(QStringLiteral("Cannot finish the write of books: ") + m_db->lastErrorText());
}

void DatabaseBooksSaver::writeRows(const std::vector<const Buffered *> &archives, Written &written)
{
    std::map<KestrovaConstants::Language, std::vector<int>> idsForIndexing;
    std::vector<std::shared_ptr<const WordByWordDataForIndex>> pairs;
    for (const Buffered *archive : archives) {
        const BookBase &base = *archive->base;
        // A stored book is replaced by deleting and inserting it. The favourites are read later,
        // in restoreFavoritesSectionCodes(), so they have to outlive deleteBook().
        if (m_db->selectBookBaseExists(base.id))
            m_db->deleteBook(base.id);
        m_db->insert(base);
        // Ids are grouped by language so that each language takes one upsert: books 5 and 8 both
        // listing English end up as one call with both ids. The languages come from the base
        // entry, not from the book files found.
        for (const KestrovaConstants::Language language : base.languages)
            idsForIndexing[language].push_back(base.id);
        written.ids.push_back(base.id);
    }
    for (const Buffered *archive : archives) {
        for (const std::shared_ptr<Book> &book : archive->books) {
            m_db->insert(book);
            written.languages.insert(book->info->language);
            restoreFavoritesSectionCodes(book);
        }
        pairs.insert(pairs.end(), archive->batches.begin(), archive->batches.end());
    }
    for (const auto &[language, ids] : idsForIndexing)
        m_db->upsertBookForIndexing(language, ids, BFIAction::Index);
    m_db->upsertBookForLoadCovers(written.ids);
    // Comes last so that a refused statement above keeps the pairs out of the index, while an
    // exception from the index still reaches the savepoint and undoes the rows.
    wordByWordIndex().index(pairs);
}

// Call it after the commit, since listeners may read the books at once. The count passed on is
// that of this write, not a running total, and both callbacks run even when there is no events
// hub.
void DatabaseBooksSaver::announce(const Written &written)
{
    notify([&written](KestrovaEvents &events) {
        for (const int id : written.ids)
            events.emitBookContentChanged(id);
        events.emitBooksForIndexingChanged();
        events.emitBooksForLoadCoversChanged();
    });
    m_booksSavedCount(int(written.ids.size()));
    notify([&written](KestrovaEvents &events) {
        for (const KestrovaConstants::Language language : written.languages)
            events.emitBooksBaseChanged(language);
    });
    m_booksSavedIds(written.ids);
}

void DatabaseBooksSaver::completeUpdate()
{
    qDebug("DatabaseBooksSaver::completeUpdate");
    if (!empty())
        throw Exception("DatabaseBooksSaver::completeUpdate: has buffered data");
    ElapsedTimeLog log("wordByWordIndex->finishIndexing", true);
    wordByWordIndex().finishIndexing();
}

void DatabaseBooksSaver::clear()
{
    m_buffer.clear();
}

bool DatabaseBooksSaver::empty() const
{
    return m_buffer.empty();
}

// Counts archives, not texts: a book in three languages counts as one towards the batch limit.
int DatabaseBooksSaver::bufferedBooksCount() const
{
    return int(m_buffer.size());
}

// Compares the id from the base entry, so it also finds a book that was processed with bookId 0.
bool DatabaseBooksSaver::isBookBuffered(int bookId) const
{
    return std::any_of(m_buffer.begin(), m_buffer.end(),
                       [bookId](const Buffered &archive) { return archive.base->id == bookId; });
}

// A book stored anew may number its sections differently; its favourites find their sections again by slug.
void DatabaseBooksSaver::restoreFavoritesSectionCodes(const std::shared_ptr<Book> &book)
{
    const int bookId = book->id();
    const KestrovaConstants::Language language = book->info->language;
    const std::vector<std::shared_ptr<Favorite>> favorites = m_db->selectFavoritesSlugs(bookId, language);
    if (favorites.empty()) {
        qDebug("Обновление изрбанного для книги %d langauge=%d не требуется", bookId, int(language));
        return;
    }
    qDebug("Обновление изрбанного для книги %d langauge=%d", bookId, int(language));

    // A position without a slug names no section, however many sections have none either.
    std::map<QString, std::vector<SelectedPosition *>> positionsBySlug;
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        for (SelectedPosition *position : {&favorite->startSelectedPosition(), &favorite->endSelectedPosition()}) {
            const QString slug = position->sectionSlug().value_or(QString());
            if (!slug.isEmpty())
                positionsBySlug[slug].push_back(position);
        }
    }

    quint64 index = 0;
    for (const std::shared_ptr<BookSection> &section : book->sections) {
        const auto found = positionsBySlug.find(section->slug);
        if (found != positionsBySlug.end()) {
            for (SelectedPosition *position : found->second) {
                // An index already set means an earlier section had the same slug, so the target
                // is ambiguous. This relies on the positions arriving from the database without an
                // index.
                if (position->sectionIndex()) {
                    qWarning("Restore favorites section codes error: slugs duplicate found! bookId=%d slug='%s'",
                             bookId, qUtf8Printable(section->slug));
                    // Only the codes are cleared. The index stays as a mark, so a third section
                    // with this slug is caught too; the loop below removes it because the code is
                    // empty.
                    for (SelectedPosition *same : found->second)
                        same->setSectionCode(QString());
                    break;
                }
                position->setSectionCode(section->code);
                position->setSectionIndex(index);
            }
        }
        ++index;
    }

    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        SelectedPosition &start = favorite->startSelectedPosition();
        SelectedPosition &end = favorite->endSelectedPosition();
        // A favourite needs both ends. If the start is found but the slug of the end is gone, both
        // are cleared, and the update below still runs, so the favourite remains but no longer
        // points at sections of the old numbering.
        if (start.sectionCode().isEmpty() || end.sectionCode().isEmpty()) {
            qWarning("Restore favorite section codes failed. favorite uuid: %s",
                     qUtf8Printable(favorite->uuid().toString()));
            for (SelectedPosition *position : {&start, &end}) {
                position->setSectionCode(QString());
                position->setSectionIndex(std::nullopt);
            }
        }
        KestrovaDB::UpdateFavoriteData data;
        data.startSectionCode = start.sectionCode();
        data.startSectionIndex = start.sectionIndex();
        data.endSectionCode = end.sectionCode();
        data.endSectionIndex = end.sectionIndex();
        m_db->updateFavorite(favorite->uuid(), data);
    }
}

void DatabaseBooksSaver::addBook(const QString &path)
{
    qDebug() << "DatabaseBooksSaver::addBook" << path;
    QuaZip zip(path);
    DatabaseBooksSaver saver(KestrovaDB::getThreadDB(), [](int) {}, [](const std::vector<int> &) {});
    saver.init();
    saver.processBook(zip, 0);
    // Needed even for one book: the first archive in an empty buffer does not trigger a write, and
    // completeUpdate() would throw.
    saver.saveBufferedBooks();
    saver.completeUpdate();
    qDebug("DatabaseBooksSaver: books saved");
}
