#include "models/TreeModelBase.h"

#include "database/KestrovaDB.h"

#include <deque>

namespace {

std::shared_ptr<KestrovaDB> threadDatabase()
{
    try {
        return KestrovaDB::getThreadDB();
    } catch (const std::exception &e) {
        // Without a library the model stays empty; its loads say why.
        qWarning("TreeModelBase: %s", e.what());
        return nullptr;
    }
}

} // namespace

TreeModelBase::TreeModelBase(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : QAbstractItemModel(parent)
    , m_db(db)
{
}

TreeModelBase::TreeModelBase(QObject *parent)
    : TreeModelBase(threadDatabase(), parent)
{
}

TreeModelBase::~TreeModelBase() = default;

std::shared_ptr<TreeModelBase::TreeModelItem> TreeModelBase::getItem(const QModelIndex &index) const
{
    // Asking the index's parent would come back here.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::DoNotUseParent))
        return nullptr;
    auto *item = static_cast<TreeModelItem *>(index.internalPointer());
    return item ? item->shared_from_this() : nullptr;
}

QModelIndex TreeModelBase::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0)
        return {};
    const std::vector<std::shared_ptr<TreeModelItem>> *list = &m_rootItems;
    if (parent.isValid()) {
        const std::shared_ptr<TreeModelItem> item = getItem(parent);
        if (!item)
            return {};
        // A level whose load failed counts no rows; fetchMore tries it again.
        if (!item->childsLoaded() && !item->loadFailed())
            loadChilds(item);
        // The rows of a level whose load failed are never handed out: the next attempt drops them, and
        // an index to one of them would point at freed memory.
        if (!item->childsLoaded())
            return {};
        list = &item->childs;
    }
    if (size_t(row) >= list->size())
        return {};
    return createIndex(row, column, (*list)[size_t(row)].get());
}

QModelIndex TreeModelBase::parent(const QModelIndex &index) const
{
    const std::shared_ptr<TreeModelItem> item = getItem(index);
    if (!item)
        return {};
    const std::shared_ptr<TreeModelItem> parentItem = item->parent.lock();
    return parentItem ? indexOf(parentItem) : QModelIndex();
}

int TreeModelBase::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_rootItems.size());
    const std::shared_ptr<TreeModelItem> item = getItem(parent);
    if (!item)
        return 0;
    if (!item->childCountLoaded())
        loadChildCount(item);
    return item->childCount;
}

int TreeModelBase::columnCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 1;
    return getItem(parent) ? 1 : 0;
}

bool TreeModelBase::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return !m_rootItems.empty();
    const std::shared_ptr<TreeModelItem> item = getItem(parent);
    return item && hasChildren(item);
}

bool TreeModelBase::hasChildren(const std::shared_ptr<TreeModelItem> &item) const
{
    if (!item->childCountLoaded())
        loadChildCount(item);
    // A failed level may have children: it keeps its expander, and expanding it tries it again.
    return item->childCount > 0 || item->loadFailed();
}

bool TreeModelBase::canFetchMore(const QModelIndex &parent) const
{
    const std::shared_ptr<TreeModelItem> item = getItem(parent);
    return item && !item->childsLoaded() && hasChildren(item);
}

// A view that fetches before it counts (as views of lazy models do) meets a failed load here, where the
// level's rows are announced as gone before it asks for any of them.
void TreeModelBase::fetchMore(const QModelIndex &parent)
{
    const std::shared_ptr<TreeModelItem> item = getItem(parent);
    if (!item || item->childsLoaded())
        return;
    if (item->loadFailed())
        retryFailedLevel(parent, item);
    else
        loadChilds(item);
}

void TreeModelBase::loadLevel(const std::shared_ptr<TreeModelItem> &item) const
{
    if (item->childsLoaded())
        return;
    if (!item->loadFailed()) {
        loadChilds(item);
        return;
    }
    const QModelIndex index = indexOf(item);
    if (index.isValid())
        const_cast<TreeModelBase *>(this)->retryFailedLevel(index, item);
}

