#include "tabs/FTSearchPageStatus.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/HiddenSearchResults.h"
#include "search/SRItem.h"
#include "search/FTSearchSettings.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchSettings.h"
#include "search/SearchStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

#include <QVariantMap>

using KC = KestrovaConstants;

namespace {

const std::shared_ptr<const SearchResults2> g_noResults;
const std::shared_ptr<HiddenSearchResults> g_noHidden;

int booksOf(const SearchResults2 &results)
{
    const auto *books = dynamic_cast<const BooksSearchResults *>(&results);
    return books ? int(books->books.size()) : 0;
}

template <typename Entry>
QString entryHtml(Entry &entry)
{
    if (entry.html.isEmpty() && !entry.utf8.isEmpty())
        entry.html = QString::fromUtf8(entry.utf8);
    return PageStatus::escapeJS(entry.html);
}

} // namespace

FTSearchPageStatus::FTSearchPageStatus(QObject *parent)
    : SearchPageStatus(parent)
{
}

FTSearchPageStatus::~FTSearchPageStatus()
{
    returnSearchThread();
}

// --- the search record ---------------------------------------------------------------------------------------

void FTSearchPageStatus::initializePage()
{
    TabStatus *tab = tabStatus();
    if (tab) {
        auto *stored = qobject_cast<FTSearchData *>(tab->searchDataStorage()->searchData());
        if (stored && stored != m_searchData && stored->searchType() == KC::FullText)
            setSearchData(stored);
        if (!m_searchData) {
            auto *data = new FTSearchData(tab);
            setSearchData(data);
            tab->searchDataStorage()->setSearchData(data);
        }
    }
    try {
        const std::shared_ptr<SearchSettings> settings = tab ? tab->address().searchSettings() : nullptr;
        if (!settings)
            throw Exception("searchSettings=0(0x12759332)");
        startSearch(settings);
    } catch (const std::exception &e) {
        qWarning("Start search error: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
    reloadTabTitle();
}

void FTSearchPageStatus::setSearchData(FTSearchData *data)
{
    if (data == m_searchData)
        return;
    if (m_searchData)
        disconnect(m_searchData, &QObject::destroyed, this, &FTSearchPageStatus::searchDataDestroyed);
    m_searchData = data;
    if (m_searchData)
        connect(m_searchData, &QObject::destroyed, this, &FTSearchPageStatus::searchDataDestroyed);
    emit searchDataChanged();
}

void FTSearchPageStatus::searchDataDestroyed()
{
    if (sender() != m_searchData)
        return;
    m_searchData = nullptr;
    emit searchDataChanged();
}

void FTSearchPageStatus::reloadTabTitle()
{
    QString title;
    const TabStatus *tab = tabStatus();
    const std::shared_ptr<SearchSettings> settings = tab ? tab->address().searchSettings() : nullptr;
    if (settings && settings->searchType() == KC::FullText)
        title = static_cast<const FTSearchSettings &>(*settings).query + tr(" - Поиск");
    if (title.isEmpty())
        title = tr("Поиск");
    setTabTitle(title);
}

int FTSearchPageStatus::getSearchId() const
{
    const std::shared_ptr<const SearchResults2> &results = searchResults();
    return results ? results->searchId : 0;
}

const std::shared_ptr<const SearchResults2> &FTSearchPageStatus::searchResults() const
{
    return m_searchData ? m_searchData->searchResults() : g_noResults;
}

const std::shared_ptr<HiddenSearchResults> &FTSearchPageStatus::hiddenSearchResults() const
{
    return m_searchData ? m_searchData->hiddenSearchResults() : g_noHidden;
}

QList<QVariant> FTSearchPageStatus::returnedSearchResultsToDocIdsArray() const
{
    QList<QVariant> ids;
    const SRContentCollector *collector = srContentCollector();
    if (!collector || !collector->page)
        return ids;
    ids.reserve(qsizetype(collector->page->items.size()));
    for (const SRPageEntry<SRElement> &entry : collector->page->items)
        ids.append(entry.element->item->docNumber);
    return ids;
}

int FTSearchPageStatus::tabId() const
{
    return tabStatus() ? tabStatus()->id() : 0;
}

SRContentCollector *FTSearchPageStatus::srContentCollector() const
{
    return m_searchData ? m_searchData->srContentCollector() : nullptr;
}

SearchResultsPointer *FTSearchPageStatus::searchResultsPointer() const
{
    return m_searchData ? m_searchData->searchResultsPointer() : nullptr;
}

KC::SearchSort FTSearchPageStatus::searchSort() const
{
    const std::shared_ptr<const SearchResults2> &results = searchResults();
    return results && results->status && results->status->settings ? results->status->settings->searchSort
                                                                      : KC::ByRelevance;
}

bool FTSearchPageStatus::isCanStartSearch(KC::SearchType type) const
{
    return m_searcher && m_searcher->searchType() == type && m_searcher->status() != KC::Searching;
}

void FTSearchPageStatus::setResultsPageRestored(bool restored)
{
    if (restored == m_resultsPageRestored)
        return;
    m_resultsPageRestored = restored;
    emit resultsPageRestoredChanged();
}

// --- showing a page again ------------------------------------------------------------------------------------

bool FTSearchPageStatus::isCanPageResultsRestore(const FTSearchData *data) const
{
    if (!data || data->searchType() != KC::FullText)
        return false;
    const std::shared_ptr<const SearchResults2> &results = data->searchResults();
    // A search its time cut short is searched again, not shown as if it had found everything.
    if (!results || results->stoppedEarly || !results->status || !results->status->isLibraryCurrent()
        || !results->status->settings)
        return false;
    const SRContentCollector &collector = *data->srContentCollector();
    if (collector.isEmpty())
        return false;
    const std::shared_ptr<const SRPage> page = collector.page ? collector.page : collector.copySource;
    if (!page || results->searchType() != KC::FullText)
        return false;
    const auto &fullText = static_cast<const FTSearchResults &>(*results);
    if (fullText.authorMatches.size() != page->authorMatches.size()
        || fullText.bookNameMatches.size() != page->bookNameMatches.size()
        || fullText.shortNameMatches.size() != page->shortNameMatchCount())
        return false;
    return !data->searchResultsPointer()->isHiddenResultsBecameVisible();
}

bool FTSearchPageStatus::tryRestoreSearchResultsPage(const QUrl &url, const UrlCreatorImpl &address)
{
    TabStatus *tab = tabStatus();
    auto *data = tab ? qobject_cast<FTSearchData *>(tab->searchDataStorage()->searchData()) : nullptr;
    const bool allowed = [&] {
        if (!tab || !tab->pageLoading() || tab->url() != url || !isCanPageResultsRestore(data))
            return false;
        const std::shared_ptr<SearchSettings> &settings = address.searchSettings();
        if (!settings || data->searchResults()->status->settings->compare(settings) != 0)
            return false;
        const SRContentCollector &collector = *data->srContentCollector();
        return (collector.page && collector.page->tabId() == tab->id()) || collector.canFinishCopy();
    }();
    if (!allowed) {
        m_restoredUrl.clear();
        m_restoredSettings.reset();
        setResultsPageRestored(false);
        return false;
    }
    setSearchData(data);
    if (data->srContentCollector()->canFinishCopy())
        data->srContentCollector()->finishCopy(tab->id(), hiddenSearchResults());
    m_restoredUrl = url;
    m_restoredSettings = address.searchSettings();
    qInfo("tryRestoreSearchResultsPage: Allow");
    setResultsPageRestored(true);
    return true;
}

// --- searching -----------------------------------------------------------------------------------------------

void FTSearchPageStatus::startSearch(const std::shared_ptr<const SearchSettings> &settings)
{
    const TabStatus *tab = tabStatus();
    if (m_resultsPageRestored && tab && tab->url() == m_restoredUrl && m_restoredSettings
        && m_restoredSettings->compare(settings) == 0 && isCanPageResultsRestore(m_searchData)) {
        const std::shared_ptr<SRPage> &page = srContentCollector()->page;
        bool restored = page && page->tabId() == tab->id();
        if (restored && !page->items.empty()) {
            // The next refill continues after the last item already on the page.
            const std::shared_ptr<const SRItem> last = page->items.back().element->item;
            restored = last && dynamic_cast<const FTSRItem *>(last.get())
                       && searchResultsPointer()->seek(last->docNumber);
        }
        if (restored) {
            qInfo("Results page restored");
            m_restoredSettings.reset();
            m_restoredUrl.clear();
            const std::shared_ptr<const SearchResults2> &results = searchResults();
            setNumberBooksFound(booksOf(*results));
            setTotalFreq(results->totalFreq);
            setStatus(KC::SearchFinished);
            return;
        }
    }
    setResultsPageRestored(false);

    // A cut answer is no answer to the same request: the time may allow the whole now.
    const std::shared_ptr<const SearchResults2> &kept = searchResults();
    if (kept && !kept->stoppedEarly && kept->status && kept->status->isLibraryCurrent() && kept->status->settings
        && kept->status->settings->compare(settings) == 0) {
        setSearchResults(kept, KC::SearchFinished, ResetPointer);
        return;
    }

    if (m_searcher) {
        // Its worker, not the status this thread has heard of yet, tells whether it takes a search now.
        const auto *fullText = qobject_cast<const FTSearchThread *>(m_searcher.data());
        if (fullText && fullText->isFree()) {
            m_searcher->search(settings);
            return;
        }
        FTSearchThreadManager::giveBack(takeSearcher());
    }
    FTSearchThreadManager *pool = ApplicationServices::ftSearchThreadManager();
    if (!pool)
        throw Exception("FTSearchThreadManager=0");
    setSearcher(pool->getSearchThread(this));
    m_searcher->search(settings);
}

void FTSearchPageStatus::setSearcher(Searcher *searcher)
{
    if (searcher == m_searcher)
        return;
    if (Searcher *previous = takeSearcher())
        previous->deleteLater();
    m_searcher = searcher;
    if (!searcher)
        return;
    if (searcher->parent())
        searcher->setParent(nullptr);
    connect(searcher, &Searcher::statusChanged, this, &FTSearchPageStatus::searchThreadStatusChanged,
            Qt::QueuedConnection);
    connect(searcher, &Searcher::numberBooksFoundChanged, this, &FTSearchPageStatus::setNumberBooksFound,
            Qt::QueuedConnection);
    connect(searcher, &Searcher::totalFreqChanged, this, &FTSearchPageStatus::setTotalFreq, Qt::QueuedConnection);
    connect(searcher, &Searcher::error, this, &FTSearchPageStatus::onSearchError, Qt::QueuedConnection);
    // A search stopped by its time budget still shows its results; the user learns why there may be more.
    connect(
        searcher, &Searcher::notice, this,
        [](const QString &message) { ApplicationServices::showInformation(tr("Поиск остановлен"), message); },
        Qt::QueuedConnection);
}

Searcher *FTSearchPageStatus::takeSearcher()
{
    Searcher *searcher = m_searcher;
    if (!searcher)
        return nullptr;
    searcher->setParent(nullptr);
    disconnect(searcher, nullptr, this, nullptr);
    m_searcher = nullptr;
    return searcher;
}

void FTSearchPageStatus::returnSearchThread()
{
    if (Searcher *searcher = takeSearcher())
        FTSearchThreadManager::giveBack(searcher);
}

void FTSearchPageStatus::searchThreadStatusChanged(KC::SearchStatus status)
{
    try {
        switch (status) {
        case KC::SearchFinished: {
            const std::shared_ptr<const SearchResults2> results = m_searcher ? m_searcher->results() : nullptr;
            if (!results)
                throw Exception("searchResults=0");
            if (results->searchType() != KC::FullText)
                throw Exception("Invalid search type");
            if (const std::shared_ptr<HiddenSearchResults> &hidden = hiddenSearchResults())
                hidden->setAllVisible();
            setSearchResults(results, KC::SearchFinished, ResetPointer);
            break;
        }
        case KC::Searching:
        case KC::InvalidSearchStatus:
            setSearchResults(nullptr, status, KeepPointer);
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        qCritical("FTSearchPageStatus::searchThreadStatusChanged: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        setSearchResults(nullptr, KC::InvalidSearchStatus, KeepPointer);
    }
}

void FTSearchPageStatus::onSearchError(const QString &error)
{
    qShowError(tr("Ошибка при поиске"), error);
}

void FTSearchPageStatus::setSearchResults(const std::shared_ptr<const SearchResults2> &results, KC::SearchStatus status,
                                          SearchResultsPointerAction action)
{
    if (results) {
        if (!results->status || !results->status->isLibraryCurrent()) {
            setSearchResults(nullptr, KC::InvalidSearchStatus, ResetPointer);
            qShowError(tr("Библиотека изменилась или недоступна. Повторите поиск после обновления."));
            return;
        }
        if (m_searcher && m_searcher->status() != KC::SearchFinished) {
            qWarning("FTSearchPageStatus::setSearchResults: Invalid search thread status");
            returnSearchThread();
        }
        if (m_searchData) {
            m_searchData->setSearchResults(results);
            if (action == ResetPointer)
                m_searchData->searchResultsPointer()->reset(results, m_searchData->hiddenSearchResults());
        }
        setNumberBooksFound(booksOf(*results));
        setTotalFreq(results->totalFreq);
    } else {
        if (m_searchData) {
            m_searchData->setSearchResults(nullptr);
            m_searchData->searchResultsPointer()->reset();
        }
        setNumberBooksFound(0);
        setTotalFreq(0);
    }
    if (SRContentCollector *collector = srContentCollector()) {
        collector->clear();
        if (results)
            collector->initSRPage(htmlCreator(), tabId(), results);
    }
    // A result set shown again while the page already shows finished results must still rebuild the page.
    if (status == this->status())
        emit statusChanged();
    else
        setStatus(status);
}

// --- what the page logic asks for ------------------------------------------------------------------------

int FTSearchPageStatus::getAuthorMatchCount()
{
    const SRContentCollector *collector = srContentCollector();
    return collector && collector->page ? int(collector->page->authorMatches.size()) : 0;
}

QString FTSearchPageStatus::getAuthorMatch(int i)
{
    return entryHtml(srContentCollector()->page->authorMatches.at(std::size_t(i)));
}

int FTSearchPageStatus::getBookNameMatchCount()
{
    const SRContentCollector *collector = srContentCollector();
    return collector && collector->page ? int(collector->page->bookNameMatches.size()) : 0;
}

QString FTSearchPageStatus::getBookNameMatch(int i)
{
    return entryHtml(srContentCollector()->page->bookNameMatches.at(std::size_t(i)));
}

int FTSearchPageStatus::getShortNameMatchCount()
{
    const SRContentCollector *collector = srContentCollector();
    return collector && collector->page ? int(collector->page->shortNameMatchCount()) : 0;
}

QString FTSearchPageStatus::getShortNameMatch(int i)
{
    // Made now, on first showing; a library that fails it is reported, and the page goes on without the block.
    try {
        SRPageEntry<ShortNameMatchElement> entry = srContentCollector()->page->shortNameMatch(std::size_t(i));
        return entryHtml(entry);
    } catch (const std::exception &e) {
        qWarning("getShortNameMatch: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return {};
    }
}

bool FTSearchPageStatus::isHiddenResultsBecameVisible()
{
    const SearchResultsPointer *pointer = searchResultsPointer();
    return pointer && pointer->isHiddenResultsBecameVisible();
}

QVariant FTSearchPageStatus::getNextSearchResult()
{
    SearchResultsPointer *pointer = searchResultsPointer();
    if (!pointer)
        return {};
    // While the page loads, a pool job may be writing the restored document from this very page.
    const TabStatus *tab = tabStatus();
    if (tab && tab->pageLoading())
        return {};
    try {
        SRContentCollector *collector = srContentCollector();
        // The verse blocks the first fill left come before the items.
        if (SRPage *page = collector ? collector->page.get() : nullptr) {
            if (const std::size_t made = page->shortNameMatches.size(); made < page->shortNameMatchCount()) {
                SRPageEntry<ShortNameMatchElement> entry = page->shortNameMatch(made);
                return QVariantMap{{QStringLiteral("html"), entryHtml(entry)}, {QStringLiteral("hidden"), false}};
            }
        }
        const std::shared_ptr<const SRItem> item = pointer->getNext();
        if (!item)
            return {};
        if (!collector || !collector->page)
            throw Exception("srPage=0");
        const bool hidden = hiddenSearchResults()->isHidden(item->docNumber);
        SRPageEntry<SRElement> &entry = collector->page->appendSRItem(item, hidden);
        return QVariantMap{{QStringLiteral("html"), entryHtml(entry)}, {QStringLiteral("hidden"), hidden}};
    } catch (const std::exception &e) {
        qWarning("getNextSearchResult: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return {};
    }
}

void FTSearchPageStatus::setSearchResultFocusElement(const QString &elementId, int yOffset)
{
    if (SRContentCollector *collector = srContentCollector()) {
        collector->focusElementId = elementId;
        collector->focusYOffset = yOffset;
    }
}

QVariant FTSearchPageStatus::getSavedElemendScrollPositon()
{
    const SRContentCollector *collector = srContentCollector();
    if (!collector || collector->focusElementId.isEmpty())
        return {};
    return QVariantMap{{QStringLiteral("id"), collector->focusElementId},
                       {QStringLiteral("yOffset"), collector->focusYOffset}};
}
