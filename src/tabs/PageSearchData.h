#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>

#include <memory>

class SearchResults2;

// The last search a tab ran, kept past its result page so that pages opened from the results can still use
// them, and copied into a tab opened from them. Each kind of search has its own record; a record is a child
// of the tab that holds it.
class PageSearchData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(KestrovaConstants::SearchType searchType READ searchType CONSTANT)
    Q_PROPERTY(bool hasSearchResults READ hasSearchResults NOTIFY searchResultsChanged)

public:
    explicit PageSearchData(QObject *parent);
    ~PageSearchData() override;

    virtual KestrovaConstants::SearchType searchType() const;
    // Copies this record into target and returns it; the kinds of record make a target when given none.
    virtual PageSearchData *clone(QObject *parent, PageSearchData *target) const;

    const std::shared_ptr<const SearchResults2> &searchResults() const { return m_searchResults; }
    void setSearchResults(const std::shared_ptr<const SearchResults2> &searchResults);
    // Results that are there and still belong to the library as it is.
    bool hasSearchResults() const;

signals:
    void searchResultsChanged();

private:
    std::shared_ptr<const SearchResults2> m_searchResults;
};
