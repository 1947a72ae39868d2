/*
 * Holds the result set a page currently shows and answers which result identifiers lie under a row
 * of the tree built from it. setSearchResults stores the set and has TreeModelBase rebuild the
 * root rows through the subclass's loading hook. The public getBranchIds resolves an index to an
 * item, has its children made and leaves the collecting to the subclass's overload.
 */
#include "models/SearchResultsModel.h"

#include "search/SearchResults2.h"
#include "tabs/SearchPageStatus.h"

#include <QMetaType>

namespace {

void registerRoleType()
{
    static const int id = qRegisterMetaType<SearchResultsModel::Role>();
    Q_UNUSED(id)
}

} // namespace

SearchResultsModel::SearchResultsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : KestrovaModelBase(db, parent)
{
    registerRoleType();
}

SearchResultsModel::SearchResultsModel(QObject *parent)
    : KestrovaModelBase(parent)
{
    registerRoleType();
}

SearchResultsModel::~SearchResultsModel() = default;

int SearchResultsModel::getSearchResultsId() const
{
    return m_searchResults ? m_searchResults->searchId : 0;
}

void SearchResultsModel::setSearchResults(PageStatus *searchPageStatus)
{
    // QML hands over only the states of result pages.
    const auto *page = qobject_cast<SearchPageStatus *>(searchPageStatus);
    if (!page)
        qFatal("INVALID searchPageStatus (0x57789544)");
    m_searchResults = page->searchResults();
    // The set is stored before this call because the subclass's loadRootItems(items) runs inside
    // it and can then read m_searchResults.
    TreeModelBase::loadRootItems();
}

QVariantList SearchResultsModel::getBranchIds(const QModelIndex &index) const
{
    const std::shared_ptr<TreeModelItem> item = getItem(index);
    const auto modelItem = std::dynamic_pointer_cast<KestrovaModelItem>(item);
    if (!modelItem) {
        qWarning("BooksSearchResultsModel::getBranchIds: Invalid index");
        return {};
    }
    try {
        // A row can be asked for its branch before a view ever expanded it, so its children are
        // made here first.
        if (!modelItem->childsLoaded())
            loadChilds(modelItem);
        return getBranchIds(modelItem);
    } catch (const std::exception &e) {
        // QML calls this from a tick handler, which must not see an exception.
        qWarning("SearchResultsModel::getBranchIds: %s", e.what());
        return {};
    }
}

QHash<int, QByteArray> SearchResultsModel::roleNames() const
{
    return {{Type, "type"}, {IsBook, "isBook"}, {GetIndex, "getIndex"}, {Id, "id"},
            {Display, "display"}, {Freq, "freq"}, {Language, "language"}};
}
