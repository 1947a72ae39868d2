#pragma once

#include "models/CatalogGlossariesModel.h"

#include <vector>

// The Sanskrit dictionaries by the first letter of their short names; in search mode only the found
// glossaries stand at the root, whatever categories the search found as well.
class CatalogGlossariesNamesModel : public CatalogLettersModel
{
    Q_OBJECT

public:
    struct GlossariesLetterItem : LetterItem
    {
        std::vector<std::shared_ptr<const Glossary>> glossaries;
    };

    using GlossaryItem = CatalogGlossariesModel::GlossaryItem;

    CatalogGlossariesNamesModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit CatalogGlossariesNamesModel(QObject *parent = nullptr);

    KestrovaConstants::CatalogTab mode() const override { return KestrovaConstants::GlossariesNames; }
    QVariant data(const QModelIndex &index, int role) const override;

protected:
    std::shared_ptr<CatalogItem> makeItem() const override;
    void fillRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    int countChilds(const CatalogItem &item) const override;
    void fillChilds(const std::shared_ptr<CatalogItem> &item) const override;
};
