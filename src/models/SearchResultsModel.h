#pragma once

#include "models/TreeModelBase.h"

#include <QHash>
#include <QVariantList>

#include <memory>

class PageStatus;
class SearchResults2;
class TreeViewProxyModel;

// The tree beside a result page: what the page's search found, and, through the ticks of its rows, which of
// those results the page shows. A row answers the result identifiers of its whole branch, which the page
// state hides or shows.
class SearchResultsModel : public KestrovaModelBase
{
    Q_OBJECT
    Q_MOC_INCLUDE("tabs/PageStatus.h")
    Q_MOC_INCLUDE("models/TreeViewProxyModel.h")

public:
    enum Role {
        Type = Qt::UserRole,
        IsBook,
        GetIndex,
        Id,
        Display,
        Freq,
        Language,
    };
    Q_ENUM(Role)

    SearchResultsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit SearchResultsModel(QObject *parent);
    ~SearchResultsModel() override;

    // 0 while no result set is shown.
    Q_INVOKABLE int getSearchResultsId() const;
    // Takes the page's current result set, which the tree keeps alive while it shows it, and rebuilds the rows.
    Q_INVOKABLE void setSearchResults(PageStatus *searchPageStatus);
    // The identifiers of the results at and below the row; empty for an unusable index.
    Q_INVOKABLE QVariantList getBranchIds(const QModelIndex &index) const;
    // Puts the page's hidden results back into the ticks of the tree just reloaded, shown through the proxy;
    // each kind of results keeps its own ticks.
    Q_INVOKABLE virtual void restoreCheckState(TreeViewProxyModel *proxyModel, PageStatus *searchPageStatus) = 0;

    QHash<int, QByteArray> roleNames() const override;

    const std::shared_ptr<const SearchResults2> &searchResults() const { return m_searchResults; }

protected:
    virtual QVariantList getBranchIds(const std::shared_ptr<KestrovaModelItem> &item) const = 0;

    std::shared_ptr<const SearchResults2> m_searchResults;
};
