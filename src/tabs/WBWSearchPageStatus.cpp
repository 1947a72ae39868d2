#include "tabs/WBWSearchPageStatus.h"

#include "core/Exception.h"
#include "core/RemoveDiacritics.h"
#include "pages/UrlCreatorImpl.h"
#include "search/HiddenSearchResults.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchStatus.h"
#include "search/Searcher.h"
#include "search/WBWSearchResults.h"
#include "search/WBWSearchSettings.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

using KC = KestrovaConstants;

WBWSearchPageStatus::WBWSearchPageStatus(QObject *parent)
    : JobSearchPageStatus(parent)
{
}

WBWSearchPageStatus::~WBWSearchPageStatus() = default;

void WBWSearchPageStatus::initializePage()
{
    reloadTabTitle();
}

PageSearchData *WBWSearchPageStatus::newSearchData(QObject *parent) const
{
    return new WBWSearchData(parent);
}

WBWSearchData *WBWSearchPageStatus::wbwSearchData() const
{
    return qobject_cast<WBWSearchData *>(searchData());
}

void WBWSearchPageStatus::reloadTabTitle()
{
    QString title;
    const TabStatus *tab = tabStatus();
    const std::shared_ptr<SearchSettings> settings = tab ? tab->address().searchSettings() : nullptr;
    if (settings && settings->searchType() == KC::WordByWord) {
        const auto &request = static_cast<const WBWSearchSettings &>(*settings);
        title = request.origin.isEmpty() ? request.translate
                                         : RemoveDiacritics::removeDiacritics(request.language, request.origin);
        if (!title.isEmpty())
            title += tr(" - Поиск");
    }
    if (title.isEmpty())
        title = tr("Поиск");
    setTabTitle(title);
}

QList<QVariant> WBWSearchPageStatus::returnedSearchResultsToDocIdsArray() const
{
    QList<QVariant> ids;
    const std::shared_ptr<const SearchResults2> &results = searchResults();
    if (!results || results->searchType() != KC::WordByWord)
        return ids;
    const auto &items = static_cast<const WBWSearchResults &>(*results).items;
    if (!items)
        return ids;
    ids.reserve(qsizetype(items->items.size()));
    for (const auto &item : items->items)
        ids.append(item->docNumber);
    return ids;
}

void WBWSearchPageStatus::followSearch(KC::SearchStatus status)
{
    WBWSearchData *data = wbwSearchData();
    switch (status) {
    case KC::SearchFinished: {
        const std::shared_ptr<const SearchResults2> results = searcher() ? searcher()->results() : nullptr;
        if (!results)
            throw Exception("searchResults=0");
        if (results->searchType() != KC::WordByWord)
            throw Exception("Invalid search type");
        if (!results->status || !results->status->isLibraryCurrent())
            throw Exception(tr("Библиотека изменилась или недоступна. Повторите поиск после обновления."));
        if (data) {
            data->hiddenSearchResults()->setAllVisible();
            data->setSearchResults(results);
            data->searchResultsPointer()->reset(results, data->hiddenSearchResults());
        }
        setNumberBooksFound(int(static_cast<const WBWSearchResults &>(*results).books.size()));
        setTotalFreq(results->totalFreq);
        setStatus(KC::SearchFinished);
        break;
    }
    case KC::Searching:
    case KC::InvalidSearchStatus:
        if (data) {
            data->setSearchResults(nullptr);
            data->searchResultsPointer()->reset();
        }
        if (status == KC::InvalidSearchStatus) {
            setNumberBooksFound(0);
            setTotalFreq(0);
        }
        setStatus(status);
        break;
    default:
        break;
    }
}

void WBWSearchPageStatus::setResultsPageRestored(bool restored)
{
    if (restored == m_resultsPageRestored)
        return;
    m_resultsPageRestored = restored;
    emit resultsPageRestoredChanged();
}

WBWSearchData *WBWSearchPageStatus::restorableData() const
{
    const TabStatus *tab = tabStatus();
    auto *data = tab ? qobject_cast<WBWSearchData *>(tab->searchDataStorage()->searchData()) : nullptr;
    if (!data || data->searchType() != KC::WordByWord)
        return nullptr;
    const std::shared_ptr<const SearchResults2> &results = data->searchResults();
    if (!results || results->searchType() != KC::WordByWord || !results->status
        || !results->status->isLibraryCurrent() || !results->status->settings)
        return nullptr;
    return data;
}

bool WBWSearchPageStatus::tryRestoreSearchResultsPage(const QUrl &url, const UrlCreatorImpl &address)
{
    setResultsPageRestored(false);
    m_restoredUrl.clear();
    m_restoredSettings.reset();

    const TabStatus *tab = tabStatus();
    // While the page loads the tab's URL may still be the one it leaves.
    if (!tab || (!tab->pageLoading() && tab->url() != url))
        return false;
    WBWSearchData *data = restorableData();
    const std::shared_ptr<SearchSettings> &settings = address.searchSettings();
    if (!data || !settings || data->searchResults()->status->settings->compare(settings) != 0)
        return false;

    const std::shared_ptr<const SearchResults2> &kept = data->searchResults();
    if (Searcher *bound = searcher()) {
        const std::shared_ptr<const SearchResults2> own = bound->results();
        if (!own || !own->status || own->status->searchId != kept->status->searchId)
            setSearcher(nullptr);
    }
    m_restoredUrl = url;
    m_restoredSettings = settings;
    setResultsPageRestored(true);
    setSearchData(data);
    setNumberBooksFound(int(static_cast<const WBWSearchResults &>(*kept).books.size()));
    setTotalFreq(kept->totalFreq);
    setStatus(KC::SearchFinished);
    return true;
}
