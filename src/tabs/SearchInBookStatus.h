#pragma once

#include "core/KestrovaConstants.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <memory>

class FTSearchResults;
class FTSearchSettings;
class OpenBookStatus;
class SearchResults2;
class SearchResultsPointer;
class Searcher;
struct HTMLCreatorSRSettings;

Q_MOC_INCLUDE("tabs/OpenBookStatus.h")
Q_MOC_INCLUDE("search/SearchResultsPointer.h")

// A search inside the open book: runs a full-text search limited to the book on a pooled searcher, and once
// it has finished lets the reader mark its hits and step through them. Only the answers of the request now
// bound count: a late status of an older request, of another searcher, or for a book or language the tab no
// longer shows is dropped.
class SearchInBookStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(OpenBookStatus *openBookStatus READ openBookStatus WRITE setOpenBookStatus NOTIFY openBookStatusChanged)
    Q_PROPERTY(KestrovaConstants::SearchStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(SearchResultsPointer *searchResultsPointer READ searchResultsPointer NOTIFY searchResultsPointerChanged)
    Q_PROPERTY(bool nothingFound READ nothingFound NOTIFY nothingFoundChanged)

public:
    explicit SearchInBookStatus(QObject *parent = nullptr);
    ~SearchInBookStatus() override;

    OpenBookStatus *openBookStatus() const { return m_openBookStatus; }
    void setOpenBookStatus(OpenBookStatus *status);
    KestrovaConstants::SearchStatus status() const { return m_status; }
    SearchResultsPointer *searchResultsPointer() const { return m_searchResultsPointer; }
    bool nothingFound() const { return m_nothingFound; }

    const std::shared_ptr<const FTSearchResults> &searchResults() const { return m_searchResults; }
    const std::shared_ptr<const HTMLCreatorSRSettings> &srSettings() const { return m_srSettings; }

    Q_INVOKABLE void startSearchInBook(const QString &query);
    Q_INVOKABLE void endSearchInBook();
    // {"sectionCode", "matchIndex"} of the hit stepped to; nothing past either end.
    Q_INVOKABLE QVariant getPreviousMatchInBook();
    Q_INVOKABLE QVariant getNextMatchInBook();
    // Whether the tab's own results mark the same query, so the page is right as it is once this search ends.
    Q_INVOKABLE bool canLeaveHighlightText() const;

    // Steps within this time of the previous one follow the hits; after a longer pause the reader's place counts.
    void setQuickStepInterval(qint64 ms) { m_quickStepMs = ms; }

    // Forgets the search; with returnSearcher its searcher goes back to the pool too.
    void resetSearchInBook(bool returnSearcher);

signals:
    void openBookStatusChanged();
    void statusChanged();
    void searchResultsChanged();
    void searchResultsPointerChanged();
    void nothingFoundChanged();

public slots:
    void searchThreadStatusChanged(KestrovaConstants::SearchStatus status);
    void onSearchError(const QString &error);

private:
    void invalidateSearchRequest();
    void bindSearchRequest(const std::shared_ptr<const FTSearchSettings> &request);
    bool searchRequestCurrent(Searcher *searcher, unsigned long long generation) const;
    void setSearchResults(const std::shared_ptr<const FTSearchResults> &results);
    void resetSearchResultsPointer();
    void resetSearchResultsPointer(const std::shared_ptr<const SearchResults2> &results);
    void setNothingFound(bool nothingFound);
    void setStatus(KestrovaConstants::SearchStatus status);
    void dropResults(KestrovaConstants::SearchStatus status);
    bool matchBookFindFirstIsNeed(bool &fresh);
    QVariant returnCurrentFindSection() const;
    QVariant step(bool forward);
    void returnSearchThread();

    QPointer<OpenBookStatus> m_openBookStatus;
    KestrovaConstants::SearchStatus m_status = KestrovaConstants::InvalidSearchStatus;
    QPointer<Searcher> m_searcher;
    unsigned long long m_requestGeneration = 0;
    std::shared_ptr<const FTSearchSettings> m_request;
    QMetaObject::Connection m_statusConnection;
    QMetaObject::Connection m_errorConnection;
    std::shared_ptr<const FTSearchResults> m_searchResults;
    SearchResultsPointer *m_searchResultsPointer = nullptr;
    std::shared_ptr<const HTMLCreatorSRSettings> m_srSettings;
    QElapsedTimer m_navigationTimer;
    bool m_nothingFound = false;
    qint64 m_quickStepMs = 1000;
};
