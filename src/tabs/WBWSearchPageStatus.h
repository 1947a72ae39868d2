#pragma once

#include "tabs/JobSearchPageStatus.h"

#include <QUrl>

#include <memory>

class SearchSettings;
class UrlCreatorImpl;
class WBWSearchData;

// The page state of a word-by-word results page. A page the user comes back to with the same request and an
// unchanged library is written again from the results the tab kept, with the items the user hid.
class WBWSearchPageStatus : public JobSearchPageStatus
{
    Q_OBJECT
    Q_PROPERTY(bool resultsPageRestored READ resultsPageRestored NOTIFY resultsPageRestoredChanged)

public:
    explicit WBWSearchPageStatus(QObject *parent = nullptr);
    ~WBWSearchPageStatus() override;

    UrlCreator::QueryType type() const override { return UrlCreator::WBWSearch; }
    void initializePage() override;
    QList<QVariant> returnedSearchResultsToDocIdsArray() const override;

    // Whether the kept results may be written again for this request of the tab's page.
    bool tryRestoreSearchResultsPage(const QUrl &url, const UrlCreatorImpl &address);
    bool resultsPageRestored() const { return m_resultsPageRestored; }
    void setResultsPageRestored(bool restored);

signals:
    void resultsPageRestoredChanged();

protected:
    KestrovaConstants::SearchType searchType() const override { return KestrovaConstants::WordByWord; }
    PageSearchData *newSearchData(QObject *parent) const override;
    void reloadTabTitle() override;
    void followSearch(KestrovaConstants::SearchStatus status) override;

private:
    WBWSearchData *wbwSearchData() const;
    // The tab's word-by-word record when its results can be written again, else null.
    WBWSearchData *restorableData() const;

    bool m_resultsPageRestored = false;
    QUrl m_restoredUrl;
    std::shared_ptr<const SearchSettings> m_restoredSettings;
};
