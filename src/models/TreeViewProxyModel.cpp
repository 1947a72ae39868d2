/*
 * Shows a source tree as one flat list of rows, with depth, expansion and ticks offered as extra
 * roles. m_rows holds the visible items in display order and m_sourceIndexes finds the item of a
 * source index; collapse takes rows out of both and can keep them in their parent's
 * hiddenChildren. Source signals, expand and collapse change the list between begin and end calls
 * and mark the row numbers stale through resetRows; mapFromSource renumbers when it next needs
 * them. Ticks live here, not in the source, and setCheckState spreads them down and up the tree.
 */
#include "models/TreeViewProxyModel.h"

#include "app/OverrideCursor.h"

#include <algorithm>
#include <deque>
#include <iterator>

namespace {

// A name's position is its offset from DepthRole: initRoleNames gives role DepthRole + 2 the name
// at position 2, isExpanded. The order and number of entries must follow the roles from DepthRole
// to IndexRole, or a view reads one value under another's name.
const char *const g_roleNames[] = {"depth", "hasChildren", "isExpanded", "checkable", "checkState", "index"};

} // namespace

TreeViewProxyModel::TreeViewProxyModel(QObject *parent)
    : QAbstractProxyModel(parent)
{
    // Without a source the proxy already answers its own six role names; setSourceModel builds the
    // table again with the source's names added.
    initRoleNames();
}

TreeViewProxyModel::~TreeViewProxyModel() = default;

QModelIndex TreeViewProxyModel::index(int row, int column, const QModelIndex &parent) const
{
    // A proxy index carries nothing but its row and column, so it means whatever item stands at
    // that row now and must not be kept across a change of the list.
    if (parent.isValid() || row < 0 || size_t(row) >= m_rows.size())
        return {};
    return createIndex(row, column);
}

QModelIndex TreeViewProxyModel::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex TreeViewProxyModel::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

int TreeViewProxyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TreeViewProxyModel::columnCount(const QModelIndex &parent) const
{
    const QAbstractItemModel *source = sourceModel();
    // An invalid parent maps to an invalid source index, so the list takes the column count of the
    // source's root level.
    return source ? source->columnCount(mapToSource(parent)) : 0;
}

bool TreeViewProxyModel::hasChildren(const QModelIndex &parent) const
{
    // The list is flat: a row's own children are the role hasChildren, not rows under it.
    return !parent.isValid() && !m_rows.empty();
}

QVariant TreeViewProxyModel::data(const QModelIndex &index, int role) const
{
    // The roles added here are answered from the item or the source's flags; any other role goes
    // to the base class, which asks the source through mapToSource.
    switch (role) {
    case DepthRole: {
        const ItemPtr item = getItem(index);
        return item ? QVariant(item->depth) : QVariant();
    }
    case HasChildrenRole: {
        const ItemPtr item = getItem(index);
        const QAbstractItemModel *source = sourceModel();
        // Asked of the source each time rather than stored, which is why the row handlers announce
        // HasChildrenRole when a parent gains its first child or loses its last. With a
        // TreeModelBase source this question may load the child count.
        return item && source && source->hasChildren(item->sourceIndex);
    }
    case IsExpandedRole: {
        const ItemPtr item = getItem(index);
        return item ? QVariant(item->expanded) : QVariant();
    }
    case CheckableRole: {
        const ItemPtr item = getItem(index);
        return item && checkable(item);
    }
    case CheckStateRole: {
        const ItemPtr item = getItem(index);
        return item ? QVariant(int(item->checkState)) : QVariant();
    }
    case IndexRole:
        return QVariant::fromValue(getItem(index) ? this->index(index.row(), 0) : QModelIndex());
    default:
        return QAbstractProxyModel::data(index, role);
    }
}

bool TreeViewProxyModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    switch (role) {
    case CheckStateRole: {
        // A view may hand any number, and one outside Qt's three states is no Qt::CheckState at all.
        const int state = value.toInt();
        if (state < Qt::Unchecked || state > Qt::Checked) {
            qWarning("%s", "TreeViewProxyModel::setCheckState: Invalid checkState");
            return false;
        }
        // PartiallyChecked passes the range test above but is refused in setCheckState, because
        // that state is worked out from the children and cannot be requested.
        return setCheckState(index, Qt::CheckState(state));
    }
    case IsExpandedRole:
        if (value.toBool())
            expand(index);
        else
            collapse(index);
        return true;
    default:
        return QAbstractProxyModel::setData(index, value, role);
    }
}

