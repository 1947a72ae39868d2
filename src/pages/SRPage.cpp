/*
 * Builds and keeps the HTML of one tab's results page, and lets a tab hold such a page or copy it
 * from another tab. Blocks and items are rendered into entries when they are added, and the append
 * functions only join the stored UTF-8 bytes. Verse blocks are filled in later by
 * shortNameMatch(), so their vector is guarded by a mutex, while the other vectors are used
 * without one. SRContentCollector copies in two steps: startCopy() remembers the source page, and
 * finishCopy() renders it again for the new tab.
 */
#include "pages/SRPage.h"

#include "core/Exception.h"
#include "pages/HTMLCreator.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "search/FTSearchResults.h"
#include "search/HiddenSearchResults.h"
#include "search/SRItem.h"

#include <stdexcept>

namespace {

template <typename Element>
SRPageEntry<Element> makeEntry(const std::shared_ptr<Element> &element, QString &&html)
{
    SRPageEntry<Element> entry{element, std::move(html), {}};
    // Converted from the entry, since the parameter has already been moved from; both forms
    // therefore hold the same text.
    entry.utf8 = entry.html.toUtf8();
    return entry;
}

template <typename Element>
void appendEntries(const std::vector<SRPageEntry<Element>> &entries, QByteArray &out)
{
    for (const SRPageEntry<Element> &entry : entries)
        out += entry.utf8;
}

} // namespace

SRPage::SRPage(const std::shared_ptr<const HTMLCreator> &htmlCreator, int tabId,
               const std::shared_ptr<const SearchResults2> &searchResults)
    : htmlCreator(htmlCreator)
    , settings(HTMLCreatorSRSettings::create(tabId, searchResults))
{
    // Results of another kind give null here: the page then keeps only its settings, m_fullText
    // stays null and shortNameMatchCount() answers 0.
    const auto results = std::dynamic_pointer_cast<const FTSearchResults>(searchResults);
    if (!results)
        return;
    m_fullText = results;
    const KestrovaConstants::Language language = settings->language;
    authorMatches.reserve(results->authorMatches.size());
    for (const auto &match : results->authorMatches) {
        const auto element = htmlCreator->prepareAuthorMatch(language, match);
        authorMatches.push_back(makeEntry(element, htmlCreator->getAuthorMatch(element, tabId)));
    }
    bookNameMatches.reserve(results->bookNameMatches.size());
    for (const auto &match : results->bookNameMatches) {
        const auto element = htmlCreator->prepareBookNameMatch(match);
        bookNameMatches.push_back(makeEntry(element, htmlCreator->getBookNameMatch(element, tabId)));
    }
}

SRPage::SRPage(int tabId, const std::shared_ptr<const HiddenSearchResults> &hidden,
               const std::shared_ptr<const SRPage> &source)
    : htmlCreator(source->htmlCreator)
    , settings(HTMLCreatorSRSettings::create(tabId, source->settings->searchResults))
    , m_fullText(source->m_fullText)
    , m_cleared(source->m_cleared)
{
    for (const auto &entry : source->authorMatches)
        authorMatches.push_back(makeEntry(entry.element, htmlCreator->getAuthorMatch(entry.element, tabId)));
    for (const auto &entry : source->bookNameMatches)
        bookNameMatches.push_back(makeEntry(entry.element, htmlCreator->getBookNameMatch(entry.element, tabId)));
    {
        // The source's verse blocks can still grow through shortNameMatch() while they are copied,
        // so they are read under the source's mutex, not this page's.
        const std::lock_guard<std::mutex> lock(source->shortNameMatchesMutex);
        for (const auto &entry : source->shortNameMatches) {
            // A block that failed on the source has no element; its empty entry is copied as it
            // is, so that position i still stands for verse i of the results.
            shortNameMatches.push_back(
                entry.element ? makeEntry(entry.element, htmlCreator->getShortNameMatch(entry.element, tabId)) : entry);
        }
    }
    if (!hidden)
        throw Exception("hiddenSearchResults=0");
    items.reserve(source->items.size());
    for (const auto &entry : source->items) {
        // The elements are shared with the source page; a flag is read only while an item is rendered.
        entry.element->hidden = hidden->isHidden(entry.element->item->docNumber);
        items.push_back(makeEntry(entry.element, htmlCreator->getSearchResult(entry.element, settings)));
    }
}

const std::shared_ptr<const SearchResults2> &SRPage::searchResults() const
{
    return settings->searchResults;
}

