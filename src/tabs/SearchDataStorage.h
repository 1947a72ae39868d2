#pragma once

#include <QObject>
#include <QString>

class PageSearchData;
class TabStatus;
class UrlCreatorImpl;

// The search record a tab holds now. It does not own the record: records stay children of the tab.
class SearchDataStorage : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("tabs/PageSearchData.h")
    Q_PROPERTY(bool hasSearchResults READ hasSearchResults NOTIFY hasSearchResultsChanged)
    Q_PROPERTY(PageSearchData *searchData READ searchData WRITE setSearchData NOTIFY searchDataChanged)

public:
    explicit SearchDataStorage(TabStatus *tab);
    ~SearchDataStorage() override;

    bool hasSearchResults() const;
    PageSearchData *searchData() const { return m_searchData; }
    void setSearchData(PageSearchData *searchData);
    void clear();
    // Keeps, copies from the tab the address names, or drops the record for a page being opened.
    void tryRestoreSearchData(const UrlCreatorImpl &address);
    // The address of the search whose results are held; empty without results.
    Q_INVOKABLE QString getSearchUrl() const;
    int tabId() const;

signals:
    void hasSearchResultsChanged();
    void searchDataChanged();

private slots:
    void onSearchResultsChanged();
    void searchDataDestroyed();

private:
    // A page opened from results steps through the hits from the item it shows.
    void seekOpenedItem(PageSearchData *data) const;

    TabStatus *m_tab = nullptr;
    PageSearchData *m_searchData = nullptr;
};