QHash<int, QByteArray> TreeViewProxyModel::roleNames() const
{
    return m_roleNames;
}

void TreeViewProxyModel::setSourceModel(QAbstractItemModel *model)
{
    // Setting the same model again keeps the rows, their expansion and their ticks, all of which
    // the reset below would drop.
    if (model == sourceModel())
        return;
    beginResetModel();
    if (QAbstractItemModel *old = sourceModel()) {
        // One by one: the base class keeps connections of its own to the old source.
        disconnect(old, &QAbstractItemModel::rowsInserted, this, &TreeViewProxyModel::onRowsInserted);
        disconnect(old, &QAbstractItemModel::rowsRemoved, this, &TreeViewProxyModel::onRowsRemoved);
        disconnect(old, &QAbstractItemModel::columnsInserted, this, &TreeViewProxyModel::onColumnsInserted);
        disconnect(old, &QAbstractItemModel::columnsRemoved, this, &TreeViewProxyModel::onColumnsRemoved);
        disconnect(old, &QAbstractItemModel::modelReset, this, &TreeViewProxyModel::onModelReset);
        disconnect(old, &QAbstractItemModel::rowsMoved, this, &TreeViewProxyModel::onRowsMoved);
        disconnect(old, &QAbstractItemModel::columnsMoved, this, &TreeViewProxyModel::onColumnsMoved);
        disconnect(old, &QAbstractItemModel::dataChanged, this, &TreeViewProxyModel::onDataChanged);
    }
    QAbstractProxyModel::setSourceModel(model);
    loadRootItems();
    // The new source is connected after its root rows have been read, so none of its signals can
    // meet a list that still describes the old source.
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &TreeViewProxyModel::onRowsInserted);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TreeViewProxyModel::onRowsRemoved);
        connect(model, &QAbstractItemModel::columnsInserted, this, &TreeViewProxyModel::onColumnsInserted);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &TreeViewProxyModel::onColumnsRemoved);
        connect(model, &QAbstractItemModel::modelReset, this, &TreeViewProxyModel::onModelReset);
        connect(model, &QAbstractItemModel::rowsMoved, this, &TreeViewProxyModel::onRowsMoved);
        connect(model, &QAbstractItemModel::columnsMoved, this, &TreeViewProxyModel::onColumnsMoved);
        connect(model, &QAbstractItemModel::dataChanged, this, &TreeViewProxyModel::onDataChanged);
    }
    // The role names depend on the source and must be ready before endResetModel, since views read
    // them again when the reset ends.
    initRoleNames();
    resetRows();
    endResetModel();
}

QModelIndex TreeViewProxyModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // An index of another model, or one whose row lies past the end of a list that has since
    // shrunk, maps to nothing instead of reading outside m_rows.
    if (!proxyIndex.isValid() || proxyIndex.model() != this || proxyIndex.row() < 0
        || size_t(proxyIndex.row()) >= m_rows.size())
        return {};
    return m_rows[proxyIndex.row()]->sourceIndex;
}

QModelIndex TreeViewProxyModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    // The row stored in an item is valid only while m_rowsNumbered is set. Renumbering here, on
    // demand, lets several list changes in a row cost one pass over m_rows instead of one pass
    // each.
    if (!m_rowsNumbered)
        reloadRows();
    const auto found = m_sourceIndexes.constFind(sourceIndex);
    // No entry means that the item is not listed: it is hidden under a collapsed row, unknown, or
    // given by a column other than 0, as items are keyed by column 0.
    if (found == m_sourceIndexes.cend())
        return {};
    return index((*found)->row, 0);
}

