#pragma once

#include "core/KestrovaConstants.h"
#include "models/SearchResultsModel.h"

#include <memory>
#include <vector>

struct SRGlossary;
class TreeViewProxyModel;

// The glossaries a glossary search found, one flat level in the order found; a row's identifier is the
// glossary's pair of category and glossary id, as the result page names its definitions.
class GlossarySearchResultsModel : public SearchResultsModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("models/TreeViewProxyModel.h")

public:
    struct GlossaryItem : KestrovaModelItem
    {
        explicit GlossaryItem(const std::shared_ptr<const SRGlossary> &srGlossary)
            : srGlossary(srGlossary)
        {
        }

        KestrovaConstants::CatalogItemType type = KestrovaConstants::Glossary;
        std::shared_ptr<const SRGlossary> srGlossary;
    };

    GlossarySearchResultsModel(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    explicit GlossarySearchResultsModel(QObject *parent = nullptr);
    ~GlossarySearchResultsModel() override;

    using SearchResultsModel::getBranchIds;

    // Ticks every row: the glossaries the page hides are not shown in the ticks.
    void restoreCheckState(TreeViewProxyModel *proxyModel, PageStatus *searchPageStatus) override;

    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    void loadRootItems(std::vector<std::shared_ptr<TreeModelItem>> &items) override;
    void loadChildCount(const std::shared_ptr<TreeModelItem> &item) const override;
    void loadChilds(const std::shared_ptr<TreeModelItem> &item) const override;
    QVariantList getBranchIds(const std::shared_ptr<KestrovaModelItem> &item) const override;
};