int SRPage::tabId() const
{
    return settings->tabId;
}

// Verse blocks are counted by the results and not by what is made, so a page whose only matches
// are unmade verses is not empty.
bool SRPage::isEmpty() const
{
    return authorMatches.empty() && bookNameMatches.empty() && shortNameMatchCount() == 0 && items.empty();
}

void SRPage::clear()
{
    authorMatches.clear();
    bookNameMatches.clear();
    const std::lock_guard<std::mutex> lock(shortNameMatchesMutex);
    shortNameMatches.clear();
    // Without the flag shortNameMatchCount() would still give the results' count, and the blocks
    // would be made again from m_fullText.
    m_cleared = true;
    items.clear();
}

std::size_t SRPage::shortNameMatchCount() const
{
    return m_fullText && !m_cleared ? m_fullText->shortNameMatches.size() : 0;
}

// Fills the gap up to i and returns a copy taken under the lock, because a later push_back may
// move the stored entries. With 2 blocks made and i = 4, it makes 2, 3 and 4.
SRPageEntry<ShortNameMatchElement> SRPage::shortNameMatch(std::size_t i)
{
    if (i >= shortNameMatchCount())
        throw std::out_of_range("SRPage::shortNameMatch");
    const std::lock_guard<std::mutex> lock(shortNameMatchesMutex);
    while (shortNameMatches.size() <= i) {
        try {
            const auto element =
                htmlCreator->prepareShortNameMatch(m_fullText->shortNameMatches.at(shortNameMatches.size()));
            shortNameMatches.push_back(makeEntry(element, htmlCreator->getShortNameMatch(element, settings->tabId)));
        } catch (...) {
            // The empty entry moves the next call past the failed verse: if verse 3 throws, a
            // second call for 3 returns the empty entry and a call for 4 goes on with 4.
            shortNameMatches.push_back({});
            throw;
        }
    }
    return shortNameMatches[i];
}

// The returned reference points into items and holds only until the vector grows or is cleared.
// The hidden flag is set before rendering because the HTML depends on it.
SRPageEntry<SRElement> &SRPage::appendSRItem(const std::shared_ptr<const SRItem> &item, bool hidden)
{
    const std::shared_ptr<SRElement> element = htmlCreator->prepareSearchResult(item, settings);
    element->hidden = hidden;
    items.push_back(makeEntry(element, htmlCreator->getSearchResult(element, settings)));
    return items.back();
}

void SRPage::appendPriorityContent(QByteArray &out) const
{
    appendEntries(authorMatches, out);
    appendEntries(bookNameMatches, out);
    const std::lock_guard<std::mutex> lock(shortNameMatchesMutex);
    appendEntries(shortNameMatches, out);
}

void SRPage::appendContent(QByteArray &out) const
{
    appendEntries(items, out);
}

bool SRContentCollector::isEmpty() const
{
    return !page && !copySource && focusElementId.isEmpty() && focusYOffset == 0;
}

void SRContentCollector::clear()
{
    page.reset();
    copySource.reset();
    focusElementId.clear();
    focusYOffset = 0;
}

void SRContentCollector::setSRPage(const std::shared_ptr<SRPage> &newPage)
{
    page = newPage;
    copySource.reset();
}

void SRContentCollector::initSRPage(const std::shared_ptr<const HTMLCreator> &htmlCreator, int tabId,
                                    const std::shared_ptr<const SearchResults2> &searchResults)
{
    page = std::make_shared<SRPage>(htmlCreator, tabId, searchResults);
}

// Takes only the other tab's own page: when it has none, copySource is null and canFinishCopy()
// answers false. The focus is copied at once, since finishCopy() does not touch it.
void SRContentCollector::startCopy(const SRContentCollector &other)
{
    page.reset();
    copySource = other.page;
    focusElementId = other.focusElementId;
    focusYOffset = other.focusYOffset;
}

void SRContentCollector::finishCopy(int tabId, const std::shared_ptr<const HiddenSearchResults> &hidden)
{
    page = std::make_shared<SRPage>(tabId, hidden, copySource);
    // Dropped only after the new page is built; if the constructor throws, the copy is still
    // pending.
    copySource.reset();
}

const std::shared_ptr<const HTMLCreatorSRSettings> &SRContentCollector::htmlCreatorSRSettings() const
{
    if (page)
        return page->settings;
    // Until finishCopy() these settings carry the source's tab id, not this tab's.
    if (copySource)
        return copySource->settings;
    throw Exception("ERROR 0x55412365");
}