// Runs after the source has taken the rows in, so rowCount(parent) already includes them while the
// items listed here still carry the row numbers from before.
void TreeViewProxyModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    QAbstractItemModel *source = sourceModel();
    if (!source || first < 0 || last < first)
        return;
    const int count = last - first + 1;

    ItemPtr parentItem;
    int depth = 0;
    size_t start = 0;
    if (parent.isValid()) {
        const int parentRow = findParentRow(parent, "TreeViewProxyModel::onRowsInserted: Error 1",
                                            "TreeViewProxyModel::onRowsInserted: Error 2");
        // A parent without a listed row may be remembered inside a collapsed branch. There is
        // nothing to insert in the list then, but what that parent remembers is out of date.
        if (parentRow < 0) {
            forgetHiddenChildrenOf(parent);
            return;
        }
        parentItem = m_rows[parentRow];
        if (!parentItem->expanded) {
            // Equality means the parent had no children before: if 3 rows came in and it now
            // counts 3, its expander has to appear. With 5 there it was already shown.
            if (source->rowCount(parent) == count) {
                const QModelIndex proxyParent = index(parentRow, 0);
                emit dataChanged(proxyParent, proxyParent, {HasChildrenRole});
            }
            // The remembered children no longer match the source's; the next expand reads them anew.
            parentItem->hiddenChildren.clear();
            return;
        }
        depth = parentItem->depth + 1;
        start = size_t(parentRow) + 1;
    }

    // The new rows go before the listed sibling that is now the first one after them, or after the last
    // sibling (and its visible descendants) when they are appended.
    int siblings = 0;
    // Direct siblings are counted and deeper rows skipped. With the parent at row 4 and its
    // children at rows 5 and 8, rows 6 and 7 being grandchildren, first = 1 stops at row 8, and
    // first = 2 runs on to row 9, just behind the last child.
    size_t position = start;
    bool found = false;
    for (; position < m_rows.size(); ++position) {
        const int rowDepth = m_rows[position]->depth;
        if (rowDepth < depth)
            break;
        if (rowDepth == depth) {
            if (siblings == first) {
                found = true;
                break;
            }
            ++siblings;
        }
    }
    // Reached when the loop ran out of siblings exactly at the insertion point, which is the case
    // of rows appended to the level or put into an empty one.
    if (!found && siblings == first)
        found = true;
    if (!found) {
        qWarning("%s", "TreeViewProxyModel::onRowsInserted: Error 3");
        return;
    }

    // Counts the source rows behind the inserted block. With 6 rows now and rows 2 to 3 inserted,
    // 6 - 3 - 1 = 2 rows follow; they were rows 2 and 3, are now 4 and 5, and their stored indexes
    // must move on by 2.
    const int following = source->rowCount(parent) - last - 1;
    if (following != 0 && position != m_rows.size()) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            qWarning("%s", "TreeViewProxyModel::onRowsInserted: NEED DEBUG THIS CODE");
        }
        rekeySiblings(position, parent, depth, following, count, "TreeViewProxyModel::onRowsInserted: Error 5");
    }

    beginInsertRows(QModelIndex(), int(position), int(position) + count - 1);
    std::vector<ItemPtr> rows;
    rows.reserve(count);
    for (int row = first; row <= last; ++row)
        rows.push_back(makeItem(parentItem, source->index(row, 0, parent), depth));
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(position), rows.begin(), rows.end());
    // The numbers are marked stale before endInsertRows, because a listener of that signal may
    // call mapFromSource and would otherwise be given rows from before the insertion.
    resetRows();
    endInsertRows();
}

