#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class FTSearchResults;
class HTMLCreator;
class HiddenSearchResults;
class SRItem;
class SearchResults2;
struct AuthorMatchElement;
struct BookNameMatchElement;
struct HTMLCreatorSRSettings;
struct ShortNameMatchElement;
struct SRElement;

// One block or item of a results page with its HTML, in both forms the page needs. Both are made on the
// thread that makes the entry, so that a page written by a page job on another thread only reads them.
template <typename Element>
struct SRPageEntry
{
    std::shared_ptr<Element> element;
    QString html;
    QByteArray utf8;
};

// The full-text results page of one tab: the blocks of the authors and book names the query named, made with
// the page, the blocks of the verses it named, made in order as the page logic asks for them (a book's short
// name alone names hundreds), then the result items in the order the page logic asked for them, each kept with
// its HTML, so that a restored page is written without highlighting anything again.
class SRPage
{
public:
    SRPage(const std::shared_ptr<const HTMLCreator> &htmlCreator, int tabId,
           const std::shared_ptr<const SearchResults2> &searchResults);
    // A copy of another tab's page for this tab: its own settings, the blocks and items rendered again for
    // the tab id and the tab's hidden items.
    SRPage(int tabId, const std::shared_ptr<const HiddenSearchResults> &hidden, const std::shared_ptr<const SRPage> &source);

    const std::shared_ptr<const SearchResults2> &searchResults() const;
    int tabId() const;
    bool isEmpty() const;
    void clear();

    // The verse blocks of the results, made or not.
    std::size_t shortNameMatchCount() const;
    // The i-th verse block, made now with those before it when they were not yet. A block the library fails
    // throws once, what making it threw, and stays on the page as nothing, so that the blocks and results
    // after it still come. Throws std::out_of_range past the count.
    SRPageEntry<ShortNameMatchElement> shortNameMatch(std::size_t i);

    // Prepares, renders and appends one result item. Throws for an item of another kind than full text.
    SRPageEntry<SRElement> &appendSRItem(const std::shared_ptr<const SRItem> &item, bool hidden);

    void appendPriorityContent(QByteArray &out) const;
    void appendContent(QByteArray &out) const;

    std::shared_ptr<const HTMLCreator> htmlCreator;
    std::shared_ptr<const HTMLCreatorSRSettings> settings;
    std::vector<SRPageEntry<AuthorMatchElement>> authorMatches;
    std::vector<SRPageEntry<BookNameMatchElement>> bookNameMatches;
    // The verse blocks made so far, in order; changed under shortNameMatchesMutex, which a page job writing
    // the page on another thread takes to read them.
    std::vector<SRPageEntry<ShortNameMatchElement>> shortNameMatches;
    std::vector<SRPageEntry<SRElement>> items;

private:
    std::shared_ptr<const FTSearchResults> m_fullText;
    bool m_cleared = false;
    mutable std::mutex shortNameMatchesMutex;
};

// A tab's hold on its results page: its own page, or another tab's page waiting to be copied for it, and the
// element the reader last scrolled to.
class SRContentCollector
{
public:
    bool isEmpty() const;
    void clear();

    void setSRPage(const std::shared_ptr<SRPage> &page);
    void initSRPage(const std::shared_ptr<const HTMLCreator> &htmlCreator, int tabId,
                    const std::shared_ptr<const SearchResults2> &searchResults);
    void startCopy(const SRContentCollector &other);
    bool canFinishCopy() const { return copySource != nullptr; }
    // Requires canFinishCopy().
    void finishCopy(int tabId, const std::shared_ptr<const HiddenSearchResults> &hidden);
    // The page's settings, or the pending copy's. Throws Exception when there is neither.
    const std::shared_ptr<const HTMLCreatorSRSettings> &htmlCreatorSRSettings() const;

    std::shared_ptr<SRPage> page;
    std::shared_ptr<const SRPage> copySource;
    QString focusElementId;
    int focusYOffset = 0;
};
