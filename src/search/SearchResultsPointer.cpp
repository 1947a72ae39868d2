/*
 * Moves a cursor over the items of a result set in both directions, passing over hidden hits. The
 * position is the index just after the current item, so going forward reads at the position and
 * going back starts two below it. When asked to, the forward walk sets long hidden runs aside as
 * postponed indexes and hands those items out first once they are visible again. hasNext() and
 * hasPrevious() cache their answers, which are dropped whenever the cursor or the postponed items
 * change, and changed() tells listeners to ask again.
 */
#include "search/SearchResultsPointer.h"

#include "app/Kestrova.h"
#include "search/HiddenSearchResults.h"
#include "search/SRItem.h"
#include "search/SRItemsContainer.h"
#include "search/SearchResults2.h"

#include <QtDebug>

#include <algorithm>

namespace {

// The largest possible index: it compares as past the end of the list, so a detached cursor has
// neither a next nor a current item. It is also the value seek() takes from getIndex() as not
// found.
constexpr std::size_t g_detached = static_cast<std::size_t>(-1);
// A hidden item followed by at least this many hidden ones starts a run worth holding back: short runs
// are handed out and rendered hidden, so showing them again needs no reload of the page.
constexpr std::size_t g_longHiddenRun = 50;

// Never returns null, so a cursor reset on a result set has a list, if perhaps an empty one. The
// cursor keeps this list: items given to the set later are seen only after another reset.
std::shared_ptr<const SRItemsContainer> itemsOf(const SearchResults2 &results)
{
    const KestrovaConstants::SearchType type = results.searchType();
    if (type == KestrovaConstants::FullText || type == KestrovaConstants::WordByWord) {
        const auto *books = dynamic_cast<const BooksSearchResults *>(&results);
        if (books && books->items)
            return books->items;
        // A set not filled yet has nothing to walk.
        if (books)
            return std::make_shared<const SRItemsContainer>();
    }
    qWarning("FATAL ERROR 0x81741275");
    return std::make_shared<const SRItemsContainer>();
}

} // namespace

SearchResultsPointer::SearchResultsPointer(bool postponeHidden, QObject *parent)
    : QObject(parent)
    , m_postponeHidden(postponeHidden)
{
}

SearchResultsPointer::~SearchResultsPointer() = default;

void SearchResultsPointer::reset()
{
    m_results.reset();
    m_items.reset();
    m_hidden.reset();
    forgetAnswers();
    m_position = g_detached;
    m_postponed.clear();
    m_postponedDocNumbers.clear();
    // Emitted last, so that a listener asking at once sees the finished state.
    emit changed();
}

void SearchResultsPointer::reset(const std::shared_ptr<const SearchResults2> &results,
                                 const std::shared_ptr<const HiddenSearchResults> &hidden)
{
    if (!results) {
        reset();
        return;
    }
    m_results = results;
    m_items = itemsOf(*results);
    m_hidden = hidden;
    // Stands before the first item: getNext() hands out index 0, and there is no current item to
    // step back from.
    m_position = 0;
    forgetAnswers();
    m_postponed.clear();
    m_postponedDocNumbers.clear();
    emit changed();
}

// True means there was a list to look in, not that the document was found: a document that isn't
// found detaches the cursor.
bool SearchResultsPointer::seek(int docNumber)
{
    if (!m_items)
        return false;
    const std::size_t index = m_items->getIndex(docNumber);
    // Stays detached unless all three checks below pass. A document at index 4 gives position 5,
    // so getNext() goes on with index 5 and getPrevious() with index 3.
    std::size_t position = g_detached;
    if (index == g_detached)
        qWarning("SearchResultsPointer::seek: srItem not found!");
    else if (index >= itemCount())
        qWarning("SearchResultsPointer::seek: Invalid index!");
    else if (m_items->docNumber(index) != docNumber)
        qWarning("SearchResultsPointer::seek: ERROR 0x88752135");
    else
        position = index + 1;
    if (position != m_position) {
        m_position = position;
        forgetAnswers();
        emit changed();
    }
    return true;
}