// Runs after the source has dropped the rows, so rowCount(parent) no longer includes them. The
// rows to take out are found by counting listed siblings, not by asking the source.
void TreeViewProxyModel::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    QAbstractItemModel *source = sourceModel();
    if (!source || first < 0 || last < first)
        return;
    const int count = last - first + 1;

    // The list has at least as many rows as the source had root rows, so this holds only when
    // every root goes and none is expanded: four roots, rows 0 to 3 removed, four rows listed. The
    // whole list can then go without a search.
    if (!parent.isValid() && first == 0 && size_t(last) + 1 == m_rows.size()) {
        beginRemoveRows(QModelIndex(), 0, last);
        m_sourceIndexes.clear();
        m_rows.clear();
        resetRows();
        endRemoveRows();
        return;
    }

    ItemPtr parentItem;
    int parentRow = -1;
    int depth = 0;
    size_t start = 0;
    if (parent.isValid()) {
        parentRow = findParentRow(parent, "TreeViewProxyModel::onRowsRemoved: Error 1",
                                  "TreeViewProxyModel::onRowsRemoved: Error 2");
        if (parentRow < 0) {
            forgetHiddenChildrenOf(parent);
            return;
        }
        parentItem = m_rows[parentRow];
        if (!parentItem->expanded) {
            if (source->rowCount(parent) == 0) {
                const QModelIndex proxyParent = index(parentRow, 0);
                emit dataChanged(proxyParent, proxyParent, {HasChildrenRole});
            }
            // The remembered children may stand for items the source has removed, and the later
            // ones would carry outdated row numbers. The next expand reads the level again.
            parentItem->hiddenChildren.clear();
            return;
        }
        depth = parentItem->depth + 1;
        start = size_t(parentRow) + 1;
    }

    size_t begin = m_rows.size();
    int siblings = 0;
    // Finds the listed row of the first removed sibling, counting rows at the children's depth and
    // passing over their visible descendants.
    for (size_t position = start; position < m_rows.size(); ++position) {
        const int rowDepth = m_rows[position]->depth;
        if (rowDepth < depth)
            break;
        if (rowDepth == depth) {
            if (siblings == first) {
                begin = position;
                break;
            }
            ++siblings;
        }
    }
    if (begin == m_rows.size()) {
        qWarning("%s", "TreeViewProxyModel::onRowsRemoved: Error 3");
        return;
    }

    // The removed rows go with their visible descendants. Their source items are gone already, so their
    // source indexes are only compared here, never used.
    size_t end = begin;
    int removed = 0;
    for (; end < m_rows.size(); ++end) {
        const ItemPtr &item = m_rows[end];
        // A row at this depth starts the next sibling, and a shallower one ends the level; deeper
        // rows belong to the sibling above. Removing one sibling at row 5 with descendants at rows
        // 6 and 7 stops at row 8, so rows 5 to 7 go.
        if (item->depth <= depth) {
            if (removed == count)
                break;
            ++removed;
        }
        if (!eraseSourceIndex(item))
            qWarning("%s", "TreeViewProxyModel::onRowsRemoved: Error 4");
    }

    // Counts the siblings left behind the gap. If 6 rows lost rows 2 to 3, 4 remain and 4 - 2 = 2
    // of them follow: the former rows 4 and 5, whose indexes move back by 2.
    const int following = source->rowCount(parent) - first;
    if (following != 0 && end != m_rows.size())
        rekeySiblings(end, parent, depth, following, -count, "TreeViewProxyModel::onRowsRemoved: Error 5");

    beginRemoveRows(QModelIndex(), int(begin), int(end) - 1);
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(begin), m_rows.begin() + std::ptrdiff_t(end));
    resetRows();
    const bool parentEmptied = parentItem && source->rowCount(parent) == 0;
    // A parent left without children is closed before endRemoveRows, so that listeners don't find
    // it expanded with no rows under it. The change itself is announced after the removal has
    // ended.
    if (parentEmptied)
        parentItem->expanded = false;
    endRemoveRows();
    if (parentEmptied) {
        const QModelIndex proxyParent = index(parentRow, 0);
        emit dataChanged(proxyParent, proxyParent, {HasChildrenRole, IsExpandedRole});
    }
}

void TreeViewProxyModel::onColumnsInserted(const QModelIndex &, int, int)
{
    qWarning("%s", "TreeViewProxyModel::onColumnsInserted: NOT SUPPORTED");
}

void TreeViewProxyModel::onColumnsRemoved(const QModelIndex &, int, int)
{
    qWarning("%s", "TreeViewProxyModel::onColumnsRemoved: NOT SUPPORTED");
}

void TreeViewProxyModel::onModelReset()
{
    // The source has finished its reset by now and its old indexes mean nothing, so the items are
    // built anew from the root level. Expansion and ticks go with the old items.
    beginResetModel();
    loadRootItems();
    endResetModel();
}

// Moves are reported but not followed, so m_rows keeps its order. A source used here has to
// express a move as a removal and an insertion, or as a reset.
void TreeViewProxyModel::onRowsMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    qWarning("%s", "TreeViewProxyModel::onRowsMoved: NOT SUPPORTED");
}

void TreeViewProxyModel::onColumnsMoved(const QModelIndex &, int, int, const QModelIndex &, int)
{
    qWarning("%s", "TreeViewProxyModel::onColumnsMoved: NOT SUPPORTED");
}

void TreeViewProxyModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                       const QList<int> &roles)
{
    // Only the two ends are mapped, so the announced range also covers visible descendants between
    // them. Source rows 0 to 2, with three children shown under row 0, become list rows 0 to 5.
    const QModelIndex first = mapFromSource(topLeft);
    const QModelIndex last = bottomRight == topLeft ? first : mapFromSource(bottomRight);
    // An item hidden under a collapsed row has no row to repaint, and views take an invalid end for a
    // broken model.
    if (!first.isValid() || !last.isValid()) {
        qWarning("%s", "TreeViewProxyModel::onDataChanged: Error");
        return;
    }
    emit dataChanged(first, last, roles);
}

QVariant TreeViewProxyModel::getData(const QModelIndex &index, const QString &role) const
{
    // Lets QML read a role by its name for any row; a name that neither the source nor the proxy
    // has gives an invalid value.
    const auto found = m_roleByName.constFind(role);
    if (found == m_roleByName.cend())
        return {};
    return data(index, *found);
}

