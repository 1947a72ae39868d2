#pragma once

#include "models/CatalogModelBase.h"

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

struct Category;

// The books of one language in their category tree: categories, then under a category its
// sub-categories followed by its books, then sections. For a walk of the whole tree it can preload
// every book and section of the language at reload and answer those levels from memory.
class CatalogCategoriesModel : public CatalogModelBase
{
    Q_OBJECT

public:
    struct CatalogCategoriesItem : CatalogBookItem
    {
        std::shared_ptr<Category> category;
    };

    CatalogCategoriesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit CatalogCategoriesModel(QObject *parent = nullptr);
    ~CatalogCategoriesModel() override;

    // Takes effect at the next reload.
    void setLoadAll(bool loadAll) { m_loadAll = loadAll; }
    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::Categories; }

    QVariant data(const QModelIndex &index, int role) const override;

    const std::vector<std::shared_ptr<BookInfo>> &getBooksInfo(int categoryId) const;
    const std::vector<std::shared_ptr<BookSection>> &getBookSections(int bookId, const QString &parentCode) const;
    int getBookSectionsCount(int bookId, const QString &parentCode) const;

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;

private:
    struct LoadAllData
    {
        std::unordered_map<int, std::vector<std::shared_ptr<BookInfo>>> booksByCategory;
        std::unordered_map<int, std::unordered_map<QString, std::vector<std::shared_ptr<BookSection>>>> sectionsByBook;
        const std::vector<std::shared_ptr<BookInfo>> emptyBooks{};
        const std::vector<std::shared_ptr<BookSection>> emptySections{};
    };

    const LoadAllData &loadAllData() const;
    std::shared_ptr<CatalogCategoriesItem> makeCategoryRow(const std::shared_ptr<Category> &category) const;

    bool m_loadAll = false;
    std::unique_ptr<LoadAllData> m_loadAllData;
};
