#pragma once

#include <QString>

#include <map>
#include <memory>
#include <vector>

class BookMngr;
class FindTextHelper;
class SRBook;
class SRSection;

// One section of the open book with full-text hits, linked to its neighbours with hits in book order. The
// hit highlighter fills the match counts when it renders the section; until then the section has no known
// matches.
class FindTextSection
{
public:
    FindTextSection(const std::shared_ptr<const SRSection> &srSection, int order);

    const QString &sectionCode() const;
    // The matches of the entity before the paragraph. Throws Exception outside the filled counts.
    int getMatchNumber(unsigned long entityIndex, unsigned long paragraphIndex) const;

    // Empty at the first and the last section with hits.
    std::shared_ptr<FindTextSection> previous() const { return m_previous.lock(); }
    std::shared_ptr<FindTextSection> next() const { return m_next.lock(); }

    const std::shared_ptr<const SRSection> srSection;
    const int order = 0; // the section's 1-based order number in the book

    int matchCount = 0;
    // Per rendered entity, one count per paragraph.
    std::vector<std::vector<int>> paragraphMatchCounts;

private:
    friend class FindTextHelper;

    // The helper owns every section; the links only point.
    std::weak_ptr<FindTextSection> m_previous;
    std::weak_ptr<FindTextSection> m_next;
};

// The match cursor of find-in-text in a book opened from full-text results: a section with hits and a match
// within it, stepped one match at a time in book order. Neither direction wraps around, and a failed call
// leaves the cursor where it was. GUI thread only.
class FindTextHelper
{
public:
    // For a book in the results by its author, name or short name: no hits to step through.
    FindTextHelper(const BookMngr *bookMngr, int bookId);
    // Throws Exception when a found section is no section of the book open in the cursor.
    FindTextHelper(const BookMngr *bookMngr, const std::shared_ptr<const SRBook> &srBook);

    FindTextHelper(const FindTextHelper &) = delete;
    FindTextHelper &operator=(const FindTextHelper &) = delete;

    // Whether the cursor still has this helper's book open.
    bool isValid() const;
    // Empty when the code has no hits.
    std::shared_ptr<FindTextSection> getSection(const QString &code) const;

    // match: a match number, or -1 for the section's last match. toFirst lands on match 0 when the match
    // does not fit; otherwise on the last known match, and a section without known matches is refused
    // unless the last match is asked for.
    bool seekCursor(const QString &code, int match, bool toFirst);
    // The first match of the section or of the next section with hits after it.
    bool findNextPosition(const QString &code);
    bool getNextMatch();
    bool getPreviousMatch();

    // Empty before the first positioning.
    const std::shared_ptr<FindTextSection> &current() const { return m_current; }
    // 0-based; -1 stands for the last match of a section whose matches are not yet counted.
    int matchIndex() const { return m_matchIndex; }
    int bookId() const { return m_bookId; }

private:
    const BookMngr *m_bookMngr = nullptr;
    std::map<QString, std::shared_ptr<FindTextSection>> m_sections;
    std::shared_ptr<FindTextSection> m_current;
    int m_matchIndex = 0;
    int m_bookId = 0;
};