// Lists the children of a collapsed row right below it, either read from the source or brought
// back from hiddenChildren. The row stays collapsed when there turn out to be no children to show.
void TreeViewProxyModel::expand(const QModelIndex &index)
{
    const ItemPtr item = getItem(index);
    QAbstractItemModel *source = sourceModel();
    if (!item || item->expanded || !source)
        return;
    const QModelIndex sourceIndex = item->sourceIndex;
    // A lazy source loads the level here, before its rows are taken: a load that fails empties it, with the
    // source's signals, and one that failed before is tried again.
    if (source->canFetchMore(sourceIndex))
        source->fetchMore(sourceIndex);
    if (!source->hasChildren(sourceIndex))
        return;
    // hasChildren can be true while the count is 0: TreeModelBase keeps the expander of a level
    // whose load failed. Leaving the row collapsed then allows a later expand to try the load
    // again.
    const int childCount = source->rowCount(sourceIndex);
    if (childCount < 1)
        return;

    std::vector<ItemPtr> rows;
    rows.reserve(childCount);
    if (item->hiddenChildren.empty()) {
        for (int row = 0; row < childCount; ++row)
            rows.push_back(makeItem(item, source->index(row, 0, sourceIndex), item->depth + 1));
        // A ticked row means its whole branch, including the rows never shown before.
        if (item->checkState == Qt::Checked && checkable(item)) {
            for (const ItemPtr &child : rows) {
                if (checkable(child))
                    child->checkState = Qt::Checked;
            }
        }
    } else {
        // The remembered subtree comes back as it was hidden: expanded descendants bring their own
        // children along, depth first.
        std::deque<ItemPtr> queue(item->hiddenChildren.begin(), item->hiddenChildren.end());
        item->hiddenChildren.clear();
        // Putting an expanded item's children at the front of the queue restores the display
        // order. With A expanded over a1 and a2, followed by B, the queue goes from A, B to a1,
        // a2, B, and the rows come out as A, a1, a2, B.
        while (!queue.empty()) {
            ItemPtr next = std::move(queue.front());
            queue.pop_front();
            if (next->expanded) {
                queue.insert(queue.begin(), next->hiddenChildren.begin(), next->hiddenChildren.end());
                // An expanded item has its children in m_rows and keeps none in hiddenChildren.
                // Left here, they would be remembered a second time at the next collapse.
                next->hiddenChildren.clear();
            }
            insertSourceIndex(next);
            rows.push_back(std::move(next));
        }
    }

    const int row = index.row();
    // The children take the rows directly behind their parent: three of them under row 4 become
    // rows 5 to 7.
    beginInsertRows(QModelIndex(), row + 1, row + int(rows.size()));
    m_rows.insert(m_rows.begin() + row + 1, rows.begin(), rows.end());
    item->expanded = true;
    resetRows();
    endInsertRows();
    const QModelIndex changed = this->index(row, 0);
    emit dataChanged(changed, changed, {IsExpandedRole});
}

// Takes all visible descendants of a row out of the list. They may be remembered in
// hiddenChildren, so that expand can bring the branch back with its ticks and open rows.
void TreeViewProxyModel::collapse(const QModelIndex &index)
{
    const ItemPtr item = getItem(index);
    if (!item || !item->expanded)
        return;

    // Every hidden row goes into the list of its own parent, so the subtree is kept exactly as shown.
    const int row = index.row();
    size_t end = size_t(row) + 1;
    // The descendants are the unbroken run of deeper rows below the item; the first row at its own
    // depth or above ends the branch.
    for (; end < m_rows.size() && m_rows[end]->depth > item->depth; ++end) {
        const ItemPtr &hidden = m_rows[end];
        // A hidden item must leave the hash, or mapFromSource would find it and answer with a row
        // number that now belongs to another item.
        if (!eraseSourceIndex(hidden))
            qWarning("%s", "TreeViewProxyModel::collapse: Error 1");
        if (const ItemPtr parent = hidden->parent.lock())
            parent->hiddenChildren.push_back(hidden);
        else
            qWarning("%s", "TreeViewProxyModel::collapse: Error 2");
    }
    // This equals the number of children remembered by the item itself only if none of them was
    // expanded. Two children, one of them showing three rows of its own, give a count of 5 against
    // 2.
    const size_t count = end - size_t(row) - 1;

    // Plain children are cheaper to read again than to keep; ticks and expanded children are not in the
    // source and would be lost.
    if (count == item->hiddenChildren.size() && (!checkable(item) || item->checkState == Qt::Unchecked))
        item->hiddenChildren.clear();

    // beginRemoveRows accepts no empty range, so a row with nothing listed under it just changes
    // its state.
    if (count > 0) {
        beginRemoveRows(QModelIndex(), row + 1, row + int(count));
        m_rows.erase(m_rows.begin() + row + 1, m_rows.begin() + std::ptrdiff_t(end));
        item->expanded = false;
        resetRows();
        endRemoveRows();
    } else {
        item->expanded = false;
    }
    const QModelIndex changed = this->index(row, 0);
    emit dataChanged(changed, changed, {IsExpandedRole});
}

