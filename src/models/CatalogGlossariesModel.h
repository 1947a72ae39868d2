#pragma once

#include "models/CatalogModelBase.h"

struct Glossary;
struct GlossaryCategory;
struct GlossaryTree;
class GlossaryTreeMngr;

// The Sanskrit dictionaries by their categories, read from the glossary tree the application holds in
// memory; in search mode the found categories, then the found glossaries, stand at the root.
class CatalogGlossariesModel : public CatalogModelBase
{
    Q_OBJECT

public:
    struct CategoryItem : CatalogItem
    {
        std::shared_ptr<const GlossaryCategory> category;
    };

    struct GlossaryItem : CatalogItem
    {
        std::shared_ptr<const Glossary> glossary;
    };

    CatalogGlossariesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit CatalogGlossariesModel(QObject *parent = nullptr);

    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::Glossaries; }
    QVariant data(const QModelIndex &index, int role) const override;

    // Shared with the letters catalogue, which lists the same glossary rows.
    static GlossaryTreeMngr &glossaryTreeMngr();
    static std::shared_ptr<const GlossaryTree> currentTree();
    static std::shared_ptr<GlossaryItem> makeGlossaryRow(const std::shared_ptr<const Glossary> &glossary,
                                                         const std::shared_ptr<TreeModelItem> &parent);
    // The roles of a glossary row; its type, isBook and getIndex are answered by the caller.
    static QVariant glossaryData(const GlossaryItem &item, int role);

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;

private:
    std::shared_ptr<CategoryItem> makeCategoryRow(const std::shared_ptr<const GlossaryCategory> &category,
                                                  const std::shared_ptr<TreeModelItem> &parent) const;
};
