/*
 * Walks through a book section by section in both directions, loading texts as they are reached.
 * Opening a book reads its whole section list; the cursor then holds the first and last positions
 * handed out, and getNext and getPrevious widen that range by one at either end. Calls that read
 * or move the cursor first check that the book is open and still found in the library. Separate
 * index classes turn section codes into positions for items that are built without an open book.
 */
#include "pages/BookMngr.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "database/Rows.h"

#include <QObject>
#include <QSqlError>
#include <QSqlQuery>

#include <stdexcept>

namespace {

// Thrown at both ends: getPrevious uses it too when nothing lies before the range.
const char *const g_endOfBook = "End of book!";

QString bookNotAvailableText()
{
    return QObject::tr("Книга недоступна в текущей библиотеке.");
}

} // namespace

bool isBookInLibrary(const QSqlDatabase &db, int bookId, KestrovaConstants::Language language)
{
    // The language number becomes part of the table name, which cannot be a bound value, so its
    // range is checked before the query text is built.
    if (language < KestrovaConstants::English || language > KestrovaConstants::Sanskrit || bookId < 1)
        return false;
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        return false;

    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT 1 FROM BookBase AS base INNER JOIN BookInfo%1 AS info ON info.id=base.id "
                                  "WHERE base.id=? LIMIT 1")
                       .arg(int(language)))) {
        qWarning("isBookInLibrary: prepare failed: %s", qUtf8Printable(q.lastError().text()));
        return false;
    }
    q.addBindValue(bookId);
    if (!q.exec()) {
        qWarning("isBookInLibrary: query failed: %s", qUtf8Printable(q.lastError().text()));
        return false;
    }
    try {
        return Rows::next(db, q);
    } catch (const DBException &) {
        // Logged, and damage told to the application: the book is not offered from a library that cannot be read.
        return false;
    }
}

BookMngrGetSectionIndex::~BookMngrGetSectionIndex() = default;

// Keeps no codes: each lookup reads the book's list again and scans it, which suits a single
// lookup. For many lookups BookMngrSectionsIndexes reads the list once and hashes it.
BookMngrSectionIndex::BookMngrSectionIndex(const std::shared_ptr<KestrovaDB> &db, int bookId,
                                           KestrovaConstants::Language language)
    : m_db(db)
    , m_bookId(bookId)
    , m_language(language)
{
}

quint64 BookMngrSectionIndex::getIndex(const QString &code) const
{
    const std::vector<QString> codes = m_db->selectBookSectionCodes(m_bookId, m_language);
    for (size_t place = 0; place < codes.size(); ++place) {
        if (codes[place] == code)
            return place;
    }
    throw Exception("Error 0x88454169");
}

BookMngrSectionsIndexes::BookMngrSectionsIndexes(const std::shared_ptr<KestrovaDB> &db, int bookId,
                                                 KestrovaConstants::Language language)
    : m_codes(db->selectBookSectionCodes(bookId, language))
{
    init();
}

BookMngrSectionsIndexes::BookMngrSectionsIndexes(std::vector<QString> &&codes)
    : m_codes(std::move(codes))
{
    init();
}

// Needs m_codes filled first. When a code repeats, its first place is kept, as the scan in
// BookMngrSectionIndex does: for codes a, b, a the hash gives a as 0 and b as 1, while
// getSectionCode(2) still returns a.
void BookMngrSectionsIndexes::init()
{
    m_indexes.reserve(qsizetype(m_codes.size()));
    for (size_t place = 0; place < m_codes.size(); ++place) {
        if (!m_indexes.contains(m_codes[place]))
            m_indexes.insert(m_codes[place], place);
    }
}

quint64 BookMngrSectionsIndexes::getIndex(const QString &code) const
{
    const auto it = m_indexes.constFind(code);
    if (it == m_indexes.cend())
        throw Exception(QStringLiteral("Section \"%1\" not found(Error 0x88454170)").arg(code));
    return it.value();
}

bool BookMngrSectionsIndexes::hasSection(const QString &code) const
{
    return m_indexes.contains(code);
}

// A position past the end throws std::out_of_range. The reference points into this object's list,
// so it must not outlive the object.
const QString &BookMngrSectionsIndexes::getSectionCode(unsigned long position) const
{
    return m_codes.at(position);
}

BookMngr::BookMngr(const std::shared_ptr<KestrovaDB> &db)
    : m_db(db)
{
}

int BookMngr::bookId() const
{
    return m_bookBase ? m_bookBase->id : 0;
}

KestrovaConstants::Language BookMngr::language() const
{
    return m_bookInfo ? m_bookInfo->language : KestrovaConstants::InvalidLanguage;
}

// An unknown code gives NoPosition here, whereas the index classes throw.
quint64 BookMngr::findSection(const QString &code) const
{
    const auto it = m_sectionsByCode.constFind(code);
    return it == m_sectionsByCode.cend() ? NoPosition : it->position;
}

std::shared_ptr<const BookSection> BookMngr::getSection(const QString &code) const
{
    const auto it = m_sectionsByCode.constFind(code);
    return it == m_sectionsByCode.cend() ? nullptr : it->section;
}