bool TreeViewProxyModel::isExpanded(const QModelIndex &index) const
{
    const ItemPtr item = getItem(index);
    return item && item->expanded;
}

// On a source that loads its levels lazily this can load the entire tree, because expand fetches
// each level it opens.
void TreeViewProxyModel::expandAll()
{
    OverrideCursor cursor(Qt::WaitCursor);
    // The children land right below their parent, so the loop meets them next and goes down every level.
    for (int row = 0; row < rowCount(); ++row)
        expand(index(row, 0));
}

void TreeViewProxyModel::collapseAll()
{
    OverrideCursor cursor(Qt::WaitCursor);
    // From the bottom up, so that each row is collapsed after its descendants and drops what is not worth
    // keeping.
    int count = rowCount();
    while (count > 0) {
        // Collapsing a row removes rows below it and leaves those above in place, so the next one
        // to visit is the row just above.
        const int row = count - 1;
        collapse(index(row, 0));
        count = std::min(row, rowCount());
    }
}

// Sets the tick of a row, spreads it over the branch below and then works out the ancestors. Only
// Checked and Unchecked can be set, and a row the source does not flag as user-checkable is
// refused.
bool TreeViewProxyModel::setCheckState(const QModelIndex &index, Qt::CheckState checkState)
{
    const ItemPtr item = getItem(index);
    if (!item || !checkable(item))
        return false;
    if (checkState != Qt::Unchecked && checkState != Qt::Checked) {
        qWarning("%s", "TreeViewProxyModel::setCheckState: Invalid checkState");
        return false;
    }
    item->checkState = checkState;

    const int row = index.row();
    if (!item->expanded) {
        // The children of a collapsed row are not in m_rows, so those remembered are updated in
        // hiddenChildren. If none are remembered, expand passes a full tick on when it reads them.
        setHiddedChildsCheckState(item, checkState);
        const QModelIndex changed = this->index(row, 0);
        emit dataChanged(changed, changed, {CheckStateRole});
    } else {
        size_t last = size_t(row);
        for (size_t next = last + 1; next < m_rows.size() && m_rows[next]->depth > item->depth; ++next) {
            const ItemPtr &descendant = m_rows[next];
            if (checkable(descendant)) {
                descendant->checkState = checkState;
                // A collapsed row inside the visible branch may remember children of its own,
                // which this loop over m_rows would not meet.
                if (!descendant->expanded)
                    setHiddedChildsCheckState(descendant, checkState);
            }
            last = next;
        }
        // One signal covers the row and its visible descendants, last being the final row of the
        // branch.
        emit dataChanged(this->index(row, 0), this->index(int(last), 0), {CheckStateRole});
    }

    // Every ancestor is worked out again up to the top, ticked or not, checkable or not.
    bool answer = true;
    Qt::CheckState state = checkState;
    int current = row;
    for (ItemPtr parent = item->parent.lock(); parent; parent = parent->parent.lock()) {
        int parentRow = current - 1;
        // A parent stands above its children in the list, so the search goes upward from the row
        // handled last. Each ancestor of a visible row is itself visible and expanded, hence a
        // miss means the list and the parent links disagree.
        while (parentRow >= 0 && m_rows[parentRow] != parent)
            --parentRow;
        if (parentRow < 0) {
            qCritical("%s", "setCheckState: Error 0x58956432");
            answer = false;
            break;
        }
        Qt::CheckState parentState = Qt::PartiallyChecked;
        // A partly ticked child settles its parent as partly ticked without looking at the
        // siblings.
        if (state != Qt::PartiallyChecked) {
            int children = 0;
            int checked = 0;
            for (size_t next = size_t(parentRow) + 1; next < m_rows.size() && m_rows[next]->depth > parent->depth;
                 ++next) {
                // Only direct children decide a parent's state; deeper rows have already been
                // summed up in the state of the child above them.
                if (m_rows[next]->depth != parent->depth + 1)
                    continue;
                ++children;
                if (m_rows[next]->checkState == Qt::Checked)
                    ++checked;
            }
            parentState = checked == 0 ? Qt::Unchecked : checked == children ? Qt::Checked : Qt::PartiallyChecked;
        }
        if (parentState != parent->checkState) {
            parent->checkState = parentState;
            const QModelIndex changed = this->index(parentRow, 0);
            emit dataChanged(changed, changed, {CheckStateRole});
        }
        // The result becomes the input for the next level up, and the search for the next parent
        // starts from this row.
        state = parent->checkState;
        current = parentRow;
    }

    // checkAll and uncheckAll come through here once for each root row and send a single signal of
    // their own at the end, so the individual ones are held back.
    if (!m_silentChecks) {
        if (checkState == Qt::Checked)
            emit itemChecked(index);
        else
            emit itemUnchecked(index);
    }
    return answer;
}

