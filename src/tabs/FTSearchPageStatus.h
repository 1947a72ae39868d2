#pragma once

#include "tabs/SearchPageStatus.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <memory>

class FTSearchData;
class Searcher;
class SearchResultsPointer;
class SearchSettings;
class SRContentCollector;
class UrlCreatorImpl;

Q_MOC_INCLUDE("search/SearchResultsPointer.h")

// The page state of a full-text results page: binds the tab's full-text search record, runs the search on a
// searcher from the pool, hands the page logic the blocks and the next results a few at a time, and lets a
// page the user comes back to be shown again from what it already holds instead of searching again.
class FTSearchPageStatus : public SearchPageStatus
{
    Q_OBJECT
    Q_PROPERTY(SearchResultsPointer *SearchResultsPointer READ searchResultsPointer NOTIFY searchDataChanged)
    Q_PROPERTY(bool resultsPageRestored READ resultsPageRestored NOTIFY resultsPageRestoredChanged)

public:
    enum SearchResultsPointerAction { KeepPointer = 0, ResetPointer = 1 };
    Q_ENUM(SearchResultsPointerAction)

    explicit FTSearchPageStatus(QObject *parent = nullptr);
    ~FTSearchPageStatus() override;

    UrlCreator::QueryType type() const override { return UrlCreator::FTSearch; }
    void initializePage() override;

    int getSearchId() const override;
    const std::shared_ptr<const SearchResults2> &searchResults() const override;
    const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const override;
    QList<QVariant> returnedSearchResultsToDocIdsArray() const override;

    // Whether the content the tab holds may be shown again for this request of the tab's page.
    bool tryRestoreSearchResultsPage(const QUrl &url, const UrlCreatorImpl &address);
    void startSearch(const std::shared_ptr<const SearchSettings> &settings);
    void setSearchData(FTSearchData *data);
    void setSearcher(Searcher *searcher);
    Searcher *takeSearcher();
    void returnSearchThread();
    bool isCanPageResultsRestore(const FTSearchData *data) const;
    void reloadTabTitle();
    void setSearchResults(const std::shared_ptr<const SearchResults2> &results, KestrovaConstants::SearchStatus status,
                          SearchResultsPointerAction action);

    int tabId() const;
    SRContentCollector *srContentCollector() const;
    SearchResultsPointer *searchResultsPointer() const;
    KestrovaConstants::SearchSort searchSort() const;
    bool isCanStartSearch(KestrovaConstants::SearchType type) const;
    bool resultsPageRestored() const { return m_resultsPageRestored; }
    void setResultsPageRestored(bool restored);

    Q_INVOKABLE int getAuthorMatchCount();
    Q_INVOKABLE QString getAuthorMatch(int i);
    Q_INVOKABLE int getBookNameMatchCount();
    Q_INVOKABLE QString getBookNameMatch(int i);
    Q_INVOKABLE int getShortNameMatchCount();
    Q_INVOKABLE QString getShortNameMatch(int i);
    Q_INVOKABLE bool isHiddenResultsBecameVisible();
    // The next result as {"html", "hidden"}, appended to the page the tab holds; nothing at the end, and
    // nothing while the tab's page loads (a restored document of the page may be being written then).
    Q_INVOKABLE QVariant getNextSearchResult();
    Q_INVOKABLE void setSearchResultFocusElement(const QString &elementId, int yOffset);
    // {"id", "yOffset"} of the element last at the top of the view; nothing before any scrolling.
    Q_INVOKABLE QVariant getSavedElemendScrollPositon();

signals:
    void searchDataChanged();
    void resultsPageRestoredChanged();

private slots:
    void searchThreadStatusChanged(KestrovaConstants::SearchStatus status);
    void onSearchError(const QString &error);
    void searchDataDestroyed();

private:
    QPointer<Searcher> m_searcher;
    FTSearchData *m_searchData = nullptr;
    bool m_resultsPageRestored = false;
    QUrl m_restoredUrl;
    std::shared_ptr<const SearchSettings> m_restoredSettings;
};
