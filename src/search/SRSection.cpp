#include "search/SRSection.h"

#include "core/BookPart.h"
#include "core/BookSection.h"
#include "database/KestrovaDB.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SearchStatus.h"

SRSection::SRSection(const std::shared_ptr<const SRBook> &book, const QString &sectionCode)
    : status(book->status)
    , book(book)
    , sectionCode(sectionCode)
{
}

SRSection::~SRSection() = default;

std::shared_ptr<const BookInfo> SRSection::bookInfo() const
{
    return std::shared_ptr<const SRBook>(book)->bookInfo();
}

const std::shared_ptr<const BookSection> &SRSection::bookSection() const
{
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

FTSRSection::FTSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode)
    : SRSection(book, sectionCode)
{
}

std::vector<std::shared_ptr<const SRItem>> FTSRSection::getAllItems() const
{
    std::vector<std::shared_ptr<const SRItem>> all;
    for (const std::shared_ptr<FTSREntity> &entity : entities)
        all.insert(all.end(), entity->items.begin(), entity->items.end());
    return all;
}

WBWSRSection::WBWSRSection(const std::shared_ptr<SRBook> &book, const QString &sectionCode)
    : SRSection(book, sectionCode)
{
}

std::vector<std::shared_ptr<const SRItem>> WBWSRSection::getAllItems() const
{
    return {items.begin(), items.end()};
}
