#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>

#include <memory>

class HiddenSearchResults;
class SRContentCollector;
class SearchResults2;
class SearchResultsPointer;

Q_MOC_INCLUDE("search/SearchResultsPointer.h")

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
    // The items the user hid; one object for the record's life, copied into a clone.
    const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const { return m_hiddenSearchResults; }

signals:
    void searchResultsChanged();

private:
    std::shared_ptr<const SearchResults2> m_searchResults;
    const std::shared_ptr<HiddenSearchResults> m_hiddenSearchResults;
};

// A record of a search whose results are books and their passages, with the navigator over the hits that a
// book opened from the results steps through.
class PageBooksSearchData : public PageSearchData
{
    Q_OBJECT
    Q_PROPERTY(SearchResultsPointer *searchResultsPointer READ searchResultsPointer CONSTANT)

public:
    explicit PageBooksSearchData(QObject *parent);
    ~PageBooksSearchData() override;

    PageSearchData *clone(QObject *parent, PageSearchData *target) const override;

    SearchResultsPointer *searchResultsPointer() const { return m_searchResultsPointer; }

private:
    SearchResultsPointer *m_searchResultsPointer;
};

// A full-text search, with the results page the tab has built of it.
class FTSearchData : public PageBooksSearchData
{
    Q_OBJECT

public:
    explicit FTSearchData(QObject *parent);
    ~FTSearchData() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::FullText; }
    // The copy starts copying the results page too; the new tab finishes it for its own id.
    PageSearchData *clone(QObject *parent, PageSearchData *target) const override;

    SRContentCollector *srContentCollector() const { return m_srContentCollector.get(); }

private:
    const std::unique_ptr<SRContentCollector> m_srContentCollector;
};

// A word-by-word search.
class WBWSearchData : public PageBooksSearchData
{
    Q_OBJECT

public:
    explicit WBWSearchData(QObject *parent);
    ~WBWSearchData() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }
    PageSearchData *clone(QObject *parent, PageSearchData *target) const override;
};

// A glossary search; its results are definitions, not passages of books, so it has no navigator.
class GlossarySearchData : public PageSearchData
{
    Q_OBJECT

public:
    explicit GlossarySearchData(QObject *parent);
    ~GlossarySearchData() override;

    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::GlossarySearch; }
    PageSearchData *clone(QObject *parent, PageSearchData *target) const override;
};
