#pragma once

#include "favorites/FavoriteHelper.h"
#include "models/CatalogModelBase.h"

#include <QList>
#include <QString>

#include <memory>
#include <unordered_set>

struct Category;

// Where the favourites of one book language lie in the library: the categories, books and sections that
// lead to a favourite, and nothing else. A deleted favourite trims the loaded tree in place, so expansion
// survives; an added one empties the tree, which the catalogue reloads when it shows it again.
class FavoritesByBooksModel : public CatalogModelBase
{
    Q_OBJECT

public:
    struct FavoritesByBooksItem : CatalogBookItem
    {
        std::shared_ptr<Category> category;
        // The sections to show under a book: where its favourites start, with their ancestors. One list per
        // book row, shared by every section row below it, so refilling it reaches them all.
        std::shared_ptr<QList<QString>> startSectionCodes;
    };

    FavoritesByBooksModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit FavoritesByBooksModel(QObject *parent = nullptr);

    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::FavoritesByBooks; }
    QVariant data(const QModelIndex &index, int role) const override;

    bool categoryContainsFavorites(int categoryId) const { return m_categoriesWithFavorites.count(categoryId) != 0; }
    bool bookContainsFavorites(int bookId) const { return m_booksWithFavorites.count(bookId) != 0; }

public slots:
    void onFavoritesAdded(const FavoriteConstArray &favorites);
    void onFavoritesDeleted(const FavoriteConstArray &favorites);

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;

private:
    void connectFavoriteHelper();
    void loadCategoriesAndBooksWithFavorites();
    int getChildCount(const FavoritesByBooksItem &item) const;
    void loadStartSectionCodesWithFavorites(const FavoritesByBooksItem &item) const;
    void trimAfterDeletion(const FavoriteConstArray &favorites);

    std::shared_ptr<FavoritesByBooksItem> makeCategoryRow(const std::shared_ptr<Category> &category,
                                                          const std::shared_ptr<TreeModelItem> &parent) const;
    std::shared_ptr<FavoritesByBooksItem> makeBookRow(const std::shared_ptr<BookInfo> &book,
                                                      const std::shared_ptr<TreeModelItem> &parent) const;
    void appendSectionRows(const std::shared_ptr<FavoritesByBooksItem> &item) const;

    std::unordered_set<int> m_categoriesWithFavorites;
    std::unordered_set<int> m_booksWithFavorites;
};