void BookMngr::openBook(KestrovaConstants::Language language, int bookId)
{
    close();
    if (!m_db)
        throw Exception(bookNotAvailableText());

    // Everything is read before anything is kept, so a failed read leaves the cursor closed.
    std::shared_ptr<BookBase> base = m_db->selectBookBase(bookId);
    std::shared_ptr<BookInfo> info = m_db->selectBookInfo(bookId, language);
    std::vector<std::shared_ptr<BookSection>> sections = m_db->selectBookSections(bookId, language);

    m_sections.assign(sections.begin(), sections.end());
    // One slot per section, since getItem uses the same position for both lists. close() emptied
    // the list, so no text of the previous book remains.
    m_parts.resize(m_sections.size());
    m_sectionsByCode.reserve(qsizetype(m_sections.size()));
    for (size_t position = 0; position < m_sections.size(); ++position) {
        const std::shared_ptr<const BookSection> &section = m_sections[position];
        if (!m_sectionsByCode.contains(section->code))
            m_sectionsByCode.insert(section->code, {position, section});
    }
    // Set last because ensureOpen takes these two pointers as the sign that a book is open.
    m_bookBase = std::move(base);
    m_bookInfo = std::move(info);
}

void BookMngr::close()
{
    m_bookBase.reset();
    m_bookInfo.reset();
    m_sections.clear();
    m_parts.clear();
    m_sectionsByCode.clear();
    m_firstPosition = 0;
    // getNext adds 1 to this value, so NoPosition has to be the largest quint64 for reading to
    // start at section 0.
    m_lastPosition = NoPosition;
}

// Asks the library on each call, not just at opening, because the book may disappear from it while
// the cursor is in use.
void BookMngr::ensureOpen() const
{
    if (!m_bookBase || !m_bookInfo)
        throw Exception(QObject::tr("Книга не открыта!"));
    if (!m_db || !isBookInLibrary(m_db->sqlDatabase(), m_bookBase->id, m_bookInfo->language))
        throw Exception(bookNotAvailableText());
}

// Moves the cursor back to the start but keeps the texts already loaded.
void BookMngr::resetPosition()
{
    ensureOpen();
    m_firstPosition = 0;
    m_lastPosition = NoPosition;
}

// Reads any position without moving the cursor.
std::shared_ptr<const BookMngr::Item> BookMngr::getItem(unsigned long position)
{
    ensureOpen();
    if (position >= m_sections.size())
        throw std::out_of_range("BookMngr::getItem: position outside the book");
    CachedPart &cached = m_parts[position];
    if (!cached.loaded) {
        // A missing text is kept as null too: scrolling past it must not ask the library again.
        cached.part = m_db->selectBookPart(m_sections[position]->code, m_bookInfo->language, false);
        // Set after the read returns, so a read that throws is tried again on the next call.
        cached.loaded = true;
    }
    return std::make_shared<const Item>(Item{m_sections[position], cached.part, position});
}

std::shared_ptr<const BookMngr::Item> BookMngr::getNext()
{
    ensureOpen();
    const quint64 position = m_lastPosition + 1;
    if (position >= m_sections.size())
        throw Exception(g_endOfBook);
    std::shared_ptr<const Item> item = getItem(position);
    // Moved once the item is in hand, so a failed read leaves the cursor in place and the same
    // section can be asked for again.
    m_lastPosition = position;
    return item;
}

std::shared_ptr<const BookMngr::Item> BookMngr::getPrevious()
{
    ensureOpen();
    // Unsigned on purpose: before position 0 lies the largest value, which no book reaches.
    const quint64 position = m_firstPosition - 1;
    if (position >= m_sections.size())
        throw Exception(g_endOfBook);
    std::shared_ptr<const Item> item = getItem(position);
    m_firstPosition = position;
    return item;
}

void BookMngr::seekSection(const QString &code)
{
    ensureOpen();
    const quint64 position = findSection(code);
    if (position == NoPosition)
        throw Exception(QObject::tr("Раздел книги не найдена"));
    // Leaves an empty range just before the section. After seeking position 5 the range is first
    // 5, last 4: getNext returns 5 and getPrevious returns 4. For position 0 the last position
    // wraps to the largest value, and getNext wraps it back to 0. An unknown code has thrown
    // above, with the old range intact.
    m_firstPosition = position;
    m_lastPosition = position - 1;
}

std::shared_ptr<const BookMngr::Item> BookMngr::createItem(KestrovaConstants::Language,
                                                           const BookMngrGetSectionIndex &index,
                                                           const std::shared_ptr<const BookSection> &section,
                                                           const std::shared_ptr<const BookPart> &part)
{
    // An item without a section record is left for the page builder to refuse with its own message.
    if (!section)
        return std::make_shared<const Item>(Item{section, part, 0});
    // A stored index of 1 or more counts from one, so 3 becomes position 2. A lower value means
    // the place must be looked up by code, which throws if the code is not in the index.
    const quint64 position = section->index >= 1 ? quint64(section->index - 1) : index.getIndex(section->code);
    return std::make_shared<const Item>(Item{section, part, position});
}
