#pragma once

#include "tabs/JobSearchPageStatus.h"

// The page state of a glossary results page. Every visit searches again: the results are a single word's
// definitions, cheap to find, and nothing of them is kept for other pages.
class GlossarySearchPageStatus : public JobSearchPageStatus
{
    Q_OBJECT

public:
    explicit GlossarySearchPageStatus(QObject *parent = nullptr);
    ~GlossarySearchPageStatus() override;

    UrlCreator::QueryType type() const override { return UrlCreator::GlossarySearch; }
    void initializePage() override;
    // The glossary blocks are hidden and shown in the page only; nothing is recorded.
    void setSearchResultsHidden(const QList<QVariant> &docNumbers, bool hidden) override;
    // The category pair ids of the found glossaries.
    QList<QVariant> returnedSearchResultsToDocIdsArray() const override;

signals:
    void searchDataChanged();

protected:
    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::GlossarySearch; }
    PageSearchData *newSearchData(QObject *parent) const override;
    void reloadTabTitle() override;
    void followSearch(KestrovaConstants::SearchStatus status) override;
    void searchDataBound() override { emit searchDataChanged(); }
};
