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

#include <QMap>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr int g_batchBooks = 50;
constexpr qint64 g_batchMs = 1001;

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

DatabaseBooksSaver::DatabaseBooksSaver(std::shared_ptr<KestrovaDB> db, SavedCountCallback booksSavedCount,
                                       SavedIdsCallback booksSavedIds, const ArchiveLimits &limits)
    : m_db(std::move(db))
    , m_booksSavedCount(std::move(booksSavedCount))
    , m_booksSavedIds(std::move(booksSavedIds))
    , m_limits(limits)
{
}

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
            const QString code = name.mid(5).section(QLatin1Char('.'), 0, 0);
            const KestrovaConstants::Language language = KestrovaConstants::languageFromShortString(code);
            if (language == KestrovaConstants::InvalidLanguage)
                throw Exception(QStringLiteral("Unknown book language: %1. File name: %2").arg(code, name));
            BookParser parser(language, entries.readCurrent(name), bookId);
            books.push_back(parser.parse());
            batches.push_back(parser.wordByWordData());
        } else {
            qWarning("Unknown file in archive. File name: %s", qUtf8Printable(name));
        }
    } while (zip.goToNextFile());
    if (zip.getZipError() != UNZ_OK)
        throw Exception(QStringLiteral("Error read zip archive. Error code: %1").arg(zip.getZipError()));

    if (!base)
        throw Exception("base.xml not found in archive");
    if (bookId == 0) {
        for (const std::shared_ptr<Book> &book : books)
            book->setId(base->id);
    } else if (base->id != bookId) {
        throw Exception("Invalid book received(different identifiers)");
    }

    m_bookBases.push_back(base);
    m_books.insert(m_books.end(), books.begin(), books.end());
    for (const std::shared_ptr<WordByWordDataForIndex> &batch : batches) {
        batch->setBookBase(base);
        m_wordByWordBatches.push_back(batch);
    }
    qDebug("DatabaseBooksSaver: Process book finished");

    if (bufferedBooksCount() > g_batchBooks)
        saveBufferedBooks();
    else if (wasEmpty)
        m_timer.restart();
    else if (m_timer.elapsed() >= g_batchMs)
        saveBufferedBooks();
}

void DatabaseBooksSaver::saveBufferedBooks()
{
    try {
        if (empty())
            return;
        qDebug("DatabaseBooksSaver: saveBufferedBooks...");
        writeBuffer();
        qDebug("DatabaseBooksSaver: saveBufferedBooks finished");
    } catch (const std::exception &e) {
        qWarning("Save buffered books error: %s", e.what());
        clear();
        throw;
    }
}

void DatabaseBooksSaver::writeBuffer()
{
    DBTransaction transaction(m_db);
    std::vector<int> writtenIds;
    std::map<KestrovaConstants::Language, std::vector<int>> idsForIndexing;
    std::set<KestrovaConstants::Language> languagesWritten;
    {
        // The write may join a transaction of the caller that goes on to commit; the savepoint keeps a
        // failed batch out of it.
        DBSavepoint savepoint(m_db->sqlDatabase());
        if (!savepoint.begin())
            throw Exception(QStringLiteral("Cannot begin the write of books: ") + m_db->lastErrorText());

        for (const std::shared_ptr<BookBase> &base : m_bookBases) {
            if (m_db->selectBookBaseExists(base->id))
                m_db->deleteBook(base->id);
            m_db->insert(*base);
            for (const KestrovaConstants::Language language : base->languages)
                idsForIndexing[language].push_back(base->id);
            writtenIds.push_back(base->id);
        }
        for (const std::shared_ptr<Book> &book : m_books) {
            m_db->insert(book);
            languagesWritten.insert(book->info->language);
            restoreFavoritesSectionCodes(book);
        }
        for (const auto &[language, ids] : idsForIndexing)
            m_db->upsertBookForIndexing(language, ids, BFIAction::Index);
        m_db->upsertBookForLoadCovers(writtenIds);
        wordByWordIndex().index({m_wordByWordBatches.begin(), m_wordByWordBatches.end()});

        if (!savepoint.release())
            throw Exception(QStringLiteral("Cannot finish the write of books: ") + m_db->lastErrorText());
    }
    transaction.commit();

    notify([&writtenIds](KestrovaEvents &events) {
        for (const int id : writtenIds)
            events.emitBookContentChanged(id);
        events.emitBooksForIndexingChanged();
        events.emitBooksForLoadCoversChanged();
    });
    m_booksSavedCount(int(m_bookBases.size()));
    notify([&languagesWritten](KestrovaEvents &events) {
        for (const KestrovaConstants::Language language : languagesWritten)
            events.emitBooksBaseChanged(language);
    });
    m_booksSavedIds(writtenIds);
    clear();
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
    m_bookBases.clear();
    m_books.clear();
    m_wordByWordBatches.clear();
}

bool DatabaseBooksSaver::empty() const
{
    return m_bookBases.empty() && m_books.empty() && m_wordByWordBatches.empty();
}

int DatabaseBooksSaver::bufferedBooksCount() const
{
    return int(m_bookBases.size());
}

bool DatabaseBooksSaver::isBookBuffered(int bookId) const
{
    return std::any_of(m_bookBases.begin(), m_bookBases.end(),
                       [bookId](const std::shared_ptr<BookBase> &base) { return base->id == bookId; });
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
                if (position->sectionIndex()) {
                    qWarning("Restore favorites section codes error: slugs duplicate found! bookId=%d slug='%s'",
                             bookId, qUtf8Printable(section->slug));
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
    saver.saveBufferedBooks();
    saver.completeUpdate();
    qDebug("DatabaseBooksSaver: books saved");
}
