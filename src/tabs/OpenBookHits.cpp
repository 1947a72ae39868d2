/*
 * Chooses which search's hits are marked in the open book and turns them into a navigator, a match
 * number and the marked text of a section. A finished search inside the book comes before the
 * tab's own full-text search. findTextHelper builds the navigator and keeps it together with the
 * results it was made from; getSection calls it while writing a section, and getMatchIndex works
 * with the navigator left behind, so it fails until one has been made.
 */
#include "tabs/OpenBookStatus.h"

#include "core/BookInfo.h"
#include "core/Exception.h"
#include "favorites/FavoriteLogic.h"
#include "pages/FindTextHelper.h"
#include "pages/HTMLCreator.h"
#include "pages/SRPage.h"
#include "search/FTSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/SearchInBookStatus.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"

using KC = KestrovaConstants;

namespace {

// The tab's own full-text search, when it has results.
const FTSearchData *fullTextSearchOf(const TabStatus *tab)
{
    // A non-null answer promises results as well, so callers use searchResults() without testing
    // it again. The record stays the tab's.
    const auto *data = tab ? qobject_cast<const FTSearchData *>(tab->searchDataStorage()->searchData()) : nullptr;
    return data && data->searchResults() ? data : nullptr;
}

} // namespace

SearchInBookStatus *OpenBookStatus::searchInBookStatus() const
{
    return m_searchInBookStatus;
}

void OpenBookStatus::setSearchInBookStatus(SearchInBookStatus *status)
{
    if (status == m_searchInBookStatus)
        return;
    m_searchInBookStatus = status;
    emit searchInBookStatusChanged();
}

// The hits marked are those of the search inside the book once it has finished, else the tab's own search's.
std::shared_ptr<FindTextHelper> OpenBookStatus::findTextHelper(int bookId)
{
    std::shared_ptr<const SearchResults2> results;
    // A search inside the book that is still running does not count, so the tab's results serve
    // until it has finished.
    if (m_searchInBookStatus && m_searchInBookStatus->status() == KC::SearchFinished) {
        results = m_searchInBookStatus->searchResults();
    } else {
        const TabStatus *tab = tabStatus();
        const PageSearchData *data = tab ? tab->searchDataStorage()->searchData() : nullptr;
        if (!data)
            throw Exception("searchData is null");
        results = data->searchResults();
    }
    if (!results)
        throw Exception("searchResults is null");
    // A navigator of another result set, still valid for the book, would step through the wrong hits.
    if (m_findTextHelper && m_findTextHelper->bookId() == bookId && m_findTextHelper->isValid()
        && m_findTextHelperResults.lock() == results)
        return m_findTextHelper;
    // Has to precede the static cast below, which checks nothing itself.
    if (results->searchType() != KC::FullText)
        throw Exception("Invalid search type (0x36190612");
    const auto &fullText = static_cast<const FTSearchResults &>(*results);
    const std::shared_ptr<const SRBook> found = fullText.getBook(bookId);
    // The results may name the book in another language than the edition shown; those hits would
    // not fit its text. Such a book gets a navigator only if its author or name matched, made from
    // the id alone, and otherwise the call throws.
    if (found && found->bookInfo() && found->bookInfo()->language == m_bookMngr.language())
        m_findTextHelper = std::make_shared<FindTextHelper>(&m_bookMngr, found);
    else if (fullText.isAuthorOrBookNameOrShortNameMatch(bookId))
        m_findTextHelper = std::make_shared<FindTextHelper>(&m_bookMngr, bookId);
    else
        throw Exception("Book not exists in search results");
    // Kept only as a weak reference, so remembering the results does not keep them alive. Set
    // after the navigator has been made, so a throw above leaves the earlier pair matching.
    m_findTextHelperResults = results;
    return m_findTextHelper;
}

// Its searcher goes back to the pool: the book it searched is no longer the one shown.
void OpenBookStatus::resetSearchInBook()
{
    if (m_searchInBookStatus)
        m_searchInBookStatus->resetSearchInBook(true);
}

