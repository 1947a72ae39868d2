/*
 * Reads the cached ids out of the current path items and sets the result-item flag from the item
 * types rather than from the id value.
 */
#include "core/ItemPathCachedEx.h"

#include <algorithm>

void ItemPathCachedEx::refreshIds()
{
    ParentHierarchyItem::getIds(&m_bookId, &m_authorId, &m_sectionCode, &m_srItemId, &m_folderUuid,
                                &m_favoriteItemUuid, items());
    const std::vector<ParentHierarchyItem> &path = items();
    m_hasSrItemId = std::any_of(path.begin(), path.end(), [](const ParentHierarchyItem &item) {
        return item.type == KestrovaConstants::SRItemId;
    });
}
