/*
 * Runs a full-text search within the open book and steps through its hits. startSearchInBook takes
 * a searcher, binds a request to it and starts it; the answers come back as queued signals, pass
 * searchRequestCurrent and end in searchThreadStatusChanged, which publishes or drops the results.
 * A generation counter, raised whenever a request is bound or invalidated, separates present
 * answers from stale ones. Stepping uses the book's find helper and an elapsed timer to choose
 * between following the last hit and starting again from the reader's section.
 */
#include "tabs/SearchInBookStatus.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "pages/BookMngr.h"
#include "pages/FindTextHelper.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/HiddenSearchResults.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchSettings.h"
#include "search/SearchStatus.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/PageStatus.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

#include <QVariantMap>

using KC = KestrovaConstants;

SearchInBookStatus::SearchInBookStatus(QObject *parent)
    : QObject(parent)
{
}

SearchInBookStatus::~SearchInBookStatus()
{
    // Invalidated first, so no queued answer counts while the searcher is handed back.
    invalidateSearchRequest();
    returnSearchThread();
}

void SearchInBookStatus::setOpenBookStatus(OpenBookStatus *status)
{
    if (status == m_openBookStatus)
        return;
    m_openBookStatus = status;
    emit openBookStatusChanged();
}

// --- the request ---------------------------------------------------------------------------------------------

void SearchInBookStatus::startSearchInBook(const QString &query)
{
    try {
        const TabStatus *tab = m_openBookStatus ? m_openBookStatus->tabStatus() : nullptr;
        if (!tab)
            throw Exception("tabStatus=0");
        // A second search is refused while one is running; the running request stays bound and its
        // answers still count. The exception only carries the message to the handler below.
        if (m_searcher && m_searcher->status() == KC::Searching)
            throw Exception("Searching in process...");
        if (!m_searcher) {
            FTSearchThreadManager *pool = ApplicationServices::ftSearchThreadManager();
            if (!pool)
                throw Exception("FTSearchThreadManager=0");
            Searcher *searcher = pool->getSearchThread(this);
            // Without a parent, the searcher isn't deleted along with this object; it leaves
            // through returnSearchThread instead. It is kept between searches, so this branch runs
            // only when none is held.
            searcher->setParent(nullptr);
            m_searcher = searcher;
        }
        auto request = std::make_shared<FTSearchSettings>(tab->pageLanguage(), ContentType(false, false, false), query);
        request->searchInBook = tab->bookId();
        // The find helper and settings of the previous search go before the new request is bound,
        // so nothing built from old hits is carried into it.
        m_openBookStatus->resetFindTextHelper();
        m_srSettings.reset();
        // Binding comes before the start: a status sent as soon as the search begins then finds
        // its connection and request in place.
        bindSearchRequest(request);
        m_searcher->search(request);
    } catch (const std::exception &e) {
        qWarning("startSearchInBook: %s", e.what());
        PageStatus::qShowError(QString::fromUtf8(e.what()));
    }
}

// Disconnecting alone isn't enough, since a queued call already posted is still delivered
// afterwards. Such a call carries the generation it was bound with: if that was 4 and the counter
// now stands at 5, searchRequestCurrent turns it away.
void SearchInBookStatus::invalidateSearchRequest()
{
    ++m_requestGeneration;
    disconnect(m_statusConnection);
    disconnect(m_errorConnection);
    m_statusConnection = {};
    m_errorConnection = {};
    m_request.reset();
}

void SearchInBookStatus::bindSearchRequest(const std::shared_ptr<const FTSearchSettings> &request)
{
    invalidateSearchRequest();
    m_request = request;
    Searcher *searcher = m_searcher;
    // Read after the invalidation above, which has just raised the counter. The lambdas keep this
    // value, the first request getting 1.
    const unsigned long long generation = m_requestGeneration;
    m_statusConnection = connect(
        searcher, &Searcher::statusChanged, this,
        [this, searcher, generation](KC::SearchStatus status) {
            if (searchRequestCurrent(searcher, generation))
                searchThreadStatusChanged(status);
        },
        Qt::QueuedConnection);
    m_errorConnection = connect(
        searcher, &Searcher::error, this,
        [this, searcher, generation](const QString &message) {
            if (searchRequestCurrent(searcher, generation))
                onSearchError(message);
        },
        Qt::QueuedConnection);
}

// Checked when a queued answer arrives, not when it was sent, because the tab may have moved to
// another book or language in between. The searcher, the generation, the book and the language
// must all still match.
bool SearchInBookStatus::searchRequestCurrent(Searcher *searcher, unsigned long long generation) const
{
    if (!searcher || searcher != m_searcher || generation != m_requestGeneration || !m_request)
        return false;
    const TabStatus *tab = m_openBookStatus ? m_openBookStatus->tabStatus() : nullptr;
    if (!tab || m_request->searchInBook != tab->bookId() || m_request->language != tab->pageLanguage())
        return false;
    // A searcher whose search failed has let go of its request before it reports the failure.
    const std::shared_ptr<const SearchSettings> running = searcher->settings();
    // Compared by address, so an equal query in a different request object doesn't pass. Null
    // settings are accepted, or the error of a failed search would never be shown.
    return !running || running.get() == m_request.get();
}