void TreeModelBase::retryFailedLevel(const QModelIndex &parent, const std::shared_ptr<TreeModelItem> &item)
{
    loadChilds(item);
    if (!item->childsLoaded())
        return;
    // The level counted no rows while it was failed: the new ones are announced before they are counted.
    std::vector<std::shared_ptr<TreeModelItem>> childs = std::move(item->childs);
    item->childs.clear();
    item->childCount = 0;
    item->flags = quint8(item->flags & ~TreeModelItem::LoadFailed);
    if (childs.empty())
        return;
    beginInsertRows(parent, 0, int(childs.size()) - 1);
    item->childs = std::move(childs);
    item->childCount = int(item->childs.size());
    endInsertRows();
}

void TreeModelBase::emptyFailedLevel(const std::shared_ptr<TreeModelItem> &item) const
{
    const int shown = item->childCountLoaded() ? item->childCount : 0;
    const QModelIndex parent = shown > 0 ? indexOf(item) : QModelIndex();
    const auto failed = [&item] {
        item->childs.clear();
        item->childCount = 0;
        item->flags = quint8((item->flags & ~TreeModelItem::ChildsLoaded) | TreeModelItem::ChildCountLoaded
                             | TreeModelItem::LoadFailed);
    };
    if (!parent.isValid()) {
        failed();
        return;
    }
    // A view was told of these rows. Until they are announced as gone, the level holds as many blank ones
    // (no data, no children), so that whoever looks at the model meanwhile finds it whole and loads nothing.
    item->childs.clear();
    for (int row = 0; row < shown; ++row) {
        auto blank = std::make_shared<TreeModelItem>();
        blank->parent = item;
        blank->setChildsLoaded();
        item->childs.push_back(std::move(blank));
    }
    item->setChildsLoaded();
    // Loads are const, as asking for rows is; announcing that rows are gone is not.
    auto *self = const_cast<TreeModelBase *>(this);
    self->beginRemoveRows(parent, 0, shown - 1);
    // As in clear(): the blank rows live until every listener of the removal has run.
    const std::vector<std::shared_ptr<TreeModelItem>> removed = std::move(item->childs);
    failed();
    self->endRemoveRows();
}

QModelIndex TreeModelBase::indexOf(const std::shared_ptr<TreeModelItem> &item) const
{
    const std::shared_ptr<TreeModelItem> parentItem = item->parent.lock();
    const std::vector<std::shared_ptr<TreeModelItem>> &siblings = parentItem ? parentItem->childs : m_rootItems;
    for (size_t row = 0; row < siblings.size(); ++row) {
        if (siblings[row] == item)
            return createIndex(int(row), 0, item.get());
    }
    return {};
}

