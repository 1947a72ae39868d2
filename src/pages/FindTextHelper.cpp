/*
 * Steps through the full-text matches of an open book with a cursor made of a section with hits
 * and a match number in it. The constructor builds the sections from the search results and links
 * them in book order; seekCursor or findNextPosition must place the cursor before getNextMatch and
 * getPreviousMatch can move it. Match counts start at zero and are filled from outside, so
 * stepping also has to work while they are still unknown.
 */
#include "pages/FindTextHelper.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "pages/BookMngr.h"
#include "search/SRBook.h"
#include "search/SRSection.h"

#include <algorithm>

FindTextSection::FindTextSection(const std::shared_ptr<const SRSection> &srSection, int order)
    : srSection(srSection)
    , order(order)
{
}

const QString &FindTextSection::sectionCode() const
{
    return srSection->sectionCode;
}

// Sums the counts of the earlier paragraphs, which is also the 0-based number of the paragraph's
// own first match: with counts 2, 0, 3 the paragraph at index 2 gives 2.
int FindTextSection::getMatchNumber(unsigned long entityIndex, unsigned long paragraphIndex) const
{
    if (entityIndex >= paragraphMatchCounts.size())
        throw Exception("ERROR 0x75386743");
    const std::vector<int> &counts = paragraphMatchCounts[entityIndex];
    if (paragraphIndex >= counts.size())
        throw Exception("ERROR 0x75386744");
    int before = 0;
    for (unsigned long paragraph = 0; paragraph < paragraphIndex; ++paragraph)
        before += counts[paragraph];
    return before;
}

FindTextHelper::FindTextHelper(const BookMngr *bookMngr, int bookId)
    : m_bookMngr(bookMngr)
    , m_bookId(bookId)
{
}

FindTextHelper::FindTextHelper(const BookMngr *bookMngr, const std::shared_ptr<const SRBook> &srBook)
    : m_bookMngr(bookMngr)
    , m_bookId(srBook->bookId)
{
    std::vector<std::shared_ptr<FindTextSection>> ordered;
    ordered.reserve(srBook->sections.size());
    for (const std::shared_ptr<const SRSection> &found : srBook->sections) {
        // The open book's record stands in for the found section's, so that no section is read from the
        // library here; it is handed to the found section, which would otherwise read it itself later.
        std::shared_ptr<const BookSection> record = m_bookMngr ? m_bookMngr->getSection(found->sectionCode) : nullptr;
        if (!record)
            throw Exception("ERROR 0x78175912");
        found->setBookSection(record);
        auto section = std::make_shared<FindTextSection>(found, record->index);
        m_sections.emplace(found->sectionCode, section);
        ordered.push_back(std::move(section));
    }
    // The results list sections by relevance; stepping goes in book order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const std::shared_ptr<FindTextSection> &a, const std::shared_ptr<FindTextSection> &b) {
                         return a->order < b->order;
                     });
    // Linked only after the sort, since neighbours in the results need not be neighbours in the
    // book.
    for (size_t i = 1; i < ordered.size(); ++i) {
        ordered[i - 1]->m_next = ordered[i];
        ordered[i]->m_previous = ordered[i - 1];
    }
}

bool FindTextHelper::isValid() const
{
    if (!m_bookMngr)
        return false;
    const std::shared_ptr<BookBase> &base = m_bookMngr->bookBase();
    const std::shared_ptr<BookInfo> &info = m_bookMngr->bookInfo();
    return base && info && base->id == m_bookId && info->id == m_bookId;
}

std::shared_ptr<FindTextSection> FindTextHelper::getSection(const QString &code) const
{
    const auto it = m_sections.find(code);
    return it == m_sections.end() ? nullptr : it->second;
}

bool FindTextHelper::seekCursor(const QString &code, int match, bool toFirst)
{
    const std::shared_ptr<FindTextSection> section = getSection(code);
    if (!section)
        return false;
    const int count = section->matchCount;
    // A match of -1 passes and is kept as -1, because the count may still be unknown. With 3 known
    // matches, match 5 becomes 0 when toFirst is set and 2 otherwise.
    const bool fits = match == -1 || match < count;
    if (toFirst) {
        m_matchIndex = fits ? match : 0;
    } else {
        if (match != -1 && count == 0)
            return false;
        m_matchIndex = fits ? match : count - 1;
    }
    m_current = section;
    return true;
}

bool FindTextHelper::findNextPosition(const QString &code)
{
    // Match 0 with toFirst is refused only for a section without hits, so the loop below stops at
    // the nearest following section that has them.
    if (seekCursor(code, 0, true))
        return true;
    if (!m_bookMngr)
        return false;
    const quint64 position = m_bookMngr->findSection(code);
    if (position == BookMngr::NoPosition)
        return false;
    const std::vector<std::shared_ptr<const BookSection>> &sections = m_bookMngr->sections();
    for (quint64 following = position + 1; following < sections.size(); ++following) {
        if (seekCursor(sections[following]->code, 0, true))
            return true;
    }
    return false;
}

bool FindTextHelper::getNextMatch()
{
    if (!m_current)
        return false;
    // -1 stands for the last match, so a step forward from it leaves the section.
    if (m_matchIndex != -1 && m_matchIndex + 1 < m_current->matchCount) {
        ++m_matchIndex;
        return true;
    }
    std::shared_ptr<FindTextSection> next = m_current->next();
    if (!next)
        return false;
    m_current = std::move(next);
    m_matchIndex = 0;
    return true;
}

bool FindTextHelper::getPreviousMatch()
{
    if (!m_current)
        return false;
    const int count = m_current->matchCount;
    // From -1, the last match, one step back is count - 2: with 4 matches that is index 2. With
    // fewer than two known matches nothing earlier is left here and the previous section is taken.
    if (m_matchIndex == -1 && count >= 2) {
        m_matchIndex = count - 2;
        return true;
    }
    if (m_matchIndex >= 1 && m_matchIndex <= count) {
        --m_matchIndex;
        return true;
    }
    std::shared_ptr<FindTextSection> previous = m_current->previous();
    if (!previous)
        return false;
    m_current = std::move(previous);
    // A section not yet rendered has no known count; -1 then still means its last match.
    m_matchIndex = m_current->matchCount - 1;
    return true;
}