std::shared_ptr<const SRItem> SearchResultsPointer::getNext()
{
    if (!m_items)
        return nullptr;
    // A postponed item that is visible again goes out before the walk continues and leaves the
    // position where it was.
    if (m_postponeHidden) {
        if (std::shared_ptr<const SRItem> shown = takeShownPostponed()) {
            emit changed();
            return shown;
        }
        return nextHoldingBackLongRuns();
    }
    if (m_position >= itemCount())
        return nullptr;
    forgetAnswers();
    std::shared_ptr<const SRItem> item = m_items->at(m_position++);
    emit changed();
    return item;
}

std::shared_ptr<const SRItem> SearchResultsPointer::getPrevious()
{
    if (!m_items)
        return nullptr;
    initHiddenItemsDocNumbers();
    // Wraps to all ones for position 0, and a detached cursor lands past the end: neither has a current item.
    std::size_t index = m_position - 1;
    if (index >= itemCount())
        return nullptr;
    forgetAnswers();
    while (index > 0) {
        --index;
        // Only the item handed out needs its record.
        const int docNumber = m_items->docNumber(index);
        // A postponed item is passed over even when it is visible again, since getNext() is the
        // one to hand it out.
        if (m_postponedDocNumbers.count(docNumber) || isHidden(docNumber))
            continue;
        std::shared_ptr<const SRItem> item = m_items->at(index);
        // Makes the returned item the current one. From position 5 with index 3 hidden and 2
        // visible, the position becomes 3. When nothing visible lies before, the position stays as
        // it was.
        m_position = index + 1;
        emit changed();
        return item;
    }
    return nullptr;
}

bool SearchResultsPointer::hasNext() const
{
    if (!m_items)
        return false;
    if (m_hasNextKnown)
        return m_hasNext;
    m_hasNextKnown = true;
    // Postponed items lie behind the position, so the scan below would miss the ones shown again.
    m_hasNext = isHiddenResultsBecameVisible();
    for (std::size_t i = m_position; !m_hasNext && i < itemCount(); ++i)
        m_hasNext = !isHidden(m_items->docNumber(i));
    return m_hasNext;
}

bool SearchResultsPointer::hasPrevious() const
{
    if (!m_items)
        return false;
    if (m_hasPreviousKnown)
        return m_hasPrevious;
    initHiddenItemsDocNumbers();
    m_hasPreviousKnown = true;
    m_hasPrevious = false;
    // The items before the current one; none for position 0 or a detached cursor.
    const std::size_t before = m_position == g_detached || m_position == 0 ? 0 : m_position - 1;
    // The current item itself is left out: position 5 means index 4 is current, so indexes 0 to 3
    // are checked.
    const std::size_t end = std::min(before, itemCount());
    for (std::size_t i = 0; !m_hasPrevious && i < end; ++i) {
        const int docNumber = m_items->docNumber(i);
        m_hasPrevious = !isHidden(docNumber) && !m_postponedDocNumbers.count(docNumber);
    }
    return m_hasPrevious;
}

QString SearchResultsPointer::getNextUrl(int tabId)
{
    try {
        // Hidden items are skipped here whatever the walk hands out: the reader opens visible hits only.
        std::shared_ptr<const SRItem> item;
        // Ends at a visible item or at null, which urlOf() turns into an empty address.
        do
            item = getNext();
        while (item && isHidden(*item));
        return urlOf(item, tabId);
    } catch (const std::exception &e) {
        reportUrlFailure("getNextUrl", e);
        return QString();
    }
}

QString SearchResultsPointer::getPreviousUrl(int tabId)
{
    try {
        // Needs no loop, as getPrevious() already skips hidden items.
        return urlOf(getPrevious(), tabId);
    } catch (const std::exception &e) {
        reportUrlFailure("getPreviousUrl", e);
        return QString();
    }
}

bool SearchResultsPointer::isHiddenResultsBecameVisible() const
{
    return std::any_of(m_postponed.begin(), m_postponed.end(),
                       [this](std::size_t index) { return !isHidden(m_items->docNumber(index)); });
}

