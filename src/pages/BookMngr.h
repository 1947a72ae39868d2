#pragma once

#include "core/KestrovaConstants.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class KestrovaDB;
struct BookBase;
struct BookInfo;
struct BookPart;
struct BookSection;

// Whether the book still has an edition in the language. Asked before every step of an open book, since a
// library update may remove the book under an open tab. Never throws: any failure is false (a failed query
// is logged with the driver's text).
bool isBookInLibrary(const QSqlDatabase &db, int bookId, KestrovaConstants::Language language);

// The 0-based place of a section code in its book's order, for callers that hold no open book.
class BookMngrGetSectionIndex
{
public:
    virtual ~BookMngrGetSectionIndex();
    virtual quint64 getIndex(const QString &code) const = 0;
};

// Asks the library on every call; cheap to make, dear to use.
class BookMngrSectionIndex : public BookMngrGetSectionIndex
{
public:
    BookMngrSectionIndex(const std::shared_ptr<KestrovaDB> &db, int bookId, KestrovaConstants::Language language);

    // Throws Exception "Error 0x88454169" for a code the book does not have.
    quint64 getIndex(const QString &code) const override;

private:
    std::shared_ptr<KestrovaDB> m_db;
    int m_bookId = 0;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
};

// The book's codes read once and kept, with a map from code to place; a code listed twice keeps its first
// place.
class BookMngrSectionsIndexes : public BookMngrGetSectionIndex
{
public:
    // The codes in the order the section table returns them.
    BookMngrSectionsIndexes(const std::shared_ptr<KestrovaDB> &db, int bookId, KestrovaConstants::Language language);
    explicit BookMngrSectionsIndexes(std::vector<QString> &&codes);

    // Fills the map from the held codes.
    void init();
    // Throws Exception for a code that is not held.
    quint64 getIndex(const QString &code) const override;
    bool hasSection(const QString &code) const;
    // Throws std::out_of_range past the end.
    const QString &getSectionCode(unsigned long position) const;

private:
    std::vector<QString> m_codes;
    QHash<QString, quint64> m_indexes;
};

// The cursor over the sections of one book in one language, for the reader that fills its frame section by
// section in both directions from where the user started. Section texts are read when first handed out and
// kept while the book is open. Every step first asks the library whether the book is still there. Used by the
// one thread whose connection it holds.
class BookMngr
{
public:
    // One section as the cursor hands it out.
    struct Item
    {
        std::shared_ptr<const BookSection> section;
        std::shared_ptr<const BookPart> part; // null when the library holds no text for the section
        quint64 sectionIndex = 0;             // the section's place in book order
    };

    // The position of "nothing": a code that is no section, and the last position before anything was
    // handed out.
    static constexpr quint64 NoPosition = ~quint64(0);

    explicit BookMngr(const std::shared_ptr<KestrovaDB> &db);

    BookMngr(const BookMngr &) = delete;
    BookMngr &operator=(const BookMngr &) = delete;

    // 0 and InvalidLanguage when no book is open.
    int bookId() const;
    KestrovaConstants::Language language() const;

    // Answered from memory, also after the book left the library.
    quint64 findSection(const QString &code) const;
    std::shared_ptr<const BookSection> getSection(const QString &code) const;

    // Closes first; the library's failures pass through and leave the cursor closed.
    void openBook(KestrovaConstants::Language language, int bookId);
    void close();

    // Throws Exception unless a book is open and the library still has it.
    void ensureOpen() const;
    // Back to the state right after opening: the next getNext gives the first section.
    void resetPosition();
    // Does not move the cursor; throws std::out_of_range outside the book.
    std::shared_ptr<const Item> getItem(unsigned long position);
    // Both throw Exception "End of book!" at the book's end and leave the cursor where it was.
    std::shared_ptr<const Item> getNext();
    std::shared_ptr<const Item> getPrevious();
    // The next getNext gives the section of the code, the next getPrevious the one before it.
    void seekSection(const QString &code);

    // An item for a section the caller already holds. The order number gives the place when it is set;
    // otherwise the index is asked. The language is not needed to build it.
    static std::shared_ptr<const Item> createItem(KestrovaConstants::Language language,
                                                  const BookMngrGetSectionIndex &index,
                                                  const std::shared_ptr<const BookSection> &section,
                                                  const std::shared_ptr<const BookPart> &part);

    const std::shared_ptr<KestrovaDB> &db() const { return m_db; }
    // Null when no book is open.
    const std::shared_ptr<BookBase> &bookBase() const { return m_bookBase; }
    const std::shared_ptr<BookInfo> &bookInfo() const { return m_bookInfo; }
    // Every section of the open book in book order.
    const std::vector<std::shared_ptr<const BookSection>> &sections() const { return m_sections; }
    // The range handed out since the last opening, reset or seek.
    quint64 firstPosition() const { return m_firstPosition; }
    quint64 lastPosition() const { return m_lastPosition; }
    // The reader's page reports what it really holds after it inserted or dropped sections.
    void setFirstPosition(quint64 position) { m_firstPosition = position; }
    void setLastPosition(quint64 position) { m_lastPosition = position; }

private:
    struct CachedPart
    {
        std::shared_ptr<const BookPart> part;
        bool loaded = false;
    };

    struct SectionEntry
    {
        quint64 position = 0;
        std::shared_ptr<const BookSection> section;
    };

    std::shared_ptr<KestrovaDB> m_db;
    std::shared_ptr<BookBase> m_bookBase;
    std::shared_ptr<BookInfo> m_bookInfo;
    std::vector<std::shared_ptr<const BookSection>> m_sections;
    std::vector<CachedPart> m_parts;
    QHash<QString, SectionEntry> m_sectionsByCode;
    quint64 m_firstPosition = 0;
    quint64 m_lastPosition = NoPosition;
};
