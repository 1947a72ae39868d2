#pragma once

#include "core/KestrovaConstants.h"
#include "tabs/PageStatus.h"

#include <QList>
#include <QVariant>

#include <memory>

class HiddenSearchResults;
class SearchResults2;

// What the three result pages share: the state of the page's search with the counts the window shows, and the
// items the user hid by unticking them in the results tree beside the page.
class SearchPageStatus : public PageStatus
{
    Q_OBJECT
    Q_PROPERTY(KestrovaConstants::SearchStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(int numberBooksFound READ numberBooksFound NOTIFY numberBooksFoundChanged)
    Q_PROPERTY(int totalFreq READ totalFreq NOTIFY totalFreqChanged)

public:
    using PageStatus::PageStatus;
    ~SearchPageStatus() override;

    KestrovaConstants::SearchStatus status() const { return m_status; }
    int numberBooksFound() const { return m_numberBooksFound; }
    int totalFreq() const { return m_totalFreq; }

    // The registry id of the page's results; 0 without results.
    Q_INVOKABLE virtual int getSearchId() const = 0;
    virtual const std::shared_ptr<const SearchResults2> &searchResults() const = 0;
    virtual const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const = 0;
    Q_INVOKABLE virtual void setSearchResultsHidden(const QList<QVariant> &docNumbers, bool hidden);
    // The element ids of the result items in the page.
    virtual QList<QVariant> returnedSearchResultsToDocIdsArray() const = 0;

    // Every item hidden, or every item shown, items the page has yet to append included; answers the ids of
    // the items in the page.
    Q_INVOKABLE QVariantList setSearchResultsHiddenAll();
    Q_INVOKABLE QVariantList setSearchResultsVisibleAll();

signals:
    void statusChanged();
    void numberBooksFoundChanged();
    void totalFreqChanged();

protected slots:
    void setStatus(KestrovaConstants::SearchStatus status);
    void setNumberBooksFound(int numberBooksFound);
    void setTotalFreq(int totalFreq);

private:
    KestrovaConstants::SearchStatus m_status = KestrovaConstants::InvalidSearchStatus;
    int m_numberBooksFound = 0;
    int m_totalFreq = 0;
};