void SearchResultsPointer::initHiddenItemsDocNumbers() const
{
    // An empty set means it has to be built again from m_postponed, so whatever changes
    // m_postponed must clear it.
    if (!m_postponedDocNumbers.empty())
        return;
    for (const std::size_t index : m_postponed)
        m_postponedDocNumbers.insert(m_items->docNumber(index));
}

bool SearchResultsPointer::isHidden(const SRItem &item) const
{
    return isHidden(item.docNumber);
}

bool SearchResultsPointer::isHidden(int docNumber) const
{
    // Without a record of hidden results nothing counts as hidden.
    return m_hidden && m_hidden->isHidden(docNumber);
}

std::size_t SearchResultsPointer::itemCount() const
{
    return m_items ? m_items->size() : 0;
}

void SearchResultsPointer::forgetAnswers() const
{
    m_hasPreviousKnown = false;
    m_hasNextKnown = false;
}

std::shared_ptr<const SRItem> SearchResultsPointer::takeShownPostponed()
{
    const auto shown = std::find_if(m_postponed.begin(), m_postponed.end(),
                                    [this](std::size_t index) { return !isHidden(m_items->docNumber(index)); });
    if (shown == m_postponed.end())
        return nullptr;
    // Fetched before the erase, which makes the iterator invalid.
    std::shared_ptr<const SRItem> item = m_items->at(*shown);
    m_postponed.erase(shown);
    m_postponedDocNumbers.clear();
    // The held-back items count for both answers.
    forgetAnswers();
    return item;
}

std::shared_ptr<const SRItem> SearchResultsPointer::nextHoldingBackLongRuns()
{
    const std::size_t count = itemCount();
    if (m_position >= count)
        return nullptr;
    forgetAnswers();
    // The position moves on first because hiddenRunAhead() looks from there. If index 10 is
    // hidden, indexes 11 to 60 must be hidden too for the run to be held back; otherwise item 10
    // is handed out although hidden.
    std::size_t index = m_position++;
    if (!isHidden(m_items->docNumber(index)) || !hiddenRunAhead()) {
        emit changed();
        return m_items->at(index);
    }
    // A long hidden run is held back whole: its items are neither rendered nor looked at again by later
    // steps, until they are shown again.
    postpone(index);
    // Takes the run to its end without measuring it again. With indexes 10 to 70 hidden and 71
    // visible, 61 items are postponed, 71 is returned and the position is 72.
    while (m_position < count) {
        index = m_position++;
        if (!isHidden(m_items->docNumber(index))) {
            emit changed();
            return m_items->at(index);
        }
        postpone(index);
    }
    // The position moved to the end: the answers may differ now.
    emit changed();
    return nullptr;
}

void SearchResultsPointer::postpone(std::size_t index)
{
    m_postponed.push_back(index);
    m_postponedDocNumbers.clear();
}

bool SearchResultsPointer::hiddenRunAhead() const
{
    // Too few items remain for a long run. This also keeps the loop below inside the list; the
    // subtraction can't wrap, as the caller has moved the position to at most the item count.
    if (itemCount() - m_position < g_longHiddenRun)
        return false;
    for (std::size_t i = m_position; i < m_position + g_longHiddenRun; ++i) {
        if (!isHidden(m_items->docNumber(i)))
            return false;
    }
    return true;
}

QString SearchResultsPointer::urlOf(const std::shared_ptr<const SRItem> &item, int tabId) const
{
    if (!item)
        return QString();
    // Has to run before the address is read from the item.
    item->createUrl(tabId);
    return item->url;
}

void SearchResultsPointer::reportUrlFailure(const char *operation, const std::exception &e) const
{
    qWarning("SearchResultsPointer::%s: %s", operation, e.what());
    // Outside the program (tests, tools) there is no one to show it to.
    if (Kestrova *app = Kestrova::instance())
        app->showError(QString::fromUtf8(e.what()));
}