Qt::ItemFlags TreeModelBase::flags(const QModelIndex &index) const
{
    if (!getItem(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Removed items live until every listener of the removal has run: a proxy that follows the removal
// after the fact still reads its old rows through their indexes.
void TreeModelBase::clear()
{
    if (m_rootItems.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_rootItems.size()) - 1);
    const std::vector<std::shared_ptr<TreeModelItem>> removed = std::move(m_rootItems);
    m_rootItems.clear();
    endRemoveRows();
}

void TreeModelBase::loadRootItems()
{
    clear();
    std::vector<std::shared_ptr<TreeModelItem>> items;
    loadRootItems(items);
    if (items.empty())
        return;
    beginInsertRows(QModelIndex(), 0, int(items.size()) - 1);
    m_rootItems = std::move(items);
    endInsertRows();
}

bool TreeModelBase::insertItem(const QModelIndex &parent, size_t row, const std::shared_ptr<TreeModelItem> &item)
{
    std::shared_ptr<TreeModelItem> parentItem;
    std::vector<std::shared_ptr<TreeModelItem>> *list = &m_rootItems;
    if (parent.isValid()) {
        parentItem = getItem(parent);
        if (!parentItem) {
            qCritical("TreeModelBase::insertItem: Error 1");
            return false;
        }
        if (!parentItem->childsLoaded()) {
            qCritical("TreeModelBase::insertItem: Error 2");
            return false;
        }
        list = &parentItem->childs;
    }
    if (row > list->size()) {
        qCritical("TreeModelBase::insertItem: Error 3");
        return false;
    }
    if (parentItem)
        item->parent = parentItem;
    beginInsertRows(parent, int(row), int(row));
    list->insert(list->begin() + std::ptrdiff_t(row), item);
    if (parentItem)
        ++parentItem->childCount;
    endInsertRows();
    return true;
}

bool TreeModelBase::removeItem(const QModelIndex &index)
{
    const std::shared_ptr<TreeModelItem> item = getItem(index);
    if (!item) {
        qCritical("TreeModelBase::removeItem: Error 1");
        return false;
    }
    const std::shared_ptr<TreeModelItem> parentItem = item->parent.lock();
    const QModelIndex parentIndex = parent(index);
    std::vector<std::shared_ptr<TreeModelItem>> *list = &m_rootItems;
    if (parentItem) {
        if (!parentIndex.isValid()) {
            qCritical("TreeModelBase::removeItem: Error 2");
            return false;
        }
        list = &parentItem->childs;
    } else if (parentIndex.isValid()) {
        qCritical("TreeModelBase::removeItem: Error 3");
        return false;
    }
    const auto found = std::find(list->begin(), list->end(), item);
    if (found == list->end()) {
        qCritical("TreeModelBase::removeItem: Error 4");
        return false;
    }
    const int position = int(found - list->begin());
    beginRemoveRows(parentIndex, position, position);
    list->erase(found); // `item` keeps it alive for the listeners, as in clear()
    if (parentItem)
        --parentItem->childCount;
    endRemoveRows();
    return true;
}

// Breadth-first over the loaded part of the tree; nothing is loaded on the way.
std::optional<TreeModelBase::ItemInfo> TreeModelBase::walk(Walk mode, const std::function<bool(const ItemInfo &)> &visit)
{
    std::deque<QModelIndex> parents{QModelIndex()};
    while (!parents.empty()) {
        const QModelIndex p = parents.front();
        parents.pop_front();
        int n = rowCount(p);
        for (int r = 0; r < n;) {
            const QModelIndex idx = index(r, 0, p);
            const std::shared_ptr<TreeModelItem> item = getItem(idx);
            if (!item) {
                if (mode == Walk::ForEach)
                    qWarning("TreeModelBase::forEach: getItem failed");
                else if (mode == Walk::RemoveIf)
                    qWarning("TreeModelBase::removeIf: getItem failed");
                else
                    qWarning("TreeModelBase::findItem: getItem failed");
                ++r;
                continue;
            }
            const ItemInfo info{p, idx, item};
            const bool accepted = visit(info);
            if (accepted && mode == Walk::Find)
                return info;
            if (accepted && mode == Walk::RemoveIf) {
                if (!removeItem(idx)) {
                    qWarning("TreeModelBase::removeIf: removeItem failed");
                    ++r;
                }
                n = rowCount(p);
                continue;
            }
            if (item->childsLoaded())
                parents.push_back(idx);
            ++r;
        }
    }
    return std::nullopt;
}

void TreeModelBase::forEach(const std::function<void(const ItemInfo &)> &function)
{
    walk(Walk::ForEach, [&function](const ItemInfo &info) {
        function(info);
        return false;
    });
}

std::optional<TreeModelBase::ItemInfo> TreeModelBase::findItem(const ItemPredicate &predicate)
{
    return walk(Walk::Find, predicate);
}

void TreeModelBase::removeIf(const ItemPredicate &predicate)
{
    walk(Walk::RemoveIf, predicate);
}

KestrovaModelBase::KestrovaModelBase(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : TreeModelBase(db, parent)
{
}

KestrovaModelBase::KestrovaModelBase(QObject *parent)
    : TreeModelBase(parent)
{
}
