#pragma once

#include "tabs/SearchPageStatus.h"

#include <QPointer>

class PageSearchData;
class Searcher;

// The page state of a search that the content handler runs in one call inside the page's job, rendering the
// whole results page: the handler hands the page its searcher, and the page follows the searcher's status
// and counts and binds the tab's record of this kind of search.
class JobSearchPageStatus : public SearchPageStatus
{
    Q_OBJECT

public:
    using SearchPageStatus::SearchPageStatus;
    ~JobSearchPageStatus() override;

    // Binds the tab's record of this kind of search, or makes one and gives it to the tab.
    void initialize() override;

    int getSearchId() const override;
    const std::shared_ptr<const SearchResults2> &searchResults() const override;
    const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const override;

    // Takes the searcher of the page's next search; the one bound before is deleted later.
    void setSearcher(Searcher *searcher);
    Searcher *searcher() const;

protected:
    virtual KestrovaConstants::SearchType searchType() const = 0;
    virtual PageSearchData *newSearchData(QObject *parent) const = 0;
    virtual void reloadTabTitle() = 0;
    // What the page keeps at each status the searcher reports; throws what the user is to be told.
    virtual void followSearch(KestrovaConstants::SearchStatus status) = 0;
    virtual void searchDataBound() {}

    PageSearchData *searchData() const { return m_searchData; }
    void setSearchData(PageSearchData *data);

private slots:
    void searchThreadStatusChanged(KestrovaConstants::SearchStatus status);
    void onSearchError(const QString &error);
    void searchDataDestroyed();

private:
    QPointer<Searcher> m_searcher;
    PageSearchData *m_searchData = nullptr;
};
