/*
 * Keeps a found book's sections unique by code in the order they were added, and loads its
 * description lazily.
 */
#include "search/SRBook.h"

#include "core/BookInfo.h"
#include "database/KestrovaDB.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"

SRBook::SRBook(const std::shared_ptr<const SearchStatus> &status, int bookId)
    : status(status)
    , bookId(bookId)
{
}

SRBook::~SRBook() = default;

void SRBook::addSection(const std::shared_ptr<SRSection> &section)
{
    if (sectionsByCode.emplace(section->sectionCode, section).second)
        sections.push_back(section);
}

const std::shared_ptr<const BookInfo> &SRBook::bookInfo() const
{
    // A null result is not remembered: the next call asks again.
    if (!m_bookInfo)
        m_bookInfo = KestrovaDB::getThreadDB()->selectBookInfo(bookId, status->language());
    return m_bookInfo;
}