void TreeViewProxyModel::checkAll()
{
    m_silentChecks = true;
    setAllCheckState(Qt::Checked);
    // Cleared before allChecked is sent, so that a listener that sets a tick in response still
    // gets the ordinary signals.
    m_silentChecks = false;
    emit allChecked();
}

void TreeViewProxyModel::uncheckAll()
{
    m_silentChecks = true;
    setAllCheckState(Qt::Unchecked);
    m_silentChecks = false;
    emit allUnchecked();
}

void TreeViewProxyModel::loadRootItems()
{
    // Both containers are emptied together because makeItem fills the hash while the list is
    // built; an entry left over would lead to an item that is no longer listed.
    m_sourceIndexes.clear();
    m_rows.clear();
    const QAbstractItemModel *source = sourceModel();
    if (source) {
        const int count = source->rowCount();
        m_rows.reserve(count);
        for (int row = 0; row < count; ++row)
            m_rows.push_back(makeItem(nullptr, source->index(row, 0), 0));
    }
    resetRows();
}

void TreeViewProxyModel::initRoleNames()
{
    const QAbstractItemModel *source = sourceModel();
    m_roleNames = source ? source->roleNames() : QHash<int, QByteArray>();
    // The proxy's own names go in after the source's, and insert replaces an entry with the same
    // role number, so the proxy wins if the numbers meet.
    for (int role = DepthRole; role <= IndexRole; ++role)
        m_roleNames.insert(role, g_roleNames[role - DepthRole]);
    m_roleByName.clear();
    for (auto role = m_roleNames.cbegin(); role != m_roleNames.cend(); ++role)
        m_roleByName.insert(QString::fromUtf8(role.value()), role.key());
}

// Gives null for an invalid index or one that checkIndex rejects, such as an index of another
// model, so callers test the result before using it.
TreeViewProxyModel::ItemPtr TreeViewProxyModel::getItem(const QModelIndex &index, CheckIndexOptions options) const
{
    // No index at all is an everyday question from QML, not worth checkIndex's warning.
    if (!index.isValid() || !checkIndex(index, options) || size_t(index.row()) >= m_rows.size())
        return nullptr;
    return m_rows[index.row()];
}

// Enters the new item in the hash at once, so the caller has to put it into m_rows as well. The
// item refers to its parent weakly; parents are kept alive by m_rows or by another item's
// hiddenChildren.
TreeViewProxyModel::ItemPtr TreeViewProxyModel::makeItem(const ItemPtr &parent, const QModelIndex &sourceIndex,
                                                         int depth)
{
    auto item = std::make_shared<Item>();
    item->parent = parent;
    item->sourceIndex = sourceIndex;
    item->depth = depth;
    insertSourceIndex(item);
    return item;
}

void TreeViewProxyModel::insertSourceIndex(const ItemPtr &item)
{
    m_sourceIndexes.insert(item->sourceIndex, item);
}

// Looks the entry up by the item's present source index, so it must run before that index is
// changed. False means the hash did not know the item, which callers report.
bool TreeViewProxyModel::eraseSourceIndex(const ItemPtr &item)
{
    return m_sourceIndexes.remove(item->sourceIndex) > 0;
}

bool TreeViewProxyModel::checkable(const ItemPtr &item) const
{
    return checkableBySource(item->sourceIndex);
}

bool TreeViewProxyModel::checkableBySource(const QModelIndex &sourceIndex) const
{
    const QAbstractItemModel *source = sourceModel();
    return source && source->flags(sourceIndex).testFlag(Qt::ItemIsUserCheckable);
}

