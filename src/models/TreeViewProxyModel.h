#pragma once

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// Shows a tree model to the QML tree control as the flat list it can draw: one row per visible item of the
// source, in depth-first order, each with its depth, its expansion and a tri-state tick the proxy keeps
// itself (the tree models store no ticks). Children are read from the source only when their row is
// expanded, so a lazy source loads one level per expand.
class TreeViewProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    // Above every role of the tree models, so that the source's own roles pass through untouched.
    enum Role : int {
        DepthRole = Qt::UserRole + 10000,
        HasChildrenRole,
        IsExpandedRole,
        CheckableRole,
        CheckStateRole,
        IndexRole,
    };

    explicit TreeViewProxyModel(QObject *parent = nullptr);
    ~TreeViewProxyModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;
    void setSourceModel(QAbstractItemModel *sourceModel) override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

signals:
    void itemChecked(const QModelIndex &proxyIndex);
    void itemUnchecked(const QModelIndex &proxyIndex);
    void allChecked();
    void allUnchecked();

public slots:
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onColumnsInserted(const QModelIndex &parent, int first, int last);
    void onColumnsRemoved(const QModelIndex &parent, int first, int last);
    void onModelReset();
    void onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int row);
    void onColumnsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &destination, int column);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

public:
    Q_INVOKABLE QVariant getData(const QModelIndex &index, const QString &role) const;
    Q_INVOKABLE void expand(const QModelIndex &index);
    Q_INVOKABLE void collapse(const QModelIndex &index);
    Q_INVOKABLE bool isExpanded(const QModelIndex &index) const;
    Q_INVOKABLE void expandAll();
    Q_INVOKABLE void collapseAll();
    // Only Unchecked and Checked can be set; PartiallyChecked is what the rows above work out for themselves.
    Q_INVOKABLE bool setCheckState(const QModelIndex &index, Qt::CheckState checkState);
    Q_INVOKABLE void checkAll();
    Q_INVOKABLE void uncheckAll();

private:
    struct Item
    {
        std::weak_ptr<Item> parent;
        // Plain, not persistent: the proxy moves the row number itself when source siblings come or go.
        QModelIndex sourceIndex;
        int depth = 0;
        bool expanded = false;
        Qt::CheckState checkState = Qt::Unchecked;
        // Position in the flat list, valid only while the numbering is current.
        int row = 0;
        // The children of a collapsed row that carry something worth keeping: ticks or expanded rows.
        std::vector<std::shared_ptr<Item>> hiddenChildren;
    };
    using ItemPtr = std::shared_ptr<Item>;

    void loadRootItems();
    void initRoleNames();
    ItemPtr getItem(const QModelIndex &index, CheckIndexOptions options = CheckIndexOption::IndexIsValid) const;
    ItemPtr makeItem(const ItemPtr &parent, const QModelIndex &sourceIndex, int depth);
    void insertSourceIndex(const ItemPtr &item);
    bool eraseSourceIndex(const ItemPtr &item);
    bool checkable(const ItemPtr &item) const;
    bool checkableBySource(const QModelIndex &sourceIndex) const;
    void setHiddedChildsCheckState(const ItemPtr &item, Qt::CheckState checkState);
    void setAllCheckState(Qt::CheckState checkState);
    void forgetHiddenChildrenOf(const QModelIndex &sourceParent);
    // The list position of the source parent's row, or -1 with the given warning.
    int findParentRow(const QModelIndex &sourceParent, const char *notMapped, const char *notFound) const;
    // Gives the listed siblings from the given position on their new source rows after a shift by delta.
    void rekeySiblings(size_t from, const QModelIndex &sourceParent, int depth, int count, int delta,
                       const char *missing);
    void resetRows();
    void reloadRows() const;

    QHash<int, QByteArray> m_roleNames;
    QMap<QString, int> m_roleByName;
    QHash<QModelIndex, ItemPtr> m_sourceIndexes;
    std::vector<ItemPtr> m_rows;
    // The tick store listens to single ticks; checkAll and uncheckAll tell it once for all rows instead.
    bool m_silentChecks = false;
    mutable bool m_rowsNumbered = false;
};