void SearchInBookStatus::returnSearchThread()
{
    invalidateSearchRequest();
    Searcher *searcher = m_searcher;
    // The field is emptied before the searcher is given back, so nothing here can reach it through
    // m_searcher once it is in the pool. Calling this again with no searcher only invalidates.
    m_searcher = nullptr;
    if (!searcher)
        return;
    searcher->setParent(nullptr);
    FTSearchThreadManager::giveBack(searcher);
}

// --- the searcher's answers ----------------------------------------------------------------------------------

void SearchInBookStatus::searchThreadStatusChanged(KC::SearchStatus status)
{
    try {
        switch (status) {
        case KC::SearchFinished: {
            const std::shared_ptr<const SearchResults2> results = m_searcher ? m_searcher->results() : nullptr;
            if (!results)
                throw Exception("searchResults=0");
            // The static cast further down checks nothing at run time, so the type has to be
            // settled here.
            if (results->searchType() != KC::FullText)
                throw Exception("Invalid search type");
            // A finished search of another request is not this one's.
            if (!results->status || results->status->settings.get() != m_request.get())
                return;
            const auto fullText = std::static_pointer_cast<const FTSearchResults>(results);
            const TabStatus *tab = m_openBookStatus ? m_openBookStatus->tabStatus() : nullptr;
            m_srSettings = HTMLCreatorSRSettings::create(tab ? tab->id() : 0, results);
            setNothingFound(fullText->books.empty());
            setSearchResults(fullText);
            resetSearchResultsPointer(results);
            // The status changes last: whoever reacts to statusChanged finds the settings,
            // results, navigator and nothingFound already set for this search.
            setStatus(KC::SearchFinished);
            return;
        }
        case KC::Searching:
        case KC::InvalidSearchStatus:
            // A search that starts or becomes invalid clears the earlier hits, so they aren't
            // shown under the new status. Statuses handled by the default branch leave everything
            // as it is.
            dropResults(status);
            return;
        default:
            return;
        }
    } catch (const std::exception &e) {
        qCritical("SearchInBookStatus::searchThreadStatusChanged: %s", e.what());
        PageStatus::qShowError(QString::fromUtf8(e.what()));
        // A finished search whose results can't be used ends as invalid, not as finished with
        // nothing to show.
        dropResults(KC::InvalidSearchStatus);
    }
}

// Only shows the message. The results and status are changed by the status signal, which travels
// over its own connection.
void SearchInBookStatus::onSearchError(const QString &error)
{
    PageStatus::qShowError(tr("Ошибка при поиске"), error);
}

void SearchInBookStatus::dropResults(KC::SearchStatus status)
{
    setSearchResults(nullptr);
    resetSearchResultsPointer();
    setStatus(status);
}

void SearchInBookStatus::setSearchResults(const std::shared_ptr<const FTSearchResults> &results)
{
    // Compares the pointers, not the contents: a new result object with the same hits still counts
    // as a change.
    if (results == m_searchResults)
        return;
    m_searchResults = results;
    emit searchResultsChanged();
}

void SearchInBookStatus::resetSearchResultsPointer()
{
    if (!m_searchResultsPointer)
        return;
    // Deletion waits for the event loop, so the object still exists while listeners of the signal
    // below let go of it.
    m_searchResultsPointer->deleteLater();
    m_searchResultsPointer = nullptr;
    emit searchResultsPointerChanged();
}

// The navigator object is reused from one search to the next, so its change signal is sent only
// when it is created. Each call gives it a new HiddenSearchResults, so items hidden in an earlier
// search don't carry over.
void SearchInBookStatus::resetSearchResultsPointer(const std::shared_ptr<const SearchResults2> &results)
{
    if (!m_searchResultsPointer) {
        m_searchResultsPointer = new SearchResultsPointer(true, this);
        emit searchResultsPointerChanged();
    }
    m_searchResultsPointer->reset(results, std::make_shared<HiddenSearchResults>());
}

void SearchInBookStatus::setNothingFound(bool nothingFound)
{
    if (nothingFound == m_nothingFound)
        return;
    m_nothingFound = nothingFound;
    emit nothingFoundChanged();
}

