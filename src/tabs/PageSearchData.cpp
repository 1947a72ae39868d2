#include "tabs/PageSearchData.h"

#include "core/Exception.h"
#include "search/SearchResults2.h"
#include "search/SearchStatus.h"

#include <QtDebug>

PageSearchData::PageSearchData(QObject *parent)
    : QObject(parent)
{
}

PageSearchData::~PageSearchData() = default;

KestrovaConstants::SearchType PageSearchData::searchType() const
{
    // Every kind of record names its search; reaching this is a fault of the program.
    qFatal("PageSearchData::searchType");
}

PageSearchData *PageSearchData::clone(QObject *parent, PageSearchData *target) const
{
    Q_UNUSED(parent)
    if (!target)
        throw Exception("clone must not be null");
    if (target->m_searchResults != m_searchResults) {
        target->m_searchResults = m_searchResults;
        emit target->searchResultsChanged();
    }
    return target;
}

void PageSearchData::setSearchResults(const std::shared_ptr<const SearchResults2> &searchResults)
{
    if (searchResults == m_searchResults)
        return;
    m_searchResults = searchResults;
    emit searchResultsChanged();
}

bool PageSearchData::hasSearchResults() const
{
    return m_searchResults && m_searchResults->status && m_searchResults->status->isLibraryCurrent();
}
