/*
 * Reads what a found section needs from the library on first use and tells which documents were
 * hit in it. The base class caches the section record, its text and its catalogue place, while the
 * derived classes supply the items. A full-text section may hold only indexes into a search's
 * hits: allEntities() has the hits turn them into records, whereas docNumbers() reads the hits
 * directly. Both ask foundHits() first, which settles whether the hits or the records already made
 * are used.
 */
#include "search/SRSection.h"

#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FoundHits.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SearchStatus.h"

#include <unordered_map>
#include <utility>

// The book must not be null, as its status is read here. The section shares that status, so it
// still knows its language after the book, held only weakly, is gone.
SRSection::SRSection(const std::shared_ptr<const SRBook> &book, const QString &sectionCode)
    : status(book->status)
    , book(book)
    , sectionCode(sectionCode)
{
}

SRSection::~SRSection() = default;

std::vector<int> SRSection::docNumbers() const
{
    std::vector<int> docs;
    for (const std::shared_ptr<const SRItem> &item : getAllItems())
        docs.push_back(item->docNumber);
    return docs;
}

std::shared_ptr<const BookInfo> SRSection::bookInfo() const
{
    return std::shared_ptr<const SRBook>(book)->bookInfo();
}

const std::shared_ptr<const BookSection> &SRSection::bookSection() const
{
    // No lock guards this cache, unlike the catalogue place. A null record is not kept as an
    // answer: the next call queries again.
    if (!m_bookSection)
        m_bookSection = KestrovaDB::getThreadDB()->selectBookSection(sectionCode, status->language()).first;
    return m_bookSection;
}

void SRSection::setBookSection(const std::shared_ptr<const BookSection> &section) const
{
    m_bookSection = section;
}

const std::shared_ptr<const BookPart> &SRSection::bookPart() const
{
    if (!m_bookPart)
        m_bookPart = KestrovaDB::getThreadDB()->selectBookPart(sectionCode, status->language(), true);
    return m_bookPart;
}

SRSection::CataloguePlace SRSection::cataloguePlace() const
{
    // Held across the library reads, so a second thread waits and then finds the place ready.
    const std::lock_guard lock(m_placeMutex);
    if (!m_place.address) {
        const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
        const KestrovaConstants::Language language = status->language();
        auto address = std::make_shared<UrlCreatorImpl>();
        address->tryCreateCategoryPath(db, language, sectionCode, KestrovaConstants::Section);
        m_place.readablePath = ParentHierarchyItem::toReadablePath(db, language, address->parentHierarchyItems());
        // Set last because the address marks the place as read: if building the readable path
        // throws, it is still empty and the next call tries again.
        m_place.address = std::move(address);
    }
    return m_place;
}

FTSRSection::FTSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode)
    : SRSection(book, sectionCode)
{
}

std::vector<std::shared_ptr<const SRItem>> FTSRSection::getAllItems() const
{
    std::vector<std::shared_ptr<const SRItem>> all;
    for (const std::shared_ptr<FTSREntity> &entity : allEntities())
        all.insert(all.end(), entity->items.begin(), entity->items.end());
    return all;
}

std::shared_ptr<const FoundHits> FTSRSection::foundHits() const
{
    std::shared_ptr<const FoundHits> found = m_found.lock();
    // Nothing else makes the records once the hits are gone, so the flag is read alone here.
    if (!found && !m_made)
        throw Exception("ERROR 0x46525348: the section's hits went with their results before its records were made");
    return found;
}

std::vector<int> FTSRSection::docNumbers() const
{
    const std::shared_ptr<const FoundHits> found = foundHits();
    // Null means the records were already made or came in through addItem(), so the base class can
    // take the numbers from the items.
    if (!found)
        return SRSection::docNumbers();
    // Entity after entity, each entity where its first hit is, as the records would be made.
    std::vector<std::pair<unsigned long, std::vector<int>>> byEntity;
    std::unordered_map<unsigned long, std::size_t> positions;
    for (const std::uint32_t index : m_hitIndices) {
        const FoundHits::Hit &hit = found->hits[index];
        // The size before the push is the index the new group gets. Hits of entities 7, 9, 7 with
        // documents 4, 5, 6 form the groups (4, 6) and (5), giving 4, 6, 5.
        const auto [at, added] = positions.try_emplace(hit.entityIndex, byEntity.size());
        if (added)
            byEntity.push_back({hit.entityIndex, {}});
        byEntity[at->second].second.push_back(hit.doc);
    }
    std::vector<int> docs;
    docs.reserve(m_hitIndices.size());
    for (const auto &entity : byEntity)
        docs.insert(docs.end(), entity.second.begin(), entity.second.end());
    return docs;
}

const std::vector<std::shared_ptr<FTSREntity>> &FTSRSection::allEntities() const
{
    if (const std::shared_ptr<const FoundHits> found = foundHits())
        found->makeSection(*this);
    return m_entities;
}

WBWSRSection::WBWSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode)
    : SRSection(book, sectionCode)
{
}

std::vector<std::shared_ptr<const SRItem>> WBWSRSection::getAllItems() const
{
    return {items.begin(), items.end()};
}