void SearchInBookStatus::setStatus(KC::SearchStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

// --- ending ----------------------------------------------------------------------------------------------

void SearchInBookStatus::endSearchInBook()
{
    if (m_status != KC::SearchFinished) {
        qWarning("SearchInBookStatus::endSearchInBook: Invalid status");
        return;
    }
    // The searcher is kept, so the next search in this book needn't ask the pool for one.
    resetSearchInBook(false);
}

// Unlike endSearchInBook, this works in any status. With returnSearcher the request is invalidated
// twice, which only raises the counter further; a stale answer just needs a different number.
void SearchInBookStatus::resetSearchInBook(bool returnSearcher)
{
    invalidateSearchRequest();
    if (returnSearcher)
        returnSearchThread();
    if (m_openBookStatus)
        m_openBookStatus->resetFindTextHelper();
    m_srSettings.reset();
    setSearchResults(nullptr);
    resetSearchResultsPointer();
    setNothingFound(false);
    setStatus(KC::InvalidSearchStatus);
}

// Needs a full-text record in the tab as well as results and a request here. Only the query texts
// are compared, so the two searches may differ in their other settings.
bool SearchInBookStatus::canLeaveHighlightText() const
{
    const TabStatus *tab = m_openBookStatus ? m_openBookStatus->tabStatus() : nullptr;
    const PageSearchData *data = tab ? tab->searchDataStorage()->searchData() : nullptr;
    if (!data || !data->searchResults() || data->searchResults()->searchType() != KC::FullText || !m_searchResults
        || !m_request)
        return false;
    const std::shared_ptr<const SearchStatus> &status = data->searchResults()->status;
    const auto *tabRequest = status ? dynamic_cast<const FTSearchSettings *>(status->settings.get()) : nullptr;
    return tabRequest && tabRequest->query == m_request->query;
}

// --- stepping through the hits -------------------------------------------------------------------------------

QVariant SearchInBookStatus::returnCurrentFindSection() const
{
    const std::shared_ptr<FindTextHelper> helper =
        m_openBookStatus ? m_openBookStatus->cachedFindTextHelper() : nullptr;
    if (!helper || !helper->current())
        return {};
    return QVariantMap{{QStringLiteral("sectionCode"), helper->current()->sectionCode()},
                       {QStringLiteral("matchIndex"), helper->matchIndex()}};
}

// Quick steps follow the hits wherever they lead; after a pause the reader's own place counts again.
bool SearchInBookStatus::matchBookFindFirstIsNeed(bool &fresh)
{
    // Set to true when a position has just been looked up from the reader's section. That hit is
    // then itself the answer, and step must not move past it.
    fresh = false;
    OpenBookStatus *book = m_openBookStatus;
    const TabStatus *tab = book ? book->tabStatus() : nullptr;
    if (!tab)
        return false;
    std::shared_ptr<FindTextHelper> helper;
    try {
        helper = book->findTextHelper(tab->bookId());
    } catch (const std::exception &e) {
        qWarning("matchBookFindFirstIsNeed: Init error: %s", e.what());
        return false;
    }
    // Without a current hit there is nothing to follow, so the search for a position starts at the
    // section the reader is in.
    if (!helper->current()) {
        m_navigationTimer.start();
        fresh = true;
        return helper->findNextPosition(tab->sectionCode());
    }
    // Starts just over the limit, so a step with no earlier one to measure from counts as coming
    // after a pause. With the default of 1000 ms it is 1001; a step 400 ms after the last follows
    // the hits.
    qint64 sinceLastStep = m_quickStepMs + 1;
    if (m_navigationTimer.isValid())
        sinceLastStep = m_navigationTimer.restart();
    else
        m_navigationTimer.start();
    if (sinceLastStep <= m_quickStepMs)
        return true;
    const QString hitSection = helper->current()->sectionCode();
    if (hitSection == tab->sectionCode())
        return true;
    if (!book->isBookOpen()) {
        qCritical("Book not open!");
        return false;
    }
    // Section codes say nothing about distance, so both are turned into positions in the book
    // before they are compared.
    const BookMngr &cursor = book->bookMngr();
    const quint64 hit = cursor.findSection(hitSection);
    const quint64 reader = cursor.findSection(tab->sectionCode());
    // With the hit at position 10, a reader at 7 to 12 counts as near. The 3 is added to the
    // reader's side because the positions are unsigned: subtracting it from a hit at 1 would wrap
    // to a huge number.
    const bool near = hit != BookMngr::NoPosition && reader != BookMngr::NoPosition
                      && reader + 3 >= hit && reader <= hit + 2;
    if (near)
        return true;
    fresh = true;
    return helper->findNextPosition(tab->sectionCode());
}

QVariant SearchInBookStatus::step(bool forward)
{
    bool fresh = false;
    if (!matchBookFindFirstIsNeed(fresh))
        return {};
    // After a fresh lookup, forward and backward give the same hit, the one found from the
    // reader's place.
    if (fresh)
        return returnCurrentFindSection();
    const std::shared_ptr<FindTextHelper> helper = m_openBookStatus->cachedFindTextHelper();
    if (!helper || !(forward ? helper->getNextMatch() : helper->getPreviousMatch()))
        return {};
    // Reached only after the helper has moved, so this reads the new hit. A move that fails
    // returns an empty value above.
    return returnCurrentFindSection();
}

QVariant SearchInBookStatus::getPreviousMatchInBook()
{
    return step(false);
}

QVariant SearchInBookStatus::getNextMatchInBook()
{
    return step(true);
}
