#pragma once

#include "favorites/FavoriteHelper.h"
#include "models/CatalogModelBase.h"

#include <memory>

class FavoriteFolder;

// The favourite folders beside the page: "all favourites" first, then the folders, each expandable into
// its sub-folders; in search mode the folders the last folder search found. Folders change while the tree
// is shown (dialogs, import, sync), so the loaded rows are edited in place from the favourites service's
// signals instead of reloading, and expansion and ticks survive.
class FavoritesCatalogModel : public CatalogModelBase
{
    Q_OBJECT

public:
    struct FolderItem : CatalogItem
    {
        // Empty for the all-favourites row.
        std::shared_ptr<const FavoriteFolder> favoriteFolder;
    };

    FavoritesCatalogModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit FavoritesCatalogModel(QObject *parent = nullptr);

    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::AllFavorites; }
    QVariant data(const QModelIndex &index, int role) const override;

public slots:
    void onFavoriteFoldersAdded(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoriteFoldersChanged(const FavoriteFolderConstArray &favoriteFolders);
    void onFavoriteFoldersDeleted(const FavoriteFolderConstArray &favoriteFolders);
    // The number of all favourites, shown beside the catalogue's title, read again.
    void onFavoritesCountChanged();

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;

private:
    void connectSignals();
    void onInterfaceLanguageChanged();
    static bool isAllFavoritesItem(const QModelIndex &parent, const QModelIndex &index, const FolderItem &item);
    // The folder row of an item the walks meet; null for the all-favourites row and rows of another kind.
    static const FolderItem *folderRow(const ItemInfo &info);
    static std::shared_ptr<FolderItem> makeFolderRow(const std::shared_ptr<const FavoriteFolder> &folder,
                                                     const std::shared_ptr<TreeModelItem> &parent);
};
