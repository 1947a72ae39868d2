#pragma once

#include "core/ParentHierarchyItem.h"

#include <QVariantList>

#include <vector>

// A catalogue path kept in two forms, the item vector and the QML list; one of them may be empty while the
// other holds the path, and the empty one is rebuilt from the other when asked for.
class ItemPathCached
{
public:
    ItemPathCached() = default;
    virtual ~ItemPathCached();
    ItemPathCached(ItemPathCached &&other) noexcept;
    ItemPathCached &operator=(ItemPathCached &&other) noexcept;

    void add(KestrovaConstants::CatalogItemType type, const QVariant &id);
    const std::vector<ParentHierarchyItem> &items();
    const QVariantList &variantList();
    // Each replaces the path in one form and empties the other, which follows when asked for.
    void setItems(std::vector<ParentHierarchyItem> items);
    void setVariantList(QVariantList variantList);

private:
    QVariantList m_variantList;
    std::vector<ParentHierarchyItem> m_items;
};