void OpenBookStatus::resetFindTextHelper()
{
    // Cleared as a pair, since findTextHelper reuses the navigator only for the results remembered
    // beside it.
    m_findTextHelper.reset();
    m_findTextHelperResults.reset();
}

int OpenBookStatus::getMatchIndex(const QString &sectionCode, int srItemId) const
{
    try {
        const FTSearchData *data = fullTextSearchOf(tabStatus());
        if (!m_findTextHelper || !data)
            throw Exception("ERROR 0x54778974");
        const std::shared_ptr<FindTextSection> section = m_findTextHelper->getSection(sectionCode);
        if (!section)
            throw Exception("ERROR 0x54778975");
        if (data->searchResults()->searchType() != KC::FullText)
            throw Exception("ERROR 0x54778977");
        const auto &results = static_cast<const FTSearchResults &>(*data->searchResults());
        const std::shared_ptr<const SRItem> item = results.items ? results.items->get(srItemId) : nullptr;
        if (!item)
            throw Exception("ERROR 0x54778976");
        const auto &hit = static_cast<const FTSRItem &>(*item);
        const unsigned long entity = std::shared_ptr<const FTSREntity>(hit.entity)->entityIndex;
        // The page counts every mark of the section, the title's and the earlier entities' included.
        int before = 0;
        // With counts {2, 1} for entity 0 and {3} for entity 1, a hit in entity 2 has 2 + 1 + 3 =
        // 6 marks before it; if getMatchNumber gives 1, the answer is 7. The second bound stops
        // the loop when the section lists fewer entities than the hit's index.
        for (unsigned long earlier = 0; earlier < entity && earlier < section->paragraphMatchCounts.size(); ++earlier) {
            for (const int count : section->paragraphMatchCounts[earlier])
                before += count;
        }
        return before + section->getMatchNumber(entity, hit.paragraphIndex);
    } catch (const std::exception &e) {
        qWarning("getMatchNumber: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        // Any failure ends as -1, so callers must not take the result as a position unchecked.
        return -1;
    }
}

void OpenBookStatus::getSection(QString &html, bool &needUpdate, const std::shared_ptr<const BookMngr::Item> &item)
{
    // Reset before the section is written, because the count read at the end must cover this
    // section alone.
    if (m_favoriteLogic)
        m_favoriteLogic->resetReturnedFavoriteCount();
    const std::shared_ptr<const HTMLCreator> creator = htmlCreator();
    if (!creator)
        throw Exception("ERROR 0x4F42A002");
    QString section;
    try {
        // A new search started over a finished one has dropped its settings before the searcher reports.
        if (m_searchInBookStatus && m_searchInBookStatus->status() == KC::SearchFinished
            && m_searchInBookStatus->srSettings()) {
            // findTextHelper may throw while the arguments are evaluated; section then stays null
            // and the plain text is written below.
            section = creator->getBookSectionSearchResults(m_bookMngr.bookInfo(), item, m_favoriteLogic,
                                                           m_searchInBookStatus->srSettings(),
                                                           m_searchInBookStatus->searchResults(),
                                                           findTextHelper(m_bookMngr.bookId()));
        } else if (const FTSearchData *search = fullTextSearchOf(tabStatus());
                   search && search->searchResults()->searchType() == KC::FullText) {
            section = creator->getBookSectionSearchResults(
                m_bookMngr.bookInfo(), item, m_favoriteLogic, search->srContentCollector()->htmlCreatorSRSettings(),
                search->searchResults(), findTextHelper(m_bookMngr.bookId()));
        }
    } catch (const std::exception &e) {
        // A book the results do not name, or a page no longer held: the book is read without marks.
        qWarning("getSection: hits not marked: %s", e.what());
    }
    // Tests for null, not for empty: a marked section that came out empty still stands, and only
    // one never written is replaced.
    if (section.isNull())
        section = creator->getBookSection(m_bookMngr.bookInfo(), item, m_favoriteLogic);
    // The outputs are set only at the end, so an exception on the way leaves the caller's values
    // as they were.
    html = escapeJS(section);
    needUpdate = m_favoriteLogic && m_favoriteLogic->returnedFavoriteCount() > 0;
}
