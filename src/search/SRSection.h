#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct BookInfo;
struct BookPart;
struct BookSection;
class FoundHits;
class FTSRItem;
class SearchStatus;
class SRBook;
class SRItem;
class UrlCreatorImpl;
class WBWSRItem;

// A found section of a found book. Its section record and text are read on first use from the asking
// thread's library and kept; a record is read by one thread at a time.
class SRSection
{
public:
    SRSection(const std::shared_ptr<const SRBook> &book, const QString &sectionCode);
    virtual ~SRSection();

    // Every found item of the section, in its order.
    virtual std::vector<std::shared_ptr<const SRItem>> getAllItems() const = 0;
    // The document numbers of the same items in the same order, without making any item record.
    virtual std::vector<int> docNumbers() const;

    // The book's; throws std::bad_weak_ptr when the book is gone.
    std::shared_ptr<const BookInfo> bookInfo() const;
    const std::shared_ptr<const BookSection> &bookSection() const;
    void setBookSection(const std::shared_ptr<const BookSection> &section) const;
    // Throws the database layer's not-found when the section has no text; nothing is cached then.
    const std::shared_ptr<const BookPart> &bookPart() const;

    // Where the catalogue has the section (the address of its page, in the catalogue tab that has it) and
    // that path as a reader reads it: read once, from the first asking thread's library, for every item of
    // the section. Any thread may ask; a failure to read it caches nothing.
    struct CataloguePlace
    {
        std::shared_ptr<const UrlCreatorImpl> address;
        QString readablePath;
    };
    CataloguePlace cataloguePlace() const;

    std::shared_ptr<const SearchStatus> status;
    std::weak_ptr<const SRBook> book;
    int freq = 0;
    QString sectionCode;

private:
    mutable std::shared_ptr<const BookSection> m_bookSection;
    mutable std::shared_ptr<const BookPart> m_bookPart;
    mutable std::mutex m_placeMutex;
    mutable CataloguePlace m_place;
};

// One paragraph entity of a section with full-text hits.
class FTSREntity
{
public:
    explicit FTSREntity(unsigned long entityIndex)
        : entityIndex(entityIndex)
    {
    }

    void addItem(const std::shared_ptr<FTSRItem> &item) { items.push_back(item); }

    unsigned long entityIndex = 0;
    std::vector<std::shared_ptr<FTSRItem>> items;
};

class FTSRSection : public SRSection
{
public:
    FTSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode);

    // The items of every entity, entity after entity. A section of a search's hits kept after its results
    // are gone answers what was made of it before; asked for records never made, it throws Exception.
    std::vector<std::shared_ptr<const SRItem>> getAllItems() const override;
    std::vector<int> docNumbers() const override;
    void addItem(const std::shared_ptr<FTSREntity> &entity) { m_entities.push_back(entity); }
    // Every entity with hits in the order the search met them, each with its items in that order. A section
    // of a search's hits makes them from the hits when first asked for.
    const std::vector<std::shared_ptr<FTSREntity>> &allEntities() const;

    // The entities, read like a list (see allEntities()).
    class Entities
    {
    public:
        explicit Entities(const FTSRSection &owner)
            : m_owner(owner)
        {
        }
        auto begin() const { return m_owner.allEntities().begin(); }
        auto end() const { return m_owner.allEntities().end(); }
        std::size_t size() const { return m_owner.allEntities().size(); }
        bool empty() const { return m_owner.allEntities().empty(); }
        const std::shared_ptr<FTSREntity> &front() const { return m_owner.allEntities().front(); }
        const std::shared_ptr<FTSREntity> &back() const { return m_owner.allEntities().back(); }
        const std::shared_ptr<FTSREntity> &operator[](std::size_t index) const { return m_owner.allEntities()[index]; }

    private:
        const FTSRSection &m_owner;
    };
    const Entities entities{*this};

private:
    friend class FoundHits;

    // The hits the records are made from; throws Exception when they are gone before the records were made.
    std::shared_ptr<const FoundHits> foundHits() const;

    // Set for a section of a search's hits, whose records are made on demand; the hits are indexes there.
    std::weak_ptr<const FoundHits> m_found;
    std::uint32_t m_slot = 0;
    std::vector<std::uint32_t> m_hitIndices;
    mutable bool m_made = true;
    mutable std::vector<std::shared_ptr<FTSREntity>> m_entities;
};

class WBWSRSection : public SRSection
{
public:
    WBWSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode);

    std::vector<std::shared_ptr<const SRItem>> getAllItems() const override;
    void addItem(const std::shared_ptr<WBWSRItem> &item) { items.push_back(item); }

    std::vector<std::shared_ptr<WBWSRItem>> items;
};
