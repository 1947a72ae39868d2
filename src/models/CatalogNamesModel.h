#pragma once

#include "models/CatalogModelBase.h"

// The language's books by the first letter of their short names, then their sections; in search mode
// the found books stand at the root.
class CatalogNamesModel : public CatalogLettersModel
{
    Q_OBJECT

public:
    CatalogNamesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit CatalogNamesModel(QObject *parent = nullptr);

    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::Names; }
    QVariant data(const QModelIndex &index, int role) const override;

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;
};
