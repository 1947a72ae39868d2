/*
 * Keeps the results and hidden items of a search and copies them from record to record. A clone
 * call climbs the class chain: the concrete kind makes a target if it was given none, the base
 * copies the common data, and derived levels add their own part on the way back. Both records then
 * share one result set, while the hidden items are assigned into the object the target already
 * owns.
 */
#include "tabs/PageSearchData.h"

#include "core/Exception.h"
#include "pages/SRPage.h"
#include "search/HiddenSearchResults.h"
#include "search/SearchResultsPointer.h"
#include "search/SearchResults2.h"
#include "search/SearchStatus.h"

#include <QtDebug>

PageSearchData::PageSearchData(QObject *parent)
    : QObject(parent)
    , m_hiddenSearchResults(std::make_shared<HiddenSearchResults>())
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
    *target->m_hiddenSearchResults = *m_hiddenSearchResults;
    if (target->m_searchResults != m_searchResults) {
        target->m_searchResults = m_searchResults;
        // Hidden items are already copied when this fires, but the parts added by derived classes
        // are not.
        emit target->searchResultsChanged();
    }
    return target;
}

void PageSearchData::setSearchResults(const std::shared_ptr<const SearchResults2> &searchResults)
{
    // Compares pointers, not contents: an equal set built separately still counts as a change.
    if (searchResults == m_searchResults)
        return;
    m_searchResults = searchResults;
    emit searchResultsChanged();
}

bool PageSearchData::hasSearchResults() const
{
    // Each pointer is tested before it is followed, so a record that has run no search answers
    // false.
    return m_searchResults && m_searchResults->status && m_searchResults->status->isLibraryCurrent();
}

PageBooksSearchData::PageBooksSearchData(QObject *parent)
    : PageSearchData(parent)
    , m_searchResultsPointer(new SearchResultsPointer(true, this))
{
}

PageBooksSearchData::~PageBooksSearchData() = default;

PageSearchData *PageBooksSearchData::clone(QObject *parent, PageSearchData *target) const
{
    PageSearchData::clone(parent, target);
    // Must follow the base copy, because the navigator is reset from the target's own results and
    // hidden items.
    if (auto *books = qobject_cast<PageBooksSearchData *>(target))
        books->m_searchResultsPointer->reset(books->searchResults(), books->hiddenSearchResults());
    return target;
}

FTSearchData::FTSearchData(QObject *parent)
    : PageBooksSearchData(parent)
    , m_srContentCollector(std::make_unique<SRContentCollector>())
{
}

FTSearchData::~FTSearchData() = default;

PageSearchData *FTSearchData::clone(QObject *parent, PageSearchData *target) const
{
    if (!target)
        target = new FTSearchData(parent);
    PageBooksSearchData::clone(parent, target);
    // A target of another kind still gets the results, but no results page.
    if (auto *fullText = qobject_cast<FTSearchData *>(target))
        fullText->m_srContentCollector->startCopy(*m_srContentCollector);
    return target;
}

WBWSearchData::WBWSearchData(QObject *parent)
    : PageBooksSearchData(parent)
{
}

WBWSearchData::~WBWSearchData() = default;

PageSearchData *WBWSearchData::clone(QObject *parent, PageSearchData *target) const
{
    // The parent matters just for a new target; a given one keeps its own.
    if (!target)
        target = new WBWSearchData(parent);
    return PageBooksSearchData::clone(parent, target);
}

GlossarySearchData::GlossarySearchData(QObject *parent)
    : PageSearchData(parent)
{
}

GlossarySearchData::~GlossarySearchData() = default;

PageSearchData *GlossarySearchData::clone(QObject *parent, PageSearchData *target) const
{
    // Made here because the base throws on a null target.
    if (!target)
        target = new GlossarySearchData(parent);
    return PageSearchData::clone(parent, target);
}
