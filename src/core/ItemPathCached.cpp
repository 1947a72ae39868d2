/*
 * Keeps one path as items, as a QML list or as both, and converts only when the form asked for is
 * empty. When both are filled they describe the same path, so every change has to update or empty
 * the other form. If both are empty, the path is empty.
 */
#include "core/ItemPathCached.h"

#include <QVariantMap>

#include <utility>

ItemPathCached::~ItemPathCached() = default;

// Swapping with the new object's empty members leaves the source as an empty path.
ItemPathCached::ItemPathCached(ItemPathCached &&other) noexcept
{
    std::swap(m_variantList, other.m_variantList);
    std::swap(m_items, other.m_items);
}

// Here the source receives the old path of this object, and assigning an object to itself changes
// nothing.
ItemPathCached &ItemPathCached::operator=(ItemPathCached &&other) noexcept
{
    std::swap(m_variantList, other.m_variantList);
    std::swap(m_items, other.m_items);
    return *this;
}

void ItemPathCached::add(KestrovaConstants::CatalogItemType type, const QVariant &id)
{
    // Appending to the list directly avoids a conversion while it alone holds the path. In all
    // other cases, an empty path included, the item vector takes the entry.
    if (m_items.empty() && !m_variantList.isEmpty()) {
        m_variantList.append(QVariantMap{{QStringLiteral("type"), int(type)}, {QStringLiteral("id"), id}});
        return;
    }
    m_items.emplace_back(type, id);
    // Without this, variantList() would go on returning the path without the new item.
    m_variantList.clear();
}

const std::vector<ParentHierarchyItem> &ItemPathCached::items()
{
    if (m_items.empty() && !m_variantList.isEmpty())
        m_items = ParentHierarchyItem::parentHierarchyItemsFromVariant(m_variantList);
    // The reference is to the member itself, so a later add or set changes what the caller sees.
    return m_items;
}

const QVariantList &ItemPathCached::variantList()
{
    if (m_variantList.isEmpty() && !m_items.empty())
        m_variantList = ParentHierarchyItem::parentHierarchyItemsToVariant(m_items);
    return m_variantList;
}

void ItemPathCached::setItems(std::vector<ParentHierarchyItem> items)
{
    m_items = std::move(items);
    m_variantList.clear();
}

void ItemPathCached::setVariantList(QVariantList variantList)
{
    m_variantList = std::move(variantList);
    m_items.clear();
}
