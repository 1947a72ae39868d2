/*
 * Keeps a job-run search page tied to two objects it reaches by pointer: the searcher, which it
 * owns, and the tab's search record, which it only borrows. initialize binds a fitting record or
 * puts a new one in the tab; setSearcher swaps searchers and routes the new one's signals here;
 * each reported status goes on to the subclass through followSearch. The result getters read
 * through the bound record, so without one they give null, and the search id is 0.
 */
#include "tabs/JobSearchPageStatus.h"

#include "search/SearchResults2.h"
#include "search/Searcher.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/SearcherHandOver.h"
#include "tabs/TabStatus.h"

using KC = KestrovaConstants;

namespace {

// The getters return references, so their null answer needs an object that outlives the call.
const std::shared_ptr<const SearchResults2> g_noResults;
const std::shared_ptr<HiddenSearchResults> g_noHidden;

} // namespace

JobSearchPageStatus::~JobSearchPageStatus()
{
    if (m_searcher)
        SearcherHandOver::discard(m_searcher);
}

void JobSearchPageStatus::initialize()
{
    if (TabStatus *tab = tabStatus()) {
        PageSearchData *stored = tab->searchDataStorage()->searchData();
        // A stored record of another search type is not adopted; when nothing is bound, the new
        // record made below replaces it in the tab's storage.
        if (stored && stored != m_searchData && stored->searchType() == searchType())
            setSearchData(stored);
        if (!m_searchData) {
            PageSearchData *data = newSearchData(tab);
            setSearchData(data);
            tab->searchDataStorage()->setSearchData(data);
        }
    }
    reloadTabTitle();
}

int JobSearchPageStatus::getSearchId() const
{
    const std::shared_ptr<const SearchResults2> &results = searchResults();
    return results ? results->searchId : 0;
}

const std::shared_ptr<const SearchResults2> &JobSearchPageStatus::searchResults() const
{
    return m_searchData ? m_searchData->searchResults() : g_noResults;
}

const std::shared_ptr<HiddenSearchResults> &JobSearchPageStatus::hiddenSearchResults() const
{
    return m_searchData ? m_searchData->hiddenSearchResults() : g_noHidden;
}

Searcher *JobSearchPageStatus::searcher() const
{
    return m_searcher;
}

void JobSearchPageStatus::setSearcher(Searcher *searcher)
{
    if (searcher == m_searcher)
        return;
    if (m_searcher) {
        // The old searcher is deleted only later, so its further signals must be cut off from a
        // page that now follows another search.
        disconnect(m_searcher, nullptr, this, nullptr);
        SearcherHandOver::discard(m_searcher);
    }
    m_searcher = searcher;
    if (!searcher)
        return;
    // The search runs on a pool thread; what it reports is taken on this one.
    connect(searcher, &Searcher::statusChanged, this, &JobSearchPageStatus::searchThreadStatusChanged,
            Qt::QueuedConnection);
    connect(searcher, &Searcher::numberBooksFoundChanged, this, &JobSearchPageStatus::setNumberBooksFound,
            Qt::QueuedConnection);
    connect(searcher, &Searcher::totalFreqChanged, this, &JobSearchPageStatus::setTotalFreq, Qt::QueuedConnection);
    connect(searcher, &Searcher::error, this, &JobSearchPageStatus::onSearchError, Qt::QueuedConnection);
}

void JobSearchPageStatus::setSearchData(PageSearchData *data)
{
    if (data == m_searchData)
        return;
    if (m_searchData)
        disconnect(m_searchData, &QObject::destroyed, this, &JobSearchPageStatus::searchDataDestroyed);
    m_searchData = data;
    if (m_searchData)
        connect(m_searchData, &QObject::destroyed, this, &JobSearchPageStatus::searchDataDestroyed);
    // Called after the member has changed, so an override already sees the new record, or null,
    // through searchData().
    searchDataBound();
}

void JobSearchPageStatus::searchDataDestroyed()
{
    if (sender() != m_searchData)
        return;
    m_searchData = nullptr;
    searchDataBound();
}

void JobSearchPageStatus::searchThreadStatusChanged(KC::SearchStatus status)
{
    try {
        followSearch(status);
    } catch (const std::exception &e) {
        qCritical("%s::searchThreadStatusChanged: %s", metaObject()->className(), e.what());
        qShowError(QString::fromUtf8(e.what()));
        // This call stands outside the try, so an override has to accept InvalidSearchStatus
        // without throwing.
        followSearch(KC::InvalidSearchStatus);
    }
}

void JobSearchPageStatus::onSearchError(const QString &error)
{
    qShowError(tr("Ошибка при поиске"), error);
}
