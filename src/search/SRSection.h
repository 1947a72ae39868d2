#pragma once

#include <QString>

#include <memory>
#include <vector>

struct BookInfo;
struct BookPart;
struct BookSection;
class FTSRItem;
class SearchStatus;
class SRBook;
class SRItem;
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

    // The book's; throws std::bad_weak_ptr when the book is gone.
    std::shared_ptr<const BookInfo> bookInfo() const;
    const std::shared_ptr<const BookSection> &bookSection() const;
    void setBookSection(const std::shared_ptr<const BookSection> &section) const;
    // Throws the database layer's not-found when the section has no text; nothing is cached then.
    const std::shared_ptr<const BookPart> &bookPart() const;

    std::shared_ptr<const SearchStatus> status;
    std::weak_ptr<const SRBook> book;
    int freq = 0;
    QString sectionCode;

private:
    mutable std::shared_ptr<const BookSection> m_bookSection;
    mutable std::shared_ptr<const BookPart> m_bookPart;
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

    // The items of every entity, entity after entity.
    std::vector<std::shared_ptr<const SRItem>> getAllItems() const override;
    void addItem(const std::shared_ptr<FTSREntity> &entity) { entities.push_back(entity); }

    std::vector<std::shared_ptr<FTSREntity>> entities;
};

class WBWSRSection : public SRSection
{
public:
    WBWSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode);

    std::vector<std::shared_ptr<const SRItem>> getAllItems() const override;
    void addItem(const std::shared_ptr<WBWSRItem> &item) { items.push_back(item); }

    std::vector<std::shared_ptr<WBWSRItem>> items;
};
