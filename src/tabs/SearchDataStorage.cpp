/*
 * Keeps track of the search record that belongs to a tab and tells listeners when the record or
 * its results change. setSearchData is where a new record is taken on: it moves the signal
 * connections from the old record to the new one, and clear goes through it with null.
 * tryRestoreSearchData decides from a page address whether the record is kept, copied from another
 * tab or dropped, then moves the hit navigator to the item the tab shows.
 */
#include "tabs/SearchDataStorage.h"

#include "app/ApplicationServices.h"
#include "pages/UrlCreatorImpl.h"
#include "search/SearchResults2.h"
#include "search/SearchSettings.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchPageStatus.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"

#include <QtDebug>

SearchDataStorage::SearchDataStorage(TabStatus *tab)
    : QObject(tab)
    , m_tab(tab)
{
}

SearchDataStorage::~SearchDataStorage() = default;

bool SearchDataStorage::hasSearchResults() const
{
    return m_searchData && m_searchData->hasSearchResults();
}

// The record may be null. The old record's connections are cut before the pointer changes, so its
// later signals can't be taken for the new one's.
void SearchDataStorage::setSearchData(PageSearchData *searchData)
{
    if (searchData == m_searchData)
        return;
    if (m_searchData)
        disconnect(m_searchData, nullptr, this, nullptr);
    m_searchData = searchData;
    if (m_searchData) {
        connect(m_searchData, &PageSearchData::searchResultsChanged, this, &SearchDataStorage::onSearchResultsChanged);
        connect(m_searchData, &QObject::destroyed, this, &SearchDataStorage::searchDataDestroyed);
    }
    emit searchDataChanged();
    emit hasSearchResultsChanged();
}

void SearchDataStorage::clear()
{
    setSearchData(nullptr);
}

void SearchDataStorage::onSearchResultsChanged()
{
    emit hasSearchResultsChanged();
}

void SearchDataStorage::searchDataDestroyed()
{
    // The record is already being destroyed here, so its pointer is compared but not dereferenced.
    // Only the end of the record held now clears the field.
    if (sender() != m_searchData)
        return;
    m_searchData = nullptr;
    emit searchDataChanged();
}

// Answers 0 without a tab, the value tryRestoreSearchData reads as an address that names no source
// tab.
int SearchDataStorage::tabId() const
{
    return m_tab ? m_tab->id() : 0;
}

void SearchDataStorage::tryRestoreSearchData(const UrlCreatorImpl &address)
{
    if (address.queryType == UrlCreator::InvalidQuery || address.language() == KestrovaConstants::InvalidLanguage
        || address.tabId == 0) {
        clear();
        return;
    }
    // For example, in tab 3 an address with tabId 3 keeps the present record, while one with tabId
    // 7 goes on to look at tab 7.
    if (address.tabId == tabId()) {
        // A page opened from this tab's own results keeps them, the navigator on the item it opens.
        if (!hasSearchResults()) {
            clear();
            return;
        }
        seekOpenedItem(m_searchData);
        return;
    }
    // A page opened from another tab's results takes a copy of them, once that search has finished.
    TabStatusMngr *manager = ApplicationServices::tabStatusMngr();
    TabStatus *other = manager ? manager->getTab(address.tabId) : nullptr;
    const auto *otherPage = other ? qobject_cast<const SearchPageStatus *>(other->pageStatus()) : nullptr;
    if (!otherPage || !other->pageStatusIsSearch() || otherPage->status() != KestrovaConstants::SearchFinished) {
        qWarning("tryRestoreSearchResults: page status not found!");
        clear();
        return;
    }
    const PageSearchData *otherData = other->searchDataStorage()->searchData();
    if (!otherData || !otherData->hasSearchResults()) {
        qWarning("tryRestoreSearchResults: otherSearchData is null");
        clear();
        return;
    }
    // The clone has to be stored first, because the seek below works on m_searchData.
    setSearchData(otherData->clone(m_tab, nullptr));
    seekOpenedItem(m_searchData);
}

void SearchDataStorage::seekOpenedItem(PageSearchData *data) const
{
    // Other kinds of record fail the cast and are left where they are, as is a tab without a
    // result item id.
    auto *books = qobject_cast<PageBooksSearchData *>(data);
    if (books && m_tab && m_tab->hasSrItemId())
        books->searchResultsPointer()->seek(m_tab->srItemId());
}

QString SearchDataStorage::getSearchUrl() const
{
    if (!m_searchData || !m_searchData->searchResults() || !m_searchData->searchResults()->status)
        return {};
    UrlCreatorImpl address;
    address.tabId = tabId();
    address.setSearch(m_searchData->searchResults()->status->settings->clone(nullptr));
    return address.toString();
}
