/*
 * Carries a glossary search from the searcher to the tab: as the search status changes, the
 * results are bound to the page's search data or dropped from it, and the total and status follow.
 * The tab title comes from the query in the tab's address, not from the results, so it can be set
 * before a search ends. Results and settings are held by base type, so their search type is
 * checked before each downcast.
 */
#include "tabs/GlossarySearchPageStatus.h"

#include "core/Exception.h"
#include "core/Glossary.h"
#include "pages/UrlCreatorImpl.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/HiddenSearchResults.h"
#include "search/Searcher.h"
#include "tabs/PageSearchData.h"
#include "tabs/TabStatus.h"

using KC = KestrovaConstants;

GlossarySearchPageStatus::GlossarySearchPageStatus(QObject *parent)
    : JobSearchPageStatus(parent)
{
}

GlossarySearchPageStatus::~GlossarySearchPageStatus() = default;

void GlossarySearchPageStatus::initializePage()
{
    reloadTabTitle();
}

PageSearchData *GlossarySearchPageStatus::newSearchData(QObject *parent) const
{
    return new GlossarySearchData(parent);
}

void GlossarySearchPageStatus::reloadTabTitle()
{
    QString title;
    const TabStatus *tab = tabStatus();
    // Without a tab or glossary settings the plain title is used; a query "bread" gives "bread -
    // Поиск".
    const std::shared_ptr<SearchSettings> settings = tab ? tab->address().searchSettings() : nullptr;
    if (settings && settings->searchType() == KC::GlossarySearch)
        title = static_cast<const GlossarySearchSettings &>(*settings).query + tr(" - Поиск");
    else
        title = tr("Поиск");
    setTabTitle(title);
}

void GlossarySearchPageStatus::setSearchResultsHidden(const QList<QVariant> &, bool)
{
}

QList<QVariant> GlossarySearchPageStatus::returnedSearchResultsToDocIdsArray() const
{
    QList<QVariant> ids;
    const std::shared_ptr<const SearchResults2> &results = searchResults();
    // The static_cast below is valid only for glossary results; anything else yields an empty
    // list.
    if (!results || results->searchType() != KC::GlossarySearch)
        return ids;
    for (const auto &entry : static_cast<const GlossarySearchResults &>(*results).glossaries)
        // A string, as the page script takes element ids.
        ids.append(QString::fromLatin1(entry->glossary->getCategoryPairId()));
    return ids;
}

void GlossarySearchPageStatus::followSearch(KC::SearchStatus status)
{
    PageSearchData *data = searchData();
    switch (status) {
    case KC::SearchFinished: {
        const std::shared_ptr<const SearchResults2> results = searcher() ? searcher()->results() : nullptr;
        // Both checks throw before data, total or status is touched, so a failure leaves the page
        // state as it was.
        if (!results)
            throw Exception("searchResults=0");
        if (results->searchType() != KC::GlossarySearch)
            throw Exception("Invalid search type");
        if (data) {
            data->hiddenSearchResults()->setAllVisible();
            data->setSearchResults(results);
        }
        setTotalFreq(results->totalFreq);
        setStatus(KC::SearchFinished);
        break;
    }
    case KC::Searching:
    case KC::InvalidSearchStatus:
        if (data)
            data->setSearchResults(nullptr);
        // A running search keeps the previous total; only an invalid status resets it to zero.
        if (status == KC::InvalidSearchStatus)
            setTotalFreq(0);
        setStatus(status);
        break;
    default:
        break;
    }
}
