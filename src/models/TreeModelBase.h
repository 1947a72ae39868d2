#pragma once

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KestrovaDB;

// A tree model over the library database built one level at a time: a view first learns how many
// children an item has, and the children are made only when it asks for one of them. Never reset: a
// reload is the removal of the root rows followed by the insertion of the new ones.
class TreeModelBase : public QAbstractItemModel
{
    Q_OBJECT

public:
    struct TreeModelItem : std::enable_shared_from_this<TreeModelItem>
    {
        // LoadFailed: the last load of the children failed; the level shows no rows until fetchMore loads it.
        enum Flag : quint8 { ChildCountLoaded = 1, ChildsLoaded = 2, LoadFailed = 4 };

        virtual ~TreeModelItem() = default;

        bool childCountLoaded() const { return flags & ChildCountLoaded; }
        bool childsLoaded() const { return flags & ChildsLoaded; }
        bool loadFailed() const { return flags & LoadFailed; }
        void setChildCountLoaded() { flags |= ChildCountLoaded; }
        // The children are made: the count follows them.
        void setChildsLoaded()
        {
            childCount = int(childs.size());
            flags |= ChildCountLoaded | ChildsLoaded;
        }

        std::weak_ptr<TreeModelItem> parent;
        std::vector<std::shared_ptr<TreeModelItem>> childs;
        qint32 childCount = 0;
        quint8 flags = 0;
    };

    struct ItemInfo
    {
        QModelIndex parent;
        QModelIndex index;
        std::shared_ptr<TreeModelItem> item;
    };
    using ItemPredicate = std::function<bool(const ItemInfo &)>;

    TreeModelBase(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    // Takes the connection of the library open on this thread, if any.
    explicit TreeModelBase(QObject *parent);
    ~TreeModelBase() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A level with rows is loaded here, before a view asks for one of them; one whose load failed is tried
    // again, its rows announced as inserted.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    Q_INVOKABLE void clear();
    Q_INVOKABLE void loadRootItems();

    bool insertItem(const QModelIndex &parent, size_t row, const std::shared_ptr<TreeModelItem> &item);
    bool removeItem(const QModelIndex &index);
    void removeIf(const ItemPredicate &predicate);
    void forEach(const std::function<void(const ItemInfo &)> &function);
    std::optional<ItemInfo> findItem(const ItemPredicate &predicate);

    const std::shared_ptr<KestrovaDB> &database() const { return m_db; }

protected:
    virtual void loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) = 0;
    virtual bool hasChildren(const std::shared_ptr<TreeModelItem> &item) const;
    virtual void loadChildCount(const std::shared_ptr<TreeModelItem> &item) const = 0;
    virtual void loadChilds(const std::shared_ptr<TreeModelItem> &item) const = 0;

    // The item of an index of this model, or none.
    std::shared_ptr<TreeModelItem> getItem(const QModelIndex &index) const;
    // For loadChilds when the load failed: the level is left without rows. Rows its count told a view of are
    // removed as views expect; fetchMore tries the level again.
    void emptyFailedLevel(const std::shared_ptr<TreeModelItem> &item) const;
    // Loads the item's children unless they are; a level whose load failed is tried again as fetchMore does.
    void loadLevel(const std::shared_ptr<TreeModelItem> &item) const;

    std::shared_ptr<KestrovaDB> m_db;
    std::vector<std::shared_ptr<TreeModelItem>> m_rootItems;

private:
    // The index of an item of the tree; invalid when it is in none of the tree's levels.
    QModelIndex indexOf(const std::shared_ptr<TreeModelItem> &item) const;
    void retryFailedLevel(const QModelIndex &parent, const std::shared_ptr<TreeModelItem> &item);

    enum class Walk { ForEach, Find, RemoveIf };
    std::optional<ItemInfo> walk(Walk mode, const std::function<bool(const ItemInfo &)> &visit);
};

// The common base of the catalogue and search-result models.
class KestrovaModelBase : public TreeModelBase
{
    Q_OBJECT

public:
    struct KestrovaModelItem : TreeModelItem
    {
    };

    KestrovaModelBase(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit KestrovaModelBase(QObject *parent);
};