void TreeViewProxyModel::setHiddedChildsCheckState(const ItemPtr &item, Qt::CheckState checkState)
{
    // A tick does not pass through a row without a tick box: the rows under it keep their own ticks.
    for (const ItemPtr &child : item->hiddenChildren) {
        if (!checkable(child))
            continue;
        child->checkState = checkState;
        // Goes on through every remembered level, since a collapsed branch can hold open rows with
        // children of their own.
        setHiddedChildsCheckState(child, checkState);
    }
}

void TreeViewProxyModel::setAllCheckState(Qt::CheckState checkState)
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return;
    const int count = source->rowCount();
    // Visiting the root rows is enough, as setCheckState carries the tick down each branch. The
    // row is looked up every time because expanded branches shift the roots: root 1 is list row 4
    // when root 0 shows three children.
    for (int row = 0; row < count; ++row) {
        const QModelIndex proxyIndex = mapFromSource(source->index(row, 0));
        if (!proxyIndex.isValid()) {
            qWarning("%s", "TreeViewProxyModel::setAllCheckState: Index error");
            continue;
        }
        setCheckState(proxyIndex, checkState);
    }
}

// A change under a row that is itself remembered inside a collapsed branch: that row's remembered children
// would keep indexes of items the source no longer has, so they are dropped and read anew on the next expand.
void TreeViewProxyModel::forgetHiddenChildrenOf(const QModelIndex &sourceParent)
{
    std::vector<ItemPtr> pending;
    for (const ItemPtr &row : m_rows)
        pending.insert(pending.end(), row->hiddenChildren.begin(), row->hiddenChildren.end());
    while (!pending.empty()) {
        // A copy, not a reference: pop_back destroys the element in the vector.
        const ItemPtr item = pending.back();
        pending.pop_back();
        if (item->sourceIndex == sourceParent) {
            item->hiddenChildren.clear();
            // Left expanded with nothing remembered, the item would come back with its parent as
            // an open row with no rows under it.
            item->expanded = false;
            return;
        }
        pending.insert(pending.end(), item->hiddenChildren.begin(), item->hiddenChildren.end());
    }
}

int TreeViewProxyModel::findParentRow(const QModelIndex &sourceParent, const char *notMapped,
                                      const char *notFound) const
{
    // With valid row numbers the hash answers directly. Otherwise a plain search is used, which
    // avoids renumbering the whole list just before it changes again. Either way -1 means the
    // parent has no listed row.
    if (m_rowsNumbered) {
        const QModelIndex proxyParent = mapFromSource(sourceParent);
        if (!proxyParent.isValid())
            qWarning("%s", notMapped);
        return proxyParent.isValid() ? proxyParent.row() : -1;
    }
    const auto found = std::find_if(m_rows.cbegin(), m_rows.cend(),
                                    [&sourceParent](const ItemPtr &item) { return item->sourceIndex == sourceParent; });
    if (found == m_rows.cend()) {
        qWarning("%s", notFound);
        return -1;
    }
    return int(std::distance(m_rows.cbegin(), found));
}

// Shifts the stored source indexes of up to count siblings, starting at list row from, after rows
// were added or removed before them. Their descendants keep their keys, because a source row is
// counted within its own parent.
void TreeViewProxyModel::rekeySiblings(size_t from, const QModelIndex &sourceParent, int depth, int count, int delta,
                                       const char *missing)
{
    QAbstractItemModel *source = sourceModel();
    std::vector<ItemPtr> siblings;
    for (size_t position = from; position < m_rows.size() && int(siblings.size()) < count; ++position) {
        const ItemPtr &item = m_rows[position];
        if (item->depth < depth)
            break;
        if (item->depth == depth && item->sourceIndex.parent() == sourceParent)
            siblings.push_back(item);
    }
    // All old keys leave before any new one comes in: a sibling's new key may be the old key of the next.
    for (const ItemPtr &item : siblings) {
        if (!eraseSourceIndex(item))
            qWarning("%s", missing);
    }
    for (const ItemPtr &item : siblings) {
        // The old index still supplies the row number to start from: an item at row 3 with a delta
        // of 2 gets the source's index for row 5.
        item->sourceIndex = source->index(item->sourceIndex.row() + delta, 0, sourceParent);
        insertSourceIndex(item);
    }
}

// Has to follow every change to m_rows; otherwise mapFromSource would trust row numbers from
// before it.
void TreeViewProxyModel::resetRows()
{
    m_rowsNumbered = false;
}

void TreeViewProxyModel::reloadRows() const
{
    int row = 0;
    // Only listed items are numbered. Remembered ones keep an old number, which does no harm
    // because they are not in the hash through which numbers are read.
    for (const ItemPtr &item : m_rows)
        item->row = row++;
    m_rowsNumbered = true;
}
