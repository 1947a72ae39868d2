#pragma once

#include "favorites/FavoriteHelper.h"
#include "models/TreeModelBase.h"

#include <QVariant>

#include <memory>

class FavoriteFolder;

// The folder picker of the favourite dialog: "all favourites" (no folder), a "create folder" row, then the
// folders, each opening into its own "create folder" row (down to the third level) and its sub-folders.
// Folders are created, renamed and removed through the favourites service and the loaded tree is kept in
// step at once; changes made elsewhere only mark the tree stale, and the next init() rebuilds it.
class FavoritesDlgCatalogModel : public TreeModelBase
{
    Q_OBJECT

public:
    enum Role {
        IsRootCatalogItem = Qt::UserRole,
        IsCreateFolderItem,
        IsFolderItem,
        Id,
        Display,
    };
    Q_ENUM(Role)

    struct FavoriteFolderItem : TreeModelItem
    {
        enum Type : qint32 { RootCatalogItem = 0, CreateFolderItem = 1, FolderItem = 2 };

        qint32 type = RootCatalogItem;
        // The folder of a FolderItem; empty for the other kinds.
        std::shared_ptr<FavoriteFolder> favoriteFolder;
    };

    FavoritesDlgCatalogModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit FavoritesDlgCatalogModel(QObject *parent = nullptr);
    using TreeModelBase::loadRootItems;

    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    bool needReload() const { return m_needReload; }

public slots:
    void onFavoriteFoldersAdded(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoriteFoldersChanged(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoriteFoldersDeleted(const FavoriteFolderConstArray &favoriteFolders);

public:
    Q_INVOKABLE void init();
    // The uuids (without braces) of the folder's ancestors from the top level down, then the folder's own
    // text as given; an invalid value when the path cannot be read.
    Q_INVOKABLE QVariant getPathToFolder(const QString &folderUuid) const;
    // index: the clicked create-folder row. The index of the new folder's row, or false.
    Q_INVOKABLE QVariant createFolder(const QModelIndex &index, const QString &name);
    Q_INVOKABLE bool removeFolder(const QModelIndex &index);
    Q_INVOKABLE bool hasFoldersOrFavorites(const QModelIndex &index);

protected:
    void loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    void loadChildCount(const std::shared_ptr<TreeModelItem> &item) const override;
    void loadChilds(const std::shared_ptr<TreeModelItem> &item) const override;

private:
    void connectFavoriteHelper();
    void markStale();
    static FavoriteHelper &favoriteHelper();
    // Whether a folder gets a create-folder row: only the first two levels do.
    static bool isNeedCreateFolderItem(const std::shared_ptr<TreeModelItem> &folderItem);
    static std::shared_ptr<FavoriteFolderItem> makeRow(qint32 type, const std::shared_ptr<FavoriteFolder> &folder,
                                                       const std::shared_ptr<TreeModelItem> &parent);
    QVariant createFolderImpl(const QModelIndex &index, const QString &name);
    void removeFolderImpl(const QModelIndex &index);
    bool hasFoldersOrFavoritesImpl(const QModelIndex &index);

    bool m_needReload = true;
    bool m_ignoreFolderSignals = false;
};
